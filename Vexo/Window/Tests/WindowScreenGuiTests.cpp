// The window screen as the application composes it (Xvfb): a main window with two real zsh tabs,
// the selected tab's terminal drawn where the screen puts it, and the debug overlay's frame times.
#include "Vexo/App/MainWindow.h"
#include "Vexo/App/QtTerminalViewMaker.h"
#include "Vexo/TerminalView/BundledFonts.h"
#include "Vexo/TerminalView/Tests/TerminalTestApplication.h"
#include "Vexo/TerminalView/TerminalRenderer.h"
#include "Vexo/Window/DebugOverlay.h"

#include "Platform/Qt/QtMainExecutor.h"
#include "Platform/Qt/ViewHostWidget.h"
#include "Platform/Testing/TestSupport.h"
#include "Resources/Localized.h"

#include <QApplication>
#include <QImage>
#include <QMouseEvent>

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>

namespace korvel {
namespace {

using namespace std::chrono_literals;

// A home of its own: zsh finds a .zshrc (no first-run menu), the stored panel widths and the
// configuration stay inside the test.
test::TempFolder& home()
{
    static test::TempFolder folder;
    return folder;
}

void ensureApplication()
{
    static bool made = false;
    if (made) return;
    made = true;
    auto& dir = home().path;
    std::filesystem::create_directories(dir / "zdotdir");
    std::ofstream(dir / "zdotdir" / ".zshrc") << "PROMPT='%# '\n";
    setenv("HOME", dir.c_str(), 1);
    setenv("ZDOTDIR", (dir / "zdotdir").c_str(), 1);
    setenv("XDG_STATE_HOME", (dir / "state").c_str(), 1);
    setenv("XDG_CONFIG_HOME", (dir / "config").c_str(), 1);
    test::ensureTerminalApplication("vexo_window_gui_tests");
}

bool pumpUntil(const std::function<bool()>& done, std::chrono::milliseconds limit = 15s) { return test::pumpUntil(done, limit); }

// How many pixels of the image lie within a small distance of the colour.
int pixelsNear(const QImage& image, const ThemeColor& colour)
{
    QColor want = QColor::fromRgbF(float(colour.red), float(colour.green), float(colour.blue));
    int count = 0;
    for (int y = 0; y < image.height(); ++y) {
        for (int x = 0; x < image.width(); ++x) {
            QColor c = image.pixelColor(x, y);
            if (std::abs(c.red() - want.red()) <= 8 && std::abs(c.green() - want.green()) <= 8 && std::abs(c.blue() - want.blue()) <= 8) ++count;
        }
    }
    return count;
}

struct ScreenWindow : ::testing::Test {
    std::unique_ptr<MainWindow> window;
    qt::ViewHostWidget* host = nullptr;

    void SetUp() override
    {
        ensureApplication();
        window = std::make_unique<MainWindow>(Theme::minimal(Theme::Appearance::dark), 1000, 640);
        auto& workspace = *window->workspace;
        workspace.viewMaker = std::make_shared<QtTerminalViewMaker>();
        workspace.home = home().path.string();
        workspace.shellSettings.integrationFolder = std::filesystem::path(KORVEL_SHARE_DIR) / "ShellIntegration" / "zsh";
        workspace.shellSettings.baseEnvironment = std::map<std::string, std::string>{
            {"HOME", home().path.string()}, {"PATH", "/usr/bin:/bin"}, {"ZDOTDIR", (home().path / "zdotdir").string()}, {"LANG", "C.UTF-8"}};
        workspace.applyConfigurationText("shell = /usr/bin/zsh\n");
        window->quitsOnClose = [] { return false; };
        window->show();
        // The screen's host fills the window's root view; terminal views carry hosts of their own.
        // (The widget class has no meta-object of its own: a cast by meta-object would take the
        // menu bar's menus too.)
        for (auto* widget : window->window()->findChildren<QWidget*>())
            if (auto* candidate = dynamic_cast<qt::ViewHostWidget*>(widget);
                candidate && candidate->parentWidget() && candidate->parentWidget()->parentWidget() == window->window())
                host = candidate;
        ASSERT_NE(host, nullptr);
    }
    void TearDown() override
    {
        window.reset();
        QCoreApplication::processEvents();
    }

    TerminalView* terminal(const UUID& id) const
    {
        auto adapter = std::dynamic_pointer_cast<QtTerminalViewAdapter>(window->workspace->terminalView(id));
        return adapter ? adapter->widget() : nullptr;
    }
    UUID openTab(const std::string& name)
    {
        window->workspace->newTab(false, std::nullopt);
        auto id = *window->navigation->selectedTabID();
        window->workspace->renameTab(id, name);
        EXPECT_TRUE(pumpUntil([&] { return window->navigation->tab(id) && window->navigation->tab(id)->isAtPrompt; }));
        return id;
    }
    void type(const UUID& id, const std::string& line)
    {
        auto session = window->workspace->terminalView(id)->session();
        session->send(Session::Paste{line});
        session->send(Session::Text{"\r"});
    }
    // A real click on a text of the screen, through the host widget.
    void click(const std::string& text)
    {
        host->host().update();
        auto* element = host->host().find(text);
        ASSERT_NE(element, nullptr) << text;
        QPointF at(element->frame.midX(), element->frame.midY());
        QMouseEvent press(QEvent::MouseButtonPress, at, host->mapToGlobal(at), Qt::LeftButton, Qt::LeftButton, Qt::NoModifier);
        QCoreApplication::sendEvent(host, &press);
        QMouseEvent release(QEvent::MouseButtonRelease, at, host->mapToGlobal(at), Qt::LeftButton, Qt::NoButton, Qt::NoModifier);
        QCoreApplication::sendEvent(host, &release);
    }
};

TEST_F(ScreenWindow, SwitchingTabsDrawsTheOtherTerminal)
{
    const auto& theme = window->workspace->theme;
    auto red = openTab("reds");
    type(red, "for i in 1 2 3 4 5 6; do printf '\\e[41m%60s\\e[0m\\n' ''; done");
    auto blue = openTab("blues");
    type(blue, "for i in 1 2 3 4 5 6; do printf '\\e[44m%60s\\e[0m\\n' ''; done");
    auto* redView = terminal(red);
    auto* blueView = terminal(blue);
    ASSERT_TRUE(redView && blueView);

    // The newest tab is shown, inside the screen's terminal column, and draws its own output.
    ASSERT_TRUE(pumpUntil([&] { return blueView->isVisible() && !redView->isVisible() && pixelsNear(blueView->grabFramebuffer(), theme.ansi[4]) > 1000; }));
    EXPECT_GT(blueView->geometry().top(), 0); // under the tab bar
    EXPECT_EQ(pixelsNear(blueView->grabFramebuffer(), theme.ansi[1]), 0);

    // A click on the other tab shows its terminal in the same place and gives it the keyboard.
    auto place = blueView->geometry();
    click("reds");
    ASSERT_TRUE(pumpUntil([&] { return redView->isVisible() && !blueView->isVisible(); }));
    EXPECT_EQ(window->navigation->selectedTabID(), red);
    EXPECT_EQ(redView->geometry(), place);
    ASSERT_TRUE(pumpUntil([&] { return pixelsNear(redView->grabFramebuffer(), theme.ansi[1]) > 1000; }));
    EXPECT_EQ(pixelsNear(redView->grabFramebuffer(), theme.ansi[4]), 0);
    EXPECT_TRUE(pumpUntil([&] { return window->window()->focusWidget() == redView; }, 5s));

    click("blues");
    ASSERT_TRUE(pumpUntil([&] { return blueView->isVisible() && !redView->isVisible() && window->window()->focusWidget() == blueView; }));
}

TEST_F(ScreenWindow, TheDebugOverlayShowsTheFrameTimesOfTheTerminalInFront)
{
    auto id = openTab("frames");
    EXPECT_EQ(host->host().find(localized("debugOverlay.title")), nullptr);

    // What the view menu's item does.
    window->navigation->setDebugOverlayShown(true);
    window->workspace->updateStatisticsRecording();
    auto* view = terminal(id);
    ASSERT_NE(view, nullptr);
    type(id, "seq 1 40");
    ASSERT_TRUE(pumpUntil([&] { return !view->statistics.frames.empty(); }));

    // The panel follows the statistics on its timeline: its frame row shows the newest frame's time.
    auto newest = [&] { return millisecondsText(view->statistics.frames.back().duration, 1); };
    ASSERT_TRUE(pumpUntil([&] {
        host->host().update();
        return host->host().find(localized("debugOverlay.title")) && host->host().find(newest());
    }));
    EXPECT_NE(host->host().find(localized("debugOverlay.frame.minimal")), nullptr);

    window->navigation->setDebugOverlayShown(false);
    window->workspace->updateStatisticsRecording();
    ASSERT_TRUE(pumpUntil([&] {
        host->host().update();
        return host->host().find(localized("debugOverlay.title")) == nullptr;
    }));
    EXPECT_TRUE(view->statistics.frames.empty());
}

} // namespace
} // namespace korvel
