#pragma once
// Windows without the system's frame (looks that draw their own chrome) still resize from their
// edges: a thin band along each edge hands the press to the window system's resize.
#include <Qt>

class QPoint;
class QSize;

namespace korvel::qt {

// Width of the band along each edge, in points.
inline constexpr int resizeBand = 5;

// The edges whose band holds `p` in a window of `size` (corners give two); none inside.
Qt::Edges resizeEdgesAt(QPoint p, QSize size, int band = resizeBand);
Qt::CursorShape cursorForEdges(Qt::Edges edges);

}  // namespace korvel::qt
