#include "engine/Search/Search.h"

#include "engine/Format/CellText.h"
#include "engine/Search/CaseFolding.h"
#include "engine/TerminalCore.h"

#include <algorithm>

namespace vt {

Search::Search(Terminal& terminal) : terminal_(terminal) {}

Search::~Search() = default;

int Search::set(SearchOption option, std::string_view value)
{
    switch (option) {
    case SearchOption::needle: setNeedle(value); return result::success;
    case SearchOption::selectNext: selectNext(); return result::success;
    case SearchOption::selectPrevious: selectPrevious(); return result::success;
    }
    return result::invalidValue;
}

SearchValue Search::get(SearchData data) const
{
    switch (data) {
    case SearchData::matchCount: return static_cast<std::uint64_t>(matchCount());
    case SearchData::selectedIndex:
        if (const auto index = selectedIndex())
            return static_cast<std::uint64_t>(*index);
        return std::monostate{};
    case SearchData::selectedMatch:
        if (const auto match = selectedMatch())
            return *match;
        return std::monostate{};
    case SearchData::visibleMatches: return visibleMatches();
    }
    return std::monostate{};
}

void Search::setNeedle(std::string_view utf8)
{
    if (utf8 == needleText_ && list_)
        return;
    needleText_.assign(utf8);
    needle_ = casefold::foldUtf8(utf8);
    resetCache();
    live_.clear();
    forgetSelection();
}

void Search::resetCache()
{
    list_ = nullptr;
    frozen_.clear();
    frozenEnd_ = 0;
    pruned_ = 0;
    anchor_ = {};
    anchorRef_ = {};
    carryText_.clear();
    carryUnits_.clear();
}

void Search::forgetSelection()
{
    selected_ = {};
    selectedPosition_.reset();
}

// The anchor sits on the last frozen row; how far it moved up is how many rows were pruned from
// the top since the last run. False when the frozen rows cannot be trusted any more (the anchor's
// row left the scrollback, or its page was rebuilt).
bool Search::followPruning(const PageList& list)
{
    if (frozenEnd_ == 0)
        return true;
    const auto ref = anchor_.gridRef();
    if (!ref || ref->node != anchorRef_.node || ref->serial != anchorRef_.serial || ref->row != anchorRef_.row)
        return false;
    const auto screenRow = list.screenRowOf(ref->node, ref->row);
    if (!screenRow || *screenRow + 1 > frozenEnd_)
        return false;
    const std::uint64_t pruned = frozenEnd_ - 1 - *screenRow;
    if (pruned < pruned_)
        return false;
    pruned_ = pruned;
    while (!frozen_.empty() && frozen_.front().startRow < pruned_)
        frozen_.pop_front();
    std::size_t gone = 0;
    while (gone < carryUnits_.size() && carryUnits_[gone].row < pruned_)
        ++gone;
    if (gone > 0) {
        carryUnits_.erase(carryUnits_.begin(), carryUnits_.begin() + static_cast<std::ptrdiff_t>(gone));
        carryText_.erase(0, gone);
    }
    return true;
}

void Search::appendRow(const Page& page, std::uint32_t y, std::uint64_t absoluteRow, bool lineContinues)
{
    ++rowsScanned_;
    const Cell* cells = page.cells(y);
    const std::uint16_t width = std::min(page.columns(), columns_);
    std::uint16_t end = width;
    // Blanks after a line's last character are not part of it.
    if (!lineContinues) {
        while (end > 0 && (celltext::isSpacer(cells[end - 1]) || celltext::isWhitespace(page, &cells[end - 1])))
            --end;
    }
    for (std::uint16_t x = 0; x < end; ++x) {
        const Cell c = cells[x];
        if (celltext::isSpacer(c))
            continue;
        const std::size_t before = text_.size();
        if (celltext::isBlank(c)) {
            text_.push_back(U' ');
        } else if (cell::kind(c) == ContentKind::codepointGrapheme) {
            cluster_.assign(1, cell::codepoint(c));
            for (char32_t extra : page.graphemes(&cells[x]))
                cluster_.push_back(extra);
            casefold::appendCluster(text_, cluster_);
        } else {
            const char32_t cp = cell::codepoint(c);
            if (cp < 0x80)
                text_.push_back(cp >= U'A' && cp <= U'Z' ? cp + 32 : cp);
            else
                casefold::appendCodepoint(text_, cp);
        }
        const std::size_t after = text_.size();
        const bool wide = cell::width(c) == WidthKind::wide && x + 1 < width;
        for (std::size_t i = before; i < after; ++i)
            units_.push_back(Unit{absoluteRow, x, wide, i == before, i + 1 == after});
    }
}

std::size_t Search::findMatches(std::vector<Match>& out) const
{
    const std::size_t n = needle_.size();
    std::size_t lastEnd = 0;
    if (n == 0 || text_.size() < n)
        return lastEnd;
    const char32_t first = needle_[0];
    std::size_t i = text_.find(first);
    while (i != std::u32string::npos && i + n <= text_.size()) {
        const Unit& head = units_[i];
        const Unit& tail = units_[i + n - 1];
        if (head.cellStart && tail.cellEnd && text_.compare(i, n, needle_) == 0) {
            const auto endColumn = static_cast<std::uint16_t>(tail.column + (tail.wide ? 1 : 0));
            out.push_back(Match{head.row, tail.row, head.column, endColumn});
            i += n;
            lastEnd = i;
        } else {
            ++i;
        }
        i = text_.find(first, i);
    }
    return lastEnd;
}

// Everything before `screenRow` (the first row of the active area) is final: settle the matches
// of the open line's text so far, keep only its tail that may still begin a match, and move the
// frozen boundary there.
void Search::freezeAt(const PageList&, std::uint64_t screenRow)
{
    std::vector<Match> found;
    const std::size_t settled = findMatches(found);
    frozen_.insert(frozen_.end(), found.begin(), found.end());
    const std::size_t n = needle_.size();
    const std::size_t keepFrom = std::max(settled, text_.size() >= n ? text_.size() - (n - 1) : std::size_t{0});
    text_.erase(0, keepFrom);
    units_.erase(units_.begin(), units_.begin() + static_cast<std::ptrdiff_t>(keepFrom));
    carryText_ = text_;
    carryUnits_ = units_;

    if (screenRow == 0) {
        frozenEnd_ = 0;
        pruned_ = 0;
        anchor_ = {};
        anchorRef_ = {};
        return;
    }
    const std::uint64_t end = screenRow + pruned_;
    if (end == frozenEnd_ && anchor_.hasValue())
        return;
    frozenEnd_ = end;
    anchor_ = terminal_.track(Point{PointSpace::screen, Column(0), Row(static_cast<std::uint32_t>(screenRow - 1))});
    anchorRef_ = anchor_.gridRef().value_or(GridRef{});
}

void Search::run()
{
    rowsScanned_ = 0;
    live_.clear();
    if (needle_.empty()) {
        resetCache();
        forgetSelection();
        return;
    }
    const TerminalCore& core = terminal_.core();
    const PageList& list = core.pages();
    if (&list != list_ || core.columns != columns_ || core.rows != rows_ || !followPruning(list)) {
        resetCache();
        list_ = &list;
        columns_ = core.columns;
        rows_ = core.rows;
    }
    const std::uint64_t history = list.historyRows();
    const std::uint64_t total = list.totalRows();
    if (frozenEnd_ - pruned_ > history) {
        resetCache();
        list_ = &list;
    }
    const std::uint64_t start = frozenEnd_ - pruned_;

    text_ = carryText_;
    units_ = carryUnits_;
    std::vector<Match> found;
    auto row = list.locate(start);
    // Pages are read without changing them: a compressed history page stays compressed.
    std::optional<PageView> view;
    const PageNode* viewNode = nullptr;
    for (std::uint64_t r = start; row && r < total; ++r) {
        if (r == history)
            freezeAt(list, r);
        if (row->node != viewNode) {
            view.emplace(*row->node);
            viewNode = row->node;
        }
        const Page& page = view->page();
        const bool continues = (page.rowWord(row->y) & row::wrap) != 0 && r + 1 < total;
        appendRow(page, row->y, r + pruned_, continues);
        if (!continues) {
            found.clear();
            findMatches(found);
            if (r < history)
                frozen_.insert(frozen_.end(), found.begin(), found.end());
            else
                live_.insert(live_.end(), found.begin(), found.end());
            text_.clear();
            units_.clear();
        }
        row = celltext::nextRowAsStored(list, *row);
    }
    locateSelected();
}

void Search::locateSelected()
{
    selectedPosition_.reset();
    const auto ref = selected_.gridRef();
    if (!ref || !list_) {
        selected_ = {};
        return;
    }
    const auto screenRow = list_->screenRowOf(ref->node, ref->row);
    if (!screenRow) {
        selected_ = {};
        return;
    }
    const std::uint64_t row = *screenRow + pruned_;
    const auto before = [](const Match& m, std::pair<std::uint64_t, std::uint16_t> p) {
        return m.startRow < p.first || (m.startRow == p.first && m.startColumn < p.second);
    };
    const std::pair<std::uint64_t, std::uint16_t> key{row, ref->column};
    const auto f = std::lower_bound(frozen_.begin(), frozen_.end(), key, before);
    if (f != frozen_.end() && f->startRow == row && f->startColumn == ref->column) {
        selectedPosition_ = static_cast<std::size_t>(f - frozen_.begin());
        return;
    }
    const auto l = std::lower_bound(live_.begin(), live_.end(), key, before);
    if (l != live_.end() && l->startRow == row && l->startColumn == ref->column) {
        selectedPosition_ = frozen_.size() + static_cast<std::size_t>(l - live_.begin());
        return;
    }
    // The selected match is gone (its text changed or left the scrollback).
    selected_ = {};
}

std::optional<Search::Match> Search::matchAt(std::size_t position) const
{
    if (position < frozen_.size())
        return frozen_[position];
    position -= frozen_.size();
    if (position < live_.size())
        return live_[position];
    return std::nullopt;
}

void Search::select(std::size_t position)
{
    const auto match = matchAt(position);
    if (!match)
        return;
    selected_ = terminal_.track(
        Point{PointSpace::screen, Column(match->startColumn), Row(static_cast<std::uint32_t>(match->startRow - pruned_))});
    selectedPosition_ = selected_.hasValue() ? std::optional<std::size_t>(position) : std::nullopt;
}

void Search::selectNext()
{
    selectStep(true);
}

void Search::selectPrevious()
{
    selectStep(false);
}

void Search::selectStep(bool forward)
{
    run();
    const std::size_t count = matchCount();
    if (count == 0)
        return;
    // Indexes count from the newest match; positions from the oldest. Steps wrap around.
    std::size_t index = 0;
    if (selectedPosition_)
        index = (count - 1 - *selectedPosition_ + (forward ? 1 : count - 1)) % count;
    select(count - 1 - index);
}

std::optional<std::size_t> Search::selectedIndex() const
{
    if (!selectedPosition_ || *selectedPosition_ >= matchCount())
        return std::nullopt;
    return matchCount() - 1 - *selectedPosition_;
}

Selection Search::toSelection(const Match& match) const
{
    const auto start = terminal_.gridRef(
        Point{PointSpace::screen, Column(match.startColumn), Row(static_cast<std::uint32_t>(match.startRow - pruned_))});
    const auto end = terminal_.gridRef(
        Point{PointSpace::screen, Column(match.endColumn), Row(static_cast<std::uint32_t>(match.endRow - pruned_))});
    return Selection{start.value_or(GridRef{}), end.value_or(GridRef{}), false};
}

std::optional<Selection> Search::selectedMatch() const
{
    if (!selectedPosition_)
        return std::nullopt;
    const auto match = matchAt(*selectedPosition_);
    if (!match)
        return std::nullopt;
    return toSelection(*match);
}

std::vector<Selection> Search::visibleMatches() const
{
    std::vector<Selection> out;
    const TerminalCore& core = terminal_.core();
    if (!list_ || &core.pages() != list_ || core.rows == 0)
        return out;
    const std::uint64_t top = core.viewportTop() + pruned_;
    const std::uint64_t bottom = top + core.rows - 1;
    const auto clip = [&](const Match& m) {
        Match c = m;
        if (c.startRow < top) {
            c.startRow = top;
            c.startColumn = 0;
        }
        if (c.endRow > bottom) {
            c.endRow = bottom;
            c.endColumn = static_cast<std::uint16_t>(core.columns - 1);
        }
        out.push_back(toSelection(c));
    };
    for (auto it = live_.rbegin(); it != live_.rend(); ++it) {
        if (it->startRow <= bottom && it->endRow >= top)
            clip(*it);
    }
    // Frozen matches are in order and do not overlap: walk back from the last one starting in view.
    auto it = std::upper_bound(frozen_.begin(), frozen_.end(), bottom,
        [](std::uint64_t row, const Match& m) { return row < m.startRow; });
    while (it != frozen_.begin()) {
        --it;
        if (it->endRow < top)
            break;
        clip(*it);
    }
    return out;
}

} // namespace vt
