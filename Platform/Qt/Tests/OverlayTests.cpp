// Views drawn above an embedded OpenGL view: painted above it, taking the clicks where they draw,
// and a modal view keeping the pointer from it. On a real display (Xvfb under the test runner).
#include <QMouseEvent>
#include <QOpenGLFunctions>
#include <QOpenGLWidget>
#include <QScreen>
#include <QWindow>

#include "Platform/Qt/Tests/QtTestSupport.h"
#include "Platform/Qt/TextViewerWidget.h"
#include "Platform/Qt/ViewHostWidget.h"

using namespace korvel::ui;

namespace korvel::qt {
namespace {

using testing::waitFor;

// Stands in for the terminal view: an OpenGL surface cleared to green that counts its clicks.
class GreenSurface final : public QOpenGLWidget {
public:
    int presses = 0;
    int paints = 0;

protected:
    void paintGL() override {
        ++paints;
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

// What the window shows, composed by the toolkit (OpenGL views included). Not read back from the
// display, where other tests' windows may lie on top.
QImage shot(QWidget* window) { return window->grab().toImage(); }

// The widget the toolkit routes the pointer to at `at`. Asked of the window itself, not of the
// display, where other tests' windows may lie on top.
QWidget* widgetUnder(QWidget* window, QPoint at) {
    QWidget* child = window->childAt(at);
    return child ? child : window;
}

// Sends pointer events of `types` where the pointer would land: the widget the toolkit finds at
// that point gets them. Returns that widget.
QWidget* sendPointer(QWidget* window, QPoint at, std::initializer_list<QEvent::Type> types) {
    QPoint global = window->mapToGlobal(at);
    QWidget* target = widgetUnder(window, at);
    QPointF local = target->mapFromGlobal(QPointF(global));
    for (QEvent::Type type : types) {
        Qt::MouseButton button = type == QEvent::MouseMove ? Qt::NoButton : Qt::LeftButton;
        Qt::MouseButtons held = type == QEvent::MouseButtonPress ? Qt::LeftButton : Qt::NoButton;
        QMouseEvent e(type, local, QPointF(global), button, held, Qt::NoModifier);
        QCoreApplication::sendEvent(target, &e);
    }
    return target;
}

QWidget* click(QWidget* window, QPoint at) { return sendPointer(window, at, {QEvent::MouseButtonPress, QEvent::MouseButtonRelease}); }
// Returns the widget that shows the pointer there.
QWidget* hover(QWidget* window, QPoint at) { return sendPointer(window, at, {QEvent::MouseMove}); }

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
    ASSERT_TRUE(waitFor([&] { return isColor(shot(window).pixel(100, 30), 0x00ff00); }, 5000)) << "the surface never showed";

    QImage image = shot(window);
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
    EXPECT_TRUE(waitFor([&] { return isColor(shot(window).pixel(150, 100), 0x0000ff); }, 5000));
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

// A refresh whose layout draws what the window already shows repaints nothing, neither the host
// nor the OpenGL view under its layer; one that draws something else repaints, above the view too.
TEST(Overlay, aRefreshThatDrawsTheSameRepaintsNothing) {
    auto& app = testing::application(true);
    if (QGuiApplication::platformName() == "offscreen") GTEST_SKIP() << "needs a display (run under Xvfb)";
    auto* surface = new GreenSurface;
    auto handle = std::make_shared<QtWidgetHandle>(surface);
    uint32_t badge = 0xff0000;
    ViewHostWidget* window = makeWindow(
        [&](BuildContext&) {
            return ZStack({ColorView(Color::rgb(0x202020)).frame(300, 240),
                           VStack({ColorView(Color::rgb(0x404040)).frame(300, 40), PlatformView(handle).frame(300, 200)}),
                           ColorView(Color::rgb(badge)).frame(60, 40).padding(10).frame(300, 240, Alignment::bottomTrailing())});
        },
        {"Repaint test", true, Size{300, 240}});
    struct Paints : QObject {
        int count = 0;
        bool eventFilter(QObject*, QEvent* event) override {
            count += event->type() == QEvent::Paint;
            return false;
        }
    } hostPaints;
    window->installEventFilter(&hostPaints);
    window->show();
    ASSERT_TRUE(waitFor([&] { return window->windowHandle() && window->windowHandle()->isExposed(); }));
    window->refresh();
    ASSERT_TRUE(waitFor([&] { return isColor(shot(window).pixel(100, 100), 0x00ff00); }, 5000)) << "the surface never showed";
    ASSERT_TRUE(isColor(shot(window).pixel(260, 210), 0xff0000));
    // Quiet: whatever the showing queued has been painted.
    waitFor([] { return false; }, 300);
    const int host = hostPaints.count, gl = surface->paints;

    for (int i = 0; i < 3; ++i) {
        window->host().invalidate();
        window->refresh();
        app.processEvents();
    }
    waitFor([] { return false; }, 300);
    EXPECT_EQ(hostPaints.count, host) << "the host painted again what it showed";
    EXPECT_EQ(surface->paints, gl) << "the OpenGL view painted again";

    badge = 0x0000ff;
    window->host().invalidate();
    window->refresh();
    EXPECT_TRUE(waitFor([&] { return isColor(shot(window).pixel(260, 210), 0x0000ff); }, 5000)) << "the change is shown above the surface";
    window->removeEventFilter(&hostPaints);
    window->close();
    app.processEvents();
}

TEST(Overlay, aViewAboveATextViewerIsDrawnAboveItAndTakesItsClicks) {
    auto& app = testing::application(true);
    if (QGuiApplication::platformName() == "offscreen") GTEST_SKIP() << "needs a display (run under Xvfb)";
    auto handle = std::make_shared<TextViewerHandle>();
    handle->update(std::make_shared<std::string>("one\ntwo\nthree\n"), {0, 4, 8}, TextViewerStyle{});
    int badgeTaps = 0;
    ViewHostWidget* window = makeWindow(
        [&](BuildContext&) {
            return ZStack({TextViewer(handle).frame(300, 200),
                           ColorView(Color::rgb(0xff0000)).frame(60, 40).onTapGesture([&] { ++badgeTaps; }).padding(10)
                               .frame(300, 200, Alignment::topTrailing())});
        },
        {"Text viewer overlay test", false, Size{300, 200}});
    window->show();
    ASSERT_TRUE(waitFor([&] { return window->windowHandle() && window->windowHandle()->isExposed(); }));
    window->refresh();
    auto* viewer = window->findChild<TextViewerWidget*>();
    ASSERT_NE(viewer, nullptr);
    auto insideViewer = [&](QWidget* w) { return w && (w == viewer || viewer->isAncestorOf(w)); };
    EXPECT_TRUE(isColor(window->grab().toImage().pixel(260, 30), 0xff0000));
    EXPECT_FALSE(insideViewer(click(window, {260, 30})));
    EXPECT_EQ(badgeTaps, 1);
    EXPECT_TRUE(insideViewer(click(window, {100, 100})));  // elsewhere the viewer keeps the pointer
    window->close();
    app.processEvents();
}

TEST(Overlay, aModalViewOverAnOpenGLViewShowsThePointerShapesOfItsOwnViews) {
    auto& app = testing::application(true);
    if (QGuiApplication::platformName() == "offscreen") GTEST_SKIP() << "needs a display (run under Xvfb)";
    auto* surface = new GreenSurface;
    auto handle = std::make_shared<QtWidgetHandle>(surface);
    bool asking = false;
    ViewHostWidget* window = makeWindow(
        [&](BuildContext&) {
            View link = ColorView(Color::rgb(0xff0000)).frame(40, 20).pointerShape(PointerShape::pointingHand);
            View dialog = asking ? ZStack({ColorView(Color::rgb(0x0000ff)).frame(120, 80), link}).modal() : View();
            // A resize handle behind the dialog: under it, its shape must not show.
            return ZStack({PlatformView(handle).frame(300, 200),
                           ColorView(Color::white()).frame(30, 30).pointerShape(PointerShape::resizeLeftRight)
                               .frame(300, 200, Alignment::topLeading()),
                           dialog});
        },
        {"Overlay pointer test", false, Size{300, 200}});
    window->show();
    ASSERT_TRUE(waitFor([&] { return window->windowHandle() && window->windowHandle()->isExposed(); }));
    window->refresh();
    ASSERT_TRUE(waitFor([&] { return isColor(shot(window).pixel(100, 100), 0x00ff00); })) << "the surface never showed";
    EXPECT_EQ(hover(window, {15, 15})->cursor().shape(), Qt::SizeHorCursor);  // before the dialog

    asking = true;
    window->host().invalidate();
    window->refresh();
    ASSERT_TRUE(waitFor([&] { return isColor(shot(window).pixel(150, 70), 0x0000ff); })) << "the dialog never showed";
    EXPECT_TRUE(isColor(shot(window).pixel(150, 100), 0xff0000));  // the link, drawn over the surface

    struct Case {
        QPoint at;
        Qt::CursorShape shape;
        const char* what;
    } cases[] = {
        {{150, 100}, Qt::PointingHandCursor, "the link inside the dialog"},
        {{150, 70}, Qt::ArrowCursor, "the dialog outside the link"},
        {{15, 15}, Qt::ArrowCursor, "the resize handle behind the dialog"},
        {{250, 180}, Qt::ArrowCursor, "the surface behind the dialog"},
        {{150, 100}, Qt::PointingHandCursor, "the link again"},
    };
    for (const auto& c : cases) {
        QWidget* under = hover(window, c.at);
        EXPECT_NE(under, surface) << c.what;  // the overlay takes the pointer everywhere under a modal view
        EXPECT_EQ(under->cursor().shape(), c.shape) << c.what;
    }
    window->close();
    app.processEvents();
}

}  // namespace
}  // namespace korvel::qt
