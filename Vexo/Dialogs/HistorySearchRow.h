#pragma once

#include "Vexo/Workspace/HistoryMatch.h"

#include "Platform/UI/AttributedText.h"
#include "Platform/UI/Views.h"

#include <functional>

namespace korvel {

// One match of the history search list: the command's first line with the matched characters in
// bold and underlined, how many more lines it has, and its age. A click selects, a double click
// chooses. Reads the theme and the window's current minute from the environment.
struct HistorySearchRow {
    HistoryMatch match;
    bool isSelected = false;
    std::function<void()> onSelect;
    std::function<void()> onConfirm;

    ui::View view() const;

    // The first line with its matched characters emphasised; positions (UTF-16) beyond the first
    // line or inside a character are skipped.
    static ui::AttributedString emphasised(std::string_view firstLine, const std::vector<int>& offsets);
};

} // namespace korvel
