#pragma once

#include "Vexo/Dialogs/RemoteTabFlow.h"

#include "Platform/UI/Views.h"

#include <memory>

namespace korvel {

// The remote-tab dialog of a window while its navigation asks for it: the host form, or the
// hidden-session picker while a listed host offers its sessions. `makeFlow` makes the flow the
// first time the view is built; the flow then lives with the view, also while the dialog is hidden.
ui::View WindowRemoteTabDialog(std::shared_ptr<Navigation> navigation, std::function<std::shared_ptr<RemoteTabFlow>()> makeFlow);

} // namespace korvel
