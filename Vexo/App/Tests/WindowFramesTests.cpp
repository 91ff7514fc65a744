// The window's frames as the user sees them: the first frame shows the window as it stays, shells
// start at the size their window shows, a change after a quiet moment is drawn at once, and a
// window at rest draws nothing.
#include "Vexo/App/QtTerminalViewMaker.h"
#include "Vexo/App/Tests/LaunchedApp.h"
#include "Vexo/TerminalView/TerminalCanvas.h"
#include "Vexo/TerminalView/TerminalView.h"

#include <QApplication>
#include <QLineEdit>
#include <QMenuBar>
#include <QOpenGLWidget>
#include <QPointer>
#include <QScreen>
#include <QtTest/QTest>

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <map>
#include <vector>

namespace korvel {
namespace {

using namespace apptest;

TerminalView* terminalOf(MainWindow& w, const UUID& tab)
{
    auto adapter = std::dynamic_pointer_cast<QtTerminalViewAdapter>(w.workspace->terminalView(tab));
    return adapter ? adapter->widget() : nullptr;
}

// How much of `area` text covers: every other pixel of every other row that differs from the
// background near the area's bottom right corner.
int inkedPixels(const QImage& image, QRect area)
{
    area &= image.rect();
    const QRgb background = image.pixel(area.bottomRight() - QPoint(2, 2));
    int count = 0;
    for (int y = area.top(); y < area.bottom(); y += 2)
        for (int x = area.left(); x < area.right(); x += 2) count += image.pixel(x, y) != background;
    return count;
}

// Every shell writes the size it found at its start (before any prompt) to a file named by its
// process id; terminal views record where they were when they first painted.
struct WindowFrames : LaunchFixture {
    struct FirstPaint {
        QPoint position;
        QSize size;
    };
    std::map<QWidget*, FirstPaint> firstPaints;

    void SetUp() override
    {
        if (!std::getenv("DISPLAY")) GTEST_SKIP() << "needs a display";
        home.write(".zshrc", "stty size > \"$HOME/size-$$.new\" && mv \"$HOME/size-$$.new\" \"$HOME/size-$$\"\nPS1='ready> '\n");
        struct PaintWatch : QObject {
            WindowFrames* test;
            explicit PaintWatch(WindowFrames* test) : test(test) {}
            bool eventFilter(QObject* watched, QEvent* event) override
            {
                auto* view = dynamic_cast<TerminalView*>(watched);
                if (view && event->type() == QEvent::Paint && !test->firstPaints.count(view))
                    test->firstPaints[view] = {view->mapTo(view->window(), QPoint(0, 0)), view->window()->size()};
                return false;
            }
        };
        watch_ = std::make_unique<PaintWatch>(this);
        // Installed before the launch: the first frame is the one to see.
        application();
        qApp->installEventFilter(watch_.get());
        launchWithShell();
    }
    void TearDown() override
    {
        if (watch_) qApp->removeEventFilter(watch_.get());
        LaunchFixture::TearDown();
    }

    // The rows and columns the tab's shell read at its start.
    std::optional<std::pair<int, int>> startSize(MainWindow& w, const UUID& tab)
    {
        auto* view = terminalOf(w, tab);
        auto* shell = view && view->session() ? dynamic_cast<ShellProcess*>(view->session()->channel().get()) : nullptr;
        if (!shell) return std::nullopt;
        const fs::path file = home.path / ("size-" + std::to_string(shell->processID()));
        std::optional<std::pair<int, int>> size;
        waitFor([&] {
            std::ifstream in(file);
            int rows = 0, columns = 0;
            if (in >> rows >> columns) size = std::pair{rows, columns};
            return size.has_value();
        });
        return size;
    }
    // The grid the tab's view shows, once it has laid out in its window.
    std::optional<TerminalView::Grid> shownGrid(MainWindow& w, const UUID& tab)
    {
        auto* view = terminalOf(w, tab);
        if (!view || !waitFor([&] { return view->isVisible() && view->width() > 1 && view->grid; })) return std::nullopt;
        return view->grid;
    }

private:
    std::unique_ptr<QObject> watch_;
};

TEST_F(WindowFrames, TheFirstFrameShowsTheTerminalWhereItStaysOnceTheMenusAreIn)
{
    MainWindow& w = window();
    auto* view = terminalOf(w, selected(w));
    ASSERT_NE(view, nullptr);
    ASSERT_TRUE(firstPaints.count(view)) << "the launch completes after the first tab's first frame";
    // The menus came with the completed launch; the layout they made has settled.
    auto* bar = w.window()->findChild<QMenuBar*>();
    ASSERT_NE(bar, nullptr);
    ASSERT_TRUE(waitFor([&] { return !bar->actions().isEmpty() && bar->actions().front()->menu() && !bar->actions().front()->menu()->actions().isEmpty(); }));
    QCoreApplication::processEvents();
    EXPECT_EQ(view->mapTo(w.window(), QPoint(0, 0)), firstPaints[view].position);
    EXPECT_EQ(w.window()->size(), firstPaints[view].size);
    EXPECT_TRUE(bar->isVisible());
}

TEST_F(WindowFrames, ShellsStartAtTheGridTheirWindowShows)
{
    MainWindow& first = window();
    const UUID launched = selected(first);
    auto grid = shownGrid(first, launched);
    ASSERT_TRUE(grid);
    EXPECT_EQ(startSize(first, launched), std::pair(int(grid->second), int(grid->first))) << "the launch's own shell";

    // A new window takes the first window's spare shell; the first window starts another while
    // its tab shows the sidebar, which a new tab will not have.
    first.navigation->updateTab(launched, [](Tab& tab) { tab.sidebar.isOpen = true; });
    ASSERT_TRUE(waitFor([&] {
        auto* view = terminalOf(first, launched);
        return view && view->grid && view->grid->first < grid->first;
    }));
    ASSERT_TRUE(waitFor([&] { return first.workspace->isSpareShellReady; }));
    delegate->newWindow();
    ASSERT_EQ(delegate->windows.size(), 2u);
    MainWindow& second = window(1);
    ASSERT_FALSE(second.navigation->tabs().empty());
    const UUID opened = selected(second);
    auto secondGrid = shownGrid(second, opened);
    ASSERT_TRUE(secondGrid);
    EXPECT_EQ(startSize(second, opened), std::pair(int(secondGrid->second), int(secondGrid->first))) << "a new window's shell";

    ASSERT_TRUE(waitFor([&] { return first.workspace->isSpareShellReady; }));
    press(first, Qt::Key_T, Qt::ControlModifier | Qt::ShiftModifier);
    ASSERT_TRUE(waitFor([&] { return first.navigation->tabs().size() == 2; }));
    const UUID added = selected(first);
    auto addedGrid = shownGrid(first, added);
    ASSERT_TRUE(addedGrid);
    EXPECT_EQ(*addedGrid, *grid) << "the new tab has no sidebar";
    EXPECT_EQ(startSize(first, added), std::pair(int(addedGrid->second), int(addedGrid->first))) << "a new tab's shell";
}

TEST_F(WindowFrames, AChangeAfterAQuietMomentIsDrawnAtOnce)
{
    MainWindow& w = window();
    auto* view = terminalOf(w, selected(w));
    ASSERT_NE(view, nullptr);
    for (int round = 0; round < 3; ++round) {
        // At rest, the frame clock stops; a key's echo then waits for no refresh interval.
        ASSERT_TRUE(waitFor([&] { return !view->isDisplayLinkRunning() && !view->hasChanges; }));
        view->markChanged();
        EXPECT_EQ(view->nextTickIn(), std::chrono::milliseconds(0)) << "round " << round;
        ASSERT_TRUE(waitFor([&] { return !view->hasChanges; }));
    }
}

// The screen paints all of the window in its opaque background colour and what lies on it, so the
// window leaves its own background unfilled under it: at a new size the window looks exactly as
// it does when it fills that background first.
TEST_F(WindowFrames, TheScreenCoversTheWindowItDoesNotFill)
{
    MainWindow& w = window();
    auto* view = terminalOf(w, selected(w));
    ASSERT_NE(view, nullptr);
    QWidget* top = w.window();
    top->resize(top->width() + 37, top->height() + 23);
    ASSERT_TRUE(waitFor([&] { return view->grid && !view->hasChanges && !view->isDisplayLinkRunning(); }));
    // The screen and its view host, which the window's layout fills.
    std::vector<QWidget*> unfilled;
    for (auto* screen : top->findChildren<QWidget*>(QString(), Qt::FindDirectChildrenOnly)) {
        if (screen->testAttribute(Qt::WA_OpaquePaintEvent)) unfilled.push_back(screen);
        for (auto* widget : screen->findChildren<QWidget*>(QString(), Qt::FindDirectChildrenOnly))
            if (dynamic_cast<qt::ViewHostWidget*>(widget) && widget->testAttribute(Qt::WA_OpaquePaintEvent)) unfilled.push_back(widget);
    }
    ASSERT_FALSE(unfilled.empty()) << "the screen takes the window's background";
    const QImage drawn = top->grab().toImage();
    for (auto* widget : unfilled) widget->setAttribute(Qt::WA_OpaquePaintEvent, false);
    const QImage filled = top->grab().toImage();
    for (auto* widget : unfilled) widget->setAttribute(Qt::WA_OpaquePaintEvent, true);
    ASSERT_EQ(drawn.size(), filled.size());
    EXPECT_EQ(drawn, filled);
}

TEST_F(WindowFrames, AfterTabsOpenAndCloseTheWindowStopsAnimating)
{
    MainWindow& w = window();
    auto ticking = [&] {
        for (auto* widget : w.window()->findChildren<QWidget*>())
            if (auto* host = dynamic_cast<qt::ViewHostWidget*>(widget); host && host->isTicking()) return true;
        return false;
    };
    // Enough tabs that the strip scrolls; each new tab is scrolled into view.
    for (int i = 0; i < 24; ++i) press(w, Qt::Key_T, Qt::ControlModifier | Qt::ShiftModifier);
    ASSERT_TRUE(waitFor([&] { return w.navigation->tabs().size() == 25; }, 60s));
    ASSERT_TRUE(waitFor([&] { return !ticking(); })) << "the strip's scrolls end";
    // The first tab is chosen: the strip scrolls back to it. While it does, most tabs close and
    // the rest fit, so the strip stops scrolling mid-way.
    w.navigation->selectTab(0);
    ASSERT_TRUE(waitFor([&] { return ticking(); })) << "the strip scrolls to the first tab";
    std::vector<UUID> closing;
    for (size_t i = 4; i < w.navigation->tabs().size(); ++i) closing.push_back(w.navigation->tabs()[i].id);
    w.workspace->closeTabs(closing);
    ASSERT_TRUE(waitFor([&] { return w.navigation->tabs().size() == 4; }, 30s));
    EXPECT_TRUE(waitFor([&] { return !ticking(); }, 10s)) << "a window at rest draws no frames";
}

// A window's tabs draw into one GL surface: a new tab makes none, the tab shown holds it over its
// own rectangle and draws its own text there, and closing the tab that drew last leaves the
// surface to the tab shown next.
TEST_F(WindowFrames, AWindowsTabsShareOneSurface)
{
    MainWindow& w = window();
    const UUID first = selected(w);
    run(w, "printf 'first tab %.0s' {1..60}");
    auto* firstView = terminalOf(w, first);
    ASSERT_NE(firstView, nullptr);
    auto surfaces = [&] { return w.window()->findChildren<QOpenGLWidget*>().size(); };
    QPointer<TerminalCanvas> canvas = TerminalCanvas::existing(firstView->parentWidget());
    ASSERT_NE(canvas, nullptr);
    // Drawn by the view shown, over its rectangle, with as much text as that view shows.
    auto drawnBy = [&](TerminalView* view) {
        return canvas && canvas->isVisible() && canvas->holder() == view && canvas->drawnBy() == view
            && canvas->geometry() == view->geometry() && !view->hasChanges && !view->isDisplayLinkRunning();
    };
    auto inked = [&] {
        const QImage image = canvas->grabFramebuffer();
        return inkedPixels(image, image.rect());
    };
    // Six hundred characters of text against a prompt's few.
    ASSERT_TRUE(waitFor([&] { return drawnBy(firstView) && inked() > 1000; }));
    const int firstInk = inked();
    ASSERT_EQ(surfaces(), 1u);

    for (int i = 0; i < 2; ++i) {
        ASSERT_TRUE(waitFor([&] { return w.workspace->isSpareShellReady; }));
        press(w, Qt::Key_T, Qt::ControlModifier | Qt::ShiftModifier);
    }
    ASSERT_TRUE(waitFor([&] { return w.navigation->tabs().size() == 3; }));
    auto* lastView = terminalOf(w, selected(w));
    ASSERT_NE(lastView, nullptr);
    ASSERT_TRUE(waitFor([&] { return lastView->cursor() && drawnBy(lastView); }));
    EXPECT_EQ(surfaces(), 1u) << "a new tab makes no surface of its own";
    const int lastInk = inked();
    EXPECT_LT(lastInk * 4, firstInk) << "the new tab's prompt alone";

    // (A blinking cursor may change a cell between two looks.)
    press(w, Qt::Key_1, Qt::ControlModifier | Qt::ShiftModifier);
    ASSERT_TRUE(waitFor([&] { return drawnBy(firstView); }));
    EXPECT_GT(inked(), (firstInk + lastInk) / 2) << "the first tab's text again";

    w.workspace->closeTabs({first});
    ASSERT_TRUE(waitFor([&] { return w.navigation->tabs().size() == 2; }));
    auto* shown = terminalOf(w, selected(w));
    ASSERT_NE(shown, nullptr);
    EXPECT_TRUE(waitFor([&] { return drawnBy(shown); })) << "the surface outlives the tab that held it";
    EXPECT_EQ(surfaces(), 1u);
}

// A field the window shows before the terminal in its stacking (the tab's name being edited, in
// the classic look) leaves the terminal's text in sight on the display: the layers the window
// stacks for such a field stay under the terminal's surface, as under the terminal.
struct ClassicLaunched : LaunchFixture {
    void SetUp() override { launchWithShell("theme = classic\nrestore-tabs = false\n"); }
};

TEST_F(ClassicLaunched, TheTerminalStaysInSightWhileATabIsRenamed)
{
    MainWindow& w = window();
    run(w, "printf 'in sight %.0s' {1..60}");
    auto* view = terminalOf(w, selected(w));
    ASSERT_NE(view, nullptr);
    // What the display shows of the terminal.
    auto inked = [&] {
        QWidget* top = w.window();
        return inkedPixels(top->screen()->grabWindow(top->winId()).toImage(), QRect(view->mapTo(top, QPoint(0, 0)), view->size()));
    };
    ASSERT_TRUE(waitFor([&] { return !view->hasChanges && !view->isDisplayLinkRunning() && inked() > 1000; }));
    const int before = inked();
    press(w, Qt::Key_I, Qt::ControlModifier | Qt::AltModifier | Qt::ShiftModifier);
    ASSERT_TRUE(waitFor([&] { return qobject_cast<QLineEdit*>(QApplication::focusWidget()) != nullptr; }));
    for (int i = 0; i < 10; ++i) QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
    EXPECT_GT(inked(), before / 2) << "the terminal's text is covered";
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Escape);
}

} // namespace
} // namespace korvel
