#include "Vexo/Session/Session.h"


#include "engine/Format/Formatter.h"

#include <algorithm>
#include <set>

namespace korvel {

std::optional<int64_t> Session::screenRow(const std::optional<vt::TrackedRef>& ref) const
{
    if (!ref) {
        return std::nullopt;
    }
    auto point = ref->point(vt::PointSpace::screen);
    if (!point) {
        return std::nullopt;
    }
    return int64_t(point->row);
}

std::optional<int64_t> Session::endRow(int blockID) const
{
    auto marks = blockMarks_.find(blockID);
    if (marks == blockMarks_.end() || !marks->second.end) {
        return std::nullopt;
    }
    auto point = marks->second.end->point(vt::PointSpace::screen);
    if (!point) {
        return std::nullopt;
    }
    // An end mark at the start of a line belongs to the line before.
    return int64_t(point->row) - (point->column == 0 ? 1 : 0);
}

std::vector<TerminalFrame::BlockPlacement> Session::blockPlacements(int64_t total, int64_t offset, int64_t length)
{
    pruneBlocks();
    std::vector<TerminalFrame::BlockPlacement> placements;
    if (terminal_->isAlternateScreen()) {
        return placements;
    }
    int64_t bottom = offset + length;
    int64_t cursorRow = total - length + terminal_->cursor().row;
    for (auto it = blockLog_.blocks.rbegin(); it != blockLog_.blocks.rend(); ++it) {
        auto marks = blockMarks_.find(it->id);
        if (marks == blockMarks_.end()) {
            continue;
        }
        auto start = screenRow(marks->second.start);
        if (!start) {
            continue;
        }
        int64_t end = endRow(it->id).value_or(cursorRow);
        int64_t last = std::max(*start, end);
        if (last < offset) {
            break;
        }
        if (*start >= bottom) {
            continue;
        }
        int64_t commandStart = *start;
        if (auto output = screenRow(marks->second.output)) {
            commandStart = *output - 1;
        }
        placements.push_back({*it, {*start - offset, last - offset}, std::max(*start, commandStart) - offset});
    }
    std::reverse(placements.begin(), placements.end());
    return placements;
}

void Session::pruneBlocks()
{
    std::set<int> dead;
    // The leading blocks whose start has scrolled out of the history go; a command still running
    // stays until it has ended, wherever its start is.
    for (const auto& block : blockLog_.blocks) {
        auto marks = blockMarks_.find(block.id);
        if (block.isRunning() || (marks != blockMarks_.end() && marks->second.start && marks->second.start->hasValue())) {
            break;
        }
        dead.insert(block.id);
    }
    // Rows erased by the program (clear, Ctrl+L, a reset) take their blocks along wherever they
    // are in the log; a running one stays until it has ended.
    for (const auto& block : blockLog_.blocks) {
        auto marks = blockMarks_.find(block.id);
        if (marks == blockMarks_.end() || block.isRunning()) {
            continue;
        }
        if (marks->second.erased || (marks->second.start && !marks->second.start->hasValue())) {
            dead.insert(block.id);
        }
    }
    if (dead.empty()) {
        return;
    }
    blockLog_.removeBlocks(dead);
    for (int id : dead) {
        blockMarks_.erase(id);
    }
}

void Session::onDisplayErased(vt::Point first, vt::Point last)
{
    const int64_t activeTop = int64_t(terminal_->scrollbar().total) - int64_t(terminal_->rows());
    using Position = std::pair<int64_t, int>;
    const Position from{activeTop + int64_t(first.row), int(first.column)};
    const Position to{activeTop + int64_t(last.row), int(last.column)};
    auto position = [](const std::optional<vt::TrackedRef>& ref) -> std::optional<Position> {
        auto point = ref ? ref->point(vt::PointSpace::screen) : std::nullopt;
        if (!point) {
            return std::nullopt;
        }
        return Position{int64_t(point->row), int(point->column)};
    };
    auto erased = [&](const std::optional<Position>& at) { return at && *at >= from && *at <= to; };
    for (auto& [id, marks] : blockMarks_) {
        if (marks.erased) {
            continue;
        }
        auto start = position(marks.start);
        if (erased(start)) {
            if (blockLog_.prompt && id == *blockLog_.prompt) {
                // The open prompt is drawn again from where the erase left the cursor (Ctrl+L, the
                // shell's redraw after a resize); its input mark comes again with it.
                marks.start = trackCursor();
                if (erased(position(marks.input))) {
                    marks.input.reset();
                }
            } else {
                marks = BlockMarks{};
                marks.erased = true;
            }
        } else if (start && *start < from && erased(position(marks.end))) {
            // The block began above the erased rows: it now ends where they begin.
            auto clipped = terminal_->track(first);
            if (clipped.hasValue()) {
                marks.end = std::move(clipped);
            } else {
                marks = BlockMarks{};
                marks.erased = true;
            }
        }
    }
}

std::optional<std::string> Session::text(int64_t fromRow, int64_t toRow) const
{
    auto clamp = [](int64_t row) { return uint32_t(std::clamp<int64_t>(row, 0, UINT32_MAX)); };
    uint16_t columns = terminal_->columns();
    auto start = terminal_->gridRef({vt::PointSpace::screen, vt::Column(0), vt::Row(clamp(fromRow))});
    auto end = terminal_->gridRef({vt::PointSpace::screen, vt::Column(uint16_t(columns > 0 ? columns - 1 : 0)), vt::Row(clamp(toRow))});
    if (!start || !end) {
        return std::nullopt;
    }
    return selectionTextOnStrand(vt::Selection{*start, *end, false});
}

std::optional<std::string> Session::outputTextOnStrand(int blockID) const
{
    auto marks = blockMarks_.find(blockID);
    if (marks == blockMarks_.end()) {
        return std::nullopt;
    }
    auto first = screenRow(marks->second.output);
    if (!first) {
        return std::nullopt;
    }
    if (auto last = endRow(blockID)) {
        if (*last < *first) {
            return std::string();
        }
        return text(*first, *last);
    }
    return text(*first, *first);
}

asio::awaitable<std::optional<std::string>> Session::outputText(int blockID)
{
    co_return co_await call([this, blockID] { return outputTextOnStrand(blockID); });
}

asio::awaitable<std::vector<Block>> Session::blocks()
{
    co_return co_await call([this] {
        pruneBlocks();
        return blockLog_.blocks;
    });
}

std::optional<std::optional<std::string>> Session::blockDirectory(int64_t row) const
{
    for (auto it = blockLog_.blocks.rbegin(); it != blockLog_.blocks.rend(); ++it) {
        auto marks = blockMarks_.find(it->id);
        if (marks == blockMarks_.end()) {
            continue;
        }
        auto start = screenRow(marks->second.start);
        if (!start || *start > row) {
            continue;
        }
        if (auto end = endRow(it->id); end && *end < row) {
            return std::nullopt;
        }
        return it->directory;
    }
    return std::nullopt;
}

std::optional<std::string> Session::directory(int64_t viewportRow) const
{
    if (!terminal_->isAlternateScreen()) {
        auto bar = terminal_->scrollbar();
        if (auto found = blockDirectory(viewportRow + int64_t(bar.offset)); found && *found) {
            return **found;
        }
    }
    if (blockLog_.directory) {
        return blockLog_.directory;
    }
    if (isLocal()) {
        return channel_->currentDirectory();
    }
    return std::nullopt;
}

asio::awaitable<std::optional<std::string>> Session::directoryAtRow(int64_t row)
{
    co_return co_await call([this, row] { return directory(row); });
}

std::optional<int> Session::jumpOnStrand(JumpDirection direction)
{
    pruneBlocks();
    auto bar = terminal_->scrollbar();
    int64_t offset = int64_t(bar.offset);
    int64_t length = int64_t(bar.length);
    std::vector<std::pair<int, int64_t>> starts;
    for (const auto& block : blockLog_.blocks) {
        auto marks = blockMarks_.find(block.id);
        std::optional<int64_t> start;
        if (marks != blockMarks_.end()) {
            if (marks->second.erased) {
                continue; // a running command that cleared its own rows
            }
            start = screenRow(marks->second.start);
        }
        if (!start) {
            return std::nullopt;
        }
        starts.emplace_back(block.id, *start);
    }
    std::optional<size_t> current;
    if (jumpTarget_ && jumpTarget_->second == offset) {
        for (size_t i = 0; i < starts.size(); ++i) {
            if (starts[i].first == jumpTarget_->first) {
                current = i;
            }
        }
    }
    auto goToBottom = [&]() -> std::optional<int> {
        terminal_->scrollViewport(vt::ScrollRequest::bottom);
        needsEveryRow_ = true;
        signalScreenChange();
        jumpTarget_.reset();
        return std::nullopt;
    };
    std::optional<size_t> target;
    if (direction == JumpDirection::previous) {
        if (current) {
            target = *current > 0 ? *current - 1 : 0;
        } else {
            for (size_t i = starts.size(); i-- > 0;) {
                if (starts[i].second < offset + length) {
                    target = i;
                    break;
                }
            }
            if (!target) {
                return std::nullopt;
            }
        }
    } else {
        if (current) {
            if (*current + 1 >= starts.size()) {
                return goToBottom();
            }
            target = *current + 1;
        } else {
            for (size_t i = 0; i < starts.size(); ++i) {
                if (starts[i].second > offset) {
                    target = i;
                    break;
                }
            }
            if (!target) {
                return goToBottom();
            }
        }
    }
    terminal_->scrollViewport(vt::Row(uint32_t(std::clamp<int64_t>(starts[*target].second, 0, UINT32_MAX))));
    needsEveryRow_ = true;
    signalScreenChange();
    jumpTarget_ = std::pair{starts[*target].first, int64_t(terminal_->scrollbar().offset)};
    return starts[*target].first;
}

asio::awaitable<std::optional<int>> Session::jump(JumpDirection direction)
{
    co_return co_await call([this, direction] { return jumpOnStrand(direction); });
}

} // namespace korvel
