#pragma once

// vt::Search – find text on the screen being shown, scrollback included.
//
// Matching rule: case-insensitive by Unicode full case folding with canonical decomposition
// (engine/Search/CaseFolding.h), compared cell by cell: a match starts and ends on whole cells
// (grapheme clusters), follows soft-wrapped rows, never crosses a hard line end, and ignores the
// blanks after a line's last character. Matches do not overlap; they are found from the left.
//
// Order: index 0 is the newest match (the one nearest the bottom); selecting "next" walks towards
// older output and wraps around; with nothing selected, either step selects index 0.
//
// run() is made to be called on every frame while output arrives: rows that reached the
// scrollback never change, so they are scanned once and their matches kept; each run scans only
// rows that scrolled into the scrollback since the last run and the active area. Matches whose
// rows leave the scrollback are dropped, and the selected match follows its cell.

#include "engine/Terminal.h"

#include <cstdint>
#include <deque>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

namespace vt {

class PageList;
struct RowRef;
class Page;

// Option ids of Search::set.
enum class SearchOption : int {
    needle = 0,         // UTF-8 text
    selectNext = 1,
    selectPrevious = 2,
};

// Data ids of Search::get.
enum class SearchData : int {
    matchCount = 2,     // std::uint64_t
    selectedIndex = 3,  // std::uint64_t; monostate when nothing is selected
    selectedMatch = 4,  // Selection; monostate when nothing is selected
    visibleMatches = 6, // std::vector<Selection>
};

using SearchValue = std::variant<std::monostate, std::uint64_t, Selection, std::vector<Selection>>;

class Search {
public:
    // The terminal must outlive the search.
    explicit Search(Terminal& terminal);
    ~Search();
    Search(const Search&) = delete;
    Search& operator=(const Search&) = delete;

    // By id: the needle takes its text, the two steps take nothing. Result 0, or
    // result::invalidValue for an unknown id.
    int set(SearchOption option, std::string_view value = {});
    SearchValue get(SearchData data) const;

    // A new needle forgets the matches and the selected match; an empty needle matches nothing.
    void setNeedle(std::string_view utf8);
    const std::string& needle() const { return needleText_; }

    // Bring the matches up to date with the terminal.
    void run();

    // Both run first, then move the selected match (see the order above).
    void selectNext();
    void selectPrevious();

    // As of the last run.
    std::size_t matchCount() const { return frozen_.size() + live_.size(); }
    std::optional<std::size_t> selectedIndex() const;
    // The selected match's first and last cell (a wide character's spacer included).
    std::optional<Selection> selectedMatch() const;
    // The matches with a row in the viewport, cut to the viewport's rows, in index order.
    std::vector<Selection> visibleMatches() const;

    // Rows scanned by the last run (how much work it did).
    std::uint64_t rowsScannedByLastRun() const { return rowsScanned_; }

    // A match: rows counted from the first row this search ever saw (screen row + rows pruned since);
    // the end column is the match's last cell, a wide character's spacer included.
    struct Match {
        std::uint64_t startRow = 0;
        std::uint64_t endRow = 0;
        std::uint16_t startColumn = 0;
        std::uint16_t endColumn = 0;
    };

private:
    // One folded code point and the cell it came from.
    struct Unit {
        std::uint64_t row = 0;
        std::uint16_t column = 0;
        bool wide = false;
        bool cellStart = false; // first code point of its cell
        bool cellEnd = false;   // last code point of its cell
    };

    void resetCache();
    void forgetSelection();
    bool followPruning(const PageList& list);
    void appendRow(const Page& page, std::uint32_t y, std::uint64_t absoluteRow, bool lineContinues);
    // Find the matches in text_[0, size), appended to `out`; returns where the last one ended.
    std::size_t findMatches(std::vector<Match>& out) const;
    void freezeAt(const PageList& list, std::uint64_t screenRow);
    std::optional<Match> matchAt(std::size_t index) const; // index in oldest-first order
    void locateSelected();
    void select(std::size_t index);
    void selectStep(bool forward); // the next (or previous) match after the selected one
    Selection toSelection(const Match& match) const;

    Terminal& terminal_;
    std::string needleText_;
    std::u32string needle_;

    // What the cache was built from.
    const PageList* list_ = nullptr;
    std::uint16_t columns_ = 0;
    std::uint16_t rows_ = 0;

    // Rows before frozenEnd_ (absolute) have been scanned for good; their matches are in frozen_,
    // oldest first. When frozenEnd_ falls inside a soft-wrapped line, carry* hold the tail of that
    // line that may still begin a match.
    std::deque<Match> frozen_;
    std::uint64_t frozenEnd_ = 0;
    std::uint64_t pruned_ = 0; // absolute row = screen row + pruned_
    TrackedRef anchor_;        // the last frozen row, to learn how many rows were pruned
    GridRef anchorRef_;
    std::u32string carryText_;
    std::vector<Unit> carryUnits_;

    // Matches in rows that may still change (the active area and lines reaching into it).
    std::vector<Match> live_;

    TrackedRef selected_; // the selected match's first cell
    std::optional<std::size_t> selectedPosition_; // oldest-first position in frozen_ + live_

    // Scratch for the line being scanned.
    std::u32string text_;
    std::vector<Unit> units_;
    std::u32string cluster_;
    std::uint64_t rowsScanned_ = 0;
};

} // namespace vt
