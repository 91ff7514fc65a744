#include "Vexo/TerminalView/Tests/GuiTestSupport.h"

#include "Vexo/TerminalView/BundledFonts.h"

#include <QApplication>

#include <cstdlib>

namespace korvel::guitest {

void ensureApplication()
{
    static int argc = 1;
    static char name[] = "vexo_terminalview_tests";
    static char* argv[] = {name, nullptr};
    static QApplication* app = nullptr;
    if (app)
        return;
    setenv("KORVEL_SHARE_DIR", KORVEL_SHARE_DIR, 1);
    QSurfaceFormat::setDefaultFormat(TerminalRenderer::surfaceFormat());
    app = new QApplication(argc, argv);
    registerBundledFonts();
}

// The application must exist before the widget's base is constructed.
RenderWidget::RenderWidget(int width, int height) : QOpenGLWidget((ensureApplication(), nullptr))
{
    setFormat(TerminalRenderer::surfaceFormat());
    setFixedSize(width, height);
    show();
}

RenderWidget::~RenderWidget() = default;

QImage RenderWidget::grab()
{
    return grabFramebuffer().convertToFormat(QImage::Format_RGB32);
}

void RenderWidget::paintGL()
{
    if (paint) {
        qreal ratio = devicePixelRatioF();
        paint(defaultFramebufferObject(), static_cast<int>(width() * ratio), static_cast<int>(height() * ratio));
    }
}

RenderHost::RenderHost(int width, int height, std::unique_ptr<TerminalRenderer> renderer)
    : widget(width, height), renderer(std::move(renderer))
{
}

RenderHost::~RenderHost()
{
    widget.makeCurrent();
    renderer.reset();
    widget.doneCurrent();
}

QImage RenderHost::draw(std::array<float, 2> gridOrigin)
{
    widget.paint = [this, gridOrigin](unsigned int framebuffer, int width, int height) {
        renderer->draw(framebuffer, width, height, gridOrigin);
    };
    return widget.grab();
}

FrameColor frameColor(const ThemeColor& color)
{
    return {static_cast<float>(color.red), static_cast<float>(color.green), static_cast<float>(color.blue),
            static_cast<float>(color.opacity)};
}

QColor qcolor(const FrameColor& color)
{
    return QColor::fromRgbF(color[0], color[1], color[2], color[3]);
}

TerminalFrame textFrame(int columns, const std::vector<std::string>& lines, const FrameColor& foreground,
                        const FrameColor& background)
{
    TerminalFrame frame;
    frame.columns = columns;
    frame.rows = static_cast<int>(lines.size());
    frame.background = background;
    frame.cursorColor = foreground;
    for (int row = 0; row < frame.rows; ++row) {
        std::vector<TerminalFrame::Cell> cells(columns);
        QString text = QString::fromStdString(lines[row]);
        int column = 0;
        for (char32_t codepoint : text.toUcs4()) {
            if (column >= columns)
                break;
            cells[column].text = QString::fromUcs4(&codepoint, 1).toStdString();
            ++column;
        }
        for (auto& cell : cells)
            cell.foreground = foreground;
        frame.changedRows[row] = std::move(cells);
    }
    return frame;
}

int distance(QColor a, QColor b)
{
    return std::max({std::abs(a.red() - b.red()), std::abs(a.green() - b.green()), std::abs(a.blue() - b.blue())});
}

QColor blend(const FrameColor& over, const FrameColor& under)
{
    float a = over[3];
    return QColor::fromRgbF(over[0] * a + under[0] * (1 - a), over[1] * a + under[1] * (1 - a),
                            over[2] * a + under[2] * (1 - a));
}

} // namespace korvel::guitest
