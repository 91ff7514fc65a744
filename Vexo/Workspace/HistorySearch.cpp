/*
 * Works out from the state of the history panel what is selected, what to say, what to count and
 * what a choice does. Nearly all answers are empty while the panel is inactive, that is, with an
 * empty query and no browsing. Only the moves and the clamp change the state, and they keep the
 * index at 0 or above.
 */
#include "Vexo/Workspace/HistorySearch.h"

#include <algorithm>

namespace korvel {

std::optional<HistoryMatch> HistorySearch::selectedMatch() const {
    // Matches of an earlier query are not offered: until `matchedQuery` catches up with `query`, a
    // choice finds nothing selected.
    if (!isActive() || query != matchedQuery) return std::nullopt;
    if (selectedIndex < 0 || selectedIndex >= static_cast<int>(matches.size())) return std::nullopt;
    return matches[static_cast<size_t>(selectedIndex)];
}

std::optional<std::string> HistorySearch::noticePath() const {
    const auto* unreadable = std::get_if<Unreadable>(&status);
    // With no commands, the unreadable file is left to `message`.
    if (!unreadable || commands.empty() || !isActive()) return std::nullopt;
    return unreadable->path;
}

std::optional<HistorySearch::Message> HistorySearch::message() const {
    if (!isActive()) return std::nullopt;
    // Comes before the check of the matches, so another shell is reported even when there are
    // rows.
    if (otherShell) return NeedsZsh{*otherShell};
    if (!matches.empty()) return std::nullopt;
    if (const auto* reading = std::get_if<Reading>(&status)) {
        if (reading->isNoticeable) return Reading{true};
        return std::nullopt;
    }
    if (std::holds_alternative<Read>(status)) {
        if (commands.empty()) return NoHistory{};
        return NoMatch{query, false};
    }
    const auto& unreadable = std::get<Unreadable>(status);
    if (commands.empty()) return unreadable;
    return NoMatch{query, true};
}

std::optional<HistorySearch::Count> HistorySearch::count() const {
    if (!isActive() || otherShell) return std::nullopt;
    if (const auto* reading = std::get_if<Reading>(&status)) {
        if (reading->isNoticeable) return CountReading{};
        return std::nullopt;
    }
    if (!query.empty() && !commands.empty()) {
        return CountMatches{static_cast<int>(matches.size()), static_cast<int>(commands.size())};
    }
    if (!commands.empty()) return CountTotal{static_cast<int>(commands.size())};
    return std::nullopt;
}

void HistorySearch::moveDown() {
    if (isActive()) {
        // With no matches the inner minimum is -1, which the outer maximum lifts to 0.
        selectedIndex = std::max(0, std::min(selectedIndex + 1, static_cast<int>(matches.size()) - 1));
    } else {
        isBrowsing = true;
        selectedIndex = 0;
    }
}

void HistorySearch::moveUp() {
    // Moving up from the top row leaves browsing; with a query typed, the selection just stays at
    // 0.
    if (selectedIndex == 0 && query.empty()) isBrowsing = false;
    selectedIndex = std::max(selectedIndex - 1, 0);
}

void HistorySearch::clampSelection() {
    selectedIndex = std::max(0, std::min(selectedIndex, static_cast<int>(matches.size()) - 1));
}

HistorySearch::Action HistorySearch::action(bool run, Target target, bool bracketedPaste) const {
    const auto selected = selectedMatch();
    if (!selected) return Action::nothing;
    if (target == Target::program) return run ? Action::nothing : Action::copy;
    if (target == Target::noIntegration && run) return Action::nothing;
    // Without bracketed paste a shell would take each line break as Enter, so a multi-line command
    // is copied even when asked to run.
    if (!bracketedPaste && selected->command->extraLineCount() > 0) return Action::copy;
    return run ? Action::run : Action::paste;
}

} // namespace korvel
