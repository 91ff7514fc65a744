#pragma once

#include "Vexo/Configuration/Theme.h"

#include <QPalette>

namespace korvel {

// The toolkit's colours in the look: what toolkit widgets of a window (menus, scroll bars, any
// label or field not drawn by the view layer) read, so none stays black on a dark look.
QPalette themePalette(const Theme& theme, QPalette base);
// A toolkit bar or menu in the look, on `background` (the menu bar on the window's background,
// menus on the raised surface), opaque over the window's background as the toolkit paints them.
QPalette themeMenuPalette(const Theme& theme, const ThemeColor& background, QPalette base);

} // namespace korvel
