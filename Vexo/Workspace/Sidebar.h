#pragma once

#include <array>
#include <cstddef>
#include <functional>
#include <optional>
#include <string_view>
#include <utility>

namespace korvel {

enum class SidebarPane { environment, files, inspector };
inline constexpr std::array<SidebarPane, 3> allSidebarPanes{
    SidebarPane::environment, SidebarPane::files, SidebarPane::inspector};
std::string_view rawText(SidebarPane pane);
// Exactly the three raw texts; anything else (other case included) is none.
std::optional<SidebarPane> sidebarPane(std::string_view rawText);

// A tab's sidebar: whether it is open and which pane it shows.
struct Sidebar {
    bool isOpen = false;
    SidebarPane pane = SidebarPane::inspector;
    bool operator==(const Sidebar&) const = default;
};

// Fits the side panels into a window of the given width: each panel keeps at least 200 points,
// the terminal wants 320, and the sidebar is fitted first. A missing width stays missing.
std::pair<std::optional<double>, std::optional<double>> fitSidePanels(
    std::optional<double> sidebarWidth, std::optional<double> gitPanelWidth, double windowWidth);

// The panes of the settings window; raw texts are the case names.
enum class SettingsPane { advanced, appearance, profiles, terminal };
inline constexpr std::array<SettingsPane, 4> allSettingsPanes{
    SettingsPane::advanced, SettingsPane::appearance, SettingsPane::profiles, SettingsPane::terminal};
std::string_view rawText(SettingsPane pane);
std::optional<SettingsPane> settingsPane(std::string_view rawText);

} // namespace korvel

template<>
struct std::hash<korvel::Sidebar> {
    size_t operator()(const korvel::Sidebar& sidebar) const noexcept
    {
        auto seed = std::hash<bool>{}(sidebar.isOpen);
        return seed ^ (std::hash<std::string_view>{}(korvel::rawText(sidebar.pane)) + 0x9e3779b97f4a7c15ull + (seed << 6)
                       + (seed >> 2));
    }
};
