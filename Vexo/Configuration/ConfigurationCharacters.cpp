#include "Vexo/Configuration/ConfigurationCharacters.h"

#include "Platform/Text/Text.h"

#include <unicode/uchar.h>

namespace korvel::configuration {
namespace {

// The first code point of a non-empty character; U+FFFD when the bytes are not UTF-8.
char32_t firstCodePoint(std::string_view character)
{
    if (character.empty())
        return 0xFFFD;
    auto byte = static_cast<unsigned char>(character[0]);
    if (byte < 0x80)
        return byte;
    size_t length = byte >= 0xF0 ? 4 : byte >= 0xE0 ? 3 : byte >= 0xC0 ? 2 : 0;
    if (length == 0 || character.size() < length)
        return 0xFFFD;
    char32_t value = byte & (0x7F >> length);
    for (size_t i = 1; i < length; ++i) {
        auto next = static_cast<unsigned char>(character[i]);
        if ((next & 0xC0) != 0x80)
            return 0xFFFD;
        value = (value << 6) | (next & 0x3F);
    }
    return value;
}

bool isSingleCodePoint(std::string_view character)
{
    auto byte = static_cast<unsigned char>(character.empty() ? 0 : character[0]);
    size_t length = byte < 0x80 ? 1 : byte >= 0xF0 ? 4 : byte >= 0xE0 ? 3 : 2;
    return character.size() == length;
}

} // namespace

std::vector<std::string_view> characters(std::string_view text)
{
    return text::graphemes(text);
}

bool isWhitespace(std::string_view character)
{
    if (character == "\t")
        return true;
    if (character.empty() || !isSingleCodePoint(character))
        return false;
    return u_charType(static_cast<UChar32>(firstCodePoint(character))) == U_SPACE_SEPARATOR;
}

bool isBlank(std::string_view character)
{
    return character == " " || character == "\t";
}

bool isLetter(std::string_view character)
{
    return u_hasBinaryProperty(static_cast<UChar32>(firstCodePoint(character)), UCHAR_ALPHABETIC);
}

std::string_view trimmed(std::string_view text)
{
    auto parts = characters(text);
    size_t first = 0;
    size_t last = parts.size();
    while (first < last && isWhitespace(parts[first]))
        ++first;
    while (last > first && isWhitespace(parts[last - 1]))
        --last;
    if (first == last)
        return text.substr(0, 0);
    auto begin = static_cast<size_t>(parts[first].data() - text.data());
    auto end = static_cast<size_t>(parts[last - 1].data() + parts[last - 1].size() - text.data());
    return text.substr(begin, end - begin);
}

std::vector<std::string_view> linesOf(std::string_view text)
{
    std::vector<std::string_view> lines;
    size_t start = 0;
    while (true) {
        auto end = text.find('\n', start);
        if (end == std::string_view::npos) {
            lines.push_back(text.substr(start));
            return lines;
        }
        lines.push_back(text.substr(start, end - start));
        start = end + 1;
    }
}

} // namespace korvel::configuration
