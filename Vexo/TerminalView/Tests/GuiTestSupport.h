#pragma once

#include "Vexo/Session/TerminalFrame.h"
#include "Vexo/TerminalView/TerminalRenderer.h"

#include <QImage>
#include <QOpenGLWidget>

#include <functional>
#include <string>
#include <vector>

namespace korvel::guitest {

// The process's QApplication (made on first use) with the build tree's bundle resources and the
// bundled fonts registered.
void ensureApplication();

// A top-level GL widget that calls `paint` in paintGL with its framebuffer, size in device pixels.
class RenderWidget : public QOpenGLWidget {
public:
    using Paint = std::function<void(unsigned int framebuffer, int width, int height)>;
    RenderWidget(int width, int height);
    ~RenderWidget() override;
    Paint paint;
    // Paints and reads the framebuffer back.
    QImage grab();

protected:
    void paintGL() override;
};

// A renderer drawn into a widget; grab() returns what the renderer drew.
struct RenderHost {
    RenderHost(int width, int height, std::unique_ptr<TerminalRenderer> renderer);
    ~RenderHost();
    QImage draw(std::array<float, 2> gridOrigin = {0, 0});
    RenderWidget widget;
    std::unique_ptr<TerminalRenderer> renderer;
};

FrameColor frameColor(const ThemeColor& color);
QColor qcolor(const FrameColor& color);
// A frame of `rows` rows, every row changed, each row's text one cell per character (UTF-8 code
// point) in `foreground`.
TerminalFrame textFrame(int columns, const std::vector<std::string>& lines, const FrameColor& foreground,
                        const FrameColor& background);
// Colour distance: the largest channel difference, 0...255.
int distance(QColor a, QColor b);
// a over b with a's alpha.
QColor blend(const FrameColor& over, const FrameColor& under);

} // namespace korvel::guitest
