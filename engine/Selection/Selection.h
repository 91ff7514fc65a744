#pragma once

// Selecting text on the terminal: the terminal's own selection (option 21), the word, line and
// select-all spans, and where the selection lies on each screen row (what the render state
// reports per row). A selection is a vt::Selection (Terminal.h): two cells, both included.

#include "engine/Terminal.h"

#include <cstdint>
#include <optional>
#include <string_view>
#include <utility>

namespace vt {

class TerminalCore;
struct RowRef;

// Characters that end a word besides blank cells (NUL, space, tab are always boundaries): quotes,
// brackets, pipes, separators and the box-drawing vertical that many programs draw as a border.
inline constexpr std::u32string_view defaultWordBoundaries = U" \t'\"\u2502`|:;,()[]{}<>$";

// Option 21: a Selection selects (both references must name cells of the screen being shown),
// monostate clears. result::invalidValue for anything else; the old selection then stays.
int applySelectionOption(Terminal& terminal, const OptionValue& value);

// The terminal's selection as references, none when nothing is selected, when its cells left the
// scrollback, or when it belongs to the screen that is not shown.
std::optional<Selection> currentSelection(const Terminal& terminal);

// The word under a cell: a run of cells that are not boundaries, followed across soft wraps. A
// boundary character on its own is selected alone; white space selects nothing.
std::optional<Selection> selectWord(const Terminal& terminal, const GridRef& ref,
    std::u32string_view boundaries = defaultWordBoundaries);

// The line under a cell; a soft-wrapped line is one line. From its first column to its last
// non-blank cell; a blank line selects nothing.
std::optional<Selection> selectLine(const Terminal& terminal, const GridRef& ref);

// Everything on the screen being shown, scrollback included: from the first row with text to the
// last non-blank cell. Nothing when the screen is empty.
std::optional<Selection> selectAll(const Terminal& terminal);

// A selection in screen coordinates (row 0 = oldest kept row), start not after end.
struct SelectionSpan {
    Point start;
    Point end;
    bool rectangle = false;

    // The first and last selected column of a screen row (both included), none when the row is
    // not selected. A selected half of a wide character selects the whole character.
    std::optional<std::pair<std::uint16_t, std::uint16_t>> columnsOf(std::uint64_t screenRow, const RowRef& row,
        std::uint16_t columns) const;
};

// The span of a selection on the screen being shown; none when a reference does not resolve.
std::optional<SelectionSpan> spanOf(const Terminal& terminal, const Selection& selection);
// The span of the terminal's own selection.
std::optional<SelectionSpan> selectionSpan(const TerminalCore& core);

} // namespace vt
