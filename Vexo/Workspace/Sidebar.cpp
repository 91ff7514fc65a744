/*
 * Turns pane values into fixed texts and back, the reverse lookup going through rawText so the two
 * directions cannot drift apart, and fits the side panels into a window's width.
 */
#include "Vexo/Workspace/Sidebar.h"

#include <algorithm>

namespace korvel {

std::string_view rawText(SidebarPane pane)
{
    switch (pane) {
    case SidebarPane::environment: return "environment";
    case SidebarPane::files: return "files";
    case SidebarPane::inspector: return "inspector";
    }
    return "inspector";
}

std::optional<SidebarPane> sidebarPane(std::string_view text)
{
    for (auto pane : allSidebarPanes) {
        if (rawText(pane) == text) return pane;
    }
    return std::nullopt;
}

std::string_view rawText(SettingsPane pane)
{
    switch (pane) {
    case SettingsPane::advanced: return "advanced";
    case SettingsPane::appearance: return "appearance";
    case SettingsPane::profiles: return "profiles";
    case SettingsPane::terminal: return "terminal";
    }
    return "appearance";
}

std::optional<SettingsPane> settingsPane(std::string_view text)
{
    for (auto pane : allSettingsPanes) {
        if (rawText(pane) == text) return pane;
    }
    return std::nullopt;
}

std::pair<std::optional<double>, std::optional<double>> fitSidePanels(
    std::optional<double> sidebarWidth, std::optional<double> gitPanelWidth, double windowWidth)
{
    constexpr double panelMinimum = 200;
    constexpr double terminalMinimum = 320;
    std::optional<double> sidebar;
    if (sidebarWidth) {
        // While a git panel is present, its minimum is set aside before the sidebar is capped. At
        // 900 points with widths 400 and 300, the sidebar gets 380 and the git panel the remaining
        // 200. At 600 both rooms come out as 80 and are raised to 200, which leaves the terminal
        // 200.
        double room = std::max(windowWidth - terminalMinimum - (gitPanelWidth ? panelMinimum : 0), panelMinimum);
        sidebar = std::min(std::max(*sidebarWidth, panelMinimum), room);
    }
    std::optional<double> gitPanel;
    if (gitPanelWidth) {
        double room = std::max(windowWidth - terminalMinimum - sidebar.value_or(0), panelMinimum);
        gitPanel = std::min(std::max(*gitPanelWidth, panelMinimum), room);
    }
    return {sidebar, gitPanel};
}

} // namespace korvel
