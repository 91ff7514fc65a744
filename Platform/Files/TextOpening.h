#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

namespace korvel {

// Where the desktop looks for its MIME associations and applications (the XDG base folders).
struct DesktopFolders {
    std::vector<std::filesystem::path> config; // $XDG_CONFIG_HOME, then $XDG_CONFIG_DIRS
    std::vector<std::filesystem::path> data;   // $XDG_DATA_HOME, then $XDG_DATA_DIRS
    static DesktopFolders current();
};

// The desktop entry file of the user's default application for a MIME type, by the freedesktop
// MIME applications specification: the first [Default Applications] entry whose file exists,
// else the first associated application ([Added Associations], then mimeinfo.cache).
std::optional<std::filesystem::path> defaultApplication(const std::string& mimeType, const DesktopFolders& folders);

} // namespace korvel
