// The application's windows on a real display with real zsh tabs: menu shortcuts, the close and
// quit questions while a program runs, printing a tab, and the Trash's questions.
#include "Vexo/App/Tests/LaunchedApp.h"
#include "Platform/Testing/TestSupport.h"
#include "Resources/Localized.h"
#include "Vexo/App/AlertSheet.h"
#include "Vexo/App/AppDelegate.h"
#include "Vexo/App/SettingsWindow.h"
#include "Vexo/Controls/Tests/ControlsTestSupport.h"
#include "Platform/Runtime/Executors.h"
#include "Platform/Runtime/Task.h"
#include "Platform/UI/Views.h"
#include "Vexo/Remote/Tests/TestWindow.h"
#include "Vexo/Session/ShellProcess.h"
#include "Vexo/TerminalView/TerminalRenderer.h"

#include <QApplication>
#include <QEventLoop>
#include <QLabel>
#include <QLineEdit>
#include <QMenuBar>
#include <QPlainTextEdit>
#include "Platform/Qt/ViewHostWidget.h"
#include <QPushButton>
#include <QSurfaceFormat>
#include <QTimer>
#include <QtTest/QTest>

#include <asio/co_spawn.hpp>
#include <asio/detached.hpp>

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <future>

#include <sys/ioctl.h>
#include <termios.h>

namespace korvel {
namespace {

using namespace apptest;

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
    auto* credits = about->findChild<qt::ViewHostWidget*>(QStringLiteral("aboutCredits"));
    ASSERT_NE(credits, nullptr);
    credits->refresh();
    // Each name in bold over its detail, its licence muted; JetBrains Mono's is the font's own OFL,
    // not Debian's packaging notes; the VT engine's credit names the engine Korvel ships.
    const auto texts = credits->host().displayList().items();
    std::optional<ui::TextRun> name, detail, licence;
    bool engine = false;
    for (const auto& item : texts) {
        if (item.kind != ui::DisplayList::Kind::text) continue;
        if (item.text.text == "JetBrains Mono") name = item.text;
        if (!detail && item.text.text == localized("about.credits.font")) detail = item.text;
        if (!licence && item.text.text.find("This Font Software is licensed under") != std::string::npos) licence = item.text;
        engine = engine || item.text.text == "Korvel VT engine";
        EXPECT_EQ(item.text.text.find("Apache"), std::string::npos) << item.text.text;
        EXPECT_EQ(item.text.text.find("libghostty"), std::string::npos) << item.text.text;
    }
    ASSERT_TRUE(name && detail && licence);
    EXPECT_TRUE(engine);
    EXPECT_EQ(name->font.weight, ui::FontWeight::bold);
    EXPECT_NE(detail->font.weight, ui::FontWeight::bold);
    EXPECT_NE(licence->font.weight, ui::FontWeight::bold);
    EXPECT_EQ(*name->paint.color(), *detail->paint.color());
    EXPECT_NE(*name->paint.color(), *licence->paint.color());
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
    ASSERT_TRUE(waitFor([&] { return qobject_cast<QLineEdit*>(QApplication::focusWidget()) != nullptr; }));
    QTest::keyClicks(QApplication::focusWidget(), "logs");
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Return);
    EXPECT_TRUE(waitFor([&] { return w.window()->windowTitle() == QStringLiteral("logs"); })) << w.window()->windowTitle().toStdString();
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
    ASSERT_TRUE(waitFor([&] { return qobject_cast<QLineEdit*>(QApplication::focusWidget()) != nullptr; }));
    QTest::keyClicks(QApplication::focusWidget(), "studio.example");
    EXPECT_EQ(qobject_cast<QLineEdit*>(QApplication::focusWidget())->text().toStdString(), "studio.example");
    press(w, Qt::Key_Escape, Qt::NoModifier);
    EXPECT_TRUE(waitFor([&] { return !w.navigation->isRemoteTabDialogShown(); }));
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
    click(asked, 1);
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
    click(asked, 0);
    ASSERT_TRUE(waitFor([&] { return delegate->windows.size() == 1; }));
    EXPECT_EQ(&window(), &w);
}

// The question's buttons are reached without a mouse: Tab marks the first one (Cancel), a second
// Tab the next (Close), and Space presses the one marked.
TEST_F(Launched, TabAndSpacePressTheButtonsOfAQuestion)
{
    MainWindow& w = window();
    // Whether the view with the keyboard, marked, lies inside the sheet's button `index`.
    auto marked = [](AlertSheet* sheet, int index) {
        sheet->host()->refresh();
        auto& host = sheet->host()->host();
        const ui::Element* focused = host.focusedElement();
        if (!focused || !host.showsFocus(focused->identity)) return false;
        const ui::Element* button = host.findById("alert.button." + std::to_string(index));
        for (const ui::Element* e = focused; e; e = e->parent)
            if (e == button) return true;
        return false;
    };
    for (int tabs : {1, 2}) {
        SCOPED_TRACE(tabs);
        press(w, Qt::Key_T, Qt::ControlModifier | Qt::ShiftModifier);
        ASSERT_TRUE(waitFor([&] { return w.navigation->tabs().size() == 2 && w.navigation->tabs().back().isAtPrompt; }));
        ASSERT_NO_FATAL_FAILURE(runSleep(w));
        press(w, Qt::Key_W, Qt::ControlModifier | Qt::ShiftModifier);
        AlertSheet* asked = sheet(w);
        ASSERT_NE(asked, nullptr);
        // Close is the second button from the left, Cancel the first.
        for (int i = 0; i < (tabs == 1 ? 2 : 1); ++i) press(w, Qt::Key_Tab, Qt::NoModifier);
        EXPECT_TRUE(marked(asked, tabs == 1 ? 0 : 1));
        press(w, Qt::Key_Space, Qt::NoModifier);
        ASSERT_TRUE(waitFor([&] { return AlertSheet::front(w.window()) == nullptr; }));
        EXPECT_TRUE(waitFor([&] { return w.navigation->tabs().size() == size_t(tabs); }));
    }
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
    click(asked, 1);
    ASSERT_TRUE(waitFor([&] { return AlertSheet::front(w.window()) == nullptr; }));
    EXPECT_TRUE(w.window()->isVisible());

    // Asked twice, it is shown once; quitting ends the loop without closing the window.
    press(w, Qt::Key_Q, Qt::ControlModifier | Qt::ShiftModifier);
    delegate->shouldTerminate();
    asked = sheet(w);
    ASSERT_NE(asked, nullptr);
    QEventLoop loop;
    QTimer::singleShot(0, asked, [asked] { click(asked, 0); });
    QTimer::singleShot(10000, &loop, [&] { loop.exit(2); });
    EXPECT_EQ(loop.exec(), 0);
    // One sheet was shown: none is left after its button.
    EXPECT_EQ(AlertSheet::front(w.window()), nullptr);
    EXPECT_EQ(w.navigation->tabs().size(), 1u);
    EXPECT_NE(test::readFile(tabs).find("\"tabs\""), std::string::npos);
}

// The close, quit and Trash questions in each look: every text whole and readable on its box,
// and the buttons answering as they say.
TEST_F(Launched, EveryQuestionIsWholeAndReadableInEveryLook)
{
    MainWindow& w = window();
    const std::string longName = "quarterly-report-with-a-name-long-enough-to-wrap-twice (final, reviewed).txt";
    std::vector<CloseQuestion> questions{
        {CloseQuestion::CloseTab{"vim"}},
        {CloseQuestion::CloseWindow{3, {"vim", "htop", "cargo"}, 0}},
        {CloseQuestion::Quit{2, {"vim", "ssh"}, 1, 2}},
        {CloseQuestion::CloseRemoteTab{"make", "build-server.example.org"}},
    };
    const Theme original = w.workspace->theme;
    for (const auto& [name, theme] : controlstest::allThemes()) {
        SCOPED_TRACE(name);
        w.workspace->theme = theme;
        w.applyTheme(theme);
        auto check = [&](AlertSheet* asked, const Alert& alert) {
            ASSERT_NE(asked, nullptr);
            asked->host()->refresh();
            auto& host = asked->host()->host();
            EXPECT_NE(host.find(alert.title), nullptr) << alert.title;
            EXPECT_NE(host.find(alert.message), nullptr) << alert.message;
            EXPECT_EQ(ui::cutTexts(host), std::vector<std::string>{});
            EXPECT_EQ(controlstest::unreadableTexts(host.displayList(), theme.windowBackground), std::vector<std::string>{});
        };
        for (const auto& question : questions) {
            std::optional<CloseAnswer> answer;
            spawnTask(mainExecutor(), [](MainWindow* w, CloseQuestion question, std::optional<CloseAnswer>* answer) -> asio::awaitable<void> {
                *answer = co_await w->askToClose(std::move(question));
            }(&w, question, &answer), "Question");
            AlertSheet* asked = sheet(w);
            ASSERT_NO_FATAL_FAILURE(check(asked, asked->alert()));
            // The last button cancels, whatever the question.
            ASSERT_NO_FATAL_FAILURE(click(asked, int(asked->alert().buttons.size()) - 1));
            ASSERT_TRUE(waitFor([&] { return answer.has_value(); }));
            EXPECT_EQ(*answer, CloseAnswer::cancel);
        }
        if (!theme.isCRT) {
            std::optional<bool> moved;
            spawnTask(mainExecutor(), [](MainWindow* w, std::string name, std::optional<bool>* moved) -> asio::awaitable<void> {
                *moved = co_await w->confirmTrash(std::move(name));
            }(&w, longName, &moved), "Trash");
            AlertSheet* asked = sheet(w);
            ASSERT_NO_FATAL_FAILURE(check(asked, Alerts::trashConfirmation(longName)));
            ASSERT_NO_FATAL_FAILURE(click(asked, 0));
            ASSERT_TRUE(waitFor([&] { return moved.has_value(); }));
            EXPECT_TRUE(*moved);
        }
        bool reported = false;
        spawnTask(mainExecutor(), [](MainWindow* w, std::string name, bool* reported) -> asio::awaitable<void> {
            co_await w->reportTrashFailure(std::move(name), "test");
            *reported = true;
        }(&w, longName, &reported), "Failure");
        AlertSheet* failed = sheet(w);
        ASSERT_NO_FATAL_FAILURE(check(failed, Alerts::trashFailure(longName)));
        // Its one button takes Return.
        QTest::keyClick(failed->host(), Qt::Key_Return);
        ASSERT_TRUE(waitFor([&] { return reported; }));
    }
    w.workspace->theme = original;
    w.applyTheme(original);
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

// The spare shell starts with the launch, so the first new tab finds it as the later ones do.
TEST_F(Launched, TheFirstNewTabTakesTheSpareShellStartedWithTheLaunch)
{
    MainWindow& w = window();
    ASSERT_TRUE(w.workspace->spareShell.has_value()) << "no spare shell once the launch completed";
    const auto spare = w.workspace->spareShell->session;
    EXPECT_TRUE(waitFor([&] { return w.workspace->isSpareShellReady; }));
    w.workspace->newTab(false, std::nullopt);
    ASSERT_EQ(w.navigation->tabs().size(), 2u);
    EXPECT_EQ(w.workspace->terminalView(selected(w))->session(), spare);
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
    click(asked, 1);
    spawnTask(mainExecutor(), w.workspace->trashItem(moved, false));
    ASSERT_TRUE(waitFor([&] { return AlertSheet::front(w.window()) && AlertSheet::front(w.window()) != asked; }));
    click(AlertSheet::front(w.window()), 0);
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
    home.write(".config/korvel/config", "theme = win95\nappearance = light\n");
    EXPECT_TRUE(waitFor([&] { return iconShows("AppIcon-win95-light"); }));
    home.write(".config/korvel/config", "theme = classic\nappearance = dark\n");
    EXPECT_TRUE(waitFor([&] { return iconShows("AppIcon-classic-dark"); }));
}

// The About panel names the version and shows the application's icon; it follows a change of
// look made while it is open, as the window does, and Escape or Ctrl+Shift+W closes it.
TEST_F(Launched, TheAboutPanelShowsTheVersionFollowsTheLookAndClosesFromTheKeyboard)
{
    MainWindow& w = window();
    struct Version {
        QString kept = QCoreApplication::applicationVersion();
        Version() { QCoreApplication::setApplicationVersion(QStringLiteral("4.5.6")); }
        ~Version() { QCoreApplication::setApplicationVersion(kept); }
    } version;
    home.write(".config/korvel/config", "theme = classic\nappearance = light\n");
    ASSERT_TRUE(waitFor([&] { return w.workspace->theme.appearance == Theme::Appearance::light && iconShows("AppIcon-classic"); }));
    auto open = [&] {
        delegate->menuCommands().showAbout();
        QWidget* about = nullptr;
        waitFor([&] {
            for (QWidget* top : QApplication::topLevelWidgets())
                if (top->objectName() == QStringLiteral("aboutPanel") && top->isVisible()) about = top;
            return about != nullptr;
        });
        return about;
    };
    QPointer<QWidget> about = open();
    ASSERT_NE(about, nullptr);
    auto* credits = about->findChild<qt::ViewHostWidget*>(QStringLiteral("aboutCredits"));
    auto* icon = about->findChild<QLabel*>(QStringLiteral("aboutIcon"));
    ASSERT_TRUE(credits && icon);
    credits->refresh();
    EXPECT_NE(credits->host().find(localizedFormat("about.version ", "4.5.6")), nullptr);
    EXPECT_NE(credits->host().find("Korvel"), nullptr);
    auto iconIsTheApplications = [&] { return icon->pixmap().toImage() == QApplication::windowIcon().pixmap(64, 64).toImage(); };
    EXPECT_FALSE(icon->pixmap().isNull());
    EXPECT_TRUE(iconIsTheApplications());
    // Drawn as it is on the screen: the credits' background and the panel's own.
    auto isDark = [&] {
        credits->refresh();
        const QImage drawn = credits->grab().toImage();
        return drawn.pixelColor(drawn.width() / 2, drawn.height() - 4).lightnessF() < 0.5
            && about->palette().color(QPalette::Window).lightnessF() < 0.5;
    };
    EXPECT_FALSE(isDark());

    home.write(".config/korvel/config", "theme = crt\nappearance = dark\n");
    ASSERT_TRUE(waitFor([&] { return w.workspace->theme.isCRT && iconShows("AppIcon-crt-green-dark"); }));
    EXPECT_TRUE(waitFor(isDark));
    EXPECT_TRUE(waitFor(iconIsTheApplications));

    for (auto [key, modifiers] : {std::pair{Qt::Key_Escape, Qt::KeyboardModifiers()}, {Qt::Key_W, Qt::ControlModifier | Qt::ShiftModifier}}) {
        SCOPED_TRACE(QKeySequence(key | modifiers).toString().toStdString());
        if (!about) about = open();
        ASSERT_NE(about, nullptr);
        ASSERT_NO_FATAL_FAILURE(activate(about));
        QTest::keyClick(QApplication::focusWidget() ? QApplication::focusWidget() : about.data(), key, modifiers);
        EXPECT_TRUE(waitFor([&] { return !about || !about->isVisible(); }));
    }
}

// Launched with the look the window wears before its configuration is read (dark minimal), which
// has no icon of its own: the configuration changes nothing the window observes.
struct LaunchedInTheStandInLook : LaunchFixture {
    void SetUp() override { launchWithShell("appearance = dark\n"); }
};

TEST_F(LaunchedInTheStandInLook, TheApplicationHasItsOwnIcon)
{
    EXPECT_TRUE(waitFor([&] { return iconShows("AppIcon"); }));
}

// Runs a main-thread operation to its end while the window's event loop turns.
template<class T>
std::optional<T> awaitOnMain(asio::awaitable<T> operation)
{
    // Shared with the completion, which may come after a wait that gave up.
    auto result = std::make_shared<std::optional<T>>();
    asio::co_spawn(mainExecutor(), std::move(operation), [result](std::exception_ptr error, T value) {
        if (!error) result->emplace(std::move(value));
    });
    waitFor([&] { return result->has_value(); });
    return *result;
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
            // The text comes on a pool thread, and may come after this wait gave up: it goes through
            // a promise both sides hold.
            auto screen = std::make_shared<std::promise<std::string>>();
            auto seen = screen->get_future();
            asio::co_spawn(poolExecutor(), session->plainText(), [screen](std::exception_ptr, std::string value) { screen->set_value(std::move(value)); });
            return waitFor([&] { return seen.wait_for(std::chrono::seconds(0)) == std::future_status::ready; })
                && seen.get().find(text) != std::string::npos;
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
