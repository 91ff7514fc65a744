#pragma once

#include "Vexo/Workspace/Navigation.h"
#include "Vexo/Workspace/Workspace.h"

#include "Platform/UI/Views.h"

#include <memory>

namespace korvel {

// The profile save dialogs of the selected tab: the overwrite question while its profileSave is
// overwriting, the name dialog while it is naming. Saves run through the workspace one at a time;
// a failed save keeps the dialog and shows an alert.
ui::View WindowProfileDialog(std::shared_ptr<Navigation> navigation, std::shared_ptr<Workspace> workspace);

} // namespace korvel
