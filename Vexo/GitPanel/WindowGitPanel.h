#pragma once

#include "Vexo/Git/GitPane.h"
#include "Vexo/Workspace/Navigation.h"
#include "Vexo/Workspace/Workspace.h"

#include "Platform/Runtime/UUID.h"
#include "Platform/UI/Views.h"

#include <functional>
#include <memory>
#include <optional>
#include <string>

namespace korvel {

// The git panel column at the trailing end of a window: the panel of the selected tab (the window
// screen puts the draggable edge before it). It keeps nothing itself: it reads the tab on every rebuild, calls the window's
// models for every action, and follows the tab's folder while the panel is shown.
struct WindowGitPanel {
    double width = 0;
    std::shared_ptr<Navigation> navigation;
    std::shared_ptr<Workspace> workspace;

    // What the follow task follows; any change restarts it.
    struct FollowedFolder {
        UUID tab;
        std::string folder;
        GitPane pane = GitPane::status;
        bool operator==(const FollowedFolder&) const = default;
    };

    // Nothing when there is no selected tab or its panel is closed. The theme comes from the
    // environment.
    ui::View view() const;

    // None for a closed panel, a remote tab or a tab without a folder.
    static std::optional<FollowedFolder> followedFolder(const Navigation& navigation);
    // The folder a file tab's file is in, else the tab's directory.
    static std::optional<std::string> folder(const Tab& tab);
};

} // namespace korvel
