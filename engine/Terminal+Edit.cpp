// Cursor motion, scrolling, erasing, inserting and deleting, screens and resets.

#include "engine/TerminalCore.h"

#include "engine/Selection/Selection.h"

#include <algorithm>
#include <cstring>
#include <limits>
#include <optional>
#include <string>

namespace vt {

void TerminalCore::carriageReturn()
{
    Screen& s = screen();
    const std::uint16_t left = leftMargin();
    s.cursor.x = (modes.get(Mode::origin) || s.cursor.x >= left) ? left : 0;
    s.cursor.pendingWrap = false;
    lastCellValid = false;
}

// BS – backspace. A pending wrap leaves the cursor on the last column (erase-line erases that
// column too), so backspace moves left from there, as the VT100 and xterm do.
void TerminalCore::backspace()
{
    Screen& s = screen();
    s.cursor.pendingWrap = false;
    if (s.cursor.x > leftMargin() || (s.cursor.x > 0 && s.cursor.x < leftMargin())) {
        --s.cursor.x;
    } else if (modes.get(Mode::reverseWrap) && s.cursor.y > scrollTop) {
        // Reverse wrap only crosses soft-wrapped lines unless extended reverse wrap is on.
        const bool wrapped = activeRow(s.cursor.y - 1).word() & row::wrap;
        if (wrapped || modes.get(Mode::reverseWrapExtended)) {
            --s.cursor.y;
            s.cursor.x = rightMargin();
        }
    }
    lastCellValid = false;
}

void TerminalCore::index()
{
    Screen& s = screen();
    lastCellValid = false;
    if (s.cursor.y == scrollBottom) {
        if (s.cursor.x >= leftMargin() && s.cursor.x <= rightMargin())
            scrollUp(1);
        return;
    }
    if (s.cursor.y < rows - 1)
        ++s.cursor.y;
}

void TerminalCore::linefeed()
{
    index();
    if (modes.get(Mode::linefeed))
        carriageReturn();
    screen().cursor.pendingWrap = false;
}

void TerminalCore::reverseIndex()
{
    Screen& s = screen();
    lastCellValid = false;
    if (s.cursor.y == scrollTop) {
        if (s.cursor.x >= leftMargin() && s.cursor.x <= rightMargin())
            scrollDown(1);
        return;
    }
    if (s.cursor.y > 0)
        --s.cursor.y;
    s.cursor.pendingWrap = false;
}

void TerminalCore::horizontalTab(int count)
{
    Screen& s = screen();
    const std::uint16_t right = s.cursor.x > rightMargin() ? static_cast<std::uint16_t>(columns - 1) : rightMargin();
    for (int i = 0; i < count && s.cursor.x < right; ++i) {
        do {
            ++s.cursor.x;
        } while (s.cursor.x < right && !tabStops[s.cursor.x]);
    }
    lastCellValid = false;
}

void TerminalCore::backTab(int count)
{
    Screen& s = screen();
    const std::uint16_t left = s.cursor.x < leftMargin() ? 0 : leftMargin();
    for (int i = 0; i < count && s.cursor.x > left; ++i) {
        do {
            --s.cursor.x;
        } while (s.cursor.x > left && !tabStops[s.cursor.x]);
    }
    s.cursor.pendingWrap = false;
    lastCellValid = false;
}

void TerminalCore::resetTabStops()
{
    // Made anew: libstdc++ 12's vector<bool>::assign overflows a signed difference on an empty vector.
    tabStops = std::vector<bool>(columns, false);
    for (std::size_t x = 8; x < columns; x += 8)
        tabStops[x] = true;
}

void TerminalCore::splitWide(const RowRef& r, std::size_t x)
{
    Cell* cells = r.cells();
    if (x == 0 || x >= columns || cell::width(cells[x]) != WidthKind::spacerTail)
        return;
    Page& page = r.page();
    page.releaseCell(&cells[x - 1]);
    page.releaseCell(&cells[x]);
    cells[x - 1] = 0;
    cells[x] = 0;
    r.word() |= row::dirty;
}

// Scroll the scrolling region up: rows move towards the top, blank rows enter at the bottom. A
// region at the top of the main screen, as wide as the screen, sends its top rows into the
// scrollback: a program that keeps a status line below its region leaves its history behind.
void TerminalCore::scrollUp(std::size_t count)
{
    const Area region = scrollArea();
    const bool fullWidth = region.left == 0 && region.right == columns - 1;
    const bool toScrollback = fullWidth && scrollTop == 0 && (scrollBottom == rows - 1 || !alternateActive());
    if (!toScrollback) {
        scrollAreaRows(region, count, true);
        return;
    }
    count = std::min<std::size_t>(count, std::size_t{scrollBottom} + 1);
    PageList& list = pages();
    const Cell blank = blankCell();
    // A viewport scrolled back stays on its rows, which do not move.
    for (std::size_t i = 0; i < count; ++i) {
        list.appendRow();
        if (scrollBottom + 1u < rows) {
            // The rows below the region moved up with the screen: they go back, and the new blank
            // row comes to the region's bottom.
            list.rotateDown(scrollBottom, rows - 1u, 1);
            const RowRef& entered = list.active(scrollBottom);
            entered.page().clearRow(entered.y);
        }
        if (blank) {
            const RowRef& entered = list.active(scrollBottom);
            entered.page().clearCells(entered.y, 0, columns, blank);
        }
    }
}

// Scroll the scrolling region down: rows move towards the bottom, blank rows enter at the top.
void TerminalCore::scrollDown(std::size_t count)
{
    scrollAreaRows(scrollArea(), count, false);
}

void TerminalCore::scrollAreaRows(Area area, std::size_t count, bool up)
{
    const std::size_t height = std::size_t{area.bottom} - area.top + 1;
    count = std::min(count, height);
    if (count == 0)
        return;
    PageList& list = pages();
    const bool wholeRows = area.left == 0 && area.right == columns - 1;
    if (wholeRows) {
        if (up)
            list.rotateUp(area.top, area.bottom, count);
        else
            list.rotateDown(area.top, area.bottom, count);
    } else {
        for (std::size_t y = area.top; y <= area.bottom; ++y) {
            splitWide(list.active(y), area.left);
            splitWide(list.active(y), area.right + 1u);
        }
        // Each row takes the one count rows below it (above it), starting at the end it moves to.
        for (std::size_t i = 0; i + count < height; ++i) {
            const std::size_t y = up ? area.top + i : area.bottom - i;
            const std::size_t from = up ? y + count : y - count;
            list.copyCells(list.active(from), area.left, area.right + 1u, list.active(y), area.left);
        }
    }
    const std::size_t entered = up ? area.bottom + 1u - count : area.top;
    for (std::size_t y = entered; y < entered + count; ++y)
        eraseCells(y, area.left, area.right + 1u, false);
    // Whole rows are marked dirty where they moved or were erased.
    if (!wholeRows) {
        for (std::size_t y = area.top; y <= area.bottom; ++y)
            markDirty(y);
    }
}

void TerminalCore::eraseCells(std::size_t y, std::size_t x0, std::size_t x1, bool selective)
{
    x1 = std::min<std::size_t>(x1, columns);
    if (x0 >= x1)
        return;
    const RowRef& r = activeRow(y);
    fixWideBoundaries(r, x0, x1);
    Page& page = r.page();
    if (selective || screen().protectionMode == 1) {
        Cell* cells = r.cells();
        const Cell blank = selective ? 0 : blankCell();
        for (std::size_t x = x0; x < x1; ++x) {
            if (cells[x] & cell::protectedBit)
                continue;
            page.releaseCell(&cells[x]);
            cells[x] = blank;
        }
        r.word() |= row::dirty;
        return;
    }
    page.clearCells(r.y, x0, x1, blankCell());
    if (x0 == 0 && x1 == columns)
        r.word() &= ~(row::wrap | row::wrapContinuation | row::semanticMask);
    else if (x1 == columns)
        r.word() &= ~row::wrap;
}

namespace {

// Whether the selection holds a cell of the span from (x0, y0) to (x1, y1), both included, in
// reading order on screen rows.
bool selects(const SelectionSpan& span, std::uint64_t x0, std::uint64_t y0, std::uint64_t x1, std::uint64_t y1)
{
    using Position = std::pair<std::uint64_t, std::uint64_t>;
    if (!span.rectangle)
        return !(Position{span.end.row, span.end.column} < Position{y0, x0}
                 || Position{y1, x1} < Position{span.start.row, span.start.column});
    const std::uint64_t top = std::max<std::uint64_t>(span.start.row, y0);
    const std::uint64_t bottom = std::min<std::uint64_t>(span.end.row, y1);
    if (top > bottom)
        return false;
    const std::uint64_t left = std::min(span.start.column, span.end.column);
    const std::uint64_t right = std::max(span.start.column, span.end.column);
    // Only the span's first and last rows are partial; a row between them is erased whole.
    for (const std::uint64_t y : {top, bottom}) {
        const std::uint64_t from = y == y0 ? x0 : 0;
        const std::uint64_t to = y == y1 ? x1 : std::numeric_limits<std::uint64_t>::max();
        if (from <= right && left <= to)
            return true;
    }
    return bottom - top > 1;
}

} // namespace

void TerminalCore::eraseDisplay(int mode, bool selective)
{
    Screen& s = screen();
    lastCellValid = false;
    auto erased = [&](std::size_t x0, std::size_t y0, std::size_t x1, std::size_t y1) {
        // Tracked references stay on blanked cells; a selection there would cover whatever is
        // written next, so it goes.
        if (selection) {
            const std::uint64_t top = pages().totalRows() - rows;
            const auto span = selectionSpan(*this);
            if (span && selects(*span, x0, top + y0, x1, top + y1))
                selection.reset();
        }
        if (alternateActive() || !owner.callbacks.displayErased)
            return;
        owner.callbacks.displayErased(owner,
            Point{PointSpace::active, Column(static_cast<std::uint16_t>(x0)), Row(static_cast<std::uint32_t>(y0))},
            Point{PointSpace::active, Column(static_cast<std::uint16_t>(x1)), Row(static_cast<std::uint32_t>(y1))});
    };
    const std::size_t cursorX = std::min<std::size_t>(s.cursor.x, columns - 1u);
    switch (mode) {
    case 0:
        eraseLine(0, selective);
        for (std::size_t y = s.cursor.y + 1u; y < rows; ++y)
            eraseCells(y, 0, columns, selective);
        erased(cursorX, s.cursor.y, columns - 1u, rows - 1u);
        break;
    case 1:
        eraseLine(1, selective);
        for (std::size_t y = 0; y < s.cursor.y; ++y)
            eraseCells(y, 0, columns, selective);
        erased(0, 0, cursorX, s.cursor.y);
        break;
    case 2:
        // A prompt redrawn after this starts elsewhere and says nothing: its old top is no guide.
        if (!alternateActive())
            dropPromptTop();
        for (std::size_t y = 0; y < rows; ++y)
            eraseCells(y, 0, columns, selective);
        s.cursor.pendingWrap = false;
        erased(0, 0, columns - 1u, rows - 1u);
        break;
    case 3:
        if (!alternateActive()) {
            if (viewportPin) {
                pages().destroyPin(viewportPin);
                viewportPin = nullptr;
            }
            if (selection) {
                const auto span = selectionSpan(*this);
                if (span && span->start.row < pages().historyRows())
                    selection.reset();
            }
            pages().eraseHistory();
            fullDirty = true;
        }
        break;
    default:
        break;
    }
}

void TerminalCore::eraseLine(int mode, bool selective)
{
    Screen& s = screen();
    lastCellValid = false;
    switch (mode) {
    case 0:
        eraseCells(s.cursor.y, s.cursor.x, columns, selective);
        break;
    case 1:
        eraseCells(s.cursor.y, 0, s.cursor.x + 1u, selective);
        break;
    case 2:
        eraseCells(s.cursor.y, 0, columns, selective);
        break;
    default:
        return;
    }
    s.cursor.pendingWrap = false;
}

void TerminalCore::eraseChars(int count)
{
    Screen& s = screen();
    const std::size_t x1 = std::min<std::size_t>(std::size_t{s.cursor.x} + static_cast<std::size_t>(std::max(count, 1)), columns);
    eraseCells(s.cursor.y, s.cursor.x, x1, false);
    s.cursor.pendingWrap = false;
    lastCellValid = false;
}

namespace {

// Move cells [src, src + n) of a row to [dst, dst + n). The cells' references move with them; the
// caller has released whatever the destination held and overwrites the vacated cells.
void moveCellsInRow(const RowRef& r, std::size_t src, std::size_t dst, std::size_t n)
{
    Cell* cells = r.cells();
    if (!(r.word() & (row::grapheme | row::hyperlink))) {
        std::memmove(cells + dst, cells + src, n * sizeof(Cell));
        return;
    }
    Page& page = r.page();
    std::vector<Cell> words(cells + src, cells + src + n);
    std::vector<std::u32string> clusters(n);
    std::vector<std::uint16_t> links(n, 0);
    for (std::size_t i = 0; i < n; ++i) {
        Cell* c = &cells[src + i];
        for (char32_t cp : page.graphemes(c))
            clusters[i].push_back(cp);
        page.clearGrapheme(c);
        if (const auto id = page.cellHyperlink(c)) {
            links[i] = id;
            page.retainHyperlink(id); // kept across the move
            page.clearCellHyperlink(c);
        }
    }
    for (std::size_t i = 0; i < n; ++i) {
        Cell w = words[i] & ~cell::hyperlinkBit;
        if (cell::kind(w) == ContentKind::codepointGrapheme)
            w = cell::withKind(w, ContentKind::codepoint);
        cells[dst + i] = w;
    }
    for (std::size_t i = 0; i < n; ++i) {
        Cell* c = &cells[dst + i];
        for (char32_t cp : clusters[i])
            page.appendGrapheme(c, cp);
        if (links[i] && !page.setCellHyperlink(c, links[i]))
            page.releaseHyperlink(links[i]);
    }
}

} // namespace

std::optional<TerminalCore::CharShift> TerminalCore::charShift(int count) const
{
    const Screen& s = screen();
    const std::size_t right = rightMargin();
    if (s.cursor.x < leftMargin() || s.cursor.x > right)
        return std::nullopt;
    const std::size_t x = s.cursor.x;
    return CharShift{x, std::min<std::size_t>(static_cast<std::size_t>(std::max(count, 1)), right - x + 1), right};
}

void TerminalCore::insertCells(std::size_t y, std::size_t x, std::size_t right, std::size_t n)
{
    const RowRef& r = activeRow(y);
    splitWide(r, x);
    splitWide(r, right + 1);
    splitWide(r, right + 1 - n); // the last cells kept and the first pushed off
    Page& page = r.page();
    Cell* cells = r.cells();
    page.releaseCells(cells + right + 1 - n, n);
    moveCellsInRow(r, x, x + n, right + 1 - n - x);
    std::fill(cells + x, cells + x + n, blankCell());
    r.word() |= row::dirty;
    r.word() &= ~row::wrap;
}

void TerminalCore::deleteCells(std::size_t y, std::size_t x, std::size_t right, std::size_t n)
{
    const RowRef& r = activeRow(y);
    splitWide(r, x);
    splitWide(r, x + n); // the last cells deleted and the first pulled in
    splitWide(r, right + 1);
    Page& page = r.page();
    Cell* cells = r.cells();
    page.releaseCells(cells + x, n);
    moveCellsInRow(r, x + n, x, right + 1 - n - x);
    std::fill(cells + right + 1 - n, cells + right + 1, blankCell());
    r.word() |= row::dirty;
}

// ICH – insert blank characters, shifting the rest of the line (up to the right margin) right.
void TerminalCore::insertChars(int count)
{
    const auto shift = charShift(count);
    if (!shift)
        return;
    Screen& s = screen();
    insertCells(s.cursor.y, shift->x, shift->right, shift->n);
    s.cursor.pendingWrap = false;
    lastCellValid = false;
}

// DCH – delete characters, pulling the rest of the line (up to the right margin) left.
void TerminalCore::deleteChars(int count)
{
    const auto shift = charShift(count);
    if (!shift)
        return;
    Screen& s = screen();
    deleteCells(s.cursor.y, shift->x, shift->right, shift->n);
    s.cursor.pendingWrap = false;
    lastCellValid = false;
}

void TerminalCore::shiftColumns(std::size_t x, int count, bool right)
{
    const std::size_t edge = rightMargin();
    if (x > edge)
        return;
    const std::size_t n = std::min<std::size_t>(static_cast<std::size_t>(std::max(count, 1)), edge - x + 1);
    for (std::size_t y = scrollTop; y <= scrollBottom; ++y) {
        if (right)
            insertCells(y, x, edge, n);
        else
            deleteCells(y, x, edge, n);
    }
    screen().cursor.pendingWrap = false;
    lastCellValid = false;
}

// IL – insert lines at the cursor, pushing the rest of the region down.
void TerminalCore::insertLines(int count)
{
    Screen& s = screen();
    if (!cursorInScrollArea())
        return;
    scrollAreaRows({s.cursor.y, scrollBottom, leftMargin(), rightMargin()}, static_cast<std::size_t>(std::max(count, 1)), false);
    s.cursor.x = leftMargin();
    s.cursor.pendingWrap = false;
    lastCellValid = false;
}

// DL – delete lines at the cursor, pulling the rest of the region up. Lines deleted inside the
// screen never go into the scrollback.
void TerminalCore::deleteLines(int count)
{
    Screen& s = screen();
    if (!cursorInScrollArea())
        return;
    scrollAreaRows({s.cursor.y, scrollBottom, leftMargin(), rightMargin()}, static_cast<std::size_t>(std::max(count, 1)), true);
    s.cursor.x = leftMargin();
    s.cursor.pendingWrap = false;
    lastCellValid = false;
}

void TerminalCore::saveCursor()
{
    Screen& s = screen();
    s.saved = SavedCursor{s.cursor.x, s.cursor.y, s.cursor.style, s.cursor.protectedText, s.cursor.pendingWrap,
        modes.get(Mode::origin), s.charsets};
}

void TerminalCore::restoreCursor()
{
    Screen& s = screen();
    const SavedCursor saved = s.saved.value_or(SavedCursor{});
    s.cursor.style = saved.style;
    s.cursor.protectedText = saved.protectedText;
    s.charsets = saved.charsets;
    modes.set(Mode::origin, saved.origin);
    penChanged();
    setCursor(saved.x, saved.y);
    s.cursor.pendingWrap = saved.pendingWrap;
}

void TerminalCore::switchScreen(bool toAlternate, bool clear, bool saveRestoreCursor)
{
    if (toAlternate == alternateActive()) {
        if (toAlternate && clear)
            eraseDisplay(2, false);
        // 1049 reset restores the cursor (as DECRC) even when the main screen is already shown.
        if (!toAlternate && saveRestoreCursor)
            restoreCursor();
        return;
    }
    if (toAlternate) {
        if (saveRestoreCursor)
            saveCursor();
        const CursorState cursor = primary.cursor;
        const Charsets charsets = primary.charsets;
        activateScreen(true);
        alternate.cursor = cursor;
        alternate.charsets = charsets;
        penChanged();
        if (clear) {
            for (auto* state : tracked) {
                if (state->alternate && state->pin) {
                    state->pin->valid = false;
                }
            }
            alternate.pages->reset();
        }
    } else {
        const CursorState cursor = alternate.cursor;
        activateScreen(false);
        penChanged();
        if (saveRestoreCursor) {
            restoreCursor();
        } else {
            primary.cursor.x = std::min<std::uint16_t>(cursor.x, columns - 1);
            primary.cursor.y = std::min<std::uint16_t>(cursor.y, rows - 1);
        }
    }
    lastCellValid = false;
    fullDirty = true;
}

void TerminalCore::decaln()
{
    scrollTop = 0;
    scrollBottom = static_cast<std::uint16_t>(rows - 1);
    scrollLeft = 0;
    scrollRight = static_cast<std::uint16_t>(columns - 1);
    modes.set(Mode::origin, false);
    Screen& s = screen();
    const Style saved = s.cursor.style;
    s.cursor.style = Style{};
    penChanged();
    for (std::uint16_t y = 0; y < rows; ++y) {
        setCursor(0, y);
        eraseCells(y, 0, columns, false);
        std::vector<std::uint8_t> es(columns, 'E');
        const bool wrap = modes.get(Mode::wraparound);
        modes.set(Mode::wraparound, false);
        printAscii(es.data(), es.size());
        modes.set(Mode::wraparound, wrap);
    }
    s.cursor.style = saved;
    penChanged();
    setCursor(0, 0);
}

void TerminalCore::softReset()
{
    Screen& s = screen();
    modes.set(Mode::cursorVisible, true);
    modes.set(Mode::origin, false);
    modes.set(Mode::wraparound, true);
    modes.set(Mode::insert, false);
    modes.set(Mode::cursorKeys, false);
    modes.set(Mode::leftRightMargins, false);
    keypadApplication = false;
    scrollTop = 0;
    scrollBottom = static_cast<std::uint16_t>(rows - 1);
    scrollLeft = 0;
    scrollRight = static_cast<std::uint16_t>(columns - 1);
    s.cursor.style = Style{};
    s.cursor.protectedText = false;
    s.charsets = Charsets{};
    s.saved.reset();
    s.protectionMode = 0;
    penChanged();
}

void TerminalCore::fullReset()
{
    if (alternateActive())
        switchScreen(false, false, false);
    dropPromptTop();
    if (viewportPin) {
        primary.pages->destroyPin(viewportPin);
        viewportPin = nullptr;
    }
    for (Screen* s : {&primary, &alternate}) {
        s->cursor = CursorState{};
        s->saved.reset();
        s->charsets = Charsets{};
        s->kitty.reset();
        s->hyperlink = CurrentHyperlink{};
        s->protectionMode = 0;
    }
    primary.images->clear();
    alternate.images->clear();
    selection.reset();
    primary.pages->reset();
    alternate.pages->reset();
    modes = ModeSet::defaults();
    savedModes = ModeSet::defaults();
    modifyOtherKeys2 = false;
    keypadApplication = false;
    scrollTop = 0;
    scrollBottom = static_cast<std::uint16_t>(rows - 1);
    scrollLeft = 0;
    scrollRight = static_cast<std::uint16_t>(columns - 1);
    resetTabStops();
    currentPalette = defaultPalette;
    paletteMask.fill(0);
    foreground.override.reset();
    background.override.reset();
    cursorColor.override.reset();
    title.clear();
    titleStack.clear();
    previousCodepoint = 0xFFFFFFFF;
    cursorStyleDefault = true;
    cursorShape = defaultCursorShape;
    cursorBlink = defaultCursorBlink != 1;
    pointerShape = defaultPointerShape;
    lastCellValid = false;
    penChanged();
    linkChanged();
    fullDirty = true;
}

} // namespace vt
