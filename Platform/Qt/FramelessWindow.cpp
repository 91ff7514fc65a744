#include "Platform/Qt/FramelessWindow.h"

#include <QApplication>
#include <QGuiApplication>
#include <QMouseEvent>
#include <QPoint>
#include <QPointer>
#include <QSize>
#include <QWidget>
#include <QWindow>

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

namespace {

// Watches the presses and moves of every widget in one window.
class EdgeFilter : public QObject {
public:
    explicit EdgeFilter(QWidget* window) : QObject(window), window_(window) {}

protected:
    bool eventFilter(QObject* watched, QEvent* event) override {
        auto type = event->type();
        if (type != QEvent::MouseButtonPress && type != QEvent::MouseMove && type != QEvent::Leave) return false;
        auto* widget = qobject_cast<QWidget*>(watched);
        if (!widget || widget->window() != window_ || !window_->windowHandle()) return false;
        if (type == QEvent::Leave) {
            if (widget == window_) showEdges({});
            return false;
        }
        auto* mouse = static_cast<QMouseEvent*>(event);
        Qt::Edges edges;
        if (!(window_->windowState() & (Qt::WindowMaximized | Qt::WindowFullScreen)))
            edges = resizeEdgesAt(widget->mapTo(window_, mouse->position().toPoint()), window_->size());
        if (type == QEvent::MouseMove) {
            showEdges(mouse->buttons() ? shown_ : edges);
            return false;
        }
        if (!edges || mouse->button() != Qt::LeftButton) return false;
        window_->windowHandle()->startSystemResize(edges);
        return true;
    }

private:
    void showEdges(Qt::Edges edges) {
        if (edges == shown_) return;
        if (shown_) QGuiApplication::restoreOverrideCursor();
        shown_ = edges;
        if (shown_) QGuiApplication::setOverrideCursor(cursorForEdges(shown_));
    }
    QWidget* window_;
    Qt::Edges shown_;
};

}  // namespace

bool makeFrameless(QWidget* window, bool resizable) {
    const QString platform = QGuiApplication::platformName();
    if (platform != QStringLiteral("xcb") && !platform.startsWith(QStringLiteral("wayland"))) return false;
    window->setWindowFlag(Qt::FramelessWindowHint, true);
    if (resizable) qApp->installEventFilter(new EdgeFilter(window));
    return true;
}

}  // namespace korvel::qt
