#pragma once

// The screen's structural rules, checked after every step of the random and fuzz tests: every wide
// cell has its tail right after it, every tail its head right before it, no row holds more columns
// of text than the screen is wide, the cursor is on the screen. And the pages' bookkeeping: every
// style's reference count is the number of cells that use it.

#include "engine/Terminal.h"
#include "engine/TerminalCore.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

namespace vt::test {

// The first fault of one row, if any.
inline std::optional<std::string> rowFault(const RowRef& r, std::uint16_t columns)
{
    if (r.page().columns() < columns)
        return "a row of " + std::to_string(r.page().columns()) + " cells";
    const Cell* cells = r.cells();
    std::size_t length = 0;
    for (std::size_t x = 0; x < columns; ++x) {
        switch (cell::width(cells[x])) {
        case WidthKind::wide:
            if (x + 1 >= columns || cell::width(cells[x + 1]) != WidthKind::spacerTail)
                return "a wide character without its tail at column " + std::to_string(x);
            length += 2;
            break;
        case WidthKind::spacerTail:
            if (x == 0 || cell::width(cells[x - 1]) != WidthKind::wide)
                return "a tail without its wide character at column " + std::to_string(x);
            break;
        default:
            ++length;
            break;
        }
    }
    if (length > columns)
        return std::to_string(length) + " columns of text";
    return std::nullopt;
}

// The active area (and with `scrollback`, every kept row) of the screen in use.
inline testing::AssertionResult screenIsSound(const Terminal& terminal, bool scrollback = false)
{
    const TerminalCore& core = terminal.core();
    const Point cursor = terminal.cursor();
    if (cursor.column >= core.columns || cursor.row >= core.rows)
        return testing::AssertionFailure() << "cursor " << cursor.column << "," << cursor.row << " outside "
                                           << core.columns << "x" << core.rows;
    const PageList& list = core.pages();
    for (std::uint16_t y = 0; y < core.rows; ++y) {
        if (auto fault = rowFault(list.active(y), core.columns))
            return testing::AssertionFailure() << *fault << " in active row " << y << " \"" << terminal.rowText(PointSpace::active, Row(y))
                                               << "\"" << (core.alternateActive() ? " on the alternate screen" : "");
    }
    if (scrollback) {
        for (std::uint64_t y = 0; y < list.historyRows(); ++y) {
            const auto r = list.rowAt(y);
            if (!r)
                return testing::AssertionFailure() << "scrollback row " << y << " missing";
            if (auto fault = rowFault(*r, core.columns))
                return testing::AssertionFailure() << *fault << " in scrollback row " << y;
        }
    }
    return testing::AssertionSuccess();
}

// Runs check(page, index) on every page of the screen in use (compressed pages left out) until one
// fails.
template<class Check>
testing::AssertionResult everyPageInUse(const Terminal& terminal, Check check)
{
    int index = 0;
    for (const PageNode* node = terminal.core().pages().first(); node; node = node->next, ++index) {
        if (node->compressed)
            continue;
        if (auto result = check(node->page(), index); !result)
            return result;
    }
    return testing::AssertionSuccess();
}

// Every style of every page of the screen in use (compressed pages left out) counts exactly the
// cells that use it: a count too high keeps a style forever, one too low lets a sweep give away a
// style that cells still show. Every row holding a styled cell is marked as styled.
inline testing::AssertionResult styleCountsAreExact(const Terminal& terminal)
{
    return everyPageInUse(terminal, [](const Page& page, int index) {
        std::vector<std::uint32_t> uses(page.styleBound(), 0);
        for (std::size_t y = 0; y < page.rows(); ++y) {
            const Cell* cells = page.cells(y);
            for (std::size_t x = 0; x < page.columns(); ++x) {
                const auto id = cell::styleId(cells[x]);
                if (id >= uses.size())
                    return testing::AssertionFailure() << "style id " << id << " beyond the set of page " << index;
                // Counting skips rows without the mark, so a styled cell under an unmarked row
                // would let a sweep give its style away.
                if (id != 0 && !(page.rowWord(y) & row::styled))
                    return testing::AssertionFailure() << "a styled cell at " << x << "," << y << " of page " << index
                                                       << " in a row not marked as styled";
                ++uses[id];
            }
        }
        for (std::uint16_t id = 1; id < page.styleBound(); ++id) {
            if (page.styleRefCount(id) != uses[id])
                return testing::AssertionFailure() << "style " << id << " of page " << index << " counts " << page.styleRefCount(id)
                                                   << " references, " << uses[id] << " cells use it";
        }
        return testing::AssertionSuccess();
    });
}

// Every hyperlink of every page of the screen in use (compressed pages left out) counts exactly the
// cells linked to it, and every linked cell names a live one; the cluster map holds exactly the
// cells marked as clusters, each with its code points.
inline testing::AssertionResult linkAndClusterTablesAreExact(const Terminal& terminal)
{
    return everyPageInUse(terminal, [](const Page& page, int index) {
        std::vector<std::uint32_t> uses(page.hyperlinkBound(), 0);
        std::uint32_t clusters = 0;
        for (std::size_t y = 0; y < page.rows(); ++y) {
            const Cell* cells = page.cells(y);
            for (std::size_t x = 0; x < page.columns(); ++x) {
                if (cell::kind(cells[x]) == ContentKind::codepointGrapheme) {
                    ++clusters;
                    if (page.graphemes(&cells[x]).empty())
                        return testing::AssertionFailure() << "a cluster without code points at " << x << "," << y << " of page " << index;
                }
                if (!(cells[x] & cell::hyperlinkBit))
                    continue;
                const auto id = page.cellHyperlink(&cells[x]);
                if (id == 0 || id >= uses.size() || page.hyperlink(id).uri.empty())
                    return testing::AssertionFailure() << "a linked cell at " << x << "," << y << " of page " << index << " names link " << id;
                ++uses[id];
            }
        }
        for (std::uint16_t id = 1; id < page.hyperlinkBound(); ++id) {
            if (page.hyperlinkRefCount(id) != uses[id])
                return testing::AssertionFailure() << "link " << id << " of page " << index << " counts " << page.hyperlinkRefCount(id)
                                                   << " references, " << uses[id] << " cells use it";
        }
        if (page.graphemeCount() != clusters)
            return testing::AssertionFailure() << "page " << index << " maps " << page.graphemeCount() << " clusters, " << clusters << " cells are clusters";
        return testing::AssertionSuccess();
    });
}

} // namespace vt::test
