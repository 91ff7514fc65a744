#include "Vexo/TerminalView/TerminalCanvas.h"

#include "Vexo/TerminalView/TerminalRenderer.h"
#include "Vexo/TerminalView/TerminalView.h"

#include "Platform/Qt/ViewHostWidget.h"

namespace korvel {

TerminalCanvas* TerminalCanvas::existing(QWidget* parent)
{
    return parent ? parent->findChild<TerminalCanvas*>(QString(), Qt::FindDirectChildrenOnly) : nullptr;
}

TerminalCanvas* TerminalCanvas::of(QWidget* parent)
{
    if (auto* canvas = existing(parent))
        return canvas;
    return new TerminalCanvas(parent);
}

TerminalCanvas::TerminalCanvas(QWidget* parent) : QOpenGLWidget(parent)
{
    setFormat(TerminalRenderer::surfaceFormat());
    // The last frame stays in the framebuffer, so a paint with nothing new to show draws nothing.
    setUpdateBehavior(QOpenGLWidget::PartialUpdate);
    setAttribute(Qt::WA_TransparentForMouseEvents);
    setFocusPolicy(Qt::NoFocus);
    hide();
    connect(this, &QOpenGLWidget::frameSwapped, this, [this] {
        if (holder_)
            holder_->canvasFrameSwapped();
    });
}

TerminalCanvas::~TerminalCanvas()
{
    letGo();
}

void TerminalCanvas::hold(TerminalView* view)
{
    if (holder_ != view) {
        letGo();
        holder_ = view;
    }
    follow();
    if (parentWidget() == view) {
        lower();
    } else {
        // The view's host stacks its views and the layers above them again as they change: it
        // keeps the canvas right under the view, so what lies under the view stays under it.
        view->setProperty(qt::backingProperty, QVariant::fromValue<QObject*>(this));
        stackUnder(view);
    }
    if (isHidden())
        show();
    update();
}

void TerminalCanvas::release(TerminalView* view)
{
    if (holder_ != view)
        return;
    letGo();
    hide();
}

void TerminalCanvas::letGo()
{
    if (holder_ && holder_->property(qt::backingProperty).value<QObject*>() == this)
        holder_->setProperty(qt::backingProperty, QVariant());
    holder_ = nullptr;
    drawnBy_ = nullptr;
}

void TerminalCanvas::follow()
{
    if (!holder_)
        return;
    const QRect place = parentWidget() == holder_ ? holder_->rect() : holder_->geometry();
    if (geometry() != place)
        setGeometry(place);
}

// A framebuffer made anew holds no one's frame.
void TerminalCanvas::initializeGL()
{
    drawnBy_ = nullptr;
}

void TerminalCanvas::resizeGL(int, int)
{
    drawnBy_ = nullptr;
}

void TerminalCanvas::paintGL()
{
    if (holder_)
        holder_->paintCanvas(*this);
}

} // namespace korvel
