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

std::size_t usedLength(const Cell* cells, std::size_t columns)
{
    std::size_t n = columns;
    while (n > 0 && cells[n - 1] == 0)
        --n;
    return n;
}

// The end of the run of narrow cells that starts at x (wide characters and their spacers need
// one cell at a time).
std::size_t narrowRunEnd(const Cell* cells, std::size_t x, std::size_t end)
{
    while (x < end && !(cells[x] & cell::widthMask))
        ++x;
    return x;
}

// A cursor with a pending wrap stands after the cell it wrote last: it goes after that cell's new
// place, which on a wider row is no longer the edge, and waits to wrap only when that place is past
// the new edge.
void placeCursor(Pin& pin, bool& pendingWrap, const RowRef& row, std::size_t after, std::uint16_t columns)
{
    pin.node = row.node;
    pin.y = row.y;
    pin.valid = true;
    pendingWrap = after >= columns;
    pin.x = static_cast<std::uint16_t>(pendingWrap ? columns - 1u : after);
}

// Only the height changes: rows stay where they are. Blank rows below the cursor go first when
// the screen gets shorter and only then do rows move into the scrollback; a taller screen takes
// rows back from the scrollback, and blank rows are added only when there is none.
void changeHeight(PageList& list, std::uint16_t newRows, CursorState& cursor)
{
    const std::uint64_t activeTop = list.totalRows() - list.rows();
    const std::uint64_t cursorRow = activeTop + cursor.y;
    while (list.totalRows() > activeTop + newRows && list.totalRows() - 1 > cursorRow) {
        PageNode* last = list.last();
        const RowRef bottom{last, last->fields().rows() - 1u};
        if (!rowIsBlank(bottom, list.columns()))
            break;
        list.popRow();
    }
    list.changeRows(newRows);
    const std::uint64_t top = list.totalRows() - newRows;
    cursor.y = static_cast<std::uint16_t>(cursorRow >= top ? std::min<std::uint64_t>(cursorRow - top, newRows - 1u) : 0);
}

struct PinOnRow {
    Pin* pin;
    std::uint64_t row; // screen row
};

struct RewrapScratch {
    std::vector<std::pair<const PageNode*, std::uint64_t>> pageStarts;
    std::vector<PinOnRow> pins;
    std::vector<std::pair<Pin*, RowRef>> moved;
    std::vector<std::uint16_t> movedX;
};

// Rebuild the primary screen's rows at a new width: soft-wrapped lines are joined and wrapped
// again; pins (cursor, viewport, tracked references) move with their cells. Runs of narrow cells
// are copied whole, and each source page is given back once its rows are copied, so the new rows
// mostly take the memory the old ones leave.
void rewrap(PageList& list, std::uint16_t newColumns, std::uint16_t newRows, CursorState& cursor)
{
    const std::uint16_t oldColumns = list.columns();
    Pin* cursorPin = list.createPin(list.active(cursor.y).node, list.active(cursor.y).y, cursor.x);
    Pin* topPin = list.createPin(list.active(0).node, list.active(0).y, 0);

    // Scratch kept from one rebuild to the next: a window edge dragged for a while allocates
    // nothing after the first resize.
    thread_local RewrapScratch scratch;
    auto& pageStarts = scratch.pageStarts;
    auto& pins = scratch.pins;
    auto& moved = scratch.moved;
    auto& movedX = scratch.movedX;
    pageStarts.clear();
    pins.clear();
    moved.clear();
    movedX.clear();

    // Pins in row order, found by their page's first row: no scan of every pin per row.
    {
        std::uint64_t row = 0;
        for (const PageNode* n = list.first(); n; n = n->next) {
            const std::uint32_t start = n == list.first() ? list.firstOffset() : 0;
            pageStarts.push_back({n, row - start});
            row += n->fields().rows() - start;
        }
        std::sort(pageStarts.begin(), pageStarts.end());
    }
    for (auto* pin : list.pins()) {
        if (!pin->valid || !pin->node)
            continue;
        const auto it = std::lower_bound(pageStarts.begin(), pageStarts.end(), std::pair<const PageNode*, std::uint64_t>{pin->node, 0});
        if (it != pageStarts.end() && it->first == pin->node)
            pins.push_back({pin, it->second + pin->y});
    }
    std::sort(pins.begin(), pins.end(), [](const PinOnRow& a, const PinOnRow& b) { return a.row < b.row; });
    const std::uint64_t cursorScreenRow = list.totalRows() - list.rows() + cursor.y;

    PageList fresh(newColumns, newRows, list.pools(), PageList::Empty{});

    auto move = [&](Pin* pin, const RowRef& to, std::size_t x) {
        moved.push_back({pin, to});
        movedX.push_back(static_cast<std::uint16_t>(x));
    };
    const bool cursorAfter = cursor.pendingWrap;
    bool pendingWrap = false;
    RowRef cursorDst{};
    std::size_t cursorDx = 0;
    bool cursorPlaced = false;

    RowRef dst{};
    std::size_t dx = 0;
    bool continuing = false;
    auto nextRow = [&] {
        dst.word() |= row::wrap;
        dst = fresh.pushRow();
        dst.word() |= row::wrapContinuation;
        dx = 0;
    };
    std::size_t pinIndex = 0;
    std::uint64_t r = 0;
    PageNode* node = list.first();
    std::uint32_t y = list.firstOffset();
    while (node) {
        if (y >= node->fields().rows()) {
            PageNode* next = node->next;
            list.releaseFirstPage();
            node = next;
            y = 0;
            continue;
        }
        node->restored();
        const RowRef src{node, y};
        // Pins on this row: [pinIndex, pinEnd).
        while (pinIndex < pins.size() && pins[pinIndex].row < r)
            ++pinIndex;
        std::size_t pinEnd = pinIndex;
        while (pinEnd < pins.size() && pins[pinEnd].row == r)
            ++pinEnd;
        const bool cursorHere = cursorAfter && r == cursorScreenRow;

        if (!continuing) {
            dst = fresh.pushRow();
            dx = 0;
            dst.word() |= src.word() & row::semanticMask;
        }
        const bool wraps = src.word() & row::wrap;
        const Cell* cells = src.cells();
        std::size_t n = wraps ? oldColumns : usedLength(cells, oldColumns);
        for (std::size_t i = pinIndex; i < pinEnd; ++i)
            n = std::max<std::size_t>(n, std::min<std::size_t>(pins[i].pin->x + 1u, oldColumns));
        std::size_t x = 0;
        while (x < n) {
            const std::size_t runEnd = narrowRunEnd(cells, x, n);
            while (x < runEnd) {
                if (dx >= newColumns)
                    nextRow();
                const std::size_t k = std::min(runEnd - x, newColumns - dx);
                fresh.copyCells(src, x, x + k, dst, dx);
                cells = src.cells();
                for (std::size_t i = pinIndex; i < pinEnd; ++i) {
                    if (pins[i].pin->x >= x && pins[i].pin->x < x + k)
                        move(pins[i].pin, dst, dx + (pins[i].pin->x - x));
                }
                if (cursorHere && cursorPin->x >= x && cursorPin->x < x + k) {
                    cursorDst = dst;
                    cursorDx = dx + (cursorPin->x - x) + 1;
                    cursorPlaced = true;
                }
                x += k;
                dx += k;
            }
            if (x >= n)
                break;
            // One wide character, spacer tail or spacer head.
            const WidthKind w = cell::width(cells[x]);
            if (w == WidthKind::spacerHead) {
                for (std::size_t i = pinIndex; i < pinEnd; ++i) {
                    if (pins[i].pin->x == x)
                        move(pins[i].pin, dst, std::min<std::size_t>(dx, newColumns - 1u));
                }
                ++x;
                continue;
            }
            const bool needsTwo = w == WidthKind::wide && newColumns > 1;
            if (dx >= newColumns || (needsTwo && dx + 1 >= newColumns)) {
                if (dx < newColumns && needsTwo)
                    dst.cells()[dx] = Cell{3} << cell::widthShift;
                nextRow();
            }
            // A one-column screen cannot hold a wide character: its text stays, narrow, and the
            // spacer tail goes.
            const std::size_t span = w == WidthKind::wide && newColumns == 1 && x + 1 < n ? 2 : 1;
            for (std::size_t i = pinIndex; i < pinEnd; ++i) {
                if (pins[i].pin->x >= x && pins[i].pin->x < x + span)
                    move(pins[i].pin, dst, dx);
            }
            fresh.copyCells(src, x, x + 1, dst, dx);
            cells = src.cells();
            if (w == WidthKind::wide && newColumns == 1)
                dst.cells()[dx] = cell::withWidth(dst.cells()[dx], WidthKind::narrow);
            if (cursorHere && cursorPin->x >= x && cursorPin->x < x + span) {
                cursorDst = dst;
                cursorDx = dx + 1;
                cursorPlaced = true;
            }
            ++dx;
            x += span;
        }
        continuing = wraps;
        pinIndex = pinEnd;
        ++y;
        ++r;
    }

    for (auto* pin : list.pins()) {
        pin->valid = false;
        pin->node = nullptr;
    }
    for (std::size_t i = 0; i < moved.size(); ++i) {
        moved[i].first->node = moved[i].second.node;
        moved[i].first->y = moved[i].second.y;
        moved[i].first->x = movedX[i];
        moved[i].first->valid = true;
    }
    if (cursorPlaced)
        placeCursor(*cursorPin, pendingWrap, cursorDst, cursorDx, newColumns);

    // Place the active area. The rows that made up the old active area should fill the new one:
    // when they are too many, blank rows below the cursor go first and only then do rows move
    // into the scrollback; when they are too few, rows come back from the scrollback, and blank
    // rows are added only when there is none.
    const std::uint64_t cursorRow = cursorPin->valid ? fresh.screenRowOf(cursorPin->node, cursorPin->y).value_or(0) : 0;
    const std::uint64_t oldTop = topPin->valid ? fresh.screenRowOf(topPin->node, topPin->y).value_or(0) : 0;
    while (fresh.totalRows() > oldTop + newRows && fresh.totalRows() - 1 > cursorRow) {
        PageNode* last = fresh.last();
        const RowRef bottom{last, last->fields().rows() - 1u};
        if (!rowIsBlank(bottom, newColumns))
            break;
        // Pins moved to the row (an image's anchor, a tracked cell) lose their value with it, as
        // on a pruned row; the pins are this list's, which the fresh one does not know.
        for (const auto& [pin, to] : moved) {
            if (to == bottom) {
                pin->valid = false;
                pin->node = nullptr;
            }
        }
        fresh.popRow();
    }
    while (fresh.totalRows() < newRows)
        fresh.pushRow();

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

void TerminalCore::markPromptRow(Pin*& pin)
{
    if (alternateActive())
        return;
    const RowRef& r = primary.pages->active(primary.cursor.y);
    if (pin)
        *pin = Pin{r.node, r.y, 0, true, false};
    else
        pin = primary.pages->createPin(r.node, r.y, 0);
}

void TerminalCore::dropPromptTop()
{
    for (Pin** pin : {&promptTopPin, &inputStartPin}) {
        if (*pin)
            primary.pages->destroyPin(*pin);
        *pin = nullptr;
    }
}

// The primary screen's active row a prompt pin stands on; none when it has no value or has gone
// into the scrollback.
std::optional<std::uint64_t> TerminalCore::activeRowOf(const Pin* pin) const
{
    if (!pin || !pin->valid || !pin->node)
        return std::nullopt;
    const PageList& list = *primary.pages;
    const auto row = list.screenRowOf(pin->node, pin->y);
    if (!row || *row < list.historyRows())
        return std::nullopt;
    return *row - list.historyRows();
}

// How many rows the primary cursor stands below the first row of the prompt the shell is still
// editing, while the typed line is one line that only wraps (a continuation prompt or a line of
// several lines starts where the terminal cannot see); none otherwise.
std::optional<std::uint16_t> TerminalCore::cursorRowsBelowPrompt() const
{
    if (alternateActive() || primary.cursor.semantic == SemanticContent::output)
        return std::nullopt;
    const auto top = activeRowOf(promptTopPin);
    const auto input = activeRowOf(inputStartPin);
    if (!top || !input || *top > *input || *input > primary.cursor.y)
        return std::nullopt;
    for (std::uint64_t y = *input; y < primary.cursor.y; ++y) {
        if (!(primary.pages->active(y).word() & row::wrap))
            return std::nullopt;
    }
    return static_cast<std::uint16_t>(primary.cursor.y - *top);
}

// A shell redraws the line it edits after a width change by going up as many rows as its own
// layout at the old width had above the cursor, then erasing to the end of the screen. Reflow
// changes that count, so the redraw would start inside the old line (leaving a copy of it) or
// above the prompt (erasing output). The cursor keeps its old distance from the prompt's top
// instead, the screen scrolling up when that falls below the last row.
void TerminalCore::keepCursorRowsBelowPrompt(std::uint16_t offset)
{
    const auto top = activeRowOf(promptTopPin);
    if (!top || offset >= rows)
        return;
    std::uint64_t target = *top + offset;
    for (; target >= rows; --target)
        primary.pages->appendRow();
    primary.cursor.y = static_cast<std::uint16_t>(target);
    primary.cursor.pendingWrap = false;
}

void TerminalCore::resize(std::uint16_t newColumns, std::uint16_t newRows, std::uint32_t newCellWidth, std::uint32_t newCellHeight)
{
    newColumns = std::clamp<std::uint16_t>(newColumns, 1, limits::maxColumns);
    newRows = std::clamp<std::uint16_t>(newRows, 1, limits::maxRows);
    cellWidth = std::max<std::uint32_t>(newCellWidth, 1);
    cellHeight = std::max<std::uint32_t>(newCellHeight, 1);
    if (newColumns == columns && newRows == rows)
        return;

    const auto promptOffset = newColumns != columns ? cursorRowsBelowPrompt() : std::nullopt;
    if (newColumns == columns)
        changeHeight(*primary.pages, newRows, primary.cursor);
    else
        rewrap(*primary.pages, newColumns, newRows, primary.cursor);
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
        s->attributeStyles = {};
        s->linkSerial = 0;
    }
    const std::uint16_t oldColumns = columns;
    columns = newColumns;
    rows = newRows;
    scrollTop = 0;
    scrollBottom = static_cast<std::uint16_t>(rows - 1);
    scrollLeft = 0;
    scrollRight = static_cast<std::uint16_t>(columns - 1);
    {
        // Copied into a new vector: libstdc++ 12's growing vector<bool> overflows a signed difference.
        std::vector<bool> stops(columns, false);
        for (std::size_t x = 0; x < std::min<std::size_t>(columns, tabStops.size()); ++x)
            stops[x] = tabStops[x];
        tabStops = std::move(stops);
    }
    for (std::size_t x = oldColumns; x < columns; ++x)
        tabStops[x] = x % 8 == 0 && x > 0;
    if (viewportPin && !viewportPin->valid) {
        primary.pages->destroyPin(viewportPin);
        viewportPin = nullptr;
    }
    if (promptOffset)
        keepCursorRowsBelowPrompt(*promptOffset);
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
