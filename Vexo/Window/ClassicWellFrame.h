#pragma once

#include "Vexo/Configuration/Theme.h"

#include "Platform/UI/Views.h"

namespace korvel {

// Sets the window's content row into a sunken well in the looks of the classic family: a 3-D well
// inside a surface frame with a Win95 palette, else a flat border with a sunken shadow inside it.
ui::View ClassicWellFrame(ui::View content, const Theme& theme);

} // namespace korvel
