// The settings window in the real application under the test's display: opened the way the menu
// opens it, it fits its height to the screen and a theme chosen in it redraws the open terminal.
#include "Vexo/App/AppDelegate.h"
#include "Vexo/App/LaunchTiming.h"
#include "Vexo/App/SettingsWindow.h"
#include "Vexo/Settings/SettingsScreen.h"
#include "Vexo/TerminalView/BundledFonts.h"
#include "Vexo/TerminalView/TerminalRenderer.h"
#include "Vexo/TerminalView/TerminalView.h"

#include "Resources/Localized.h"

#include "Platform/Qt/QtMainExecutor.h"
#include "Platform/Qt/ViewHostWidget.h"
#include "Platform/Testing/TestSupport.h"

#include <QApplication>
#include <QKeyEvent>
#include <QOpenGLWidget>
#include <QScreen>
#include <QSurfaceFormat>

#include <gtest/gtest.h>

#include <cstdlib>

namespace korvel {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

bool pumpUntil(const std::function<bool()>& condition, std::chrono::milliseconds limit = 20s)
{
    auto deadline = std::chrono::steady_clock::now() + limit;
    while (!condition()) {
        if (std::chrono::steady_clock::now() > deadline) return false;
        QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
    }
    return true;
}

template<class T>
T* findChild(QWidget* root)
{
    if (auto* found = dynamic_cast<T*>(root)) return found;
    for (auto* child : root->findChildren<QWidget*>())
        if (auto* found = dynamic_cast<T*>(child)) return found;
    return nullptr;
}

TEST(SettingsWindowTest, OpensFromTheDelegateAndAThemeChangeRedrawsTheTerminal)
{
    if (!std::getenv("DISPLAY")) GTEST_SKIP() << "needs a display";
    test::TempFolder home;
    fs::path runtime = home.path / "run";
    fs::create_directories(runtime);
    fs::permissions(runtime, fs::perms::owner_all);
    home.write(".zshrc", "PS1='ready> '\n");
    home.write(".config/korvel/config", "# mine\ntheme = minimal\nappearance = dark\nrestore-tabs = false\n");
    test::ScopedEnvironment environment;
    environment.set("HOME", home.path.string());
    environment.set("XDG_RUNTIME_DIR", runtime.string());
    environment.set("XDG_CONFIG_HOME", std::nullopt);
    environment.set("XDG_DATA_HOME", std::nullopt);
    environment.set("XDG_STATE_HOME", std::nullopt);
    environment.set("ZDOTDIR", home.path.string());
    environment.set("SHELL", "/bin/zsh");
    environment.set("KORVEL_SHARE_DIR", KORVEL_SHARE_DIR);

    // The application and the main executor live as long as the process: sessions that end after
    // the test still post to them.
    QSurfaceFormat::setDefaultFormat(TerminalRenderer::surfaceFormat());
    static int argc = 1;
    static char name[] = "korvel-settings-test";
    static char* argv[] = {name, nullptr};
    new QApplication(argc, argv);
    QApplication::setQuitOnLastWindowClosed(false);
    registerBundledFonts();
    (new qt::QtMainContext())->installAsMainExecutor();
    {
        auto delegate = std::make_shared<AppDelegate>(launchTiming(), nullptr);
        delegate->didFinishLaunching(false);
        ASSERT_FALSE(delegate->windows.empty());
        auto& window = *delegate->windows.front();
        TerminalView* terminal = nullptr;
        ASSERT_TRUE(pumpUntil([&] {
            terminal = findChild<TerminalView>(window.window());
            return terminal && terminal->isVisible();
        }));

        delegate->showSettingsWindow();
        ASSERT_TRUE(delegate->settingsWindow);
        auto* settings = delegate->settingsWindow->window();
        ASSERT_TRUE(pumpUntil([&] { return settings->isVisible() && delegate->settingsWindow->naturalHeight() > 0; }));
        EXPECT_EQ(settings->width(), SettingsWindow::contentWidth);
        auto* screen = settings->screen();
        int fitted = std::min<int>(std::ceil(delegate->settingsWindow->naturalHeight()), screen->availableGeometry().height());
        ASSERT_TRUE(pumpUntil([&] { return settings->height() == fitted; }));

        auto before = terminal->grabFramebuffer();
        auto* host = findChild<qt::ViewHostWidget>(settings);
        ASSERT_NE(host, nullptr);
        auto* row = host->host().find(localized("settings.theme.crt"));
        ASSERT_NE(row, nullptr);
        host->host().tap(row);
        ASSERT_TRUE(pumpUntil([&] { return window.workspace->theme.isCRT && terminal->theme().isCRT; }));
        EXPECT_NE(test::readFile(home.path / ".config/korvel/config").find("theme = crt"), std::string::npos);
        EXPECT_NE(test::readFile(home.path / ".config/korvel/config").find("# mine"), std::string::npos);
        // The window takes the taller CRT panes' height, and its views are laid out in all of it.
        ASSERT_TRUE(pumpUntil([&] {
            int height = std::min<int>(std::ceil(delegate->settingsWindow->naturalHeight()), screen->availableGeometry().height());
            return height > fitted && settings->height() == height;
        }));
        EXPECT_TRUE(pumpUntil([&] { return host->height() == settings->height() && host->host().size().height == settings->height(); }));
        // The terminal draws in the new look: its background colour changes.
        ASSERT_TRUE(pumpUntil([&] {
            auto after = terminal->grabFramebuffer();
            return !after.isNull() && after.pixelColor(2, 2) != before.pixelColor(2, 2);
        }));

        // Closing hides the window; the next show has a fresh screen.
        auto first = delegate->settingsWindow->screen();
        settings->close();
        pumpUntil([&] { return !settings->isVisible(); });
        EXPECT_NE(delegate->settingsWindow->screen(), first);
        delegate->showSettingsWindow();
        EXPECT_TRUE(pumpUntil([&] { return settings->isVisible(); }));
        // Escape, which no view inside takes, closes it.
        QKeyEvent escape(QEvent::KeyPress, Qt::Key_Escape, Qt::NoModifier);
        auto* fresh = findChild<qt::ViewHostWidget>(settings);
        ASSERT_NE(fresh, nullptr);
        QCoreApplication::sendEvent(fresh, &escape);
        EXPECT_TRUE(pumpUntil([&] { return !settings->isVisible(); }));

        delegate->willTerminate();
        delegate->settingsWindow.reset();
        delegate->windows.clear();
    }
    // Lets the closed tabs' sessions finish before the process ends.
    pumpUntil([] { return false; }, 300ms);
}

} // namespace
} // namespace korvel
