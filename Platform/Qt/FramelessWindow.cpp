#include "Platform/Qt/FramelessWindow.h"

#include <QPoint>
#include <QSize>

namespace korvel::qt {

Qt::Edges resizeEdgesAt(QPoint p, QSize size, int band) {
    Qt::Edges edges;
    if (p.x() < 0 || p.y() < 0 || p.x() >= size.width() || p.y() >= size.height()) return edges;
    if (p.x() < band) edges |= Qt::LeftEdge;
    if (p.x() >= size.width() - band) edges |= Qt::RightEdge;
    if (p.y() < band) edges |= Qt::TopEdge;
    if (p.y() >= size.height() - band) edges |= Qt::BottomEdge;
    return edges;
}

Qt::CursorShape cursorForEdges(Qt::Edges edges) {
    bool horizontal = edges & (Qt::LeftEdge | Qt::RightEdge), vertical = edges & (Qt::TopEdge | Qt::BottomEdge);
    if (horizontal && vertical) {
        bool topLeftToBottomRight = ((edges & Qt::TopEdge) && (edges & Qt::LeftEdge)) || ((edges & Qt::BottomEdge) && (edges & Qt::RightEdge));
        return topLeftToBottomRight ? Qt::SizeFDiagCursor : Qt::SizeBDiagCursor;
    }
    if (horizontal) return Qt::SizeHorCursor;
    if (vertical) return Qt::SizeVerCursor;
    return Qt::ArrowCursor;
}

}  // namespace korvel::qt
