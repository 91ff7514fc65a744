#pragma once

// Character scanning shared by the parser and the line editor. Scanning is by user-perceived
// characters (extended grapheme clusters), so a "#" or "=" carrying a combining mark is no match.

#include <string_view>
#include <vector>

namespace korvel::configuration {

std::vector<std::string_view> characters(std::string_view text);

// Tab or a Unicode space separator; line breaks and carriage returns are not whitespace here.
bool isWhitespace(std::string_view character);
// Space or tab only.
bool isBlank(std::string_view character);
// The character's first code point has the Unicode alphabetic property.
bool isLetter(std::string_view character);

// `text` without whitespace characters at either end.
std::string_view trimmed(std::string_view text);

// The pieces between line feeds, empty pieces kept (so "" is one empty line).
std::vector<std::string_view> linesOf(std::string_view text);

} // namespace korvel::configuration
