#pragma once

#include "Vexo/Session/Block.h"
#include "Vexo/Session/ShellEvent.h"

#include <optional>
#include <set>
#include <string>
#include <vector>

namespace korvel {

// A tab's command blocks and the rules that turn shell events into them.
struct BlockLog {
    struct Change {
        enum class Kind { commandStarted, discarded, ended, opened };
        Kind kind;
        int id;
        bool operator==(const Change&) const = default;
    };

    std::vector<Block> blocks;
    std::optional<std::string> directory;
    int nextID = 0;
    std::optional<int> prompt;

    std::vector<Change> apply(const ShellEvent& event, Timestamp date);
    std::vector<Change> endRunningBlock(Timestamp date, std::optional<int> exitCode);
    std::optional<Block> runningBlock() const;
    void removeBlocks(const std::set<int>& ids);
    // The block with this id, searching from the newest.
    const Block* block(int id) const;
};

} // namespace korvel
