#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

namespace korvel {

// Carries the configuration folder and the saved tabs over from the application's former name,
// once, when they exist only under the former name. Never replaces anything at the destination.
struct FormerNameMove {
    std::filesystem::path configHome;  // ~/.config
    std::filesystem::path dataHome;    // ~/.local/share
    std::string bundleIdentifier;

    // For the running user.
    static FormerNameMove current();

    void run() const;
    // Moves one item when the source exists and the destination does not; logs what happened.
    // Returns whether it moved.
    bool move(const std::filesystem::path& source, const std::filesystem::path& destination) const;
    static std::optional<std::string> formerBundleIdentifier(std::string_view identifier);
};

} // namespace korvel
