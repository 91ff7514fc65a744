// The terminal in the application's window on a real display, driven by keys: a shell that cannot
// start, find stepping through matches off screen, and jumps between commands.
#include "Platform/Qt/QtMainExecutor.h"
#include "Platform/Testing/TestSupport.h"
#include "Resources/Localized.h"
#include "Vexo/App/AlertSheet.h"
#include "Vexo/App/AppDelegate.h"
#include "Vexo/App/QtTerminalViewMaker.h"
#include "Vexo/Session/ShellProcess.h"
#include "Vexo/TerminalView/TerminalRenderer.h"
#include "Vexo/TerminalView/TerminalView.h"

#include <QApplication>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QSurfaceFormat>
#include <QtTest/QTest>

#include <gtest/gtest.h>

#include <atomic>
#include <filesystem>

namespace korvel {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

QApplication& application()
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

bool waitFor(const std::function<bool()>& condition, std::chrono::milliseconds limit = 20s)
{
    return test::waitUntil([&] {
        QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
        return condition();
    }, limit, 2ms);
}

// The delegate launched in a home of its own with the given configuration, as the program does.
struct TerminalWindow : ::testing::Test {
    test::TempFolder home;
    test::ScopedEnvironment environment;
    std::shared_ptr<AppDelegate> delegate;

    void launch(const std::string& configuration)
    {
        if (!std::getenv("DISPLAY")) GTEST_SKIP() << "needs a display";
        const fs::path runtime = home.path / "run";
        fs::create_directories(runtime);
        fs::permissions(runtime, fs::perms::owner_all);
        home.write(".zshrc", "PS1='ready> '\n");
        home.write(".config/korvel/config", configuration);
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
        ASSERT_TRUE(waitFor([&] { return delegate->hasCompletedLaunch; }));
    }
    // Launched with a zsh tab at its prompt, in the window's focus.
    void launchWithShell()
    {
        ASSERT_NO_FATAL_FAILURE(launch("restore-tabs = false\n"));
        if (IsSkipped()) return;
        ASSERT_TRUE(waitFor([&] { return !window().navigation->tabs().empty(); }));
        ASSERT_TRUE(waitFor([&] { return window().navigation->tabs().front().isAtPrompt; }));
        ASSERT_NO_FATAL_FAILURE(activate(window()));
    }
    void TearDown() override
    {
        if (!delegate) return;
        std::vector<std::shared_ptr<Session>> sessions;
        for (const auto& window : delegate->windows)
            for (const auto& [id, view] : window->workspace->terminalViews)
                if (auto session = view->session()) sessions.push_back(session);
        delegate->windows.clear();
        delegate.reset();
        // Every shell has ended before the home folder goes.
        waitFor([&] {
            for (const auto& session : sessions) {
                auto shell = dynamic_cast<ShellProcess*>(session->channel().get());
                if (shell && shell->currentDirectory()) return false;
            }
            return true;
        }, 5s);
    }

    MainWindow& window() { return *delegate->windows.at(0); }
    TerminalView& view()
    {
        auto viewing = window().workspace->terminalView(*window().navigation->selectedTabID());
        return *std::dynamic_pointer_cast<QtTerminalViewAdapter>(viewing)->widget();
    }
    // Without a window manager the display's focus can lag or be lost between processes: ask
    // again until the window has it.
    void activate(MainWindow& w)
    {
        auto asked = std::chrono::steady_clock::now() - 1s;
        ASSERT_TRUE(waitFor([&] {
            if (w.window()->isActiveWindow()) return true;
            if (std::chrono::steady_clock::now() - asked > 300ms) {
                asked = std::chrono::steady_clock::now();
                w.window()->raise();
                w.window()->activateWindow();
            }
            return false;
        }, 10s));
    }
    void press(int key, Qt::KeyboardModifiers modifiers)
    {
        ASSERT_NO_FATAL_FAILURE(activate(window()));
        QWidget* target = QApplication::focusWidget() ? QApplication::focusWidget() : window().window();
        QTest::keyClick(target, Qt::Key(key), modifiers);
        QCoreApplication::processEvents();
    }
    // Types a command line into the terminal with the keyboard and waits for the prompt after it.
    void run(const std::string& line)
    {
        ASSERT_NO_FATAL_FAILURE(activate(window()));
        QTest::keyClicks(&view(), QString::fromStdString(line));
        QTest::keyClick(&view(), Qt::Key_Return);
        ASSERT_TRUE(waitFor([&] {
            const auto& prompt = view().prompt();
            return prompt && prompt->lastBlock && prompt->lastBlock->command == line && !prompt->lastBlock->isRunning();
        })) << line;
    }
    int rows() { return view().grid ? view().grid->second : 0; }
    std::optional<int> selectedMatchRow()
    {
        for (const auto& match : view().searchMatches())
            if (match.isSelected) return int(match.row);
        return std::nullopt;
    }
    // Whether the command line of a block is on screen.
    bool commandRowShown(int id)
    {
        for (const auto& placement : view().blocks())
            if (placement.block.id == id && placement.commandRow >= 0 && placement.commandRow < rows()) return true;
        return false;
    }
    // The session's viewport offset, read after the input sent before it was handled.
    std::optional<int64_t> sessionOffset()
    {
        auto offset = std::make_shared<std::atomic<int64_t>>(-1);
        spawnTask(poolExecutor(), [](std::shared_ptr<Session> session, std::shared_ptr<std::atomic<int64_t>> offset) -> asio::awaitable<void> {
            *offset = co_await session->withTerminal([](vt::Terminal& terminal) { return int64_t(terminal.scrollbar().offset); });
        }(view().session(), offset), "Offset");
        if (!waitFor([&] { return offset->load() >= 0; })) return std::nullopt;
        return offset->load();
    }
    AlertSheet* sheet()
    {
        AlertSheet* shown = nullptr;
        waitFor([&] { return (shown = AlertSheet::front(window().window())) != nullptr; }, 10s);
        return shown;
    }
};

// A missing shell: the window stays open with the alert and no tab; a new tab says so again.
TEST_F(TerminalWindow, AShellThatCannotStartIsToldInAWindowThatStays)
{
    ASSERT_NO_FATAL_FAILURE(launch("shell = /nonexistent/shell\n"));
    if (IsSkipped()) return;
    AlertSheet* alert = sheet();
    ASSERT_NE(alert, nullptr);
    alert->host()->refresh();
    EXPECT_NE(alert->host()->host().find(localized("session.startFailed.title")), nullptr);
    EXPECT_TRUE(window().window()->isVisible());
    EXPECT_TRUE(window().navigation->tabs().empty());
    alert->press(0);
    ASSERT_TRUE(waitFor([&] { return AlertSheet::front(window().window()) == nullptr; }));

    // The new-tab command, as the menu's item and shortcut run it.
    window().commands->newTab();
    alert = sheet();
    ASSERT_NE(alert, nullptr);
    EXPECT_TRUE(window().navigation->tabs().empty());
    EXPECT_EQ(delegate->windows.size(), 1u);
    EXPECT_TRUE(window().window()->isVisible());
}

// Find selects a match far above the bottom: the view goes to it, and Return and Shift+Return in
// the find bar take it from match to match.
TEST_F(TerminalWindow, FindBringsTheSelectedMatchIntoView)
{
    ASSERT_NO_FATAL_FAILURE(launchWithShell());
    if (IsSkipped()) return;
    ASSERT_NO_FATAL_FAILURE(run("seq 1 500"));
    ASSERT_TRUE(waitFor([&] { return view().scrollbar() && view().scrollbar()->offset > 400; }));

    // The find command, as the menu's item and shortcut run it; the find bar takes the keys.
    window().commands->showSearch();
    QLineEdit* field = nullptr;
    ASSERT_TRUE(waitFor([&] {
        for (auto* edit : window().window()->findChildren<QLineEdit*>())
            if (edit->isVisible()) field = edit;
        return window().navigation->isSearchShown() && field;
    })) << (QApplication::focusWidget() ? QApplication::focusWidget()->metaObject()->className() : "no focus");
    QTest::keyClicks(field, "137");
    // One match: 137, hundreds of rows above the bottom.
    ASSERT_TRUE(waitFor([&] { return window().workspace->searchResult == SearchResult{1, 1}; }));
    ASSERT_TRUE(waitFor([&] { return selectedMatchRow().has_value(); })) << view().scrollbar()->offset;

    // 37 is in 37, 137, 237, 337, 370 to 379 and 437: fifteen matches, a few on each screen.
    QTest::keyClick(field, Qt::Key_Home);
    QTest::keyClick(field, Qt::Key_Delete);
    ASSERT_TRUE(waitFor([&] { auto r = window().workspace->searchResult; return r && r->matchCount == 15; }));
    ASSERT_TRUE(waitFor([&] { return selectedMatchRow().has_value(); }));
    for (auto [key, modifiers] : {std::pair{Qt::Key_Return, Qt::NoModifier}, std::pair{Qt::Key_Return, Qt::NoModifier},
                                  std::pair{Qt::Key_Return, Qt::ShiftModifier}, std::pair{Qt::Key_Return, Qt::ShiftModifier},
                                  std::pair{Qt::Key_Return, Qt::ShiftModifier}}) {
        SCOPED_TRACE(modifiers == Qt::ShiftModifier ? "previous" : "next");
        const auto before = window().workspace->searchResult;
        QTest::keyClick(field, key, modifiers);
        ASSERT_TRUE(waitFor([&] { return window().workspace->searchResult != before; }));
        EXPECT_TRUE(waitFor([&] { return selectedMatchRow().has_value(); }));
    }
}

// Previous Command and Next Command scroll to the block they reach.
TEST_F(TerminalWindow, CommandJumpsScrollToTheBlock)
{
    ASSERT_NO_FATAL_FAILURE(launchWithShell());
    if (IsSkipped()) return;
    // Each command prints more rows than the window shows.
    for (const char* line : {"seq 1 100", "seq 101 200", "seq 201 300"}) {
        ASSERT_NO_FATAL_FAILURE(run(line));
    }
    // The block a jump lands on, read while its highlight lasts. The keys are let go as people
    // do, in any order: here Shift first, so the arrow comes up with Ctrl alone.
    auto land = [&](int key, Session::JumpDirection direction, const std::vector<int>& unlike) {
        std::optional<int> landed;
        activate(window());
        QTest::keyPress(&view(), Qt::Key(key), Qt::ControlModifier | Qt::ShiftModifier);
        waitFor([&] {
            const auto& highlight = view().jumpHighlight();
            if (highlight && highlight->direction == direction && std::count(unlike.begin(), unlike.end(), highlight->id) == 0)
                landed = highlight->id;
            return landed.has_value();
        });
        QTest::keyRelease(&view(), Qt::Key(key), Qt::ControlModifier);
        return landed;
    };
    std::vector<int> reached;
    for (int step = 0; step < 3; ++step) {
        SCOPED_TRACE(step);
        auto landed = land(Qt::Key_Up, Session::JumpDirection::previous, reached);
        ASSERT_TRUE(landed);
        EXPECT_TRUE(waitFor([&] { return commandRowShown(*landed); }));
        // It stays there once every key is up.
        EXPECT_EQ(sessionOffset(), view().scrollbar()->offset);
        reached.push_back(*landed);
    }
    // From the oldest block back down to the one after it, a hundred rows below.
    auto landed = land(Qt::Key_Down, Session::JumpDirection::next, {reached[0], reached[2]});
    ASSERT_TRUE(landed);
    EXPECT_EQ(*landed, reached[1]);
    EXPECT_TRUE(waitFor([&] { return commandRowShown(*landed); }));
}

} // namespace
} // namespace korvel
