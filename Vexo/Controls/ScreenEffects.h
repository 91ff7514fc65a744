#pragma once

#include "Vexo/Configuration/Theme.h"

#include "Platform/UI/Views.h"

namespace korvel {

// The CRT look's window-wide overlay: a dark scanline on every third point row and a soft dark
// vignette along the edges. It takes no clicks and is hidden from accessibility; without the
// theme's effects it draws nothing and takes no space.
ui::View ScreenEffects(const Theme& theme);
// The same, with the theme of the environment.
ui::View ScreenEffects();

// The scanline rectangles for a view of this size: y = 0, 3, 6, ... until 3n reaches the height.
ui::Path scanlinePath(ui::Size size);

} // namespace korvel
