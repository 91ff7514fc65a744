#pragma once

#include "Vexo/Git/GitPanel.h"
#include "Vexo/Workspace/Sidebar.h"
#include "Vexo/Workspace/Tab.h"

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace korvel {

// What is kept of one window across launches: its local terminal tabs and the selected one.
struct SavedTabs {
    struct Entry {
        std::optional<std::string> name;
        std::optional<std::string> directory;
        Sidebar sidebar;
        GitPanel gitPanel;
        std::optional<std::string> profile;
        bool operator==(const Entry&) const = default;
    };

    // What a launch restores at most: tabs.json may have been written by anyone. Longer names are
    // shortened; longer folders and profile names (beyond the system's path limit) are left out.
    static constexpr size_t maxWindows = 20;
    static constexpr size_t maxTabs = 100;
    static constexpr size_t maxNameBytes = 1024;
    static constexpr size_t maxPathBytes = 4096;

    std::vector<Entry> tabs;
    std::optional<int> selectedIndex;

    SavedTabs() = default;
    SavedTabs(std::vector<Entry> entries, std::optional<int> selected) : tabs(std::move(entries)), selectedIndex(selected) {}
    // File tabs and remote tabs are never saved.
    SavedTabs(const std::vector<Tab>& tabs, const std::optional<UUID>& selectedTabID);

    bool operator==(const SavedTabs&) const = default;
};

// The JSON form of tabs.json: version 2 writes "windows"; the version-1 layout (top-level "tabs"
// and "selectedIndex") is still read.
namespace SavedTabsDTO {
// Pretty-printed, keys sorted, "/" unescaped.
std::string encode(const std::vector<SavedTabs>& windows);
// Throws std::runtime_error for anything that is not the layout. Windows, tabs, names and paths
// beyond the bounds of SavedTabs are cut, each with a log line.
std::vector<SavedTabs> decode(std::string_view text);
} // namespace SavedTabsDTO

} // namespace korvel
