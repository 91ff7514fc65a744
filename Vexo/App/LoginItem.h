#pragma once

#include "Platform/Log/Error.h"

#include <filesystem>
#include <string>
#include <string_view>

namespace korvel {

enum class LoginItemError { notRegistered, notUnregistered };
std::string_view errorTypeName(LoginItemError);
std::string_view errorCaseName(LoginItemError);

// The application's start at login: an XDG autostart entry whose command line carries
// `--login-item`. An entry the user turned off (Hidden=true) counts as waiting for approval: it is
// not switched on again, only removed when the item is switched off.
class LoginItem {
public:
    enum class Status { notRegistered, enabled, requiresApproval };

    // The autostart entry in $XDG_CONFIG_HOME/autostart, for the running program.
    LoginItem();
    LoginItem(std::filesystem::path entryFile, std::filesystem::path program);

    static constexpr std::string_view argument = "--login-item";

    Status status() const;
    // Throws TypedError<LoginItemError>.
    void setEnabled(bool enabled);

    // The entry's text, and the program path as one Exec= argument (Desktop Entry quoting, then
    // the escapes of a string value).
    std::string entryText() const;
    static std::string execArgument(std::string_view program);

    const std::filesystem::path& entryFile() const { return entryFile_; }

private:
    std::filesystem::path entryFile_;
    std::filesystem::path program_;
};

} // namespace korvel
