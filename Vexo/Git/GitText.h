#pragma once

#include <chrono>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

// Small text helpers shared by the git output readers.
namespace korvel::gittext {

// Splits at every separator; empty parts are dropped when dropEmpty is set.
std::vector<std::string_view> split(std::string_view text, char separator, bool dropEmpty);
// Splits at the first maxSplits separators, keeping empty parts; the last part holds the rest.
std::vector<std::string_view> splitMax(std::string_view text, char separator, std::size_t maxSplits);
// Splits at the first maxSplits occurrences of a multi-byte separator, keeping empty parts.
std::vector<std::string_view> splitMax(std::string_view text, std::string_view separator, std::size_t maxSplits);

// The fields of a text in which every field ends with the terminator (the last one's may be
// missing), empty fields kept.
std::vector<std::string_view> terminatedFields(std::string_view text, char terminator);

// A whole decimal integer with an optional sign; nothing for anything else or an overflow.
std::optional<long long> integer(std::string_view text);
// A whole finite floating-point number; nothing for anything else.
std::optional<double> number(std::string_view text);

// A point in time from seconds since 1970 (UTC).
std::chrono::system_clock::time_point dateFromSeconds(double seconds);

// The first count characters (code points) of a UTF-8 text.
std::string_view prefixCharacters(std::string_view text, std::size_t count);

} // namespace korvel::gittext
