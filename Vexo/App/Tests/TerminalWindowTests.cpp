// The terminal in the application's window on a real display, driven by keys: a shell that cannot
// start, find stepping through matches off screen, and jumps between commands.
#include "Vexo/App/Tests/LaunchedApp.h"

#include "Vexo/App/QtTerminalViewMaker.h"
#include "Vexo/TerminalView/TerminalView.h"

#include <QLineEdit>

#include <atomic>

namespace korvel {
namespace {

using namespace apptest;

// Launched with the given configuration; driven by keys typed into the terminal view.
struct TerminalWindow : LaunchFixture {
    // With a zsh tab at its prompt, in the window's focus.
    void launchWithShell() { LaunchFixture::launchWithShell("restore-tabs = false\n"); }
    TerminalView& view()
    {
        auto viewing = window().workspace->terminalView(*window().navigation->selectedTabID());
        return *std::dynamic_pointer_cast<QtTerminalViewAdapter>(viewing)->widget();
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

// A tab in the background draws no frames; its title still follows the command it ran and the
// folder its shell went to, without being shown.
TEST_F(TerminalWindow, ABackgroundTabsTitleFollowsItsShell)
{
    ASSERT_NO_FATAL_FAILURE(launchWithShell());
    if (IsSkipped()) return;
    MainWindow& w = window();
    const UUID first = selected();
    const auto folder = home.path / "share";
    fs::create_directories(folder);
    LaunchFixture::run(w, "sleep 2; cd " + folder.string());
    ASSERT_TRUE(waitFor([&] { return w.navigation->tab(first)->program == "sleep"; }));
    auto shown = std::dynamic_pointer_cast<QtTerminalViewAdapter>(w.workspace->terminalView(first))->widget();

    w.commands->newTab();
    ASSERT_TRUE(waitFor([&] { return w.navigation->tabs().size() == 2 && selected() != first && !shown->isVisible(); }));
    ASSERT_TRUE(waitFor([&] {
        auto tab = w.navigation->tab(first);
        return tab->directory == folder.string() && !tab->programTitle(w.workspace->shellName());
    })) << w.navigation->tab(first)->program.value_or("no program");
    EXPECT_EQ(w.workspace->tabTitle(*w.navigation->tab(first)), "share");
    EXPECT_FALSE(shown->isVisible());
}

} // namespace
} // namespace korvel
