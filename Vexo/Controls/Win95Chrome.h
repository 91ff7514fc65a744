#pragma once

#include "Vexo/Configuration/Theme.h"

#include "Platform/UI/Views.h"

#include <functional>
#include <optional>
#include <string>

namespace korvel {

// The Win95 look's own window chrome. Every view here draws nothing and takes no space when the
// theme has no Win95 palette.
enum class Win95EdgeKind { page, raised, tab, well, window };

// One-point 3-D edges along the borders of the area it is laid over; takes no hits. Areas too small
// for the rings draw only the lines that still have a positive size.
ui::View Win95Edges(const Theme& theme, Win95EdgeKind kind, double topInset = 0);

// The filled rectangles of the edges for a view of this size, in drawing order.
struct Win95EdgeLine {
    ui::Rect rect;
    ThemeColor color;
};
std::vector<Win95EdgeLine> win95EdgeLines(const Theme& theme, Win95EdgeKind kind, double topInset, ui::Size size);

struct Win95TitleBarControls {
    std::function<void()> onMinimize, onZoom, onClose;
};

// The title bar: drive icon, title and (when given) minimise, zoom and close buttons on the
// gradient; 25 high. The theme and the active state come from the environment.
ui::View Win95TitleBar(std::string title, std::optional<Win95TitleBarControls> controls);

} // namespace korvel
