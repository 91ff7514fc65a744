#pragma once

#include "Vexo/Configuration/Theme.h"
#include "Vexo/TerminalView/PathMenuItem.h"
#include "Vexo/Git/GitChange.h"

#include "Platform/UI/Views.h"

#include <functional>
#include <string_view>
#include <vector>

namespace korvel {

// One changed file of the status pane: its path and, at the trailing end, its status mark in the
// colour of its list. Double-clicking opens it; a secondary click shows its path menu.
struct GitChangeRow {
    enum class Kind { staged, unstaged, untracked };

    GitChange change;
    Kind kind = Kind::unstaged;
    std::function<void()> onOpen;
    std::function<std::vector<PathMenuItem>()> menuItems;

    ui::View view(const Theme& theme) const;

    // The catalog key that reads a mark out.
    static std::string_view markLabelKey(std::string_view mark);
    // Deleted files and untracked folders cannot be opened.
    static bool canOpen(const GitChange& change);
};

} // namespace korvel
