// Resizing with reflow, the viewport, and points.

#include "engine/TerminalCore.h"

#include <algorithm>

namespace vt {

namespace {

bool rowIsBlank(const RowRef& r, std::size_t columns)
{
    const Cell* cells = r.cells();
    for (std::size_t x = 0; x < columns; ++x) {
        if (cells[x] != 0)
            return false;
    }
    return true;
}

std::size_t usedLength(const RowRef& r, std::size_t columns)
{
    const Cell* cells = r.cells();
    std::size_t n = columns;
    while (n > 0 && cells[n - 1] == 0)
        --n;
    return n;
}

struct PinTarget {
    Pin* pin;
    std::uint16_t x;
};

// Rebuild the primary screen's rows at a new width: soft-wrapped lines are joined and wrapped
// again; pins (cursor, viewport, tracked references) move with their cells.
void reflow(PageList& list, std::uint16_t newColumns, std::uint16_t newRows, std::uint16_t oldRows, CursorState& cursor)
{
    const std::uint16_t oldColumns = list.columns();
    Pin* cursorPin = list.createPin(list.active(cursor.y).node, list.active(cursor.y).y, cursor.x);
    Pin* topPin = list.createPin(list.active(0).node, list.active(0).y, 0);

    PageList fresh(newColumns, newRows, std::nullopt, list.pools());
    fresh.clearForBuild();

    // Pins by their (node, row), gathered once.
    std::vector<Pin*> pins;
    for (auto* pin : list.pins()) {
        if (pin->valid && pin->node)
            pins.push_back(pin);
    }
    auto pinsOn = [&](const PageNode* node, std::uint32_t y, std::vector<Pin*>& out) {
        out.clear();
        for (auto* pin : pins) {
            if (pin->node == node && pin->y == y)
                out.push_back(pin);
        }
    };
    std::vector<Pin*> here;
    std::vector<std::pair<Pin*, RowRef>> moved;
    std::vector<std::uint16_t> movedX;

    // A cursor with a pending wrap stands after the cell it last wrote: it goes after that cell's
    // new place, which on a wider row is no longer the edge.
    const bool cursorAfter = cursor.pendingWrap;
    RowRef cursorDst{};
    std::size_t cursorDx = 0;
    bool cursorPlaced = false;

    RowRef dst{};
    std::size_t dx = 0;
    bool continuing = false;
    const std::uint64_t total = list.totalRows();
    for (std::uint64_t r = 0; r < total; ++r) {
        const auto src = *list.rowAt(r);
        if (!continuing) {
            dst = fresh.pushRow();
            dx = 0;
            dst.word() |= src.word() & row::semanticMask;
        }
        const bool wraps = src.word() & row::wrap;
        std::size_t n = wraps ? oldColumns : usedLength(src, oldColumns);
        pinsOn(src.node, src.y, here);
        for (auto* pin : here)
            n = std::max<std::size_t>(n, std::min<std::size_t>(pin->x + 1u, oldColumns));
        const Cell* cells = src.cells();
        for (std::size_t x = 0; x < n; ++x) {
            const Cell c = cells[x];
            const WidthKind w = cell::width(c);
            if (w == WidthKind::spacerHead) {
                for (auto* pin : here) {
                    if (pin->x == x) {
                        moved.push_back({pin, dst});
                        movedX.push_back(static_cast<std::uint16_t>(std::min<std::size_t>(dx, newColumns - 1u)));
                    }
                }
                continue;
            }
            const bool needsTwo = w == WidthKind::wide && newColumns > 1;
            if (dx >= newColumns || (needsTwo && dx + 1 >= newColumns)) {
                if (dx < newColumns && needsTwo)
                    dst.cells()[dx] = Cell{3} << cell::widthShift;
                dst.word() |= row::wrap;
                dst = fresh.pushRow();
                dst.word() |= row::wrapContinuation;
                dx = 0;
            }
            for (auto* pin : here) {
                if (pin->x == x) {
                    moved.push_back({pin, dst});
                    movedX.push_back(static_cast<std::uint16_t>(dx));
                }
            }
            const bool atCursor = cursorAfter && src.node == cursorPin->node && src.y == cursorPin->y;
            if (w == WidthKind::wide && newColumns == 1) {
                // A one-column screen cannot hold a wide character: keep its text, narrow.
                fresh.copyCells(src, x, x + 1, dst, dx);
                dst.cells()[dx] = cell::withWidth(dst.cells()[dx], WidthKind::narrow);
                ++dx;
                if (atCursor && (cursorPin->x == x || cursorPin->x == x + 1)) {
                    cursorDst = dst;
                    cursorDx = dx;
                    cursorPlaced = true;
                }
                ++x; // skip the spacer tail
                continue;
            }
            fresh.copyCells(src, x, x + 1, dst, dx);
            ++dx;
            if (atCursor && cursorPin->x == x) {
                cursorDst = dst;
                cursorDx = dx;
                cursorPlaced = true;
            }
        }
        continuing = wraps;
    }

    for (auto* pin : pins) {
        pin->valid = false;
        pin->node = nullptr;
    }
    for (std::size_t i = 0; i < moved.size(); ++i) {
        moved[i].first->node = moved[i].second.node;
        moved[i].first->y = moved[i].second.y;
        moved[i].first->x = movedX[i];
        moved[i].first->valid = true;
    }
    bool pendingWrap = false;
    if (cursorPlaced) {
        cursorPin->node = cursorDst.node;
        cursorPin->y = cursorDst.y;
        cursorPin->valid = true;
        pendingWrap = cursorDx >= newColumns;
        cursorPin->x = static_cast<std::uint16_t>(pendingWrap ? newColumns - 1u : cursorDx);
    }

    // Place the active area. The rows that made up the old active area should fill the new one:
    // when they are too many, blank rows below the cursor go first and only then do rows move
    // into the scrollback; when they are too few, rows come back from the scrollback, and blank
    // rows are added only when there is none.
    const std::uint64_t cursorRow = cursorPin->valid ? fresh.screenRowOf(cursorPin->node, cursorPin->y).value_or(0) : 0;
    const std::uint64_t oldTop = topPin->valid ? fresh.screenRowOf(topPin->node, topPin->y).value_or(0) : 0;
    while (fresh.totalRows() > oldTop + newRows && fresh.totalRows() - 1 > cursorRow) {
        const auto last = *fresh.rowAt(fresh.totalRows() - 1);
        if (!rowIsBlank(last, newColumns))
            break;
        // Pins moved to the row (an image's anchor, a tracked cell) lose their value with it, as
        // on a pruned row; the pins are this list's, which the fresh one does not know.
        for (const auto& [pin, to] : moved) {
            if (to == last) {
                pin->valid = false;
                pin->node = nullptr;
            }
        }
        fresh.popRow();
    }
    while (fresh.totalRows() < newRows)
        fresh.pushRow();
    fresh.setRows(newRows);

    (void)oldRows;
    const std::uint64_t activeTop = fresh.totalRows() - newRows;
    cursor.y = static_cast<std::uint16_t>(cursorRow >= activeTop ? std::min<std::uint64_t>(cursorRow - activeTop, newRows - 1u) : 0);
    cursor.x = static_cast<std::uint16_t>(std::min<std::uint32_t>(cursorPin->valid ? cursorPin->x : 0, newColumns - 1u));
    cursor.pendingWrap = pendingWrap;
    list.adoptPages(fresh);
    list.destroyPin(cursorPin);
    list.destroyPin(topPin);
}

// A cursor column that does not move with its cells (the alternate screen, saved cursors). A
// pending wrap means the cursor stands after the last column: on a wider screen that is the next
// column, and on a narrower one the cursor waits at the new last column.
void keepColumn(std::uint16_t& x, bool& pendingWrap, std::uint16_t newColumns)
{
    if (pendingWrap && x + 1u < newColumns) {
        ++x;
        pendingWrap = false;
        return;
    }
    if (pendingWrap || x >= newColumns)
        x = static_cast<std::uint16_t>(newColumns - 1u);
}

} // namespace

void TerminalCore::resize(std::uint16_t newColumns, std::uint16_t newRows, std::uint32_t newCellWidth, std::uint32_t newCellHeight)
{
    newColumns = std::clamp<std::uint16_t>(newColumns, 1, limits::maxColumns);
    newRows = std::clamp<std::uint16_t>(newRows, 1, limits::maxRows);
    cellWidth = std::max<std::uint32_t>(newCellWidth, 1);
    cellHeight = std::max<std::uint32_t>(newCellHeight, 1);
    if (newColumns == columns && newRows == rows)
        return;

    reflow(*primary.pages, newColumns, newRows, rows, primary.cursor);
    alternate.pages->resizeWithoutReflow(newColumns, newRows, alternate.cursor.y);
    if (newColumns < columns) {
        // A wide character cut by the new right edge loses its head too.
        for (std::uint16_t y = 0; y < newRows; ++y) {
            const RowRef& r = alternate.pages->active(y);
            Cell& last = r.cells()[newColumns - 1];
            if (cell::width(last) == WidthKind::wide) {
                r.page().releaseCell(&last);
                last = 0;
            }
        }
    }
    keepColumn(alternate.cursor.x, alternate.cursor.pendingWrap, newColumns);
    alternate.cursor.y = std::min<std::uint16_t>(alternate.cursor.y, newRows - 1);
    for (Screen* s : {&primary, &alternate}) {
        if (s->saved) {
            keepColumn(s->saved->x, s->saved->pendingWrap, newColumns);
            s->saved->y = std::min<std::uint16_t>(s->saved->y, newRows - 1);
        }
        s->styleSerial = 0;
        s->linkSerial = 0;
    }
    const std::uint16_t oldColumns = columns;
    columns = newColumns;
    rows = newRows;
    scrollTop = 0;
    scrollBottom = static_cast<std::uint16_t>(rows - 1);
    scrollLeft = 0;
    scrollRight = static_cast<std::uint16_t>(columns - 1);
    tabStops.resize(columns, false);
    for (std::size_t x = oldColumns; x < columns; ++x)
        tabStops[x] = x % 8 == 0 && x > 0;
    if (viewportPin && !viewportPin->valid) {
        primary.pages->destroyPin(viewportPin);
        viewportPin = nullptr;
    }
    lastCellValid = false;
    fullDirty = true;
}

std::uint64_t TerminalCore::viewportTop() const
{
    const PageList& list = pages();
    const std::uint64_t bottom = list.totalRows() - rows;
    if (alternateActive() || !viewportPin)
        return bottom;
    if (!viewportPin->valid || !viewportPin->node)
        return 0;
    return std::min(list.screenRowOf(viewportPin->node, viewportPin->y).value_or(0), bottom);
}

void TerminalCore::scrollViewport(ScrollRequest request, std::int64_t value)
{
    if (alternateActive())
        return;
    PageList& list = *primary.pages;
    const std::int64_t bottom = static_cast<std::int64_t>(list.totalRows() - rows);
    const std::int64_t current = static_cast<std::int64_t>(viewportTop());
    std::int64_t target = current;
    switch (request) {
    case ScrollRequest::top: target = 0; break;
    case ScrollRequest::bottom: target = bottom; break;
    case ScrollRequest::delta: target = current + value; break;
    case ScrollRequest::row: target = value; break;
    }
    target = std::clamp<std::int64_t>(target, 0, bottom);
    if (target == current && (target != bottom || !viewportPin))
        return;
    if (viewportPin) {
        list.destroyPin(viewportPin);
        viewportPin = nullptr;
    }
    if (target != bottom) {
        const auto r = *list.rowAt(static_cast<std::uint64_t>(target));
        viewportPin = list.createPin(r.node, r.y, 0);
        viewportPin->clampOnPrune = true;
    }
    fullDirty = true;
}

std::optional<RowRef> TerminalCore::rowForPoint(PointSpace space, std::uint32_t row) const
{
    const PageList& list = pages();
    switch (space) {
    case PointSpace::active:
        if (row >= rows)
            return std::nullopt;
        return list.active(row);
    case PointSpace::viewport:
        if (row >= rows)
            return std::nullopt;
        return list.rowAt(viewportTop() + row);
    case PointSpace::screen:
        return list.rowAt(row);
    case PointSpace::history:
        if (row >= list.historyRows())
            return std::nullopt;
        return list.rowAt(row);
    }
    return std::nullopt;
}

} // namespace vt
