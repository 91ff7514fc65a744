#pragma once

#include "Vexo/Workspace/HistoryCommand.h"

#include <cstdint>
#include <memory>
#include <string_view>
#include <vector>

namespace korvel {

// A command that matched a history query, with the UTF-16 offsets of its matched characters.
struct HistoryMatch {
    // Points into the searched list and keeps it alive: a match never copies its command, so the
    // matches of a long history cost little more than their offsets.
    std::shared_ptr<const HistoryCommand> command;
    std::vector<int> offsets; // ascending, no repeats; empty for an empty query

    // Every query word must be found in a command: as a contiguous run (4 whole word, 3 word
    // start, 2 inside a word) or else as a scattered subsequence (1). Matches are ordered by
    // their summed score; equal scores keep the given (newest first) order. A blank query
    // returns every command unchanged.
    static std::vector<HistoryMatch> search(std::string_view query, const HistoryCommands& commands);
    // The same, looking only at the commands at `within` (ascending indices), and giving the
    // indices of the matches in ascending order through `matched`. Every command that matches a
    // query also matches each prefix of it, so a query that extends the previous one needs to
    // look only at the previous matches.
    static std::vector<HistoryMatch> search(std::string_view query, const HistoryCommands& commands,
                                            const std::vector<uint32_t>* within, std::vector<uint32_t>* matched);
    // Whether the matches of `previous` hold every match of `query`.
    static bool narrows(std::string_view previous, std::string_view query);
    static bool isWordCharacter(char16_t unit);

    // Equal commands (by value) and equal offsets.
    bool operator==(const HistoryMatch& other) const;
};

} // namespace korvel
