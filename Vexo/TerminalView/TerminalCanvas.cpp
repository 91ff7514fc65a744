#include "Vexo/TerminalView/TerminalCanvas.h"

#include "Vexo/TerminalView/TerminalRenderer.h"
#include "Vexo/TerminalView/TerminalView.h"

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

void TerminalCanvas::hold(TerminalView* view)
{
    if (holder_ != view) {
        holder_ = view;
        drawnBy_ = nullptr;
    }
    follow();
    if (parentWidget() == view)
        lower();
    else
        stackUnder(view);
    if (isHidden())
        show();
    update();
}

void TerminalCanvas::release(TerminalView* view)
{
    if (holder_ != view)
        return;
    holder_ = nullptr;
    drawnBy_ = nullptr;
    hide();
}

void TerminalCanvas::follow()
{
    if (!holder_)
        return;
    const QRect place = parentWidget() == holder_ ? holder_->rect() : holder_->geometry();
    if (geometry() != place)
        setGeometry(place);
}

void TerminalCanvas::initializeGL()
{
    ++generation_;
    drawnBy_ = nullptr;
}

void TerminalCanvas::resizeGL(int, int)
{
    ++generation_;
    drawnBy_ = nullptr;
}

void TerminalCanvas::paintGL()
{
    if (holder_)
        holder_->paintCanvas(*this);
}

} // namespace korvel
