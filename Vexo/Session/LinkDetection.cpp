#include "Vexo/Session/LinkDetection.h"

#include "Platform/Text/Text.h"

#include <algorithm>
#include <filesystem>

#include <unistd.h>

namespace korvel {

namespace {

bool isOneOf(const std::string& character, std::string_view set)
{
    return character.size() == 1 && set.find(character[0]) != std::string_view::npos;
}

bool isWhitespace(const std::string& character)
{
    if (character.empty()) {
        return true;
    }
    if (character.size() == 1) {
        return character[0] == ' ' || (character[0] >= '\t' && character[0] <= '\r');
    }
    // No-break and other Unicode spaces.
    return character == "\u00A0" || character == "\u2007" || character == "\u202F" || character == "\u3000"
        || character == "\u2028" || character == "\u2029" || (character >= "\u2000" && character <= "\u200A");
}

bool startsWithAt(const RowText& text, size_t index, std::string_view prefix)
{
    if (index + prefix.size() > text.size()) {
        return false;
    }
    for (size_t i = 0; i < prefix.size(); ++i) {
        if (text[index + i].size() != 1 || text[index + i][0] != prefix[i]) {
            return false;
        }
    }
    return true;
}

std::string joined(const RowText& text, size_t begin, size_t end)
{
    std::string result;
    for (size_t i = begin; i < end; ++i) {
        result += text[i];
    }
    return result;
}

int hexValue(char c)
{
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

std::string localHostName()
{
    char name[256] = {};
    if (::gethostname(name, sizeof name - 1) != 0) {
        return {};
    }
    return name;
}

constexpr std::string_view urlTrailingPunctuation = ".,;:!?'\"";
constexpr std::string_view pathQuotes = "\"'";
constexpr std::string_view pathLeadingTrim = "([{<";
constexpr std::string_view pathTrailingTrim = ".,;:!?)]}>";

} // namespace

RowText rowTextOf(std::string_view text)
{
    RowText result;
    size_t i = 0;
    while (i < text.size()) {
        auto byte = static_cast<unsigned char>(text[i]);
        size_t length = byte < 0x80 ? 1 : byte < 0xE0 ? 2 : byte < 0xF0 ? 3 : 4;
        length = std::min(length, text.size() - i);
        result.emplace_back(text.substr(i, length));
        i += length;
    }
    return result;
}

bool hasHiddenControls(std::string_view text)
{
    for (size_t i = 0; i + 1 < text.size(); ++i) {
        auto byte = [&](size_t at) { return static_cast<unsigned char>(text[at]); };
        if (byte(i) == 0xC2 && byte(i + 1) >= 0x80 && byte(i + 1) <= 0x9F) {
            return true;
        }
        if (byte(i) == 0xD8 && byte(i + 1) == 0x9C) {
            return true;
        }
        if (i + 2 < text.size() && byte(i) == 0xE2) {
            auto second = byte(i + 1);
            auto third = byte(i + 2);
            if ((second == 0x80 && (third == 0x8E || third == 0x8F || (third >= 0xAA && third <= 0xAE)))
                || (second == 0x81 && third >= 0xA6 && third <= 0xA9)) {
                return true;
            }
        }
    }
    return false;
}

bool isURL(std::string_view text)
{
    auto colon = text.find(':');
    if (colon == std::string_view::npos || colon == 0 || !text::isValidUtf8(text) || hasHiddenControls(text)) {
        return false;
    }
    if (!std::isalpha(static_cast<unsigned char>(text[0]))) {
        return false;
    }
    for (size_t i = 1; i < colon; ++i) {
        auto c = static_cast<unsigned char>(text[i]);
        if (!std::isalnum(c) && c != '+' && c != '-' && c != '.') {
            return false;
        }
    }
    for (size_t i = colon + 1; i < text.size(); ++i) {
        auto c = static_cast<unsigned char>(text[i]);
        if (c <= 0x20 || c == 0x7F) {
            return false;
        }
    }
    if (text.substr(colon + 1).starts_with("//") && text.size() == colon + 3) {
        return false;
    }
    return colon + 1 < text.size();
}

std::string fileURL(std::string_view path)
{
    static const char digits[] = "0123456789ABCDEF";
    std::string result = "file://";
    for (char ch : path) {
        auto c = static_cast<unsigned char>(ch);
        if (std::isalnum(c) || std::string_view("/-._~!$&'()*+,;=:@").find(char(c)) != std::string_view::npos) {
            result += char(c);
        } else {
            result += '%';
            result += digits[c >> 4];
            result += digits[c & 15];
        }
    }
    return result;
}

bool isFileURL(std::string_view url)
{
    return url.size() >= 5 && text::lowercased(url.substr(0, 5)) == "file:";
}

std::optional<std::string> localFilePath(std::string_view url)
{
    if (!isFileURL(url) || !text::isValidUtf8(url)) {
        return std::nullopt;
    }
    auto rest = url.substr(5);
    if (rest.starts_with("//")) {
        rest.remove_prefix(2);
        auto slash = rest.find('/');
        if (slash == std::string_view::npos) {
            return std::nullopt;
        }
        auto host = text::lowercased(rest.substr(0, slash));
        if (!host.empty() && host != "localhost" && host != text::lowercased(localHostName())) {
            return std::nullopt;
        }
        rest.remove_prefix(slash);
    }
    rest = rest.substr(0, rest.find_first_of("?#"));
    if (!rest.starts_with('/')) {
        return std::nullopt;
    }
    std::string path;
    for (size_t i = 0; i < rest.size(); ++i) {
        int high = i + 2 < rest.size() ? hexValue(rest[i + 1]) : -1;
        int low = i + 2 < rest.size() ? hexValue(rest[i + 2]) : -1;
        if (rest[i] == '%' && high >= 0 && low >= 0) {
            path.push_back(char(high * 16 + low));
            i += 2;
        } else {
            path.push_back(rest[i]);
        }
    }
    if (path.find('\0') != std::string::npos || !text::isValidUtf8(path)) {
        return std::nullopt;
    }
    auto normal = std::filesystem::path(path).lexically_normal().string();
    if (normal.size() > 1 && normal.ends_with('/')) {
        normal.pop_back();
    }
    return normal;
}

bool DetectedURL::isFile() const { return localFilePath(url).has_value(); }

namespace {

// Calls found(start, end) for each URL match written in the row, in order, with its trailing
// punctuation and unbalanced closing brackets left out, until found answers true.
template <typename Found>
void forEachURLMatch(const RowText& text, Found found)
{
    size_t index = 0;
    while (index < text.size()) {
        size_t schemeLength = 0;
        for (std::string_view scheme : {"https://", "http://", "ftp://", "file://"}) {
            if (startsWithAt(text, index, scheme)) {
                schemeLength = scheme.size();
                break;
            }
        }
        size_t end = index + schemeLength;
        while (schemeLength > 0 && end < text.size() && !isWhitespace(text[end]) && !isOneOf(text[end], "<>\"'`")) {
            ++end;
        }
        if (schemeLength == 0 || end == index + schemeLength) {
            ++index;
            continue;
        }
        size_t start = index;
        size_t trimmed = end;
        while (start < trimmed) {
            const auto& last = text[trimmed - 1];
            if (isOneOf(last, urlTrailingPunctuation)) {
                --trimmed;
                continue;
            }
            if (isOneOf(last, ")]}")) {
                char closer = last[0];
                char opener = closer == ')' ? '(' : closer == ']' ? '[' : '{';
                int openers = 0;
                int closers = 0;
                for (size_t i = start; i < trimmed; ++i) {
                    if (text[i].size() == 1) {
                        openers += text[i][0] == opener;
                        closers += text[i][0] == closer;
                    }
                }
                if (openers >= closers) {
                    break;
                }
                --trimmed;
                continue;
            }
            break;
        }
        if (start < trimmed && found(start, trimmed)) {
            return;
        }
        index = end;
    }
}

// What a URL leads to as far as a reader tells sites apart: the scheme and the host with its
// port, in lower case and without user information; a file URL's whole path as well.
std::string siteOf(std::string_view url)
{
    auto colon = url.find(':');
    if (colon == std::string_view::npos) {
        return text::lowercased(url);
    }
    auto scheme = text::lowercased(url.substr(0, colon));
    auto rest = url.substr(colon + 1);
    if (scheme == "file") {
        std::string whole = scheme + ":" + std::string(rest);
        while (whole.size() > 8 && whole.ends_with('/')) {
            whole.pop_back();
        }
        return whole;
    }
    if (!rest.starts_with("//")) {
        return scheme + ":";
    }
    rest.remove_prefix(2);
    auto authority = rest.substr(0, rest.find_first_of("/?#"));
    if (auto at = authority.rfind('@'); at != std::string_view::npos) {
        authority.remove_prefix(at + 1);
    }
    return scheme + "://" + text::lowercased(authority);
}

} // namespace

std::optional<DetectedURL> detectURL(const RowText& text, int column)
{
    std::optional<DetectedURL> result;
    forEachURLMatch(text, [&](size_t start, size_t end) {
        if (column < 0 || size_t(column) < start || size_t(column) >= end) {
            return false;
        }
        auto url = joined(text, start, end);
        if (isURL(url)) {
            result = DetectedURL{url, {int(start), int(end)}};
        }
        return true;
    });
    return result;
}

bool spellsAnotherSite(const RowText& text, std::pair<int, int> columns, std::string_view url)
{
    const auto site = siteOf(url);
    bool another = false;
    forEachURLMatch(text, [&](size_t start, size_t end) {
        if (int(end) <= columns.first || int(start) >= columns.second) {
            return false;
        }
        another = siteOf(joined(text, start, end)) != site;
        return another;
    });
    return another;
}

std::optional<PathCandidate> pathCandidate(const RowText& text, int column)
{
    if (column < 0 || size_t(column) >= text.size()) {
        return std::nullopt;
    }
    const size_t at = size_t(column);
    std::optional<std::pair<size_t, size_t>> range;
    // A quoted path.
    for (size_t i = 0; i < text.size() && !range; ++i) {
        if (!isOneOf(text[i], pathQuotes)) {
            continue;
        }
        bool opens = i == 0 || isWhitespace(text[i - 1]) || isOneOf(text[i - 1], pathLeadingTrim)
            || isOneOf(text[i - 1], "=:");
        if (!opens) {
            continue;
        }
        size_t j = i + 1;
        while (j < text.size() && text[j] != text[i]) {
            ++j;
        }
        if (j >= text.size()) {
            continue;
        }
        if (i <= at && at <= j) {
            range = {i + 1, j};
        } else {
            i = j;
        }
    }
    if (!range) {
        if (isWhitespace(text[at]) || isOneOf(text[at], pathQuotes)) {
            return std::nullopt;
        }
        size_t start = at;
        size_t end = at + 1;
        while (start > 0 && !isWhitespace(text[start - 1]) && !isOneOf(text[start - 1], pathQuotes)) {
            --start;
        }
        while (end < text.size() && !isWhitespace(text[end]) && !isOneOf(text[end], pathQuotes)) {
            ++end;
        }
        while (start < end && isOneOf(text[start], pathLeadingTrim)) {
            ++start;
        }
        if (start == end) {
            return std::nullopt;
        }
        while (end > start && isOneOf(text[end - 1], pathTrailingTrim)) {
            --end;
        }
        if (start == end) {
            return std::nullopt;
        }
        range = {start, end};
    }
    auto [start, end] = *range;
    if (at < start || at >= end) {
        return std::nullopt;
    }
    // A compiler's :line or :line:column suffix.
    size_t pathEnd = end;
    auto digitsBefore = [&](size_t stop) {
        size_t i = stop;
        while (i > start && text[i - 1].size() == 1 && std::isdigit(static_cast<unsigned char>(text[i - 1][0]))) {
            --i;
        }
        return i;
    };
    size_t firstDigits = digitsBefore(end);
    if (firstDigits < end && firstDigits > start && text[firstDigits - 1] == ":") {
        pathEnd = firstDigits - 1;
        size_t secondDigits = digitsBefore(pathEnd);
        if (secondDigits < pathEnd && secondDigits > start && text[secondDigits - 1] == ":") {
            pathEnd = secondDigits - 1;
        }
    }
    auto path = joined(text, start, pathEnd);
    if (path.empty()) {
        return std::nullopt;
    }
    return PathCandidate{path, {int(start), int(end)}};
}

std::optional<std::string> resolvedPath(std::string_view path, const std::optional<std::string>& directory,
                                        std::string_view home)
{
    std::string full;
    if (path == "~" || path.starts_with("~/")) {
        full = std::string(home) + std::string(path.substr(1));
    } else if (path.starts_with('/')) {
        full = path;
    } else if (directory) {
        full = *directory + "/" + std::string(path);
    } else {
        return std::nullopt;
    }
    auto result = std::filesystem::path(full).lexically_normal().string();
    if (result.size() > 1 && result.ends_with('/')) {
        result.pop_back();
    }
    return result;
}

} // namespace korvel
