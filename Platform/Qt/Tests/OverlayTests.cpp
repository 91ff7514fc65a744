// Views drawn above an embedded OpenGL view: painted above it, taking the clicks where they draw,
// and a modal view keeping the pointer from it. On a real display (Xvfb under the test runner).
#include <QMouseEvent>
#include <QOpenGLFunctions>
#include <QOpenGLWidget>
#include <QScreen>
#include <QWindow>

#include "Platform/Qt/Tests/QtTestSupport.h"
#include "Platform/Qt/ViewHostWidget.h"

using namespace korvel::ui;

namespace korvel::qt {
namespace {

using testing::waitFor;

// Stands in for the terminal view: an OpenGL surface cleared to green that counts its clicks.
class GreenSurface final : public QOpenGLWidget {
public:
    int presses = 0;

protected:
    void paintGL() override {
        auto* f = context()->functions();
        f->glClearColor(0, 1, 0, 1);
        f->glClear(GL_COLOR_BUFFER_BIT);
    }
    void mousePressEvent(QMouseEvent*) override { ++presses; }
};

bool isColor(QRgb pixel, QRgb expected) {
    return std::abs(qRed(pixel) - qRed(expected)) <= 3 && std::abs(qGreen(pixel) - qGreen(expected)) <= 3 &&
           std::abs(qBlue(pixel) - qBlue(expected)) <= 3;
}

// Clicks where the pointer would land: the widget the toolkit finds at that point gets it.
QWidget* click(QWidget* window, QPoint at) {
    QPoint global = window->mapToGlobal(at);
    QWidget* target = QApplication::widgetAt(global);
    if (!target) return nullptr;
    QPointF local = target->mapFromGlobal(QPointF(global));
    QMouseEvent down(QEvent::MouseButtonPress, local, QPointF(global), Qt::LeftButton, Qt::LeftButton, Qt::NoModifier);
    QMouseEvent up(QEvent::MouseButtonRelease, local, QPointF(global), Qt::LeftButton, Qt::NoButton, Qt::NoModifier);
    QCoreApplication::sendEvent(target, &down);
    QCoreApplication::sendEvent(target, &up);
    return target;
}

TEST(Overlay, viewsAboveAnOpenGLViewAreDrawnAboveItAndTakeClicksWhereTheyDraw) {
    auto& app = testing::application(true);
    if (QGuiApplication::platformName() == "offscreen") GTEST_SKIP() << "needs a display (run under Xvfb)";
    auto* surface = new GreenSurface;
    auto handle = std::make_shared<QtWidgetHandle>(surface);
    int badgeTaps = 0, dialogTaps = 0;
    bool asking = false;
    ViewHostWidget* window = makeWindow(
        [&](BuildContext&) {
            View dialog = asking ? ColorView(Color::rgb(0x0000ff)).frame(80, 60).onTapGesture([&] { ++dialogTaps; }).modal() : View();
            return ZStack({PlatformView(handle).frame(300, 200),
                           ColorView(Color::rgb(0xff0000)).frame(60, 40).onTapGesture([&] { ++badgeTaps; }).padding(10)
                               .frame(300, 200, Alignment::topTrailing()),
                           // Drawn over the surface but letting the pointer through, like screen effects.
                           ColorView(Color::black().withOpacity(0.5)).frame(40, 40).allowsHitTesting(false).offset(-100, 50),
                           dialog});
        },
        {"Overlay test", true, Size{300, 200}});
    window->show();
    ASSERT_TRUE(waitFor([&] { return window->windowHandle() && window->windowHandle()->isExposed(); }));
    window->refresh();
    auto shot = [&] { return window->screen()->grabWindow(window->winId()).toImage(); };
    ASSERT_TRUE(waitFor([&] { return isColor(shot().pixel(100, 30), 0x00ff00); }, 5000)) << "the surface never showed";

    QImage image = shot();
    EXPECT_TRUE(isColor(image.pixel(260, 30), 0xff0000));  // the badge, above the surface
    EXPECT_TRUE(isColor(image.pixel(50, 150), 0x008000));  // the half-black square over green

    EXPECT_NE(click(window, {260, 30}), surface);
    EXPECT_EQ(badgeTaps, 1);
    EXPECT_EQ(surface->presses, 0);
    EXPECT_EQ(click(window, {100, 30}), surface);  // elsewhere the surface keeps its clicks
    EXPECT_EQ(click(window, {50, 150}), surface);  // also under a view that lets them through
    EXPECT_EQ(surface->presses, 2);

    // A modal view over it: clicks on the surface and the badge do nothing, the dialog gets its own.
    surface->setFocus();
    asking = true;
    window->host().invalidate();
    window->refresh();
    EXPECT_TRUE(waitFor([&] { return isColor(shot().pixel(150, 100), 0x0000ff); }, 5000));
    click(window, {100, 30});
    click(window, {260, 30});
    click(window, {150, 100});
    EXPECT_EQ(surface->presses, 2);
    EXPECT_EQ(badgeTaps, 1);
    EXPECT_EQ(dialogTaps, 1);
    EXPECT_FALSE(surface->hasFocus());  // the keyboard left the view behind the dialog
    window->close();
    app.processEvents();
}

}  // namespace
}  // namespace korvel::qt
