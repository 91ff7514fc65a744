#pragma once

#include "Vexo/Configuration/TextRole.h"
#include "Vexo/Configuration/Theme.h"

#include "Platform/UI/Views.h"

#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace korvel {

// The measures and frames the git panel's rows share across the looks.

// A column that grows with the terminal font: `base` points at the default 13-point font, scaled by
// the theme's terminal font size over its own scale, rounded to a whole point.
double gitColumnWidth(const Theme& theme, double base);

// Text shown verbatim: one line, shortened in its middle when too long; it takes the room of a
// row before the spacers beside it do.
ui::View verbatimLine(std::string text, TextRole role, const ThemeColor& color, const Theme& theme);

// "gitPanel.none" as the lists show it: the code role under minimal-named looks, the file-name
// role under classic-named ones, muted.
ui::View noneText(const Theme& theme);

// A pane's list: a vertical scroll view with its indicators, the stack padded 6 points at the top
// and 16 at the bottom and as wide as the pane.
ui::View paneScrollView(ui::View stack);

// The frame of a hoverable row: padding, minimum height and the hover fill (a rounded rectangle
// under minimal and minimal-zero, edge to edge otherwise).
struct GitRowFrame {
    double leading = 0;
    double trailing = 0;
    double vertical = 0;
    std::optional<double> minHeight;
    // A line under the row (classic-named looks) or a dashed rule (crt); nothing under minimal.
    bool ruled = false;
};

// What a row does beyond hovering.
struct GitRowBehaviour {
    std::vector<ui::MenuItem> menu;
    std::function<void()> onDoubleClick;
    std::string accessibilityValue;
    unsigned accessibilityTraits = 0;
    // What an assistive technology's press does; unset, a press taps (which does nothing).
    std::function<void()> accessibilityDefaultAction;
};

// A row with its own hover state: the padded content on the hover fill, the whole rectangle taking
// the pointer, one combined accessibility element, the line or rule under it, and 8 points more on
// both sides outside the highlight under the minimal-named looks.
ui::View gitHoverRow(ui::View content, const Theme& theme, GitRowFrame frame, GitRowBehaviour behaviour);

// A commit or stash row: the short hash or ref in a column `columnBase` points wide at the default
// font, the message beside it and the byline under the message; a line or rule under the row.
ui::View gitHistoryRow(std::string label, double columnBase, std::string message, std::string byline, const Theme& theme,
                       std::vector<ui::MenuItem> menu);

// The small current-branch or current-worktree marker: a square, or a dot under minimal and
// minimal-zero, in the tint; clear when not current. Hidden from accessibility.
ui::View currentMarker(const Theme& theme, bool isCurrent);

} // namespace korvel
