#pragma once

#include "Vexo/Sidebar/EnvironmentPane.h"
#include "Vexo/Sidebar/FilesPane.h"
#include "Vexo/Sidebar/InspectorPane.h"

#include "Vexo/Configuration/Theme.h"
#include "Vexo/Workspace/Sidebar.h"

#include "Platform/UI/Views.h"

#include <functional>
#include <optional>
#include <string>

namespace korvel {

// The content of a tab's sidebar: a header naming the pane shown, the pane, and a footer of three
// buttons that switch panes. Holds no state: the pane shown is the tab's.
struct SidebarPanel {
    SidebarPane pane = SidebarPane::inspector;
    std::optional<Inspection> inspection;
    std::optional<std::string> shownPath;
    bool isAtPrompt = false;
    InspectorActions actions;
    FilesPane::Content files;
    std::optional<std::string> filesPath;
    EnvironmentPane::Content environment;
    bool hasShell = true;
    bool isRemote = false;
    std::function<void(SidebarPane)> onSelect;

    // The header's subtitle for the pane shown; none when it has none.
    std::optional<std::string> subtitle() const;
    ui::View body(const Theme& theme) const;
    // Reads the theme from the environment.
    ui::View view() const;

    static const char* titleKey(SidebarPane pane);
};

} // namespace korvel
