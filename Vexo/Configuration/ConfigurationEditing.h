#pragma once

// Line-preserving edits of a configuration text: everything the user wrote stays as it was except
// the one line a setting lives on.

#include "Vexo/Configuration/Configuration.h"
#include "Vexo/Configuration/ConfigurationValueError.h"

#include <cstdint>
#include <string>
#include <string_view>

namespace korvel {

// Sets `key` to `value`: rewrites the last live assignment of the key (else the last commented one)
// uncommented, keeping its line end, or appends "key = value" and a line feed. Throws TypedError<ConfigurationValueError> when the value
// would not stay one line of UTF-8 text, so no caller can smuggle a live line into the file.
std::string setConfigurationValue(std::string_view value, Configuration::Key key, std::string_view text);

// Comments out every live assignment of `key`.
std::string resetConfigurationValue(Configuration::Key key, std::string_view text);

// Line `number` (from 1) trimmed, without the carriage return of a CR LF line end, or "" when
// there is no such line.
std::string configurationLineText(int64_t number, std::string_view text);

} // namespace korvel
