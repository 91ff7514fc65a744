#pragma once

#include <filesystem>
#include <string>

namespace korvel {

// Korvel's desktop entry (dev.korvel.Korvel.desktop), which launchers and docks show with the
// icon the helper installs.
struct DesktopEntry {
    // The entry's text for the application at `executable`.
    static std::string text(const std::filesystem::path& executable);

    // The Exec value that runs `executable` with the files to open: the path quoted so that no
    // character of it is read as a field code, a quote or a shell character.
    static std::string execValue(const std::filesystem::path& executable);
};

} // namespace korvel
