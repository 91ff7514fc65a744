#pragma once

#include "Vexo/Sidebar/SidebarPanel.h"

#include "Platform/UI/Views.h"

#include <functional>
#include <memory>
#include <optional>

namespace korvel {

class Navigation;
class Workspace;
struct Tab;

// The sidebar column's panel for the selected tab: turns the tab and the workspace into the
// panel's inputs, wires every pane action to a workspace operation, and keeps the files tree and
// the environment current while their pane is on screen. Main thread only.
struct WindowSidebar {
    std::shared_ptr<Navigation> navigation;
    std::shared_ptr<Workspace> workspace;
    // Gives the keyboard back to the selected terminal.
    std::function<void()> onFocusTerminal;

    // The panel's inputs for a tab.
    SidebarPanel panel(const Tab& tab) const;
    // The panel with its following tasks, read against a clock that ticks each minute; the empty
    // view without a selected tab or with the sidebar closed.
    ui::View view() const;
};

} // namespace korvel
