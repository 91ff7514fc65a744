#pragma once

#include "Vexo/Workspace/HistorySearch.h"
#include "Vexo/Workspace/Workspace.h"

#include "Platform/UI/Views.h"

#include <functional>
#include <memory>

namespace korvel {

// The history search panel: a search row, and once the user typed or started browsing, a notice,
// the ranked matches (at most nine rows in view) or a message, and the key hints. It shows the
// search it is given and turns keys and clicks into the callbacks. Reads the theme and the
// window's current minute from the environment.
struct HistorySearchPanel {
    ui::Binding<std::string> query;
    std::shared_ptr<const HistorySearch> search;
    HistorySearch::Target target = HistorySearch::Target::prompt;
    std::function<void()> onMoveUp, onMoveDown;
    std::function<void(int)> onSelect;
    // run: false inserts (or copies), true runs.
    std::function<void(bool run)> onConfirm;
    std::function<void()> onClose;

    ui::View view() const;

    // The count label's text, if any.
    static std::optional<std::string> countText(const HistorySearch& search);
    // What assistive technologies are told when it changes.
    static std::string announcement(const HistorySearch& search, std::chrono::system_clock::time_point now);
};

// The window-level host: while the workspace has a history search, a click catcher over the whole
// window (a click on it closes the search) and the panel near the top of the terminal area
// (`terminalFrame`, in window coordinates). Callbacks become workspace operations.
ui::View WindowHistorySearch(std::shared_ptr<Workspace> workspace, ui::Rect terminalFrame);

} // namespace korvel
