#pragma once

#include <string_view>

namespace korvel {

// Why an update of a configuration file failed; the file is then as it was.
enum class ConfigurationFileError {
    notPermitted, // creating the folder, or creating or renaming the file, was refused
    readOnly,     // the file exists and is not writable, or its volume is read-only
    writing,      // any other failure
};

std::string_view errorTypeName(ConfigurationFileError);
std::string_view errorCaseName(ConfigurationFileError);

} // namespace korvel
