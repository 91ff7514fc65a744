#pragma once

#include "Vexo/Configuration/Theme.h"
#include "Vexo/Git/GitGroup.h"
#include "Vexo/Git/GitRepository.h"
#include "Vexo/TerminalView/PathMenuItem.h"

#include "Platform/UI/Views.h"

#include <functional>
#include <memory>
#include <set>
#include <vector>

namespace korvel {

// The git panel's first pane: the branch and its upstream, and the changes in staged, unstaged and
// untracked lists under two collapsible groups. Rows are built only while in view, so a repository
// with tens of thousands of changes costs what one screen of rows costs.
struct GitStatusPane {
    struct Content {
        GitRepository repository;
        std::set<GitGroup> collapsedGroups;
        std::function<void(GitGroup)> onToggle;
        std::function<void(const GitChange&)> onOpen;
        std::function<std::vector<PathMenuItem>(const GitChange&)> menuItems;
    };

    std::shared_ptr<const Content> content;

    // Reads the theme from the environment.
    ui::View view() const;
};

} // namespace korvel
