#include "Vexo/TerminalView/TerminalView.h"

#include "engine/Selection/Selection.h"

#include <QApplication>
#include <QClipboard>
#include <QGuiApplication>
#include <QMouseEvent>
#include <QStyleHints>
#include <QWheelEvent>
#include <QWindow>

#include <cmath>

namespace korvel {

namespace {

uint16_t pointerModifiers(Qt::KeyboardModifiers modifiers)
{
    uint16_t bits = 0;
    if (modifiers & Qt::ShiftModifier) bits |= vt::mods::shift;
    if (modifiers & Qt::ControlModifier) bits |= vt::mods::control;
    if (modifiers & Qt::AltModifier) bits |= vt::mods::alt;
    if (modifiers & Qt::MetaModifier) bits |= vt::mods::super;
    return bits;
}

} // namespace

std::pair<int, int> TerminalView::cellAt(QPointF point) const
{
    auto [cellWidth, cellHeight] = cellPointSize();
    double x = (point.x() - contentInsets_.left) / cellWidth;
    double y = (point.y() - contentInsets_.top) / cellHeight;
    return {x > 0 ? static_cast<int>(x) : 0, y > 0 ? static_cast<int>(y) : 0};
}

void TerminalView::sendPointer(PointerEvent::Kind kind, uint8_t button, QPointF point, int clickCount,
                               Qt::KeyboardModifiers modifiers)
{
    if (!session_ || !window()->windowHandle()) {
        return;
    }
    QPointF content(point.x() - contentInsets_.left, point.y() - contentInsets_.top);
    auto [column, row] = cellAt(point);
    const double scale = this->scale();
    PointerEvent event;
    event.kind = kind;
    event.button = button;
    event.column = column;
    event.row = row;
    event.x = static_cast<float>(content.x() * scale);
    event.y = static_cast<float>(content.y() * scale);
    event.clickCount = std::holds_alternative<PointerEvent::Scroll>(kind) ? 0 : clickCount;
    event.modifiers = pointerModifiers(modifiers);
    session_->send(event);
}

// Qt reports only double clicks; a run of clicks close in time and place counts on from there.
int TerminalView::clickCount(QMouseEvent* event)
{
    auto now = std::chrono::steady_clock::now();
    auto interval = std::chrono::milliseconds(QGuiApplication::styleHints()->mouseDoubleClickInterval());
    int distance = QGuiApplication::styleHints()->mouseDoubleClickDistance();
    QPointF point = event->position();
    if (lastClick_.count > 0 && now - lastClick_.time <= interval &&
        (point - lastClick_.point).manhattanLength() <= distance) {
        ++lastClick_.count;
    } else {
        lastClick_.count = 1;
    }
    lastClick_.time = now;
    lastClick_.point = point;
    return lastClick_.count;
}

void TerminalView::mousePressEvent(QMouseEvent* event)
{
    const QPointF point = event->position();
    switch (event->button()) {
    case Qt::LeftButton: {
        setFocus(Qt::MouseFocusReason);
        if (scrollerPress(point)) {
            return;
        }
        if (openHoveredLink(pointerModifiers(event->modifiers()), point)) {
            return;
        }
        leftDragged_ = false;
        leftPressAt_ = point;
        sendPointer(PointerEvent::Press{}, 1, point, clickCount(event), event->modifiers());
        break;
    }
    case Qt::RightButton:
        sendPointer(PointerEvent::Press{}, 2, point, 1, event->modifiers());
        showContextMenu(point);
        break;
    case Qt::MiddleButton:
        sendPointer(PointerEvent::Press{}, 3, point, 1, event->modifiers());
        pastePrimarySelection();
        break;
    default: QWidget::mousePressEvent(event); break;
    }
}

void TerminalView::mouseDoubleClickEvent(QMouseEvent* event)
{
    // The second press of a run arrives as a double click.
    mousePressEvent(event);
}

void TerminalView::mouseMoveEvent(QMouseEvent* event)
{
    const QPointF point = event->position();
    lastPointer_ = point;
    // Over the scroller the pointer has left the grid: nothing below it stays hovered.
    if (scrollerMove(point, event->buttons() & Qt::LeftButton)) {
        setHoveredBlockID(std::nullopt);
        ++hoverGeneration_;
        setHoveredURL(std::nullopt);
        return;
    }
    if (event->buttons() & Qt::LeftButton) {
        // A hand's jitter in the pressed cell is still a click: it must not select that cell and
        // take the primary selection.
        leftDragged_ = leftDragged_ || cellAt(point) != cellAt(leftPressAt_) ||
                       (point - leftPressAt_).manhattanLength() >= QApplication::startDragDistance();
        sendPointer(PointerEvent::Drag{leftDragged_}, 1, point, lastClick_.count, event->modifiers());
    }
    // Block hover, unless the pointer is over the block toolbar.
    if (overlays_.toolbar && overlays_.toolbar->second && overlays_.toolbar->second->geometry().contains(point.toPoint())) {
        return;
    }
    std::optional<int> hovered;
    const auto& metrics = theme_.blockMetrics;
    const double inset = contentInsets_.left - (metrics.gutterWidth + metrics.gutterGap) - metrics.horizontalPadding;
    // Newest first: where rows were written over, the newer block is the one on screen.
    for (auto it = blocks_.rbegin(); it != blocks_.rend(); ++it) {
        auto rect = blockRect(*it);
        QRectF background(inset, rect.y, width() - 2 * inset, rect.height);
        if (background.contains(point)) {
            hovered = it->block.id;
            break;
        }
    }
    setHoveredBlockID(hovered);
    updateHover(pointerModifiers(event->modifiers()), point);
}

void TerminalView::mouseReleaseEvent(QMouseEvent* event)
{
    const QPointF point = event->position();
    if (event->button() == Qt::LeftButton && scrollerHasPress_) {
        scrollerHasPress_ = false;
        scrollerGrab_.reset();
        needsDraw = true;
        markChanged();
        return;
    }
    switch (event->button()) {
    case Qt::LeftButton:
        sendPointer(PointerEvent::Release{}, 1, point, lastClick_.count, event->modifiers());
        // Linux fills the primary selection as soon as something is selected.
        if (leftDragged_ || lastClick_.count >= 2) {
            copySelectionToPrimary();
        }
        leftDragged_ = false;
        break;
    case Qt::RightButton: sendPointer(PointerEvent::Release{}, 2, point, 1, event->modifiers()); break;
    case Qt::MiddleButton: sendPointer(PointerEvent::Release{}, 3, point, 1, event->modifiers()); break;
    default: QWidget::mouseReleaseEvent(event); break;
    }
}

void TerminalView::leaveEvent(QEvent* event)
{
    QWidget::leaveEvent(event);
    if (scrollerHovered_) {
        scrollerHovered_ = false;
        needsDraw = true;
        markChanged();
    }
    setHoveredBlockID(std::nullopt);
    ++hoverGeneration_;
    setHoveredURL(std::nullopt);
}

void TerminalView::wheelEvent(QWheelEvent* event)
{
    if (!window()->windowHandle()) {
        return;
    }
    double movement = 0;
    if (!event->pixelDelta().isNull()) {
        movement = event->pixelDelta().y() / cellPointSize().second;
    } else {
        // One wheel notch scrolls the desktop's lines per notch.
        movement = event->angleDelta().y() / 120.0 * QApplication::wheelScrollLines();
    }
    scrollRemainder_ -= movement;
    double whole = std::trunc(scrollRemainder_);
    if (whole != 0) {
        scrollRemainder_ -= whole;
        sendPointer(PointerEvent::Scroll{static_cast<int>(whole)}, 0, event->position(), 0, event->modifiers());
    }
    event->accept();
}

void TerminalView::copy()
{
    if (!session_) {
        return;
    }
    copySelectionTo(QClipboard::Clipboard);
}

void TerminalView::copySelectionTo(QClipboard::Mode mode)
{
    auto session = session_;
    std::weak_ptr<int> alive = alive_;
    spawn([session, alive, mode]() -> asio::awaitable<void> {
        auto text = co_await session->selectionText(std::nullopt);
        if (!alive.expired() && text && !text->empty()) {
            QGuiApplication::clipboard()->setText(QString::fromStdString(*text), mode);
        }
    });
}

void TerminalView::paste()
{
    QString text = QGuiApplication::clipboard()->text(QClipboard::Clipboard);
    if (!text.isEmpty() && session_) {
        session_->send(Session::Paste{text.toStdString()});
    }
}

void TerminalView::copySelectionToPrimary()
{
    if (!session_ || !QGuiApplication::clipboard()->supportsSelection()) {
        return;
    }
    copySelectionTo(QClipboard::Selection);
}

void TerminalView::pastePrimarySelection()
{
    if (!session_ || !QGuiApplication::clipboard()->supportsSelection()) {
        return;
    }
    const bool shift = QGuiApplication::keyboardModifiers() & Qt::ShiftModifier;
    auto session = session_;
    spawn([session, shift]() -> asio::awaitable<void> {
        // A program that tracks the mouse gets the middle click itself.
        bool tracks = co_await session->withTerminal([](vt::Terminal& terminal) { return terminal.mouseTracking(); });
        if (tracks && !shift) {
            co_return;
        }
        QString text = QGuiApplication::clipboard()->text(QClipboard::Selection);
        if (!text.isEmpty()) {
            session->send(Session::Paste{text.toStdString()});
        }
    });
}

void TerminalView::selectAll()
{
    if (!session_) {
        return;
    }
    auto session = session_;
    spawn([session]() -> asio::awaitable<void> {
        bool selected = co_await session->withTerminal([](vt::Terminal& terminal) {
            auto selection = vt::selectAll(terminal);
            return selection && terminal.set(vt::Option::selection, *selection) == 0;
        });
        if (selected) {
            co_await session->redrawEveryRow();
        }
    });
}

} // namespace korvel
