#pragma once

#include <filesystem>
#include <string>

namespace korvel {

// The folder of per-shell environment flag files: an empty file at a shell's flag path asks its
// integration to keep reporting its environment.
class EnvironmentFlags {
public:
    explicit EnvironmentFlags(std::filesystem::path folder) : folder_(std::move(folder)) {}

    // "environment-flags" in the application's folder of the user's runtime folder, which only
    // the user can enter (never the shared /tmp).
    static std::filesystem::path defaultFolder();

    const std::filesystem::path& folder() const { return folder_; }

    // Creates the folder (mode 0700) and an empty file at path, which must lie directly in it,
    // replacing what is there. Never fails to the caller: failures are logged.
    void raiseFlag(const std::string& path) const;
    // Removes the flag at path, which must lie directly in the folder (not a link to elsewhere);
    // throws std::system_error (also when it is missing, or the path lies anywhere else).
    void lowerFlag(const std::string& path) const;

private:
    std::filesystem::path folder_;
};

} // namespace korvel
