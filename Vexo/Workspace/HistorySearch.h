#pragma once

#include "Vexo/Workspace/HistoryMatch.h"
#include "Vexo/Workspace/ShellHistory.h"

#include <optional>
#include <string>
#include <variant>
#include <vector>

namespace korvel {

// The history search panel's model: the query, the offered commands and their ranked matches,
// how far the history file has been read, and the selection.
struct HistorySearch {
    struct Reading {
        bool isNoticeable = false; // reading took longer than 0.3 s: only then does it show
        bool operator==(const Reading&) const = default;
    };
    struct Unreadable {
        std::string path; // "~" for the home folder
        ShellHistoryError reason = ShellHistoryError::unreadable;
        bool operator==(const Unreadable&) const = default;
    };
    struct Read {
        bool operator==(const Read&) const = default;
    };
    using Status = std::variant<Reading, Unreadable, Read>;

    // What the selected tab is doing.
    enum class Target { noIntegration, program, prompt };

    struct NeedsZsh {
        std::string shell;
        bool operator==(const NeedsZsh&) const = default;
    };
    struct NoMatch {
        std::string query;
        bool isOpenTabsOnly = false;
        bool operator==(const NoMatch&) const = default;
    };
    struct NoHistory {
        bool operator==(const NoHistory&) const = default;
    };
    // What the panel says instead of rows.
    using Message = std::variant<NeedsZsh, NoMatch, Unreadable, NoHistory, Reading>;

    struct CountReading {
        bool operator==(const CountReading&) const = default;
    };
    struct CountMatches {
        int shown = 0;
        int total = 0;
        bool operator==(const CountMatches&) const = default;
    };
    struct CountTotal {
        int total = 0;
        bool operator==(const CountTotal&) const = default;
    };
    using Count = std::variant<CountReading, CountMatches, CountTotal>;

    enum class Action { copy, paste, run, nothing };

    std::string query;
    bool isBrowsing = false;
    int selectedIndex = 0;
    // Shared, not copied, by the copies of this state (the panel copies it for every redraw).
    HistoryCommands commands;
    SharedList<HistoryMatch> matches;
    std::string matchedQuery;
    Status status = Reading{};
    std::optional<std::string> otherShell;
    bool hasTextOnLine = false;

    std::optional<HistoryMatch> selectedMatch() const;
    std::optional<std::string> noticePath() const;
    std::optional<Message> message() const;
    std::optional<Count> count() const;
    void moveUp();
    void moveDown();
    // What a choice does: inserting pastes a one-line command (or a multi-line one under bracketed
    // paste), running works only at an integrated prompt, and while a program runs it only copies.
    Action action(bool run, Target target, bool bracketedPaste) const;
    // Keeps the selection inside the matches.
    void clampSelection();

    bool operator==(const HistorySearch&) const = default;

private:
    bool isActive() const { return !query.empty() || isBrowsing; }
};

} // namespace korvel
