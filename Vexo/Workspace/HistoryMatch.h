#pragma once

#include "Vexo/Workspace/HistoryCommand.h"

#include <cstdint>
#include <string_view>
#include <vector>

namespace korvel {

// A command that matched a history query, with the UTF-16 offsets of its matched characters.
struct HistoryMatch {
    HistoryCommand command;
    std::vector<int> offsets; // ascending, no repeats; empty for an empty query

    // Every query word must be found in a command: as a contiguous run (4 whole word, 3 word
    // start, 2 inside a word) or else as a scattered subsequence (1). Matches are ordered by
    // their summed score; equal scores keep the given (newest first) order. A blank query
    // returns every command unchanged.
    static std::vector<HistoryMatch> search(std::string_view query, const std::vector<HistoryCommand>& commands);
    static bool isWordCharacter(char16_t unit);

    bool operator==(const HistoryMatch&) const = default;
};

} // namespace korvel
