#pragma once
// Windows without the system's frame (looks that draw their own chrome) still resize from their
// edges: a thin band along each edge hands the press to the window system's resize.
#include <Qt>

class QPoint;
class QSize;
class QWidget;

namespace korvel::qt {

// Width of the band along each edge, in points.
inline constexpr int resizeBand = 5;

// The edges whose band holds `p` in a window of `size` (corners give two); none inside.
Qt::Edges resizeEdgesAt(QPoint p, QSize size, int band = resizeBand);
Qt::CursorShape cursorForEdges(Qt::Edges edges);

// Makes `window` a window without the window manager's frame. A resizable one still resizes from
// its edges, whatever child widget lies there (a terminal reaching to the edge): a press in the
// band hands the window to the window system's resize, and the pointer shows the edge's arrows
// there. Where the platform has no system move and resize (neither X11 nor Wayland), the window
// keeps the window manager's frame and this returns false.
bool makeFrameless(QWidget* window, bool resizable = true);

}  // namespace korvel::qt
