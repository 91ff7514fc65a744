#pragma once

#include "Vexo/Configuration/Theme.h"

#include "Platform/UI/Views.h"

#include <string>

namespace korvel {

// The classic look's window and dialog title: a centred title between two blocks of pinstripes
// while the window is active, the bare title while it is not. Theme and active state come from
// the environment.
enum class TitleStripKind { dialog, fullScreen, window };
ui::View TitleStrip(std::string title, TitleStripKind kind);

// Horizontal pinstripes, a highlight line over a shadow line every two points, on `surface`.
ui::View Pinstripes(const Theme& theme);

// The stripe rectangles for a canvas of this height: highlight at y = 0, 2, ..., shadow at 1, 3, ...
struct PinstripeLines {
    std::vector<ui::Rect> highlights, shadows;
};
PinstripeLines pinstripeLines(ui::Size size);

} // namespace korvel
