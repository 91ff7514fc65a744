#pragma once

#include "Vexo/Git/GitPane.h"
#include "Vexo/Git/GitPanel.h"
#include "Vexo/GitPanel/GitBranchesPane.h"
#include "Vexo/GitPanel/GitCommitsPane.h"
#include "Vexo/GitPanel/GitStashesPane.h"
#include "Vexo/GitPanel/GitStatusPane.h"
#include "Vexo/GitPanel/GitWorktreesPane.h"

#include "Platform/UI/Views.h"

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

namespace korvel {

// The whole face of the git panel: the shown pane's title and subtitle, the pane (or a message),
// and the bar of pane buttons. Everything it shows is handed in.
struct GitPanelContent {
    GitPane pane = GitPane::status;
    std::optional<std::string> subtitle;
    GitPanel::Contents contents = GitPanel::Contents::reading;
    // Shared, so that long lists are not copied with the view.
    std::shared_ptr<const GitStatusPane::Content> status;
    std::shared_ptr<const GitCommitsPane::Content> commits;
    GitBranchesPane::Content branches;
    GitWorktreesPane::Content worktrees;
    GitStashesPane::Content stashes;
    std::function<void(GitPane)> onSelect;

    // Reads the theme from the environment.
    ui::View view() const;

    // The catalog keys of a pane's title (also its accessibility label) and of its help tag.
    static std::string_view titleKey(GitPane pane);
    static std::string_view helpKey(GitPane pane);
};

} // namespace korvel
