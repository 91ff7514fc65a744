#pragma once

#include "Vexo/Configuration/Theme.h"
#include "Vexo/Git/GitWorktree.h"
#include "Vexo/TerminalView/PathMenuItem.h"

#include "Platform/UI/Views.h"

#include <functional>
#include <string>
#include <vector>

namespace korvel {

// One working tree: its folder as shown and its branch (or short commit), marked when it is the
// one the panel follows; its menu offers the folder actions.
struct GitWorktreeRow {
    std::string shownPath;
    std::string branch;
    bool isCurrent = false;
    std::function<std::vector<PathMenuItem>()> menuItems;

    ui::View view(const Theme& theme) const;
};

// The worktrees pane: the repository's working trees in git's order.
struct GitWorktreesPane {
    struct Content {
        std::vector<GitWorktree> worktrees;
        std::string currentPath;
        std::function<std::string(const std::string&)> shownPath;
        std::function<std::vector<PathMenuItem>(const GitWorktree&)> menuItems;
    };

    Content content;

    // Reads the theme from the environment.
    ui::View view() const;
};

} // namespace korvel
