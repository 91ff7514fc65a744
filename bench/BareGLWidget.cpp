// The floor of a launch: a bare OpenGL widget of the main window's size, with the same surface
// format. Prints its first frame's time since the process started, measured as the launch
// signpost measures it, then idles until it is ended. With --sentinel it clears to the colour the
// application harness looks for on screen, and to another colour and back on each key pressed.
#include "Vexo/App/LaunchTiming.h"
#include "Vexo/TerminalView/TerminalRenderer.h"

#include <QApplication>
#include <QKeyEvent>
#include <QOpenGLFunctions>
#include <QOpenGLWidget>
#include <QSurfaceFormat>

#include <chrono>
#include <cstdio>
#include <cstring>
#include <utility>

namespace {

class Surface : public QOpenGLWidget, protected QOpenGLFunctions {
public:
    bool sentinel = false;

protected:
    void initializeGL() override { initializeOpenGLFunctions(); }
    void paintGL() override
    {
        if (!sentinel)
            glClearColor(0.1f, 0.1f, 0.1f, 1.0f);
        else if (keys_ % 2 == 0)
            glClearColor(1.0f, 0.0f, 1.0f, 1.0f);
        else
            glClearColor(0.0f, 0.5f, 0.0f, 1.0f);
        glClear(GL_COLOR_BUFFER_BIT);
    }
    void keyPressEvent(QKeyEvent*) override
    {
        ++keys_;
        update();
    }

private:
    int keys_ = 0;
};

} // namespace

int main(int argc, char** argv)
{
    // Set back to the process start, as the launch timing is.
    const auto start = std::chrono::steady_clock::now()
        - std::chrono::duration_cast<std::chrono::steady_clock::duration>(
            std::chrono::duration<double>(korvel::secondsSinceProcessStart().value_or(0.0)));
    QSurfaceFormat::setDefaultFormat(korvel::TerminalRenderer::surfaceFormat());
    QApplication application(argc, argv);
    Surface surface;
    surface.sentinel = argc > 1 && std::strcmp(argv[1], "--sentinel") == 0;
    surface.resize(960, 600);
    bool drawn = false;
    QObject::connect(&surface, &QOpenGLWidget::frameSwapped, [&] {
        if (std::exchange(drawn, true))
            return;
        const auto took = std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - start).count();
        std::printf("First frame took %lld ms\n", static_cast<long long>(took));
        std::fflush(stdout);
    });
    surface.show();
    return application.exec();
}
