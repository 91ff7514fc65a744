#pragma once

#include "Platform/UI/Views.h"

namespace korvel {

// Small icons drawn from fixed outlines, so they take the theme's colours.

// A folder (filled with `folderFill`) or a page (outlined in `color`), 16 by 16; hidden from
// accessibility. The theme comes from the environment.
ui::View FileIcon(bool isFolder, bool isDimmed, ui::Color color);
// The marker of a tab whose last command failed: a dot (minimal-named looks) or a square.
ui::View FailedDot();

enum class GitPaneSymbol { branches, commits, stashes, status, worktrees };
inline constexpr GitPaneSymbol allGitPaneSymbols[] = {GitPaneSymbol::branches, GitPaneSymbol::commits,
    GitPaneSymbol::stashes, GitPaneSymbol::status, GitPaneSymbol::worktrees};
// The stroked outline of a git pane, in the foreground colour, 16 by 16.
ui::View GitPaneIcon(GitPaneSymbol symbol);
// Its outline for a rectangle: scaled by the width alone.
ui::Path gitPaneOutline(GitPaneSymbol symbol, const ui::Rect& rect);

// The environment pane's save symbol, in the foreground colour, 14 by 14.
ui::View SaveIcon();
// Its outline for a rectangle: each axis scaled by its own ratio.
ui::Path saveOutline(const ui::Rect& rect);

} // namespace korvel
