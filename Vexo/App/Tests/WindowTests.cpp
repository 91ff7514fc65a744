// The application's windows on a real display with real zsh tabs: menu shortcuts, the close and
// quit questions while a program runs, printing a tab, and the Trash's questions.
#include "Platform/Qt/QtMainExecutor.h"
#include "Platform/Testing/TestSupport.h"
#include "Resources/Localized.h"
#include "Vexo/App/AlertSheet.h"
#include "Vexo/App/AppDelegate.h"
#include "Vexo/App/SettingsWindow.h"
#include "Vexo/Remote/Tests/TestWindow.h"
#include "Vexo/Session/ShellProcess.h"
#include "Vexo/TerminalView/TerminalRenderer.h"

#include <QApplication>
#include <QEventLoop>
#include <QLabel>
#include <QLineEdit>
#include <QMenuBar>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QSurfaceFormat>
#include <QTimer>
#include <QtTest/QTest>

#include <asio/co_spawn.hpp>
#include <asio/detached.hpp>

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include <sys/ioctl.h>
#include <termios.h>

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

// The delegate launched in a home of its own, with one window and its zsh tab at a prompt.
struct Launched : ::testing::Test {
    test::TempFolder home;
    test::ScopedEnvironment environment;
    std::shared_ptr<AppDelegate> delegate;

    void SetUp() override
    {
        if (!std::getenv("DISPLAY")) GTEST_SKIP() << "needs a display";
        const fs::path runtime = home.path / "run";
        fs::create_directories(runtime);
        fs::permissions(runtime, fs::perms::owner_all);
        home.write(".zshrc", "PS1='ready> '\n");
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
        ASSERT_TRUE(waitFor([&] { return delegate->hasCompletedLaunch && !window().navigation->tabs().empty(); }));
        ASSERT_TRUE(waitFor([&] { return window().navigation->tabs().front().isAtPrompt; }));
        activate(window());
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

    MainWindow& window(size_t index = 0) { return *delegate->windows.at(index); }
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
    void press(MainWindow& w, int key, Qt::KeyboardModifiers modifiers)
    {
        ASSERT_NO_FATAL_FAILURE(activate(w));
        QWidget* target = QApplication::focusWidget() ? QApplication::focusWidget() : w.window();
        QTest::keyClick(target, Qt::Key(key), modifiers);
        QCoreApplication::processEvents();
    }
    UUID selected(MainWindow& w) { return *w.navigation->selectedTabID(); }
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
        waitFor([&] { return (shown = AlertSheet::front(w.window())) != nullptr; }, 5s);
        return shown;
    }
    static std::string text(AlertSheet* sheet, const char* name)
    {
        auto* label = sheet->findChild<QLabel*>(name);
        return label ? label->text().toStdString() : std::string();
    }
};

TEST_F(Launched, MenuShortcutsOpenSelectAndCloseTabs)
{
    MainWindow& w = window();
    ASSERT_NE(w.window()->findChild<QMenuBar*>(), nullptr);
    const UUID first = selected(w);
    press(w, Qt::Key_T, Qt::ControlModifier | Qt::ShiftModifier);
    ASSERT_TRUE(waitFor([&] { return w.navigation->tabs().size() == 2; }));
    EXPECT_NE(selected(w), first);
    press(w, Qt::Key_1, Qt::ControlModifier | Qt::ShiftModifier);
    ASSERT_TRUE(waitFor([&] { return selected(w) == first; }));
    press(w, Qt::Key_Tab, Qt::ControlModifier);
    ASSERT_TRUE(waitFor([&] { return selected(w) != first; }));
    press(w, Qt::Key_D, Qt::ControlModifier | Qt::AltModifier);
    EXPECT_TRUE(w.navigation->isDebugOverlayShown());

    // The About item opens one panel whatever the number of times; the credits are plain text.
    delegate->menuCommands().showAbout();
    delegate->menuCommands().showAbout();
    QWidget* about = nullptr;
    for (QWidget* top : QApplication::topLevelWidgets())
        if (top->objectName() == QStringLiteral("aboutPanel") && top->isVisible()) about = about ? nullptr : top;
    ASSERT_NE(about, nullptr);
    auto* credits = about->findChild<QPlainTextEdit*>();
    ASSERT_NE(credits, nullptr);
    EXPECT_TRUE(credits->toPlainText().contains(QStringLiteral("JetBrains Mono")));
    about->close();
    activate(w);

    // The window's title is the selected tab's.
    w.workspace->renameTab(selected(w), "builds");
    EXPECT_EQ(w.window()->windowTitle(), QStringLiteral("builds"));
    // A title cannot turn its end round for the window manager either.
    w.workspace->renameTab(selected(w), "x\u202Eexe.txt");
    EXPECT_EQ(w.window()->windowTitle().toStdString(), "x\uFFFDexe.txt");
    w.workspace->renameTab(selected(w), "builds");
    // Renaming from the menu starts with the name selected: what is typed replaces it.
    press(w, Qt::Key_I, Qt::ControlModifier | Qt::AltModifier | Qt::ShiftModifier);
    ASSERT_TRUE(waitFor([&] { return qobject_cast<QLineEdit*>(QApplication::focusWidget()) != nullptr; }, 5s));
    QTest::keyClicks(QApplication::focusWidget(), "logs");
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Return);
    EXPECT_TRUE(waitFor([&] { return w.window()->windowTitle() == QStringLiteral("logs"); }, 5s)) << w.window()->windowTitle().toStdString();
    w.workspace->renameTab(selected(w), "builds");
    press(w, Qt::Key_1, Qt::ControlModifier | Qt::ShiftModifier);
    EXPECT_NE(w.window()->windowTitle(), QStringLiteral("builds"));
    press(w, Qt::Key_2, Qt::ControlModifier | Qt::ShiftModifier);

    // The settings item's shortcut opens the settings window; Escape closes it again.
    press(w, Qt::Key_Comma, Qt::ControlModifier | Qt::ShiftModifier);
    ASSERT_TRUE(waitFor([&] { return delegate->settingsWindow && delegate->settingsWindow->window()->isVisible(); }));
    delegate->settingsWindow->window()->close();
    ASSERT_TRUE(waitFor([&] { return !delegate->settingsWindow->window()->isVisible(); }));
    activate(w);

    // A tab at its prompt closes without a question.
    press(w, Qt::Key_W, Qt::ControlModifier | Qt::ShiftModifier);
    ASSERT_TRUE(waitFor([&] { return w.navigation->tabs().size() == 1; }));
    EXPECT_EQ(AlertSheet::front(w.window()), nullptr);
}

TEST_F(Launched, TheRemoteTabDialogFromTheMenuTakesTheKeyboardInItsHostField)
{
    MainWindow& w = window();
    QAction* open = nullptr;
    for (QAction* action : w.window()->findChildren<QAction*>())
        if (action->text().toStdString().find(localized("menu.shell.newRemoteTab")) != std::string::npos) open = action;
    ASSERT_NE(open, nullptr);
    open->trigger();
    ASSERT_TRUE(waitFor([&] { return qobject_cast<QLineEdit*>(QApplication::focusWidget()) != nullptr; }, 5s));
    QTest::keyClicks(QApplication::focusWidget(), "studio.example");
    EXPECT_EQ(qobject_cast<QLineEdit*>(QApplication::focusWidget())->text().toStdString(), "studio.example");
    press(w, Qt::Key_Escape, Qt::NoModifier);
    EXPECT_TRUE(waitFor([&] { return !w.navigation->isRemoteTabDialogShown(); }, 5s));
}

TEST_F(Launched, ClosingATabOrAWindowWithARunningProgramAsksFirst)
{
    MainWindow& w = window();
    ASSERT_NO_FATAL_FAILURE(runSleep(w));

    press(w, Qt::Key_W, Qt::ControlModifier | Qt::ShiftModifier);
    AlertSheet* asked = sheet(w);
    ASSERT_NE(asked, nullptr);
    EXPECT_EQ(text(asked, "alertTitle"), localized("closeTab.confirm.title"));
    EXPECT_EQ(text(asked, "alertMessage"), localizedFormat("closeTab.confirm.message ", "sleep"));
    // While the sheet is up the window takes no command.
    press(w, Qt::Key_T, Qt::ControlModifier | Qt::ShiftModifier);
    asked->button(1)->click();
    ASSERT_TRUE(waitFor([&] { return AlertSheet::front(w.window()) == nullptr; }));
    EXPECT_EQ(w.navigation->tabs().size(), 1u);

    // A second window: closing it asks about its own program, and close ends it.
    press(w, Qt::Key_N, Qt::ControlModifier | Qt::ShiftModifier);
    ASSERT_TRUE(waitFor([&] { return delegate->windows.size() == 2 && !window(1).navigation->tabs().empty(); }));
    MainWindow& second = window(1);
    ASSERT_TRUE(waitFor([&] { return second.navigation->tabs().front().isAtPrompt; }));
    ASSERT_NO_FATAL_FAILURE(runSleep(second));
    second.closeRequested();
    asked = sheet(second);
    ASSERT_NE(asked, nullptr);
    EXPECT_EQ(text(asked, "alertTitle"), localized("closeWindow.confirm.title"));
    EXPECT_EQ(text(asked, "alertMessage"), localizedFormat("closeWindow.confirm.message ", 1, "sleep"));
    asked->button(0)->click();
    ASSERT_TRUE(waitFor([&] { return delegate->windows.size() == 1; }));
    EXPECT_EQ(&window(), &w);
}

TEST_F(Launched, QuittingWithARunningProgramAsksInTheFrontWindowAndKeepsTheSavedTabs)
{
    MainWindow& w = window();
    ASSERT_NO_FATAL_FAILURE(runSleep(w));
    const fs::path tabs = home.path / ".local/share/dev.korvel.Korvel/tabs.json";
    ASSERT_TRUE(waitFor([&] { return fs::exists(tabs); }));

    // Closing the only window counts as quitting: the quit question, and cancel keeps all.
    w.closeRequested();
    AlertSheet* asked = sheet(w);
    ASSERT_NE(asked, nullptr);
    EXPECT_EQ(text(asked, "alertTitle"), localizedFormat("quit.confirm.title ", "Korvel"));
    EXPECT_EQ(text(asked, "alertMessage"), localizedFormat("quit.confirm.message ", 1, "sleep"));
    asked->button(1)->click();
    ASSERT_TRUE(waitFor([&] { return AlertSheet::front(w.window()) == nullptr; }));
    EXPECT_TRUE(w.window()->isVisible());

    // Asked twice, it is shown once; quitting ends the loop without closing the window.
    press(w, Qt::Key_Q, Qt::ControlModifier | Qt::ShiftModifier);
    delegate->shouldTerminate();
    asked = sheet(w);
    ASSERT_NE(asked, nullptr);
    QEventLoop loop;
    QTimer::singleShot(0, asked->button(0), &QPushButton::click);
    QTimer::singleShot(10000, &loop, [&] { loop.exit(2); });
    EXPECT_EQ(loop.exec(), 0);
    // One sheet was shown: none is left after its button.
    EXPECT_EQ(AlertSheet::front(w.window()), nullptr);
    EXPECT_EQ(w.navigation->tabs().size(), 1u);
    EXPECT_NE(test::readFile(tabs).find("\"tabs\""), std::string::npos);
}

TEST_F(Launched, PrintingATabWritesItsTerminalTextToThePages)
{
    MainWindow& w = window();
    const std::string pdf = home / "tab.pdf";
    int printed = 0;
    w.printer = [&](const qt::PlainTextPrint& print) {
        EXPECT_EQ(print.pointSize, 9);
        ++printed;
        qt::printToPdf(print, QString::fromStdString(pdf));
    };
    run(w, "echo printed-$((6*7)); : > " + home / "echoed");
    ASSERT_TRUE(waitFor([&] { return fs::exists(home.path / "echoed"); }));
    // The text reaches the tab's terminal a moment after the shell wrote it: print until it shows.
    const std::string text = home / "tab.txt";
    bool found = false;
    for (int attempt = 1; attempt <= 20 && !found; ++attempt) {
        press(w, Qt::Key_P, Qt::ControlModifier | Qt::ShiftModifier);
        ASSERT_TRUE(waitFor([&] { return printed == attempt; }));
        ASSERT_EQ(std::system(("pdftotext -layout '" + pdf + "' '" + text + "'").c_str()), 0);
        found = test::readFile(text).find("printed-42") != std::string::npos;
    }
    EXPECT_TRUE(found) << test::readFile(text);

}

TEST_F(Launched, OpeningTheHomeFolderTakesTheSpareShellAndAFileOpensOneFileTab)
{
    MainWindow& w = window();
    ASSERT_TRUE(waitFor([&] { return w.workspace->spareShell.has_value(); }));
    const auto spare = w.workspace->spareShell->session;
    w.open({home.path.string()});
    ASSERT_EQ(w.navigation->tabs().size(), 2u);
    EXPECT_EQ(w.workspace->terminalView(selected(w))->session(), spare);

    const std::string notes = home.write("notes.txt", "hello\n");
    w.open({notes});
    w.open({notes});
    EXPECT_EQ(w.navigation->tabs().size(), 3u);
    EXPECT_EQ(w.navigation->tabs().back().filePath, notes);
}

TEST_F(Launched, TrashingAsksOnTheWindowAndInTheCrtLookInsideIt)
{
    MainWindow& w = window();
    const std::string kept = home.write("kept.txt", "x");
    const std::string moved = home.write("notes.txt", "x");
    w.workspace->theme = Theme::minimal(Theme::Appearance::dark);
    spawnTask(mainExecutor(), w.workspace->trashItem(kept, false));
    AlertSheet* asked = sheet(w);
    ASSERT_NE(asked, nullptr);
    EXPECT_EQ(text(asked, "alertTitle"), localizedFormat("trash.confirm.title ", "kept.txt"));
    asked->button(1)->click();
    spawnTask(mainExecutor(), w.workspace->trashItem(moved, false));
    ASSERT_TRUE(waitFor([&] { return AlertSheet::front(w.window()) && AlertSheet::front(w.window()) != asked; }));
    AlertSheet::front(w.window())->button(0)->click();
    ASSERT_TRUE(waitFor([&] { return !fs::exists(moved); }));
    EXPECT_TRUE(fs::exists(kept));

    // The CRT look asks with the window's own question, the name written as it is.
    w.workspace->theme = Theme::crt(Theme::Appearance::dark, Configuration::Phosphor::green);
    spawnTask(mainExecutor(), w.workspace->trashItem(kept, false));
    ASSERT_TRUE(waitFor([&] { return w.navigation->question().has_value(); }));
    EXPECT_NE(w.navigation->question()->title.find("kept.txt"), std::string::npos);
    EXPECT_EQ(AlertSheet::front(w.window()), nullptr);
    // The window closing answers it: nothing is moved.
    w.close();
    EXPECT_FALSE(w.navigation->question());
    QTest::qWait(0);
    EXPECT_TRUE(fs::exists(kept));
}

TEST_F(Launched, TheApplicationIconFollowsTheLookInTheConfiguration)
{
    auto iconIs = [](const std::string& name) {
        QImage expected(QString::fromStdString((fs::path(KORVEL_SHARE_DIR) / "icons" / (name + ".png")).string()));
        if (expected.isNull()) return false;
        QImage shown = QApplication::windowIcon().pixmap(64, 64).toImage().convertToFormat(QImage::Format_ARGB32);
        expected = expected.scaled(64, 64, Qt::IgnoreAspectRatio, Qt::SmoothTransformation).convertToFormat(QImage::Format_ARGB32);
        return !shown.isNull() && shown.pixel(32, 32) == expected.pixel(32, 32) && shown.pixel(10, 10) == expected.pixel(10, 10);
    };
    home.write(".config/korvel/config", "theme = win95\nappearance = light\n");
    EXPECT_TRUE(waitFor([&] { return iconIs("AppIcon-win95-light"); }));
    home.write(".config/korvel/config", "theme = classic\nappearance = dark\n");
    EXPECT_TRUE(waitFor([&] { return iconIs("AppIcon-classic-dark"); }));
}

// Runs a main-thread operation to its end while the window's event loop turns.
template<class T>
std::optional<T> awaitOnMain(asio::awaitable<T> operation)
{
    std::optional<T> result;
    asio::co_spawn(mainExecutor(), std::move(operation), [&](std::exception_ptr error, T value) {
        if (!error) result.emplace(std::move(value));
    });
    waitFor([&] { return result.has_value(); });
    return result;
}

TEST_F(Launched, AReconnectAttachesAtTheSizeTheTabShows)
{
    MainWindow& w = window();
    Workspace& workspace = *w.workspace;
    // A serving machine in this process, reached over socket pairs; its shells are zsh.
    test::ZshHome servingHome;
    auto host = test::agreeingHost(servingHome, std::make_shared<test::MemorySecrets>());
    workspace.remoteHostSecrets = std::make_shared<test::MemorySecrets>();
    workspace.connectRemoteHost = [host](const RemoteHost&) {
        auto [served, client] = test::connectedStreams();
        asio::co_spawn(mainExecutor(), host->serve(served), asio::detached);
        RemoteTabClient::Connection connection;
        connection.stream = client;
        connection.exit = []() -> asio::awaitable<RemoteTabClient::Exit> { co_return RemoteTabClient::Exit{0, ""}; };
        return connection;
    };
    auto list = awaitOnMain(workspace.listHiddenSessions(*RemoteHost::make("desk"), {}));
    ASSERT_TRUE(list);
    auto tabID = awaitOnMain(workspace.openRemoteTab(std::move(*list), std::nullopt));
    ASSERT_TRUE(tabID);
    auto view = workspace.terminalView(*tabID);
    ASSERT_TRUE(view);
    ASSERT_TRUE(waitFor([&] { return view->grid().has_value(); }));
    const auto grid = *view->grid();
    ASSERT_NE(grid, (std::pair<uint16_t, uint16_t>{80, 24}));
    auto size = [&] {
        winsize current{};
        ::ioctl(host->hiddenSessions().at(0)->shell()->controller(), TIOCGWINSZ, &current);
        return std::pair<uint16_t, uint16_t>{current.ws_col, current.ws_row};
    };
    ASSERT_TRUE(waitFor([&] { return size() == grid; }));

    // Every size the shell is given from now on is written down.
    auto sizes = servingHome.folder.path / "sizes";
    auto shows = [&](const std::string& text) {
        return waitFor([&] {
            auto session = view->session();
            std::optional<std::string> screen;
            asio::co_spawn(poolExecutor(), session->plainText(), [&](std::exception_ptr, std::string value) { screen = value; });
            return waitFor([&] { return screen.has_value(); }, 2s) && screen->find(text) != std::string::npos;
        });
    };
    view->session()->send(Session::Text{"trap 'stty size >> sizes' WINCH; echo trap-$((6*7))\r"});
    ASSERT_TRUE(shows("trap-42"));

    workspace.detachRemoteTabs();
    ASSERT_TRUE(waitFor([&] { return workspace.disconnectedTabs.contains(*tabID); }));
    ASSERT_TRUE(awaitOnMain([](std::shared_ptr<Workspace> workspace, UUID id) -> asio::awaitable<bool> {
        co_await workspace->reconnectRemoteTab(id);
        co_return true;
    }(w.workspace, *tabID)));
    ASSERT_TRUE(workspace.connectedRemoteTabs.contains(*tabID));
    view->session()->send(Session::Text{"echo back-$((6*7))\r"});
    ASSERT_TRUE(shows("back-42"));
    EXPECT_EQ(size(), grid);
    // The reconnect bar takes a row while it shows; the shell never sees a size the tab did not.
    std::ifstream written(sizes);
    for (std::string line; std::getline(written, line);)
        EXPECT_TRUE(line.ends_with(" " + std::to_string(grid.first))) << "the shell was given " << line;

    for (const auto& session : host->hiddenSessions()) session->hangUp();
    waitFor([&] { return host->hiddenSessions().empty(); }, 5s);
}

} // namespace
} // namespace korvel
