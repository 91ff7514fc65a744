/*
 * Searches the terminal's contents and turns them, or a selection, into plain text. search creates
 * the search state on the first non-empty query, and the two select methods step through its
 * matches; each scrolls the selected match into view, asks for a full redraw and returns fresh
 * counts. When a frame is built, currentSearchResult brings the search up to date before
 * searchMatchPlacements reads the visible matches, so that order matters. An empty query ends the
 * search.
 */
#include "Vexo/Session/Session.h"

#include "Platform/Text/Text.h"
#include "Vexo/Session/SessionError.h"

#include "engine/Format/Formatter.h"
#include "engine/Search/Search.h"

#include <algorithm>

namespace korvel {

// Built on the session's terminal, so it must not outlive it: the destructor resets search_ before
// terminal_.
struct Session::SearchState {
    explicit SearchState(vt::Terminal& terminal) : search(terminal) {}
    vt::Search search;
};

std::optional<SearchResult> Session::currentSearchResult()
{
    if (!search_) {
        return std::nullopt;
    }
    auto& search = search_->search;
    // Run before reading, so that the count and index reflect what the terminal holds now.
    search.run();
    SearchResult result;
    auto count = search.get(vt::SearchData::matchCount);
    if (auto* value = std::get_if<uint64_t>(&count)) {
        result.matchCount = int(*value);
    }
    auto index = search.get(vt::SearchData::selectedIndex);
    if (auto* value = std::get_if<uint64_t>(&index)) {
        // The engine counts from 0 and the result from 1: index 0 is reported as match 1. With
        // nothing selected the field is left unset.
        result.selectedMatch = int(*value) + 1;
    }
    return result;
}

// The find bar steps through matches the user has to see: the selected one is brought into view,
// centred, unless it already is.
void Session::revealSelectedMatch()
{
    // search_ is used unchecked, so callers make sure that a search exists. The alternate screen
    // is never scrolled.
    auto selected = search_->search.selectedMatch();
    if (!selected || terminal_->isAlternateScreen()) {
        return;
    }
    auto first = terminal_->pointFromGridRef(selected->start, vt::PointSpace::screen);
    auto last = terminal_->pointFromGridRef(selected->end, vt::PointSpace::screen);
    if (!first || !last) {
        return;
    }
    // The match's start may lie below its end, so the rows are put in order first.
    const int64_t top = std::min(first->row.value, last->row.value);
    const int64_t bottom = std::max(first->row.value, last->row.value);
    auto bar = terminal_->scrollbar();
    if (top >= int64_t(bar.offset) && bottom < int64_t(bar.offset + bar.length)) {
        return;
    }
    // Half a screen is left above the match: for row 100 and 24 visible rows the view starts at
    // 88. For row 5 the result would be negative, so it stops at 0.
    auto target = std::max<int64_t>(top - int64_t(bar.length) / 2, 0);
    terminal_->scrollViewport(vt::Row(uint32_t(std::min<int64_t>(target, UINT32_MAX))));
    jumpTarget_.reset();
}

asio::awaitable<std::optional<SearchResult>> Session::search(std::string query)
{
    auto run = [this, query]() -> std::optional<SearchResult> {
        if (query.empty()) {
            // Only a search that was open needs a redraw, to remove its highlights.
            if (search_) {
                search_.reset();
                needsEveryRow_ = true;
                signalScreenChange();
            }
            return std::nullopt;
        }
        if (!search_) {
            try {
                search_ = std::make_shared<SearchState>(*terminal_);
            } catch (const std::bad_alloc&) {
                return std::nullopt;
            }
        }
        search_->search.set(vt::SearchOption::needle, query);
        auto result = currentSearchResult();
        // A match that is still selected after the query changed is kept; only when there is none
        // does the search pick one.
        if (result && !result->selectedMatch) {
            search_->search.set(vt::SearchOption::selectNext);
        }
        revealSelectedMatch();
        needsEveryRow_ = true;
        signalScreenChange();
        // Read again because selecting a match above makes the first result out of date.
        return currentSearchResult();
    };
    co_return co_await call(run);
}

asio::awaitable<std::optional<SearchResult>> Session::selectNextMatch()
{
    co_return co_await call([this]() -> std::optional<SearchResult> {
        if (!search_) {
            return std::nullopt;
        }
        // Without an earlier search there is nothing to step through, so a query must have been
        // set first.
        search_->search.set(vt::SearchOption::selectNext);
        revealSelectedMatch();
        needsEveryRow_ = true;
        signalScreenChange();
        return currentSearchResult();
    });
}

asio::awaitable<std::optional<SearchResult>> Session::selectPreviousMatch()
{
    co_return co_await call([this]() -> std::optional<SearchResult> {
        if (!search_) {
            return std::nullopt;
        }
        search_->search.set(vt::SearchOption::selectPrevious);
        revealSelectedMatch();
        needsEveryRow_ = true;
        signalScreenChange();
        return currentSearchResult();
    });
}

// Gives one placement per visible row of each match, with both columns inclusive. In 80 columns, a
// match from row 3, column 70 to row 4, column 5 becomes columns 70 to 79 on row 3 and 0 to 5 on
// row 4.
std::vector<TerminalFrame::SearchMatchPlacement> Session::searchMatchPlacements(int columns, int rows) const
{
    std::vector<TerminalFrame::SearchMatchPlacement> placements;
    if (!search_) {
        return placements;
    }
    auto& search = search_->search;
    auto visible = search.get(vt::SearchData::visibleMatches);
    auto* matches = std::get_if<std::vector<vt::Selection>>(&visible);
    if (!matches) {
        return placements;
    }
    std::optional<vt::Point> selectedStart;
    auto selected = search.get(vt::SearchData::selectedMatch);
    if (auto* match = std::get_if<vt::Selection>(&selected)) {
        // Stays empty when the selected match's start has no place in the viewport; then no
        // placement is marked as selected.
        selectedStart = terminal_->pointFromGridRef(match->start, vt::PointSpace::viewport);
    }
    for (const auto& match : *matches) {
        auto first = terminal_->pointFromGridRef(match.start, vt::PointSpace::viewport);
        auto second = terminal_->pointFromGridRef(match.end, vt::PointSpace::viewport);
        // A match is skipped unless both of its ends resolve to viewport points.
        if (!first || !second) {
            continue;
        }
        // Compares row before column, which is reading order; the loop below needs first to come
        // before second.
        if (std::pair(second->row, second->column) < std::pair(first->row, first->column)) {
            std::swap(first, second);
        }
        // Both ends are compared because the swap may have moved the match's start into second.
        bool isSelected = selectedStart && (*selectedStart == *first || *selectedStart == *second);
        // Rows past the bottom of the frame are cut off.
        for (uint32_t row = first->row; row <= second->row && int64_t(row) < rows; ++row) {
            int from = row == first->row ? first->column : 0;
            int to = row == second->row ? second->column : columns - 1;
            placements.push_back({int64_t(row), {from, to}, isSelected});
        }
    }
    return placements;
}

// A formatter failure is thrown to the awaiting caller as a SessionError with the engine's code,
// while output that is not valid UTF-8 gives an empty string.
asio::awaitable<std::string> Session::plainText()
{
    auto format = [this]() -> std::string {
        vt::TerminalFormatter formatter(*terminal_, vt::FormatOptions{vt::FormatKind::plain, false, true});
        std::string out;
        int code = formatter.format(out);
        if (code != vt::result::success) {
            throw SessionError(SessionErrorCode::formatting, code);
        }
        return text::isValidUtf8(out) ? out : std::string();
    };
    co_return co_await call(format);
}

// Unlike plainText it does not throw: a formatter failure and invalid UTF-8 both give no value, so
// a caller cannot tell them apart. It reads the terminal directly and so must run on the strand;
// selectionText is the way in from elsewhere.
std::optional<std::string> Session::selectionTextOnStrand(const std::optional<vt::Selection>& selection) const
{
    std::string out;
    int code = vt::formatSelection(*terminal_, vt::FormatOptions{vt::FormatKind::plain, true, true}, selection, out);
    if (code != vt::result::success || !text::isValidUtf8(out)) {
        return std::nullopt;
    }
    return out;
}

asio::awaitable<std::optional<std::string>> Session::selectionText(std::optional<vt::Selection> selection)
{
    co_return co_await call([this, selection] { return selectionTextOnStrand(selection); });
}

} // namespace korvel
