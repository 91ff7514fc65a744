#pragma once

#include "Vexo/Workspace/HistorySearch.h"

#include "Platform/UI/Views.h"

namespace korvel {

// The bottom row of the history search panel: which keys insert, run or copy for the selected
// tab and which closes, and a note on what choosing will do. Reads the theme from the environment.
struct HistorySearchHints {
    bool hasRows = false;
    HistorySearch::Target target = HistorySearch::Target::prompt;
    bool hasTextOnLine = false;

    ui::View view() const;

    struct Hint {
        std::string key, label;
        bool operator==(const Hint&) const = default;
    };
    // The action hints of a target (labels as catalog keys) and its note's key without the look.
    static std::vector<Hint> actionHints(HistorySearch::Target target);
    static std::optional<std::string> noteKey(HistorySearch::Target target, bool hasTextOnLine);
};

// What the panel says instead of the list: a title, for an unreadable file its path, and a line.
struct HistorySearchMessage {
    HistorySearch::Message message;

    ui::View view() const;
};

} // namespace korvel
