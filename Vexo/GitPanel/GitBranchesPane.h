#pragma once

#include "Vexo/Configuration/Theme.h"
#include "Vexo/Git/GitBranches.h"
#include "Vexo/Git/GitGroup.h"

#include "Platform/UI/Views.h"

#include <functional>
#include <set>
#include <string>

namespace korvel {

// One branch: the current-branch marker and the name.
struct GitBranchRow {
    std::string name;
    bool isCurrent = false;
    std::function<void()> onCopy;

    ui::View view(const Theme& theme) const;
};

// The branches pane: local and remote branches in two collapsible groups.
struct GitBranchesPane {
    struct Content {
        GitBranches branches;
        std::set<GitGroup> collapsedGroups;
        std::function<void(GitGroup)> onToggle;
        std::function<void(const std::string&)> onCopy;
    };

    Content content;

    // Reads the theme from the environment.
    ui::View view() const;
};

} // namespace korvel
