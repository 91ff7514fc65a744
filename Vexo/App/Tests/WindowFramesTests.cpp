// The window's frames as the user sees them: a change after a quiet moment is drawn at once, and
// a window at rest draws nothing.
#include "Vexo/App/QtTerminalViewMaker.h"
#include "Vexo/App/Tests/LaunchedApp.h"
#include "Vexo/TerminalView/TerminalView.h"

#include <gtest/gtest.h>

#include <vector>

namespace korvel {
namespace {

using namespace apptest;

TerminalView* terminalOf(MainWindow& w, const UUID& tab)
{
    auto adapter = std::dynamic_pointer_cast<QtTerminalViewAdapter>(w.workspace->terminalView(tab));
    return adapter ? adapter->widget() : nullptr;
}

using WindowFrames = Launched;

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

} // namespace
} // namespace korvel
