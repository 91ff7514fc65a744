#include "Vexo/Files/ShellQuoting.h"

#include "Platform/Files/FileSystem.h"

#include "Platform/Text/Text.h"

#include <unicode/uchar.h>
#include <unicode/utf8.h>

namespace korvel {

namespace {

bool isNewline(char32_t c)
{
    return (c >= 0x0A && c <= 0x0D) || c == 0x85 || c == 0x2028 || c == 0x2029;
}

bool isBare(char32_t c)
{
    switch (c) {
    case '-': case '_': case '.': case '/': case '+': case '@': case ':': case ',':
        return true;
    default:
        break;
    }
    return u_hasBinaryProperty(UChar32(c), UCHAR_ALPHABETIC)
        || u_getIntPropertyValue(UChar32(c), UCHAR_NUMERIC_TYPE) != U_NT_NONE;
}

std::vector<char32_t> scalars(std::string_view text)
{
    std::vector<char32_t> result;
    int32_t i = 0;
    auto length = int32_t(text.size());
    while (i < length) {
        UChar32 c;
        U8_NEXT(reinterpret_cast<const uint8_t*>(text.data()), i, length, c);
        result.push_back(c < 0 ? 0xFFFD : char32_t(c));
    }
    return result;
}

// Bytes a paste cannot carry (C0 controls but tab and line ends, DEL, C1 controls, bytes of no
// well-formed character): the terminal turns them into spaces on the way to the shell.
bool hasUnpastableBytes(std::string_view text)
{
    int32_t i = 0;
    auto length = int32_t(text.size());
    while (i < length) {
        UChar32 c;
        U8_NEXT(reinterpret_cast<const uint8_t*>(text.data()), i, length, c);
        if (c < 0 || (c < 0x20 && c != '\t' && c != '\n' && c != '\r') || (c >= 0x7F && c <= 0x9F)) {
            return true;
        }
    }
    return false;
}

// $'...': every byte a paste cannot carry written as \xHH, so the shell gets the name or value
// itself instead of one with spaces in it.
std::string ansiCQuoted(std::string_view text)
{
    static constexpr char hex[] = "0123456789abcdef";
    std::string result = "$'";
    int32_t i = 0;
    auto length = int32_t(text.size());
    while (i < length) {
        int32_t start = i;
        UChar32 c;
        U8_NEXT(reinterpret_cast<const uint8_t*>(text.data()), i, length, c);
        if (c == '\\' || c == '\'') {
            result += '\\';
            result += char(c);
        } else if (c == '\n') {
            result += "\\n";
        } else if (c == '\r') {
            result += "\\r";
        } else if (c == '\t') {
            result += "\\t";
        } else if (c < 0x20 || (c >= 0x7F && c <= 0x9F)) {
            for (int32_t k = start; k < i; ++k) {
                const auto byte = static_cast<unsigned char>(text[size_t(k)]);
                result += "\\x";
                result += hex[byte >> 4];
                result += hex[byte & 0xF];
            }
        } else {
            result.append(text.substr(size_t(start), size_t(i - start)));
        }
    }
    result += '\'';
    return result;
}

std::string singleQuoted(std::string_view text)
{
    if (hasUnpastableBytes(text)) {
        return ansiCQuoted(text);
    }
    std::string result = "'";
    for (char c : text) {
        if (c == '\'') {
            result += "'\\''";
        } else {
            result += c;
        }
    }
    result += '\'';
    return result;
}

} // namespace

std::string shellEscapedPath(std::string_view path)
{
    if (path.empty()) {
        return {};
    }
    if (hasUnpastableBytes(path)) {
        return ansiCQuoted(path);
    }
    for (auto cluster : text::graphemes(path)) {
        auto first = scalars(cluster);
        if (!first.empty() && isNewline(first.front())) {
            return singleQuoted(path);
        }
    }
    std::string result;
    for (auto cluster : text::graphemes(path)) {
        auto clusterScalars = scalars(cluster);
        if (clusterScalars.empty()) {
            continue;
        }
        if (!isBare(clusterScalars.front())) {
            result += '\\';
        }
        // A cluster is judged by its first scalar, but an ASCII scalar later in the cluster (a
        // prepend character joins the next character to itself) is judged on its own: the shell
        // reads bytes, and an unescaped ';' there would end the word.
        int32_t offset = 0;
        auto length = int32_t(cluster.size());
        bool firstScalar = true;
        while (offset < length) {
            int32_t start = offset;
            UChar32 c;
            U8_NEXT(reinterpret_cast<const uint8_t*>(cluster.data()), offset, length, c);
            if (!firstScalar && c >= 0 && c < 0x80 && !isBare(char32_t(c))) {
                result += '\\';
            }
            result.append(cluster.substr(size_t(start), size_t(offset - start)));
            firstScalar = false;
        }
    }
    return result;
}

std::string shellEscapedPaths(const std::vector<std::string>& paths)
{
    std::string result;
    for (size_t i = 0; i < paths.size(); ++i) {
        if (i > 0) {
            result += ' ';
        }
        result += shellEscapedPath(paths[i]);
    }
    result += ' ';
    return result;
}

std::string exportCommand(std::string_view name, std::string_view value)
{
    return "export " + std::string(name) + "=" + singleQuoted(value);
}

bool isValidProfileName(std::string_view name)
{
    if (name.empty() || name.front() == '.' || name.find('/') != std::string_view::npos) {
        return false;
    }
    // A NUL would cut the file name short (onto another profile's file); a longer name could be
    // listed but never written.
    if (name.find('\0') != std::string_view::npos || name.size() > files::longestAtomicName) {
        return false;
    }
    for (auto cluster : text::graphemes(name)) {
        auto first = scalars(cluster);
        if (!first.empty() && isNewline(first.front())) {
            return false;
        }
    }
    return true;
}

bool isProfileNameTaken(std::string_view name, const std::vector<std::string>& among)
{
    auto folded = text::nfc(text::caseFolded(name));
    for (const auto& other : among) {
        if (text::nfc(text::caseFolded(other)) == folded) {
            return true;
        }
    }
    return false;
}

} // namespace korvel
