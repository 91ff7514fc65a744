#include "Vexo/Files/Dotenv.h"

#include "Vexo/Files/LocalizedOrder.h"

#include <algorithm>
#include <optional>

namespace korvel {

namespace {

bool isBlankScalar(char32_t c) {
    return c == 0x09 || c == 0x20 || c == 0xA0 || c == 0x1680 || (c >= 0x2000 && c <= 0x200A) || c == 0x202F
        || c == 0x205F || c == 0x3000;
}

// Decodes the scalar at text[i]; nullopt for a byte that starts no valid sequence.
std::optional<char32_t> scalarAt(std::string_view text, size_t i, size_t& length) {
    const auto b0 = static_cast<unsigned char>(text[i]);
    length = 1;
    if (b0 < 0x80) return b0;
    size_t n = b0 >= 0xF0 ? 4 : b0 >= 0xE0 ? 3 : b0 >= 0xC0 ? 2 : 0;
    if (n == 0 || i + n > text.size()) return std::nullopt;
    char32_t c = b0 & (0x7F >> n);
    for (size_t k = 1; k < n; ++k) {
        const auto b = static_cast<unsigned char>(text[i + k]);
        if ((b & 0xC0) != 0x80) return std::nullopt;
        c = (c << 6) | (b & 0x3F);
    }
    length = n;
    return c;
}

// Dotenv values are written without raw line breaks, so every newline scalar decides the quoting:
// U+000A to U+000D, U+0085, U+2028, U+2029 (these always begin a character of their own).
bool holdsNewline(std::string_view text) {
    for (size_t i = 0; i < text.size(); ++i) {
        const auto b = static_cast<unsigned char>(text[i]);
        if (b >= 0x0A && b <= 0x0D) return true;
        if (b == 0xC2 && i + 1 < text.size() && static_cast<unsigned char>(text[i + 1]) == 0x85) return true;
        if (b == 0xE2 && i + 2 < text.size() && static_cast<unsigned char>(text[i + 1]) == 0x80
            && (static_cast<unsigned char>(text[i + 2]) == 0xA8 || static_cast<unsigned char>(text[i + 2]) == 0xA9)) {
            return true;
        }
    }
    return false;
}

// Reads one trimmed, non-comment line into (key, value); nullopt rejects the line.
// The special characters are ASCII and are recognised as scalars, so a prepend character or a
// combining mark next to a quote never hides it (a value ending in U+0600 reads back).
std::optional<std::pair<std::string_view, std::string>> readAssignment(std::string_view line) {
    constexpr std::string_view exportPrefix = "export ";
    if (line.starts_with(exportPrefix)) {
        line.remove_prefix(exportPrefix.size());
    }
    const auto equals = line.find('=');
    if (equals == std::string_view::npos) return std::nullopt;
    const auto key = dotenv::trimmingBlanks(line.substr(0, equals));
    if (!isVariableName(key)) return std::nullopt;
    const auto raw = dotenv::trimmingBlanks(line.substr(equals + 1));
    if (raw.empty()) return std::pair{key, std::string()};

    std::string value;
    size_t closing = 0;
    if (raw[0] == '\'') {
        closing = raw.find('\'', 1);
        if (closing == std::string_view::npos) return std::nullopt;
        value.assign(raw.substr(1, closing - 1));
    } else if (raw[0] == '"') {
        size_t i = 1;
        bool closed = false;
        while (i < raw.size()) {
            const char c = raw[i];
            if (c == '\\') {
                if (i + 1 >= raw.size()) return std::nullopt;
                const char next = raw[i + 1];
                if (next == 'n') {
                    value.push_back('\n');
                    i += 2;
                } else if (next == '"' || next == '\\') {
                    value.push_back(next);
                    i += 2;
                } else {
                    // Any other escape stays as written, backslash included.
                    value.push_back('\\');
                    i += 1;
                }
                continue;
            }
            if (c == '"') {
                closed = true;
                closing = i;
                break;
            }
            value.push_back(c);
            ++i;
        }
        if (!closed) return std::nullopt;
    } else {
        const auto comment = raw.find(" #");
        value.assign(dotenv::trimmingBlanks(raw.substr(0, comment)));
        return std::pair{key, std::move(value)};
    }
    const auto rest = dotenv::trimmingBlanks(raw.substr(closing + 1));
    if (!rest.empty() && rest[0] != '#') return std::nullopt;
    return std::pair{key, std::move(value)};
}

} // namespace

namespace dotenv {

std::string_view trimmingBlanks(std::string_view text) {
    size_t start = 0;
    while (start < text.size()) {
        size_t length = 0;
        auto c = scalarAt(text, start, length);
        if (!c || !isBlankScalar(*c)) break;
        start += length;
    }
    size_t end = text.size();
    while (end > start) {
        size_t begin = end - 1;
        while (begin > start && (static_cast<unsigned char>(text[begin]) & 0xC0) == 0x80 && end - begin < 4) {
            --begin;
        }
        size_t length = 0;
        auto c = scalarAt(text, begin, length);
        if (!c || begin + length != end || !isBlankScalar(*c)) break;
        end = begin;
    }
    return text.substr(start, end - start);
}

} // namespace dotenv

bool isVariableName(std::string_view name) {
    if (name.empty()) return false;
    auto isLetter = [](char c) { return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || c == '_'; };
    if (!isLetter(name[0])) return false;
    return std::all_of(name.begin() + 1, name.end(), [&](char c) { return isLetter(c) || (c >= '0' && c <= '9'); });
}

Dotenv Dotenv::parse(std::string_view text) {
    Dotenv result;
    int number = 0;
    size_t start = 0;
    while (start <= text.size()) {
        auto end = text.find('\n', start);
        const bool last = end == std::string_view::npos;
        if (last) end = text.size();
        auto line = text.substr(start, end - start);
        ++number;
        // A CR LF pair ends a line like a line feed alone; a lone carriage return stays text.
        if (!last && line.ends_with('\r')) {
            line.remove_suffix(1);
        }
        line = dotenv::trimmingBlanks(line);
        if (!line.empty() && line[0] != '#') {
            if (auto assignment = readAssignment(line)) {
                result.variables[std::string(assignment->first)] = std::move(assignment->second);
            } else {
                result.skippedLines.push_back(number);
            }
        }
        if (last) break;
        start = end + 1;
    }
    return result;
}

std::string Dotenv::quote(std::string_view value) {
    std::string out;
    if (value.find('\'') == std::string_view::npos && !holdsNewline(value)) {
        out.reserve(value.size() + 2);
        out.push_back('\'');
        out.append(value);
        out.push_back('\'');
        return out;
    }
    out.reserve(value.size() + 8);
    out.push_back('"');
    for (char c : value) {
        switch (c) {
        case '\\': out.append("\\\\"); break;
        case '"': out.append("\\\""); break;
        // Every line feed is escaped, also the one of a CR LF pair, so no written value spans lines.
        case '\n': out.append("\\n"); break;
        default: out.push_back(c);
        }
    }
    out.push_back('"');
    return out;
}

std::string Dotenv::text() const {
    std::vector<const EnvironmentVariables::value_type*> pairs;
    pairs.reserve(variables.size());
    for (const auto& pair : variables) {
        pairs.push_back(&pair);
    }
    std::stable_sort(pairs.begin(), pairs.end(),
        [](const auto* a, const auto* b) { return canonicalScalarLess(a->first, b->first); });
    std::string out;
    for (const auto* pair : pairs) {
        out.append(pair->first);
        out.push_back('=');
        out.append(quote(pair->second));
        out.push_back('\n');
    }
    return out;
}

} // namespace korvel
