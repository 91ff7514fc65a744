#pragma once

#include <filesystem>
#include <optional>
#include <string>

namespace korvel {

// The Korvel installation the helper belongs to.
struct HostApplication {
    // Its bundle resources (share/korvel), whose icons/ folder holds the themed icon images and
    // the application's own icon, AppIcon.png.
    std::filesystem::path bundle;
    // Its executable ("korvel" beside the helper); nothing when there is none.
    std::optional<std::filesystem::path> executable;

    // What a quitting process is compared with: the executable's resolved path, or nothing
    // when the host is unknown. An unknown host matches no process.
    std::optional<std::string> identity() const;

    // The installation of the running helper.
    static HostApplication ofThisProgram();
};

} // namespace korvel
