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
#include <QLineEdit>
#include <QOpenGLWidget>
#include <QScreen>
#include <QSurfaceFormat>
#include <QtTest/QTest>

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

// A home of its own with the configuration `config`, and the application as the program makes it.
struct Launch {
    test::TempFolder home;
    test::ScopedEnvironment environment;

    explicit Launch(const std::string& config)
    {
        fs::path runtime = home.path / "run";
        fs::create_directories(runtime);
        fs::permissions(runtime, fs::perms::owner_all);
        home.write(".zshrc", "PS1='ready> '\n");
        home.write(".config/korvel/config", config);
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
    }
};

TEST(SettingsWindowTest, OpensFromTheDelegateAndAThemeChangeRedrawsTheTerminal)
{
    if (!std::getenv("DISPLAY")) GTEST_SKIP() << "needs a display";
    Launch launch("# mine\ntheme = minimal\nappearance = dark\nrestore-tabs = false\n");
    auto& home = launch.home;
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
        // As the main windows, without the window manager's frame: a close button of its own,
        // centred where the look puts it, and a toolbar that moves the window. It has nothing
        // to minimise or zoom.
        EXPECT_TRUE(settings->windowFlags() & Qt::FramelessWindowHint);
        auto closeButton = [&] {
            auto found = host->host().findAll(localized("window.close"));
            return found.size() == 1 ? found.front() : nullptr;
        };
        ASSERT_NE(closeButton(), nullptr);
        EXPECT_NEAR(closeButton()->frame.midY(), 26, 0.5);
        EXPECT_LT(closeButton()->frame.midX(), 40);
        EXPECT_TRUE(host->host().findAll(localized("window.minimize")).empty());
        EXPECT_TRUE(host->host().findAll(localized("window.zoom")).empty());
        EXPECT_TRUE(host->host().isWindowDragArea({640, 26}));
        EXPECT_FALSE(host->host().isWindowDragArea({closeButton()->frame.midX(), closeButton()->frame.midY()}));
        EXPECT_FALSE(host->host().isWindowDragArea({640, double(settings->height() - 40)}));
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

        ASSERT_TRUE(pumpUntil([&] { return closeButton() && std::abs(closeButton()->frame.midY() - 19) < 0.5; }));

        // Its close button hides the window; the next show has a fresh screen.
        auto first = delegate->settingsWindow->screen();
        host->host().tap(closeButton());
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

TEST(SettingsWindowTest, TheStepperWritesTheFontSizeAndTheTerminalTakesIt)
{
    if (!std::getenv("DISPLAY")) GTEST_SKIP() << "needs a display";
    Launch launch("theme = minimal\nappearance = dark\nrestore-tabs = false\nfont-size = 13\n");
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
        ASSERT_EQ(terminal->theme().terminalFont.size, 13);

        delegate->showSettingsWindow();
        auto* settings = delegate->settingsWindow->window();
        ASSERT_TRUE(pumpUntil([&] { return settings->isVisible() && delegate->settingsWindow->naturalHeight() > 0; }));
        auto* host = findChild<qt::ViewHostWidget>(settings);
        ASSERT_NE(host, nullptr);
        // The font size's stepper on the appearance pane, clicked twice as the user clicks it.
        ui::Element* increment = nullptr;
        ASSERT_TRUE(pumpUntil([&] { return (increment = host->host().findByLabel("Increment")) != nullptr && host->isVisible(); }));
        for (int click = 0; click < 2; ++click) {
            const ui::Point centre = host->host().toWindow(increment, {increment->frame.midX(), increment->frame.midY()});
            QWidget* target = host->childAt(int(centre.x), int(centre.y));
            if (!target) target = host;
            QTest::mouseClick(target, Qt::LeftButton, {}, target->mapFrom(host, QPoint(int(centre.x), int(centre.y))));
            // The field shows each step at once.
            ASSERT_TRUE(pumpUntil([&] {
                for (auto* edit : host->findChildren<QLineEdit*>())
                    if (edit->isVisible() && edit->text() == QString::number(14 + click)) return true;
                return false;
            }));
            ASSERT_NE(increment = host->host().findByLabel("Increment"), nullptr);
        }
        // One write, once the steps have settled, and the terminal draws at the new size.
        EXPECT_TRUE(pumpUntil([&] { return test::readFile(launch.home.path / ".config/korvel/config").find("font-size = 15") != std::string::npos; }))
            << test::readFile(launch.home.path / ".config/korvel/config");
        EXPECT_TRUE(pumpUntil([&] { return terminal->theme().terminalFont.size == 15; }));

        delegate->willTerminate();
        delegate->settingsWindow.reset();
        delegate->windows.clear();
    }
    pumpUntil([] { return false; }, 300ms);
}

// A click as the window system delivers it, on the view `element` of the settings window's views.
void click(qt::ViewHostWidget* host, const ui::Element* element)
{
    const ui::Point centre = host->host().toWindow(element, {element->frame.midX(), element->frame.midY()});
    const QPoint at(int(centre.x), int(centre.y));
    QWidget* target = host->childAt(at);
    if (!target) target = host;
    QTest::mouseClick(target, Qt::LeftButton, {}, target->mapFrom(host, at));
    QCoreApplication::processEvents();
}

TEST(SettingsWindowTest, ChooseOffersAnyProgramForTheShellInTheDesktopsFileChooser)
{
    if (!std::getenv("DISPLAY")) GTEST_SKIP() << "needs a display";
    Launch launch("theme = minimal\nappearance = dark\nrestore-tabs = false\n");
    // A program no shells file lists.
    const std::string program = launch.home.write("bin/my-shell", "#!/bin/sh\nexec /bin/sh \"$@\"\n");
    fs::permissions(program, fs::perms::owner_all);
    {
        auto delegate = std::make_shared<AppDelegate>(launchTiming(), nullptr);
        delegate->didFinishLaunching(false);
        ASSERT_FALSE(delegate->windows.empty());
        delegate->showSettingsWindow();
        auto* settings = delegate->settingsWindow->window();
        ASSERT_TRUE(pumpUntil([&] { return settings->isVisible() && delegate->settingsWindow->naturalHeight() > 0; }));
        auto* host = findChild<qt::ViewHostWidget>(settings);
        ASSERT_NE(host, nullptr);
        ui::Element* found = nullptr;
        ASSERT_TRUE(pumpUntil([&] { return (found = host->host().findByLabel(localized("settings.pane.terminal"))) != nullptr; }));
        click(host, found);
        ASSERT_TRUE(pumpUntil([&] { return (found = host->host().find(localized("settings.terminal.shell.custom"))) != nullptr; }));
        click(host, found);
        ASSERT_TRUE(pumpUntil([&] {
            found = host->host().findByLabel(localized("settings.terminal.shell.choose"));
            return found && found->environment.get<ui::IsEnabledKey>();
        }));
        click(host, found);
        QWidget* dialog = nullptr;
        ASSERT_TRUE(pumpUntil([&] {
            for (QWidget* top : QApplication::topLevelWidgets())
                if (top->inherits("QFileDialog") && top->isVisible()) dialog = top;
            return dialog != nullptr;
        }));
        // The user types the program's path into the chooser and confirms.
        auto* name = dialog->findChild<QLineEdit*>(QStringLiteral("fileNameEdit"));
        ASSERT_NE(name, nullptr);
        name->setFocus();
        QTest::keyClicks(name, QString::fromStdString(program));
        QTest::keyClick(name, Qt::Key_Return);
        EXPECT_TRUE(pumpUntil([&] { return test::readFile(launch.home.path / ".config/korvel/config").find("shell = " + program) != std::string::npos; }))
            << test::readFile(launch.home.path / ".config/korvel/config");
        EXPECT_TRUE(pumpUntil([&] { return delegate->windows.front()->workspace->configuration.shell == program; }));

        delegate->willTerminate();
        delegate->settingsWindow.reset();
        delegate->windows.clear();
    }
    pumpUntil([] { return false; }, 300ms);
}

} // namespace
} // namespace korvel
