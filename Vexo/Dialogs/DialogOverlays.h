#pragma once

#include "Vexo/Workspace/Navigation.h"
#include "Vexo/Workspace/Workspace.h"

#include "Platform/UI/Views.h"

#include <memory>

namespace korvel {

// The history search panel and the in-window dialogs, stacked over the whole window in this
// order: history search, profile save, remote tab, question. `terminalFrame` is the terminal
// column's frame in window coordinates (the history panel floats over it).
ui::View dialogOverlays(std::shared_ptr<Navigation> navigation, std::shared_ptr<Workspace> workspace, ui::Rect terminalFrame);

} // namespace korvel
