#pragma once
// The delegate launched on the test's display in a home of its own, as the program launches it,
// with its windows; and the user's hands: keys and clicks sent to the widgets under them.
#include "Platform/Qt/QtMainExecutor.h"
#include "Platform/Processes/ProcessTable.h"
#include "Platform/Qt/ViewHostWidget.h"
#include "Platform/Testing/TestSupport.h"
#include "Resources/Localized.h"
#include "Vexo/App/AlertSheet.h"
#include "Vexo/App/AppDelegate.h"
#include "Vexo/App/SettingsWindow.h"
#include "Vexo/Session/ShellProcess.h"
#include "Vexo/TerminalView/TerminalRenderer.h"

#include <QApplication>
#include <QEventLoop>
#include <QIcon>
#include <QImage>
#include <QLabel>
#include <QSurfaceFormat>
#include <QtTest/QTest>

#include <gtest/gtest.h>

#include <filesystem>
#include <optional>
#include <string>
#include <utility>

#include <unistd.h>

namespace korvel::apptest {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

inline QApplication& application()
{
    if (!qApp) {
        QSurfaceFormat::setDefaultFormat(TerminalRenderer::surfaceFormat());
        static int argc = 1;
        static char name[] = "korvel";
        static char* argv[] = {name, nullptr};
        new QApplication(argc, argv);
        QApplication::setApplicationDisplayName(QStringLiteral("Korvel"));
        QApplication::setQuitOnLastWindowClosed(false);
        // Kept to the process's end: the pool's last session closings still report back to it.
        auto* context = new qt::QtMainContext;
        context->installAsMainExecutor();
    }
    return *qApp;
}

inline bool waitFor(const std::function<bool()>& condition, std::chrono::milliseconds limit = 20s)
{
    return test::waitUntil([&] {
        QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
        return condition();
    }, limit, 2ms);
}

// Whether an ssh started by this process (a remote tab's) is still running or not yet reaped.
inline bool hasChildSsh()
{
    bool found = false;
    forEachProcess([&, self = ::getpid()](const ProcessStatus& process) {
        found = process.parent == self && process.name == "ssh";
        return !found;
    });
    return found;
}

// The delegate launched in a home of its own, as the program launches it. A test puts what its
// home should hold there first (a history file, a configuration), then launches.
struct LaunchFixture : ::testing::Test {
    test::TempFolder home;
    test::ScopedEnvironment environment;
    std::shared_ptr<AppDelegate> delegate;

    // Launches with `configuration` as the configuration file, if given, and waits until the
    // launch is complete.
    void launch(const std::optional<std::string>& configuration = std::nullopt)
    {
        if (!std::getenv("DISPLAY")) GTEST_SKIP() << "needs a display";
        const fs::path runtime = home.path / "run";
        fs::create_directories(runtime);
        fs::permissions(runtime, fs::perms::owner_all);
        // A test that wants its own shell start-up file writes it first.
        if (!fs::exists(home.path / ".zshrc")) home.write(".zshrc", "PS1='ready> '\n");
        if (configuration) home.write(".config/korvel/config", *configuration);
        for (auto [name, value] : std::initializer_list<std::pair<const char*, std::string>>{
                 {"HOME", home.path.string()},
                 {"ZDOTDIR", home.path.string()},
                 {"SHELL", "/usr/bin/zsh"},
                 {"XDG_RUNTIME_DIR", runtime.string()},
                 {"XDG_CONFIG_HOME", (home.path / ".config").string()},
                 {"XDG_DATA_HOME", (home.path / ".local/share").string()},
                 {"XDG_STATE_HOME", (home.path / ".local/state").string()},
                 {"KORVEL_SHARE_DIR", KORVEL_SHARE_DIR},
                 {"LIBGL_ALWAYS_SOFTWARE", "1"}})
            environment.set(name, value);
        application();
        delegate = std::make_shared<AppDelegate>(FirstFrameTiming{"Launch", true}, nullptr);
        delegate->didFinishLaunching(false);
        // A sanitized launch on a loaded machine takes a while.
        ASSERT_TRUE(waitFor([&] { return delegate->hasCompletedLaunch; }, 60s));
    }
    // Launched, with one window whose zsh tab is at its prompt, the window active.
    void launchWithShell(const std::optional<std::string>& configuration = std::nullopt)
    {
        ASSERT_NO_FATAL_FAILURE(launch(configuration));
        if (IsSkipped()) return;
        ASSERT_TRUE(waitFor([&] { return !window().navigation->tabs().empty(); }, 60s));
        ASSERT_TRUE(waitFor([&] { return window().navigation->tabs().front().isAtPrompt; }, 60s));
        ASSERT_NO_FATAL_FAILURE(activate(window()));
    }
    void TearDown() override
    {
        if (!delegate) return;
        std::vector<std::shared_ptr<Session>> sessions;
        for (const auto& window : delegate->windows)
            for (const auto& [id, view] : window->workspace->terminalViews)
                if (auto session = view->session()) sessions.push_back(session);
        delegate->settingsWindow.reset();
        // Out of the list before they go: a closing window's menus ask for the front window.
        std::exchange(delegate->windows, {}).clear();
        delegate.reset();
        // A remote tab's ssh ends, and with it its connection's tasks on the shared pool: frames
        // still suspended there when the process exits would be reported as leaks.
        waitFor([] { return !hasChildSsh(); }, 10s);
        // Every shell has ended before the home folder goes.
        waitFor([&] {
            for (const auto& session : sessions) {
                auto shell = dynamic_cast<ShellProcess*>(session->channel().get());
                if (shell && shell->currentDirectory()) return false;
            }
            return true;
        }, 5s);
    }

    MainWindow& window(size_t index = 0) { return *delegate->windows.at(index); }
    // Without a window manager the display's focus can lag or be lost between processes: ask
    // again until the window has it.
    void activate(QWidget* w)
    {
        auto asked = std::chrono::steady_clock::now() - 1s;
        ASSERT_TRUE(waitFor([&] {
            if (w->isActiveWindow()) return true;
            if (std::chrono::steady_clock::now() - asked > 300ms) {
                asked = std::chrono::steady_clock::now();
                w->raise();
                w->activateWindow();
            }
            return false;
        }, 10s));
    }
    void activate(MainWindow& w) { activate(w.window()); }
    void press(MainWindow& w, int key, Qt::KeyboardModifiers modifiers)
    {
        ASSERT_NO_FATAL_FAILURE(activate(w));
        QWidget* target = QApplication::focusWidget() ? QApplication::focusWidget() : w.window();
        QTest::keyClick(target, Qt::Key(key), modifiers);
        QCoreApplication::processEvents();
    }
    UUID selected(MainWindow& w) { return *w.navigation->selectedTabID(); }
    UUID selected() { return selected(window()); }
    void run(MainWindow& w, const std::string& line)
    {
        auto session = w.workspace->terminalView(selected(w))->session();
        session->send(Session::Paste{line});
        session->send(Session::Text{"\r"});
    }
    // Runs sleep in the selected tab and waits until it is in the foreground (after the exec, not
    // only the fork: the forked child is still named zsh).
    void runSleep(MainWindow& w)
    {
        run(w, "sleep 100");
        const UUID id = selected(w);
        ASSERT_TRUE(waitFor([&] {
            auto foreground = w.workspace->foreground(id);
            return foreground && foreground->isRunningProgram && foreground->name == "sleep";
        }));
    }
    AlertSheet* sheet(MainWindow& w)
    {
        AlertSheet* shown = nullptr;
        waitFor([&] { return (shown = AlertSheet::front(w.window())) != nullptr; });
        return shown;
    }
    AlertSheet* sheet() { return sheet(window()); }
    // The sheet's title or message as it draws it; empty when it is not drawn.
    static std::string text(AlertSheet* sheet, const char* name)
    {
        const std::string& text = std::string_view(name) == "alertTitle" ? sheet->alert().title : sheet->alert().message;
        sheet->host()->refresh();
        return sheet->host()->host().find(text) ? text : std::string();
    }
    // Clicks the sheet's button as the pointer does.
    static void click(AlertSheet* sheet, int index)
    {
        sheet->host()->refresh();
        auto& host = sheet->host()->host();
        auto* button = host.findById("alert.button." + std::to_string(index));
        ASSERT_NE(button, nullptr);
        const ui::Point centre = host.toWindow(button, {button->frame.midX(), button->frame.midY()});
        QTest::mouseClick(sheet->host(), Qt::LeftButton, Qt::NoModifier, QPoint(int(centre.x), int(centre.y)));
    }
};

// Launched with one window and its zsh tab at a prompt.
struct Launched : LaunchFixture {
    void SetUp() override { launchWithShell(); }
};

// Whether the application's icon shows the drawing of that name (`AppIcon-win95-light`), as the
// 64-pixel image window lists take.
inline bool iconShows(const std::string& name)
{
    QImage expected(QString::fromStdString((fs::path(KORVEL_SHARE_DIR) / "icons" / (name + ".png")).string()));
    const QImage shown = QApplication::windowIcon().pixmap(64, 64).toImage().convertToFormat(QImage::Format_ARGB32);
    expected = expected.scaled(64, 64, Qt::IgnoreAspectRatio, Qt::SmoothTransformation).convertToFormat(QImage::Format_ARGB32);
    return !expected.isNull() && !shown.isNull() && shown.pixel(32, 32) == expected.pixel(32, 32)
        && shown.pixel(10, 10) == expected.pixel(10, 10);
}

// A click of the primary button at `at` (in `window`'s coordinates) on the widget there, as the
// window system delivers it.
inline void clickAt(QWidget* window, QPoint at, Qt::KeyboardModifiers modifiers = {})
{
    QWidget* target = window->childAt(at);
    if (!target) target = window;
    QTest::mouseClick(target, Qt::LeftButton, modifiers, target->mapFrom(window, at));
    QCoreApplication::processEvents();
}

// The centre of a view of a hosted view tree, in the top-level window's coordinates.
inline QPoint centreOf(qt::ViewHostWidget* host, const ui::Element* element)
{
    const ui::Point centre = host->host().toWindow(element, {element->frame.midX(), element->frame.midY()});
    return host->mapTo(host->window(), QPoint(int(centre.x), int(centre.y)));
}

} // namespace korvel::apptest
