#include "engine/Selection/Selection.h"

#include "engine/Format/CellText.h"
#include "engine/TerminalCore.h"

#include <algorithm>

namespace vt {

namespace {

using celltext::isSpacer;

// One cell of the shown screen, by its row and column.
struct Position {
    RowRef row;
    std::uint16_t x = 0;
};

GridRef refOf(const RowRef& row, std::uint16_t x)
{
    return GridRef{row.node, row.node->serial, x, row.y};
}

std::optional<Position> locate(const Terminal& terminal, const GridRef& ref)
{
    const auto point = terminal.pointFromGridRef(ref, PointSpace::screen);
    if (!point)
        return std::nullopt;
    const auto row = terminal.core().pages().rowAt(point->row);
    if (!row || ref.column >= celltext::columnsOf(*row, terminal.columns()))
        return std::nullopt;
    return Position{*row, ref.column};
}

Cell cellAt(const Position& p) { return p.row.cells()[p.x]; }

bool isWide(Cell c) { return cell::width(c) == WidthKind::wide; }

// The last column a character at p covers (its spacer when wide).
std::uint16_t lastColumnOf(const Position& p, std::uint16_t columns)
{
    return isWide(cellAt(p)) && p.x + 1 < columns ? static_cast<std::uint16_t>(p.x + 1) : p.x;
}

// Character positions along the screen, soft wraps crossed, spacers skipped.
std::optional<Position> stepRight(const PageList& list, Position p, std::uint16_t columns)
{
    std::uint16_t x = static_cast<std::uint16_t>(p.x + (isWide(cellAt(p)) ? 2 : 1));
    const std::uint16_t width = celltext::columnsOf(p.row, columns);
    if (x < width && cell::width(p.row.cells()[x]) != WidthKind::spacerHead)
        return Position{p.row, x};
    if (!celltext::wraps(p.row))
        return std::nullopt;
    const auto next = celltext::nextRow(list, p.row);
    if (!next)
        return std::nullopt;
    return Position{*next, 0};
}

std::optional<Position> stepLeft(const PageList& list, Position p, std::uint16_t columns)
{
    RowRef row = p.row;
    int x = static_cast<int>(p.x) - 1;
    if (x < 0) {
        const auto previous = celltext::previousRow(list, row);
        if (!previous || !celltext::wraps(*previous))
            return std::nullopt;
        row = *previous;
        x = celltext::columnsOf(row, columns) - 1;
    }
    while (x >= 0 && isSpacer(row.cells()[x]))
        --x;
    if (x < 0)
        return std::nullopt;
    return Position{row, static_cast<std::uint16_t>(x)};
}

bool isBoundary(const Cell* c, std::u32string_view boundaries)
{
    if (celltext::isBlank(*c))
        return true;
    // A cluster (a character with marks joined to it) is never a boundary.
    if (cell::kind(*c) == ContentKind::codepointGrapheme)
        return false;
    const char32_t cp = cell::codepoint(*c);
    return cp == U' ' || cp == U'\t' || boundaries.find(cp) != std::u32string_view::npos;
}

// The last cell with text on a row (spacers excluded), or -1.
int lastTextColumn(const RowRef& row, std::uint16_t columns)
{
    const Cell* cells = row.cells();
    for (int x = celltext::columnsOf(row, columns) - 1; x >= 0; --x) {
        if (!isSpacer(cells[x]) && !celltext::isWhitespace(row.page(), &cells[x]))
            return x;
    }
    return -1;
}

} // namespace

int applySelectionOption(Terminal& terminal, const OptionValue& value)
{
    TerminalCore& core = terminal.core();
    if (std::holds_alternative<std::monostate>(value)) {
        core.selection.reset();
        return result::success;
    }
    const auto* selection = std::get_if<Selection>(&value);
    if (!selection || !spanOf(terminal, *selection))
        return result::invalidValue;
    TerminalCore::SelectionPins pins{terminal.track(selection->start), terminal.track(selection->end), selection->rectangle};
    if (!pins.start.hasValue() || !pins.end.hasValue())
        return result::invalidValue;
    core.selection = std::move(pins);
    return result::success;
}

std::optional<Selection> currentSelection(const Terminal& terminal)
{
    const auto& pins = terminal.core().selection;
    if (!pins)
        return std::nullopt;
    const auto start = pins->start.gridRef();
    const auto end = pins->end.gridRef();
    if (!start || !end)
        return std::nullopt;
    Selection selection{*start, *end, pins->rectangle};
    if (!spanOf(terminal, selection))
        return std::nullopt;
    return selection;
}

std::optional<SelectionSpan> spanOf(const Terminal& terminal, const Selection& selection)
{
    auto a = terminal.pointFromGridRef(selection.start, PointSpace::screen);
    auto b = terminal.pointFromGridRef(selection.end, PointSpace::screen);
    if (!a || !b)
        return std::nullopt;
    if (b->row < a->row || (b->row == a->row && b->column < a->column))
        std::swap(a, b);
    return SelectionSpan{*a, *b, selection.rectangle};
}

std::optional<SelectionSpan> selectionSpan(const TerminalCore& core)
{
    const auto selection = currentSelection(core.owner);
    if (!selection)
        return std::nullopt;
    return spanOf(core.owner, *selection);
}

std::optional<std::pair<std::uint16_t, std::uint16_t>> SelectionSpan::columnsOf(std::uint64_t screenRow,
    const RowRef& row, std::uint16_t columns) const
{
    if (screenRow < start.row || screenRow > end.row || columns == 0)
        return std::nullopt;
    std::uint16_t first;
    std::uint16_t last;
    if (rectangle) {
        first = std::min(start.column, end.column);
        last = std::max(start.column, end.column);
    } else {
        first = screenRow == start.row ? start.column : 0;
        last = screenRow == end.row ? end.column : static_cast<std::uint16_t>(columns - 1);
    }
    const std::uint16_t width = celltext::columnsOf(row, columns);
    if (width == 0)
        return std::nullopt;
    last = std::min<std::uint16_t>(last, static_cast<std::uint16_t>(width - 1));
    if (first > last)
        return std::nullopt;
    const Cell* cells = row.cells();
    if (first > 0 && cell::width(cells[first]) == WidthKind::spacerTail)
        --first;
    if (last + 1 < width && isWide(cells[last]))
        ++last;
    return std::pair{first, last};
}

std::optional<Selection> selectWord(const Terminal& terminal, const GridRef& ref, std::u32string_view boundaries)
{
    auto at = locate(terminal, ref);
    if (!at)
        return std::nullopt;
    const PageList& list = terminal.core().pages();
    const std::uint16_t columns = terminal.columns();
    // The right half of a wide character stands for the character.
    if (at->x > 0 && cell::width(cellAt(*at)) == WidthKind::spacerTail)
        --at->x;
    const Cell* c = &at->row.cells()[at->x];
    if (isSpacer(*c) || celltext::isWhitespace(at->row.page(), c))
        return std::nullopt;
    if (isBoundary(c, boundaries))
        return Selection{refOf(at->row, at->x), refOf(at->row, lastColumnOf(*at, columns)), false};

    Position first = *at;
    while (const auto p = stepLeft(list, first, columns)) {
        if (isBoundary(&p->row.cells()[p->x], boundaries))
            break;
        first = *p;
    }
    Position last = *at;
    while (const auto p = stepRight(list, last, columns)) {
        if (isBoundary(&p->row.cells()[p->x], boundaries))
            break;
        last = *p;
    }
    return Selection{refOf(first.row, first.x), refOf(last.row, lastColumnOf(last, columns)), false};
}

std::optional<Selection> selectLine(const Terminal& terminal, const GridRef& ref)
{
    const auto at = locate(terminal, ref);
    if (!at)
        return std::nullopt;
    const PageList& list = terminal.core().pages();
    const std::uint16_t columns = terminal.columns();
    RowRef first = at->row;
    while (const auto previous = celltext::previousRow(list, first)) {
        if (!celltext::wraps(*previous))
            break;
        first = *previous;
    }
    RowRef last = at->row;
    while (celltext::wraps(last)) {
        const auto next = celltext::nextRow(list, last);
        if (!next)
            break;
        last = *next;
    }
    // The last non-blank cell, looking back from the line's last row to its first.
    RowRef row = last;
    for (;;) {
        const int x = lastTextColumn(row, columns);
        if (x >= 0) {
            const Position end{row, static_cast<std::uint16_t>(x)};
            return Selection{refOf(first, 0), refOf(row, lastColumnOf(end, columns)), false};
        }
        if (row == first)
            return std::nullopt;
        row = *celltext::previousRow(list, row);
    }
}

std::optional<Selection> selectAll(const Terminal& terminal)
{
    const PageList& list = terminal.core().pages();
    const std::uint16_t columns = terminal.columns();
    const std::uint64_t total = list.totalRows();
    std::optional<RowRef> first;
    for (auto row = list.rowAt(0); row; row = celltext::nextRow(list, *row)) {
        if (lastTextColumn(*row, columns) >= 0) {
            first = row;
            break;
        }
    }
    if (!first || total == 0)
        return std::nullopt;
    for (auto row = list.rowAt(total - 1); row; row = celltext::previousRow(list, *row)) {
        const int x = lastTextColumn(*row, columns);
        if (x >= 0) {
            const Position end{*row, static_cast<std::uint16_t>(x)};
            return Selection{refOf(*first, 0), refOf(*row, lastColumnOf(end, columns)), false};
        }
    }
    return std::nullopt;
}

} // namespace vt
