/*
 * Turns start at login on and off through one desktop entry file, which is the only record of the
 * state. status() reads that file afresh on each call, and setEnabled() consults it before
 * touching anything, so an entry edited or deleted from outside is noticed. Writing goes through a
 * temporary file renamed into place, and a failed write, rename or removal is thrown as a
 * LoginItemError.
 */
#include "Vexo/App/LoginItem.h"

#include "Platform/Paths/Paths.h"
#include "Platform/Text/Text.h"

#include <fstream>
#include <sstream>

#include <unistd.h>

namespace korvel {

namespace fs = std::filesystem;

std::string_view errorTypeName(LoginItemError)
{
    return "LoginItemError";
}

std::string_view errorCaseName(LoginItemError error)
{
    switch (error) {
    case LoginItemError::notRegistered: return "notRegistered";
    case LoginItemError::notUnregistered: return "notUnregistered";
    }
    return "unknown";
}

LoginItem::LoginItem()
    : LoginItem(paths::configHome() / "autostart" / (std::string(paths::bundleIdentifier()) + ".desktop"),
                paths::executablePath())
{
}

LoginItem::LoginItem(fs::path entryFile, fs::path program)
    : entryFile_(std::move(entryFile)), program_(std::move(program))
{
}

std::string LoginItem::execArgument(std::string_view program)
{
    return text::desktopExecArgument(program, false);
}

std::string LoginItem::entryText() const
{
    return "[Desktop Entry]\n"
           "Type=Application\n"
           "Name=Korvel\n"
           "Exec=" + execArgument(program_.string()) + " " + std::string(argument) + "\n"
           "Icon=" + std::string(paths::bundleIdentifier()) + "\n"
           "Terminal=false\n"
           "NoDisplay=true\n"
           "X-GNOME-Autostart-enabled=true\n";
}

LoginItem::Status LoginItem::status() const
{
    std::ifstream file(entryFile_);
    if (!file)
        return Status::notRegistered;
    std::string line;
    bool inEntry = false;
    while (std::getline(file, line)) {
        if (!line.empty() && line.front() == '[') {
            inEntry = line == "[Desktop Entry]";
            continue;
        }
        if (!inEntry)
            continue;
        // Drops trailing blanks and carriage returns, so a line "Hidden = true\r" still yields the
        // key "Hidden" and the value "true".
        auto trimmed = [](std::string text) {
            while (!text.empty() && (text.back() == ' ' || text.back() == '\r'))
                text.pop_back();
            return text;
        };
        auto equals = line.find('=');
        if (equals == std::string::npos)
            continue;
        std::string key = trimmed(line.substr(0, equals));
        std::string value = line.substr(equals + 1);
        while (!value.empty() && value.front() == ' ')
            value.erase(value.begin());
        value = trimmed(value);
        if ((key == "Hidden" && value == "true") || (key == "X-GNOME-Autostart-enabled" && value == "false"))
            return Status::requiresApproval;
    }
    // A file that can be read counts as enabled unless a key says otherwise, even when it has no
    // [Desktop Entry] group.
    return Status::enabled;
}

void LoginItem::setEnabled(bool enabled)
{
    const Status current = status();
    if (enabled) {
        if (current != Status::notRegistered)
            return;
        std::error_code error;
        // A failure here is not tested on its own: without the folder the temporary file cannot be
        // opened, and the stream check below throws.
        fs::create_directories(entryFile_.parent_path(), error);
        // The temporary sits beside the entry so the rename stays within one file system, and the
        // process id keeps two running copies from writing the same file.
        const fs::path temporary = entryFile_.string() + ".tmp-" + std::to_string(::getpid());
        {
            std::ofstream file(temporary, std::ios::trunc);
            file << entryText();
            // Buffered text may fail only when it is written out, so the flush has to come before
            // the stream is tested.
            file.flush();
            if (!file) {
                fs::remove(temporary, error);
                throw TypedError<LoginItemError>(LoginItemError::notRegistered);
            }
        }
        fs::rename(temporary, entryFile_, error);
        if (error) {
            fs::remove(temporary, error);
            throw TypedError<LoginItemError>(LoginItemError::notRegistered);
        }
        return;
    }
    if (current == Status::notRegistered)
        return;
    std::error_code error;
    // An entry that vanished since status() ran gives false without an error, so that counts as
    // done.
    fs::remove(entryFile_, error);
    if (error)
        throw TypedError<LoginItemError>(LoginItemError::notUnregistered);
}

} // namespace korvel
