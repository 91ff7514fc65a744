#pragma once

#include <QOpenGLWidget>
#include <QPointer>

namespace korvel {

class TerminalView;

// The GL surface the terminal views of one parent share: a window's tabs draw into one framebuffer
// with one context, instead of each tab making its own. The view on screen holds it: the canvas
// lies just under that view, over the same rectangle (a view without a parent has it as its
// lowest child), and the view's overlays and the layers above stay on top. Clicks, keys and drops
// go through it to the view. Main thread only.
class TerminalCanvas final : public QOpenGLWidget {
public:
    // The canvas for views with `parent` (or for a view without one, the view itself), made when
    // there is none yet.
    static TerminalCanvas* of(QWidget* parent);
    // The one there is, if any.
    static TerminalCanvas* existing(QWidget* parent);

    explicit TerminalCanvas(QWidget* parent);
    ~TerminalCanvas() override;

    TerminalView* holder() const { return holder_; }
    // The view on screen takes the canvas: placed right under it, over its rectangle, shown and
    // drawn anew.
    void hold(TerminalView* view);
    // A view that goes leaves the canvas hidden, with nothing to draw, if it held it.
    void release(TerminalView* view);
    // Follows the holder's rectangle.
    void follow();

    // The view whose frame the framebuffer holds (none once the framebuffer is made again, or the
    // canvas changes hands): only that view's paint may keep what is there.
    const TerminalView* drawnBy() const { return drawnBy_; }
    void setDrawnBy(const TerminalView* view) { drawnBy_ = view; }

protected:
    void initializeGL() override;
    void resizeGL(int width, int height) override;
    void paintGL() override;

private:
    void letGo();

    QPointer<TerminalView> holder_;
    const TerminalView* drawnBy_ = nullptr;
};

} // namespace korvel
