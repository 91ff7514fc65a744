#pragma once

#include <chrono>
#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

// Unicode text operations (ICU). Inputs are UTF-8; invalid bytes count as U+FFFD unless said
// otherwise.
namespace korvel::text {

// Equal under canonical equivalence ("é" precomposed and "e" + U+0301 are equal).
bool canonicallyEqual(std::string_view a, std::string_view b);
std::string nfc(std::string_view text);
std::string nfd(std::string_view text);

// Extended grapheme clusters, as views into text.
std::vector<std::string_view> graphemes(std::string_view text);
size_t graphemeCount(std::string_view text);

// UTF-16 code units of text (astral characters count two).
size_t utf16Length(std::string_view text);
// Offsets between UTF-8 bytes and UTF-16 units. An offset inside a character rounds down to the
// character's start; one past the end clamps to the end.
size_t utf16ToUtf8Offset(std::string_view text, size_t utf16Offset);
size_t utf8ToUtf16Offset(std::string_view text, size_t utf8Offset);

// A count in the user's locale ("10,000").
std::string integerText(long long value);
// A number in the user's locale with exactly `fractionDigits` digits after its decimal separator,
// rounded half to even: 1.25 with one digit is "1.2" in English, "1,2" in German.
std::string decimalText(double value, int fractionDigits);

// A sort key in the user's order of names (ICU's collation for the current locale; the root
// order under the C locale): letter case ignored, accents counted after the letters, runs of
// digits compared as numbers, canonically equivalent spellings equal. Keys compare as byte strings.
std::string collationKey(std::string_view text);

// The language of the user's locale (ICU's default locale): "de" for de_DE.UTF-8, "en" under the
// C and POSIX locales.
std::string localeLanguage();

// The plural category ("zero", "one", "two", "few", "many", "other") of a count in a language
// ("en", "pl"), by ICU's plural rules; "other" for a language ICU has no rules for.
std::string pluralCategory(long long count, std::string_view language);

// A time of day as hours and minutes in the user's locale's hour cycle, hours in two digits:
// "14:05" in German, "02:05 PM" in American English.
std::string hourMinuteText(std::chrono::system_clock::time_point time);
// A day in the user's locale's abbreviated date style, without a time: "Nov 14, 2023" in
// English, "14.11.2023" in German.
std::string abbreviatedDateText(std::chrono::system_clock::time_point time);

std::string lowercased(std::string_view text);
std::string uppercased(std::string_view text);
// Locale-independent case folding, for case-insensitive comparison.
std::string caseFolded(std::string_view text);

bool isValidUtf8(std::string_view text);
// Every ill-formed sequence becomes U+FFFD (maximal subparts, as the Unicode standard recommends).
std::string repairingUtf8(std::string_view text);

// A program path as one argument of a desktop entry's Exec key, written as the key's string value:
// quoted when it holds a character the Desktop Entry specification reserves (or always, when
// asked), with ", `, $ and \ escaped inside the quotes, % doubled and the value's own escapes.
std::string desktopExecArgument(std::string_view program, bool alwaysQuoted);
// A desktop entry's string value: backslash and the control characters as escapes.
std::string desktopEntryString(std::string_view value);

} // namespace korvel::text
