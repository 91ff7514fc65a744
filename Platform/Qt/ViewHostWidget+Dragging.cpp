// Drag and drop between the hosted views and the desktop, and the pointer's shape over the views.
#include <QApplication>
#include <QDrag>
#include <QDragEnterEvent>
#include <QMimeData>

#include "Platform/Qt/FramelessWindow.h"
#include "Platform/Qt/ViewHostWidget.h"

namespace korvel::qt {

using namespace korvel::ui;

Qt::CursorShape toQtCursorShape(PointerShape shape) {
    switch (shape) {
    case PointerShape::arrow: return Qt::ArrowCursor;
    case PointerShape::pointingHand: return Qt::PointingHandCursor;
    case PointerShape::iBeam: return Qt::IBeamCursor;
    case PointerShape::resizeLeftRight: return Qt::SizeHorCursor;
    case PointerShape::resizeUpDown: return Qt::SizeVerCursor;
    case PointerShape::columnResize: return Qt::SplitHCursor;
    case PointerShape::rowResize: return Qt::SplitVCursor;
    case PointerShape::openHand: return Qt::OpenHandCursor;
    case PointerShape::closedHand: return Qt::ClosedHandCursor;
    }
    return Qt::ArrowCursor;
}

// Turns the desktop's formats into one payload, with each format's bytes kept under its name.
DragPayload payloadOf(const QMimeData& data) {
    DragPayload payload;
    for (const QString& format : data.formats()) {
        // Skipped here because the text is added once below. If Qt finds no text in the data, the
        // raw bytes of this format are kept instead.
        if (format == QLatin1String(DragPayload::plainText.data()) && data.hasText()) continue;
        payload.adding(format.toStdString(), data.data(format).toStdString());
    }
    // Text arrives in several encodings; the view sees it once, as UTF-8.
    if (data.hasText()) payload.adding(std::string(DragPayload::plainText), data.text().toStdString());
    return payload;
}

// The reverse of payloadOf(). The caller owns the result; startDrag() hands it to the QDrag, which
// takes ownership.
QMimeData* mimeDataOf(const DragPayload& payload) {
    auto* data = new QMimeData;
    for (const auto& [type, bytes] : payload.items) {
        if (type == DragPayload::plainText) data->setText(QString::fromStdString(bytes));
        else data->setData(QString::fromStdString(type), QByteArray::fromStdString(bytes));
    }
    return data;
}

void ViewHostWidget::startDrag(const DragPayload& payload) {
    auto* drag = new QDrag(this);
    drag->setMimeData(mimeDataOf(payload));
    // Blocks in its own event loop until the drop or the cancel, so the lines below bring the
    // widget up to date after the drag has ended. Move is the default action.
    drag->exec(Qt::MoveAction | Qt::CopyAction, Qt::MoveAction);
    syncPlatformViews();
    update();
}

void ViewHostWidget::updatePointerShape(Point at) {
    // While a button is held the frame's edges are left out, so a drag that crosses the border
    // does not switch to a resize cursor.
    Qt::Edges edges = QApplication::mouseButtons() ? Qt::Edges() : frameEdges(QPoint(int(at.x), int(at.y)));
    Qt::CursorShape shape = edges ? cursorForEdges(edges) : toQtCursorShape(host_.pointerShapeAt(at));
    if (shape == Qt::ArrowCursor) {
        // The arrow is shown by having no cursor of its own. The attribute tells whether one is
        // set, so nothing is done when the state is already right.
        if (testAttribute(Qt::WA_SetCursor)) unsetCursor();
    } else if (cursor().shape() != shape || !testAttribute(Qt::WA_SetCursor)) {
        setCursor(shape);
    }
    syncInputCursor();
}

void ViewHostWidget::syncInputCursor() {
    // The input widget takes the pointer where layers draw: the pointer looks there as it does here.
    if (!input_) return;
    // Copies both states, a cursor of its own or none, or the input widget would keep showing an
    // old shape.
    if (testAttribute(Qt::WA_SetCursor)) input_->setCursor(cursor());
    else if (input_->testAttribute(Qt::WA_SetCursor)) input_->unsetCursor();
}

void ViewHostWidget::dragEnterEvent(QDragEnterEvent* e) {
    // Taken so that moves arrive; each move says whether a view under the pointer accepts it.
    host_.dragMoved(payloadOf(*e->mimeData()), {e->position().x(), e->position().y()});
    e->acceptProposedAction();
    syncPlatformViews();
    update();
}

void ViewHostWidget::dragMoveEvent(QDragMoveEvent* e) {
    // Refusing one position does not end the drag; the next move asks again.
    if (host_.dragMoved(payloadOf(*e->mimeData()), {e->position().x(), e->position().y()})) e->acceptProposedAction();
    else e->ignore();
    syncPlatformViews();
    update();
}

void ViewHostWidget::dragLeaveEvent(QDragLeaveEvent*) {
    host_.dragExited();
    update();
}

void ViewHostWidget::dropEvent(QDropEvent* e) {
    // Reports the drop point once more with its payload, so that performDrop() follows a move to
    // exactly this position.
    host_.dragMoved(payloadOf(*e->mimeData()), {e->position().x(), e->position().y()});
    if (host_.performDrop({e->position().x(), e->position().y()})) e->acceptProposedAction();
    else e->ignore();
    syncPlatformViews();
    update();
}

}  // namespace korvel::qt
