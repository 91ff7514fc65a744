// The history search panel in a real window (Xvfb) over a real zsh tab: typed keys reach the
// panel's field, the ranking picks the command from the history file, and Return puts it at the
// shell's prompt, where running it prints its output.
#include "Vexo/App/MainWindow.h"
#include "Vexo/App/QtTerminalViewMaker.h"
#include "Vexo/Session/ShellProcess.h"
#include "Vexo/TerminalView/BundledFonts.h"
#include "Vexo/TerminalView/Tests/TerminalTestApplication.h"
#include "Vexo/TerminalView/TerminalRenderer.h"
#include "Vexo/Workspace/ShellHistory.h"

#include "Platform/Qt/QtMainExecutor.h"
#include "Platform/Qt/ViewHostWidget.h"
#include "Platform/Runtime/Executors.h"
#include "Platform/Runtime/Task.h"
#include "Platform/Testing/TestSupport.h"
#include "Resources/Localized.h"

#include <QApplication>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QLineEdit>
#include <QThread>
#include <QtTest/QTest>

#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>

namespace korvel {
namespace {

using namespace std::chrono_literals;

void ensureApplication() { test::ensureTerminalApplication("vexo_dialogs_window_tests"); }

bool pumpUntil(const std::function<bool()>& done, std::chrono::milliseconds limit = 15s) { return test::pumpUntil(done, limit); }

// The terminal's whole text, read on the session's own executor.
std::string terminalText(const std::shared_ptr<Session>& session)
{
    auto text = std::make_shared<std::optional<std::string>>();
    spawnTask(mainExecutor(), [](std::shared_ptr<Session> session, std::shared_ptr<std::optional<std::string>> out) -> asio::awaitable<void> {
        // Named: g++ 12 destroys temporaries inside a co_await expression twice.
        auto reading = session->plainText();
        *out = co_await std::move(reading);
    }(session, text), "Read terminal");
    pumpUntil([&] { return text->has_value(); }, 5s);
    return text->value_or("");
}

void press(QWidget* target, int key, const QString& text = {}, Qt::KeyboardModifiers modifiers = Qt::NoModifier)
{
    QKeyEvent down(QEvent::KeyPress, key, modifiers, text);
    QApplication::sendEvent(target, &down);
    QKeyEvent up(QEvent::KeyRelease, key, modifiers, text);
    QApplication::sendEvent(target, &up);
}

// A hosted view of the window that draws exactly `text`, with its host.
std::pair<qt::ViewHostWidget*, ui::Element*> viewShowing(QWidget* window, const std::string& text)
{
    for (auto* child : window->findChildren<QWidget*>()) {
        auto* host = dynamic_cast<qt::ViewHostWidget*>(child);
        if (!host || !host->isVisible()) continue;
        host->refresh();
        if (auto* element = host->host().find(text)) return {host, element};
    }
    return {nullptr, nullptr};
}

// The centre of a hosted view, in its host's coordinates.
QPoint centreOf(qt::ViewHostWidget* host, const ui::Element* element)
{
    const ui::Point centre = host->host().toWindow(element, {element->frame.midX(), element->frame.midY()});
    return {int(centre.x), int(centre.y)};
}

// A main window of the look over a new zsh tab whose history file holds two commands and any
// more given.
struct HistoryWindow {
    test::TempFolder home;
    MainWindow window;
    Workspace& workspace;

    explicit HistoryWindow(const Theme& theme, const std::vector<std::string>& moreCommands = {})
        : window(theme, 900, 600), workspace(*window.workspace)
    {
        auto zdotdir = home.path / "zdotdir";
        std::filesystem::create_directories(zdotdir);
        std::ofstream(zdotdir / ".zshrc") << "HISTFILE=$HOME/.zsh_history\nPROMPT='%~ %# '\n";
        std::ofstream history(home.path / ".zsh_history");
        history << ": 1600000000:0;echo from-the-history-file\n: 1600000001:0;ls -la\n";
        for (const auto& command : moreCommands) history << ": 1600000002:0;" << command << "\n";
        workspace.viewMaker = std::make_shared<QtTerminalViewMaker>();
        workspace.home = home.path.string();
        workspace.historyReader = std::make_shared<ShellHistoryReader>();
        workspace.shellSettings.integrationFolder = std::filesystem::path(KORVEL_SHARE_DIR) / "ShellIntegration" / "zsh";
        workspace.shellSettings.baseEnvironment = std::map<std::string, std::string>{
            {"HOME", home.path.string()}, {"PATH", "/usr/bin:/bin"}, {"ZDOTDIR", zdotdir.string()}, {"LANG", "C.UTF-8"}};
        workspace.applyConfigurationText("shell = /usr/bin/zsh\n");
        window.show();
        workspace.newTab(true, std::nullopt);
    }

    // Opens the panel and returns its field once the history is read.
    void open(QLineEdit*& edit)
    {
        spawnTask(mainExecutor(), workspace.toggleHistorySearch(), "Open history");
        ASSERT_TRUE(pumpUntil([&] {
            return workspace.historySearch && std::holds_alternative<HistorySearch::Read>(workspace.historySearch->status);
        }));
        // The panel's field, found by what it shows (the view hosts have no meta-object of their
        // own, so Qt cannot find them by type).
        ASSERT_TRUE(pumpUntil([&] {
            for (auto* candidate : window.window()->findChildren<QLineEdit*>())
                if (candidate->isVisible() && candidate->placeholderText() == QString::fromStdString(localized("historySearch.placeholder.minimal")))
                    edit = candidate;
            return edit != nullptr;
        })) << window.window()->findChildren<QLineEdit*>().size();
    }

    // Once the tab's shell is at its prompt, opens the panel and ranks `query`; the tab's id.
    void openAt(const std::string& query, QLineEdit*& edit, UUID& id)
    {
        ASSERT_TRUE(window.navigation->selectedTabID());
        id = *window.navigation->selectedTabID();
        ASSERT_TRUE(pumpUntil([&] { return window.navigation->tab(id) && window.navigation->tab(id)->isAtPrompt; }));
        ASSERT_NO_FATAL_FAILURE(open(edit));
        workspace.setHistoryQuery(query);
        ASSERT_TRUE(pumpUntil([&] { return workspace.historySearch && workspace.historySearch->matchedQuery == query; }));
    }

    // Ends the shell; its session's closing has run before the process exits.
    void close(std::shared_ptr<Session> session)
    {
        workspace.closeAllTabs();
        auto* shell = dynamic_cast<ShellProcess*>(session->channel().get());
        EXPECT_TRUE(pumpUntil([&] { return shell && !shell->currentDirectory(); }));
        std::weak_ptr<Session> closing = session;
        session.reset();
        pumpUntil([&] { return closing.expired(); }, 5s);
        pumpUntil([] { return false; }, 300ms);
    }
};

TEST(HistoryPanelWindow, TypedQueryInsertsTheChosenCommandAtAZshPrompt)
{
    if (!std::getenv("DISPLAY")) GTEST_SKIP() << "needs a display";
    ensureApplication();
    HistoryWindow h(Theme::minimal(Theme::Appearance::dark));
    auto& window = h.window;
    auto& workspace = h.workspace;
    ASSERT_TRUE(window.navigation->selectedTabID());
    const UUID id = *window.navigation->selectedTabID();
    ASSERT_TRUE(pumpUntil([&] { return window.navigation->tab(id) && window.navigation->tab(id)->isAtPrompt; }));
    // Xvfb has no window manager to activate the window.
    ASSERT_TRUE(pumpUntil([&] {
        window.window()->activateWindow();
        QApplication::setActiveWindow(window.window());
        return window.window()->isActiveWindow();
    }, 5s));

    QLineEdit* edit = nullptr;
    ASSERT_NO_FATAL_FAILURE(h.open(edit));

    // The field has the keyboard: key presses go to the focused widget, as typing does.
    ASSERT_TRUE(pumpUntil([&] { return QApplication::focusWidget() == edit; }))
        << (QApplication::focusWidget() ? QApplication::focusWidget()->metaObject()->className() : "no focus widget") << " active " << (QApplication::activeWindow() != nullptr);
    auto type = [&](const QString& text) {
        for (QChar c : text) press(QApplication::focusWidget(), c.isLetter() ? Qt::Key_A + (c.toLower().unicode() - 'a') : Qt::Key_unknown, QString(c));
    };
    type(QStringLiteral("history"));
    ASSERT_TRUE(pumpUntil([&] { return workspace.historySearch && workspace.historySearch->matchedQuery == "history"; }));
    ASSERT_TRUE(workspace.historySearch->selectedMatch());
    EXPECT_EQ(workspace.historySearch->selectedMatch()->command->text, "echo from-the-history-file");
    press(QApplication::focusWidget(), Qt::Key_Return, QStringLiteral("\r"));
    ASSERT_TRUE(pumpUntil([&] { return !workspace.historySearch; })) << "a choice closes the panel";

    auto session = workspace.terminalView(id)->session();
    // The prompt ends in "% " (or "# " for root).
    ASSERT_TRUE(pumpUntil([&] { return terminalText(session).find("~ % echo from-the-history-file") != std::string::npos ||
                                       terminalText(session).find("~ # echo from-the-history-file") != std::string::npos; }))
        << terminalText(session);
    EXPECT_EQ(terminalText(session).find("\nfrom-the-history-file\n"), std::string::npos) << "inserted, not run";
    session->send(Session::Text{"\r"});
    EXPECT_TRUE(pumpUntil([&] { return terminalText(session).find("\nfrom-the-history-file\n") != std::string::npos; }));

    // Ctrl-Return runs the choice at the prompt.
    ASSERT_TRUE(pumpUntil([&] { return window.navigation->tab(id)->isAtPrompt; }));
    spawnTask(mainExecutor(), workspace.toggleHistorySearch(), "Open history");
    ASSERT_TRUE(pumpUntil([&] { return QApplication::focusWidget() && QApplication::focusWidget()->inherits("QLineEdit"); }));
    ASSERT_TRUE(pumpUntil([&] {
        return workspace.historySearch && std::holds_alternative<HistorySearch::Read>(workspace.historySearch->status);
    }));
    type(QStringLiteral("la"));
    ASSERT_TRUE(pumpUntil([&] { return workspace.historySearch && workspace.historySearch->matchedQuery == "la"; }));
    ASSERT_TRUE(workspace.historySearch->selectedMatch());
    EXPECT_EQ(workspace.historySearch->selectedMatch()->command->text, "ls -la");
    press(QApplication::focusWidget(), Qt::Key_Return, QStringLiteral("\r"), Qt::ControlModifier);
    EXPECT_TRUE(pumpUntil([&] { return terminalText(session).find(".zsh_history\n") != std::string::npos; })) << terminalText(session);
    h.close(session);
}

TEST(HistoryPanelWindow, TheQueryFieldSpansThePanelInTheRealWindowOfEachLook)
{
    // Laid out with the toolkit's own text measures: a short query beside a longer count once
    // left the field at the query's width, drawn mid-row with the count beside it.
    if (!std::getenv("DISPLAY")) GTEST_SKIP() << "needs a display";
    ensureApplication();
    for (const Theme& theme : {Theme::crt(Theme::Appearance::dark, Configuration::Phosphor{}), Theme::minimal(Theme::Appearance::light),
                               Theme::classic(Theme::Appearance::dark)}) {
        HistoryWindow h(theme, {"git status", "git log --oneline -5", "git diff", "git push", "git pull", "git fetch",
                                "git stash", "git commit", "git branch", "git checkout main"});
        QLineEdit* edit = nullptr;
        UUID id;
        ASSERT_NO_FATAL_FAILURE(h.openAt("git", edit, id));
        ASSERT_TRUE(pumpUntil([&] { return edit->text() == QStringLiteral("git"); }));
        // The panel is 620 points at most, less its padding, the magnifier and the count.
        EXPECT_GT(edit->width(), 420) << "isCRT " << theme.isCRT << " look " << int(theme.name);
        h.close(h.workspace.terminalView(id)->session());
    }
}

TEST(HistoryPanelWindow, AClickSelectsARowAndADoubleClickInsertsItInEveryLook)
{
    // The classic looks draw a well around the list; its border once took the rows' clicks.
    if (!std::getenv("DISPLAY")) GTEST_SKIP() << "needs a display";
    ensureApplication();
    for (const Theme& theme : {Theme::classic(Theme::Appearance::dark), Theme::win95Theme(Theme::Appearance::light),
                               Theme::minimalZero(Theme::Appearance::dark), Theme::crt(Theme::Appearance::dark, Configuration::Phosphor{})}) {
        SCOPED_TRACE(int(theme.name) * 10 + int(theme.isCRT));
        // More rows than the list shows at once: it scrolls.
        HistoryWindow h(theme, {"git status", "git diff --stat", "git log", "git push", "git pull", "git fetch", "git stash", "git commit",
                                "git branch", "git checkout main", "git tag", "git show"});
        QLineEdit* edit = nullptr;
        UUID id;
        ASSERT_NO_FATAL_FAILURE(h.openAt("git", edit, id));
        ASSERT_GT(h.workspace.historySearch->matches.size(), 9u);
        ASSERT_EQ(h.workspace.historySearch->selectedIndex, 0);
        const std::string second = h.workspace.historySearch->matches[1].command->text;

        auto [host, row] = viewShowing(h.window.window(), second);
        ASSERT_NE(row, nullptr) << second;
        // On the widget under the pointer, as the window system delivers it: over the terminal
        // only the views' input areas reach the views.
        const auto under = [&](QPoint at) -> std::pair<QWidget*, QPoint> {
            QWidget* target = host->childAt(at);
            if (!target) target = host;
            return {target, target->mapFrom(host, at)};
        };
        auto [target, at] = under(centreOf(host, row));
        QTest::mouseClick(target, Qt::LeftButton, {}, at);
        EXPECT_TRUE(pumpUntil([&] { return h.workspace.historySearch && h.workspace.historySearch->selectedIndex == 1; }, 5s));

        std::tie(host, row) = viewShowing(h.window.window(), second);
        ASSERT_NE(row, nullptr);
        // As the window system delivers a double click: a click, then a press that Qt reports as
        // the double click, and its release.
        std::tie(target, at) = under(centreOf(host, row));
        QTest::mouseClick(target, Qt::LeftButton, {}, at);
        QMouseEvent twice(QEvent::MouseButtonDblClick, at, target->mapToGlobal(at), Qt::LeftButton, Qt::LeftButton, Qt::NoModifier);
        QApplication::sendEvent(target, &twice);
        QMouseEvent release(QEvent::MouseButtonRelease, at, target->mapToGlobal(at), Qt::LeftButton, Qt::NoButton, Qt::NoModifier);
        QApplication::sendEvent(target, &release);
        EXPECT_TRUE(pumpUntil([&] { return !h.workspace.historySearch; }, 5s)) << "a double click chooses the row";
        auto session = h.workspace.terminalView(id)->session();
        // The prompt ends in "% " (or "# " for root).
        EXPECT_TRUE(pumpUntil([&] {
            const std::string text = terminalText(session);
            return text.find("~ % " + second) != std::string::npos || text.find("~ # " + second) != std::string::npos;
        })) << terminalText(session);
        h.close(session);
    }
}

TEST(HistoryPanelWindow, ReopeningShowsTheHistoryAlreadyReadUntilTheFileOrTheTabsCommandsChange)
{
    // Each opening once read and parsed the whole file again, on whichever pool thread was free:
    // opened and closed quickly over a long history, the window grew by a history per opening.
    if (!std::getenv("DISPLAY")) GTEST_SKIP() << "needs a display";
    ensureApplication();
    HistoryWindow h(Theme::crt(Theme::Appearance::dark, Configuration::Phosphor{}));
    auto& workspace = h.workspace;
    ASSERT_TRUE(h.window.navigation->selectedTabID());
    const UUID id = *h.window.navigation->selectedTabID();
    ASSERT_TRUE(pumpUntil([&] { return h.window.navigation->tab(id) && h.window.navigation->tab(id)->isAtPrompt; }));
    std::weak_ptr<const std::vector<HistoryCommand>> first;
    std::vector<std::string> offered;
    // Opens the panel, notes its list, and closes it with Escape in its field.
    const auto openAndClose = [&](std::weak_ptr<const std::vector<HistoryCommand>>& list) {
        QLineEdit* edit = nullptr;
        ASSERT_NO_FATAL_FAILURE(h.open(edit));
        list = workspace.historySearch->commands.storage();
        offered.clear();
        for (const auto& command : workspace.historySearch->commands) offered.push_back(command.text);
        press(edit, Qt::Key_Escape);
        ASSERT_TRUE(pumpUntil([&] { return !workspace.historySearch; }));
    };

    ASSERT_NO_FATAL_FAILURE(openAndClose(first));
    ASSERT_FALSE(first.expired());
    for (int round = 0; round < 20; ++round) {
        std::weak_ptr<const std::vector<HistoryCommand>> again;
        ASSERT_NO_FATAL_FAILURE(openAndClose(again));
        ASSERT_TRUE(!again.owner_before(first) && !first.owner_before(again)) << "round " << round << ": the file was read again";
    }
    EXPECT_EQ(offered, (std::vector<std::string>{"ls -la", "echo from-the-history-file"}));

    // The shell wrote to its file: the next opening reads it, and the old list is gone by then.
    std::ofstream(h.home.path / ".zsh_history", std::ios::app) << ": 1600000005:0;echo appended\n";
    std::weak_ptr<const std::vector<HistoryCommand>> appended;
    ASSERT_NO_FATAL_FAILURE(openAndClose(appended));
    EXPECT_TRUE(first.expired());
    EXPECT_EQ(offered, (std::vector<std::string>{"echo appended", "ls -la", "echo from-the-history-file"}));

    // A command run in the tab since is offered too.
    auto session = workspace.terminalView(id)->session();
    session->send(Session::Text{"echo typed-in-the-tab\r"});
    ASSERT_TRUE(pumpUntil([&] { return terminalText(session).find("\ntyped-in-the-tab\n") != std::string::npos && h.window.navigation->tab(id)->isAtPrompt; }));
    std::weak_ptr<const std::vector<HistoryCommand>> typed;
    ASSERT_NO_FATAL_FAILURE(openAndClose(typed));
    ASSERT_FALSE(offered.empty());
    EXPECT_EQ(offered.front(), "echo typed-in-the-tab");
    EXPECT_TRUE(appended.expired());

    // Once the panel has stayed closed a while, nothing holds the history.
    EXPECT_TRUE(pumpUntil([&] { return typed.expired(); }, 5s));
    h.close(session);
}

} // namespace
} // namespace korvel

