#pragma once

#include <string_view>

namespace korvel {

// Why a value cannot be written into the configuration file.
enum class ConfigurationValueError {
    lineBreak, // a line feed, carriage return, NUL or other line-break character
    notUtf8,   // the file would no longer read as text
    changedOnReading, // the line would read back another value ("#" starts a comment, ends are trimmed)
};

std::string_view errorTypeName(ConfigurationValueError);
std::string_view errorCaseName(ConfigurationValueError);

} // namespace korvel
