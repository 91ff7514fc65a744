#pragma once

#include "Vexo/Configuration/Theme.h"
#include "Vexo/Window/TabBar.h"
#include "Vexo/Workspace/Navigation.h"

#include "Platform/UI/Views.h"

#include <memory>

namespace korvel {

// How far below the window's top edge the window buttons' centres lie, by look.
double trafficLightsCenter(const Theme& theme);

// Drawn window buttons: close, minimise and zoom from the window's leading edge, their centres
// `centre` points below its top; a button without an action is left out. Faded out and taking no
// clicks while `shown` is false.
ui::View WindowButtonRow(double centre, TabBar::WindowControls controls, bool shown = true);

// The close, minimise and zoom buttons of a window without the window manager's frame, at its top
// left: always shown in the classic and minimal looks; in the CRT look faded in while the pointer
// is near the top-left corner (the navigation's `areTrafficLightsShown`); none in minimal-zero,
// none in Win95 (its title bar has its own), none in full screen.
ui::View WindowButtons(const Theme& theme, std::shared_ptr<Navigation> navigation, TabBar::WindowControls controls);

} // namespace korvel
