/*
 * Drives a workspace and its tabs against running zsh shells, with a headless view in place of the
 * drawn one. A test types into a tab's session. The shell's output then leads to a frame, and the
 * frame callback brings the folder, program and prompt state into the navigation's tabs. None of
 * that happens unless the test runs the main loop, so the tests poll with runUntil and assert its
 * result before reading state that depends on it. Where something must not happen, the loop first
 * runs for a fixed time, since a check made at once would pass without proof. Shells taken out of
 * a workspace are put in the fixture's sessions list.
 */
#include "Vexo/Workspace/Tests/ShellWorkspace.h"

#include "Resources/Localized.h"
#include "Vexo/Git/GitClient.h"
#include "Vexo/Git/RepositoryWatcher.h"
#include "Vexo/Session/ShellProcess.h"
#include "Vexo/Workspace/ShellHistory.h"

#include <asio/steady_timer.hpp>
#include <asio/this_coro.hpp>
#include <asio/use_awaitable.hpp>

#include <atomic>

namespace korvel {
namespace {

using namespace testing;

TEST_F(ShellWorkspace, TabsOpenInTheirFoldersAndTheSpareShellIsTakenAndReplaced)
{
    auto src = folder("src");
    int launched = 0;
    // Set before the first tab opens, so that its first frame can end the launch timing. The
    // counter must still be 1 after the second tab has drawn, which shows that a later first frame
    // is not taken for another launch.
    workspace->launch = FirstFrameTiming{"Launch", true};
    workspace->onLaunched = [&] { ++launched; };
    workspace->newTab(true, std::nullopt);
    auto first = selected();
    EXPECT_FALSE(navigation->tab(first)->directory); // a home tab records no folder
    EXPECT_FALSE(workspace->spareShell);              // the launch tab draws first
    ASSERT_TRUE(loop.runUntil([&] { return workspace->launchDuration.has_value(); }));
    EXPECT_EQ(launched, 1);
    ASSERT_TRUE(workspace->spareShell);
    // Kept so that later checks can tell by identity whether a tab got this shell or one of its
    // own.
    auto spare = workspace->spareShell->session;
    waitForPrompt(first);
    ASSERT_TRUE(loop.runUntil([&] { return workspace->isSpareShellReady; }));

    type(first, "cd src");
    ASSERT_TRUE(loop.runUntil([&] { return navigation->tab(first)->directory == src; }));
    workspace->newTab(false, std::nullopt); // follows the selected tab's folder: its own shell
    auto second = selected();
    // The second tab's first frame is reported as a new tab's duration and not as a launch, so the
    // launch counter stays at 1.
    ASSERT_TRUE(loop.runUntil([&] { return workspace->newTabDuration.has_value(); }));
    EXPECT_EQ(launched, 1);
    EXPECT_EQ(navigation->tab(second)->directory, src);
    EXPECT_NE(session(second), spare);
    waitForPrompt(second);
    EXPECT_EQ(cwd(second), src);
    // A tab in src could not use a shell waiting in the home folder, so the spare one is still
    // there for the third tab.
    EXPECT_EQ(workspace->spareShell->session, spare);

    type(second, "cd ~");
    ASSERT_TRUE(loop.runUntil([&] { return navigation->tab(second)->directory == home.path.string(); }));
    workspace->newTab(false, std::nullopt); // in the home folder: the spare shell is taken
    auto third = selected();
    EXPECT_EQ(session(third), spare);
    EXPECT_EQ(navigation->tab(third)->directory, home.path.string());
    ASSERT_TRUE(workspace->spareShell); // and replaced at once
    EXPECT_NE(workspace->spareShell->session, spare);
    // The replacement has not reached its prompt yet. The flag has to fall together with the swap,
    // or it would still describe the shell that was just taken.
    EXPECT_FALSE(workspace->isSpareShellReady);
    ASSERT_TRUE(loop.runUntil([&] { return workspace->isSpareShellReady; }));

    // A second window takes the first one's spare shell; the first starts another.
    auto otherNavigation = std::make_shared<Navigation>();
    auto other = make(otherNavigation);
    auto handed = workspace->spareShell->session;
    other->takeSpareShell(*workspace);
    EXPECT_EQ(other->spareShell->session, handed);
    ASSERT_TRUE(workspace->spareShell);
    EXPECT_NE(workspace->spareShell->session, handed);
    other->closeAllTabs();
    // The first workspace no longer holds this shell, neither in a tab nor as its spare, so the
    // test keeps track of it.
    sessions.push_back(handed);

    // A setting the shell depends on rebuilds the spare shell; a font size does not.
    auto current = workspace->spareShell->session;
    // Both texts name the same shell, so of the settings a shell depends on, scrollback-lines
    // alone changes between the two calls.
    workspace->applyConfigurationText("shell = /usr/bin/zsh\nfont-size = 20\n");
    EXPECT_EQ(workspace->spareShell->session, current);
    workspace->applyConfigurationText("shell = /usr/bin/zsh\nscrollback-lines = 500\n");
    EXPECT_NE(workspace->spareShell->session, current);
    sessions.push_back(current);
    // A process that has ended has no current directory, so an empty value is the sign of the
    // close. It is polled because the process ends some time after the call. The cast result is
    // used unchecked: the session's channel must be a ShellProcess.
    EXPECT_TRUE(loop.runUntil([&] { // the stale one was closed
        return !dynamic_cast<ShellProcess*>(current->channel().get())->currentDirectory();
    }));
}

TEST_F(ShellWorkspace, TabsAreSavedAndRestoredWithTheirFoldersAndNames)
{
    auto src = folder("src");
    std::filesystem::create_directories(home.path / ".config" / "korvel" / "env.d");
    // This file lies one level above the profiles in env.d, so the name "../env" used below would
    // reach a file that exists. The third tab therefore loses its profile because of the name, not
    // because nothing was found.
    std::ofstream(home.path / ".config" / "korvel" / "env") << "SECRET=1\n";
    std::ofstream(home.path / ".config" / "korvel" / "env.d" / "work") << "WORK=yes\n";
    workspace->profileStore = std::make_shared<ProfileStore>(home.path / ".config" / "korvel");
    // One tab for each case: a folder and profile that exist, a folder that is gone, and a profile
    // name that leads out of its folder. The closing 0 selects the first tab.
    SavedTabs saved({{"build", src, Sidebar{true, SidebarPane::files}, GitPanel{}, "work"},
                     {std::nullopt, (home.path / "gone").string(), Sidebar{}, GitPanel{true, GitPane::commits}, std::nullopt},
                     // A profile name is a file name: one that leaves the profiles folder is dropped.
                     {"odd", std::nullopt, Sidebar{}, GitPanel{}, "../env"}},
                    0);
    workspace->restore(saved);
    ASSERT_EQ(navigation->tabs().size(), 3u);
    auto tabs = navigation->tabs();
    EXPECT_EQ(selected(), tabs[0].id);
    EXPECT_EQ(tabs[0].name, "build");
    EXPECT_EQ(tabs[0].directory, src);
    EXPECT_EQ(tabs[0].sidebar, (Sidebar{true, SidebarPane::files}));
    ASSERT_TRUE(tabs[0].environment && tabs[0].environment->profile);
    EXPECT_EQ(tabs[0].environment->profile->name, "work");
    EXPECT_FALSE(tabs[1].directory); // its folder is gone: opened in the home folder
    EXPECT_EQ(tabs[1].gitPanel, (GitPanel{true, GitPane::commits}));
    // The tab itself is still restored and has an environment, just one without a profile.
    EXPECT_FALSE(tabs[2].environment->profile);
    waitForPrompt(tabs[0].id);
    // Checked apart from the tab's recorded directory, because a right record does not prove that
    // the shell was started there.
    EXPECT_EQ(cwd(tabs[0].id), src);
    waitForPrompt(tabs[1].id);
    EXPECT_EQ(cwd(tabs[1].id), home.path.string());
    // The brackets tell output from input: the typed line shows [$WORK], and [yes] appears once
    // the shell has expanded the profile's variable.
    type(tabs[0].id, "echo \"[$WORK]\"");
    ASSERT_TRUE(loop.runUntil([&] { return loop.await(session(tabs[0].id)->plainText()).find("[yes]") != std::string::npos; }));

    auto file = home.path / "data" / "tabs.json";
    auto store = std::make_shared<TabStore>(file);
    workspace->startSavingTabs(store);
    // No tab has changed since saving began, so the file appearing shows that the present tabs are
    // saved at the start.
    ASSERT_TRUE(loop.runUntil([&] { return std::filesystem::exists(file); }));
    workspace->closeTab(tabs[2].id); // at its prompt: no question
    EXPECT_EQ(navigation->tabs().size(), 2u);
    auto loaded = [&] { return loop.await(store->load()); };
    // The save after the close lands later, so the file is loaded again on each pass until its
    // first window holds two tabs.
    ASSERT_TRUE(loop.runUntil([&] { return loaded()->at(0).tabs.size() == 2; }));

    // The next launch: a new window restores what the file holds.
    auto next = std::make_shared<Navigation>();
    auto relaunched = make(next);
    relaunched->restore(loaded()->at(0));
    ASSERT_EQ(next->tabs().size(), 2u);
    EXPECT_EQ(next->tabs()[0].name, "build");
    EXPECT_EQ(next->tabs()[0].directory, src);
    EXPECT_EQ(next->selectedTabID(), next->tabs()[0].id);
    // Collected before closeAllTabs, while the views still hold their sessions. The list has weak
    // pointers, so a view that is already gone locks to null and is skipped.
    for (auto& made : views->made) {
        if (auto view = made.lock(); view && view->attached) sessions.push_back(view->attached);
    }
    relaunched->closeAllTabs();
}

TEST_F(ShellWorkspace, ARunningProgramIsAskedAboutBeforeClosing)
{
    std::vector<CloseQuestion> asked;
    CloseAnswer answer = CloseAnswer::cancel;
    // The answer is captured by reference and read when the question is put, so one function
    // serves both halves of the test: cancel first, close later. A coroutine lambda reaches its
    // captures through the closure, so this function must stay in place while a question is
    // pending.
    workspace->ask = [&](CloseQuestion question) -> asio::awaitable<CloseAnswer> {
        asked.push_back(question);
        co_return answer;
    };
    workspace->newTab(true, std::nullopt);
    workspace->newTab(true, std::nullopt);
    auto idle = navigation->tabs()[0].id;
    auto busy = navigation->tabs()[1].id;
    waitForPrompt(idle);
    waitForPrompt(busy);
    // Longer than the 15 s limit of a single runUntil, so the program does not end by itself
    // during one wait.
    type(busy, "sleep 30");
    ASSERT_TRUE(loop.runUntil([&] {
        auto foreground = workspace->foreground(busy);
        // Between fork and exec the new group's leader is still named after the shell.
        return foreground && foreground->isRunningProgram && foreground->name == "sleep";
    }));
    // An idle tab still has a foreground entry, the shell itself, which does not count as a
    // running program.
    EXPECT_FALSE(workspace->foreground(idle)->isRunningProgram);
    // The program is read on the view's next frame (a display tick); its arguments, when read in
    // the instant of the exec, on a later one.
    auto view = std::static_pointer_cast<HeadlessTerminalView>(workspace->terminalView(busy));
    ASSERT_TRUE(loop.runUntil([&] {
        // Called by hand because the headless view reports a frame when the screen changes, and
        // sleep prints nothing that would cause one.
        view->callbacks.onFrame();
        return navigation->tab(busy)->program == "sleep" && navigation->tab(busy)->arguments;
    }));
    EXPECT_EQ(navigation->tab(busy)->arguments, (std::vector<std::string>{"sleep", "30"}));
    EXPECT_EQ(navigation->tab(busy)->programTitle("zsh"), "sleep 30");

    // Two tabs are open, but the question names just the one with a running program. The same
    // holds for closeTabs below.
    EXPECT_EQ(CloseQuestion::makeCloseWindow(workspace->foregrounds(), 0),
              (CloseQuestion{CloseQuestion::CloseWindow{1, {"sleep"}, 0}}));
    workspace->closeTab(busy);
    ASSERT_TRUE(loop.runUntil([&] { return asked.size() == 1; }));
    EXPECT_EQ(asked[0], (CloseQuestion{CloseQuestion::CloseTab{"sleep"}}));
    // The question has been asked, but the workspace still has to act on the answer. Without this
    // time the tab would be found open whatever the answer was.
    loop.runFor(50ms);
    EXPECT_TRUE(workspace->terminalView(busy)); // cancelled

    answer = CloseAnswer::close;
    workspace->closeTabs({idle, busy});
    ASSERT_TRUE(loop.runUntil([&] { return asked.size() == 2; }));
    // One question covers both tabs: the count goes from 1 to 2, and the single answer closes the
    // idle tab along with the busy one.
    EXPECT_EQ(asked[1], (CloseQuestion{CloseQuestion::CloseTabs{1, {"sleep"}, 0}}));
    ASSERT_TRUE(loop.runUntil([&] { return navigation->tabs().empty(); }));
}

TEST_F(ShellWorkspace, AnIdleTabClosesWithoutAQuestionAndAnExitedShellRemovesItsTab)
{
    bool asked = false;
    workspace->ask = [&](CloseQuestion) -> asio::awaitable<CloseAnswer> {
        // Answering cancel makes an unexpected question visible twice: the flag is set and the tab
        // stays open.
        asked = true;
        co_return CloseAnswer::cancel;
    };
    int lastClosed = 0;
    workspace->onLastTabClosed = [&] { ++lastClosed; };
    workspace->newTab(true, std::nullopt);
    workspace->newTab(true, std::nullopt);
    auto a = navigation->tabs()[0].id, b = navigation->tabs()[1].id;
    waitForPrompt(a);
    // The loop does not run between this call and the checks, so a tab at its prompt has to be
    // gone by the time closeTab returns.
    workspace->closeTab(a);
    EXPECT_FALSE(asked);
    EXPECT_EQ(navigation->tabs().size(), 1u);
    waitForPrompt(b);
    // The shell's exit ends the session's screen changes. The view's draw loop then leaves its
    // wait and calls onSessionEnd, and that removes the tab.
    type(b, "exit");
    ASSERT_TRUE(loop.runUntil([&] { return navigation->tabs().empty(); }));
    // Closing the first tab left another one open, so the callback is due once, for the second.
    EXPECT_EQ(lastClosed, 1);
}

TEST_F(ShellWorkspace, FindFollowsOutputThatKeepsArriving)
{
    workspace->newTab(true, std::nullopt);
    auto id = selected();
    waitForPrompt(id);
    // Thirty lines with a pause of 0.02 s after each take at least 0.6 s, which leaves time to
    // start the search while output is still arriving.
    type(id, "for i in $(seq 1 30); do echo needle-$i; sleep 0.02; done");
    // The line break in the pattern makes it match the third line itself and not the start of
    // needle-30.
    ASSERT_TRUE(loop.runUntil([&] { return loop.await(session(id)->plainText()).find("needle-3\n") != std::string::npos; }));
    navigation->showSearch();
    loop.await(workspace->search("needle-"));
    ASSERT_TRUE(workspace->searchResult);
    // Taken while the loop is still printing, so it lies below the final count of 31: thirty
    // printed lines and the typed command.
    auto early = workspace->searchResult->matchCount;
    EXPECT_GE(early, 1);
    // The count follows each frame while the loop prints (the typed command line matches too).
    ASSERT_TRUE(loop.runUntil([&] { return workspace->searchResult && workspace->searchResult->matchCount >= 31; }));
    EXPECT_GT(workspace->searchResult->matchCount, early);
    loop.await(workspace->findNext());
    ASSERT_TRUE(workspace->searchResult->selectedMatch);
    // An empty query drops the result but leaves the search open on its tab. Only closeSearch
    // below forgets the tab and hides the field.
    loop.await(workspace->search(""));
    EXPECT_FALSE(workspace->searchResult);
    EXPECT_EQ(workspace->searchedTabID, id);
    workspace->closeSearch();
    EXPECT_FALSE(navigation->isSearchShown());
    EXPECT_FALSE(workspace->searchedTabID);
}

TEST_F(ShellWorkspace, BellsAndLongFailingCommandsAskForNotifications)
{
    // Each chunk of output is stamped 20 seconds after the last, so every command counts as long.
    auto ticks = std::make_shared<std::atomic<int>>(0);
    auto start = std::chrono::system_clock::now();
    // The first call gives start, the second start + 20 s, the third start + 40 s. The counter is
    // shared with the lambda, so the clock stays valid after this test's locals are gone. It has
    // to be in the settings before the tab's shell is made.
    workspace->shellSettings.clock = [ticks, start] { return start + std::chrono::seconds(20) * (*ticks)++; };
    workspace->isWindowInFront = [] { return false; };
    workspace->newTab(true, std::nullopt);
    auto id = selected();
    waitForPrompt(id);
    // The title names the folder once a frame has read it from the shell.
    ASSERT_TRUE(loop.runUntil([&] { return navigation->tab(id)->directory.has_value(); }));
    // The bell rings at once, and the sleep puts the command's end in a later chunk than its
    // start, at least 20 s on by the test's clock. The closing false makes the command fail with
    // status 1.
    type(id, "printf '\\a'; sleep 0.2; false");
    ASSERT_TRUE(loop.runUntil([&] { return posted.size() >= 2; }));
    EXPECT_EQ(posted[0].tab, id);
    EXPECT_EQ(posted[0].title, "~");
    EXPECT_EQ(posted[0].body, localized("notification.bell.body"));
    EXPECT_EQ(posted[1].title, "printf '\\a'; sleep 0.2; false");
    // The status that false exits with is part of the text.
    EXPECT_NE(posted[1].body.find("1"), std::string::npos);
    EXPECT_TRUE(navigation->tab(id)->hasFailedCommand);
    EXPECT_TRUE(navigation->tab(id)->lastBellNotification);

    // The tab the user is looking at gets none.
    workspace->isWindowInFront = [] { return true; };
    // The typed line shows done-$((1+1)), so finding done-2 means that the command ran and was not
    // merely echoed. Later tests use the same trick.
    type(id, "printf '\\a'; echo done-$((1+1)); false");
    ASSERT_TRUE(loop.runUntil([&] { return loop.await(session(id)->plainText()).find("done-2") != std::string::npos; }));
    // done-2 is printed before the command ends, so the loop runs on to give a notification time
    // to be posted. The count staying at 2 shows that neither the bell nor the failure asked for
    // one.
    loop.runFor(300ms);
    EXPECT_EQ(posted.size(), 2u);
}

TEST_F(ShellWorkspace, OnlyTheShellsRealFolderDrivesThePrompt)
{
    // Without integration nothing signs the marks, so a program can print a directory report and a
    // prompt mark of its own.
    workspace->applyConfigurationText("shell = /usr/bin/zsh\nshell-integration = false\n");
    workspace->promptState = PromptState::make(std::make_shared<GitClient>(std::chrono::seconds(30)),
                                               std::make_shared<RepositoryWatcher>(0.3));
    auto src = folder("src");
    workspace->newTab(true, std::nullopt);
    auto id = selected();
    auto view = std::static_pointer_cast<HeadlessTerminalView>(workspace->terminalView(id));
    // Without integration there are no marks of the shell's own to wait for, so the wait goes by
    // the ~ in the prompt's text.
    ASSERT_TRUE(loop.runUntil([&] { return loop.await(session(id)->plainText()).find("~") != std::string::npos; }));
    // The first sequence reports /etc as the current folder and the second marks the start of a
    // prompt, while the shell itself is still in the home folder.
    type(id, "printf '\\e]7;file://localhost/etc\\a\\e]133;A\\a'; echo forged-$((1+1))");
    ASSERT_TRUE(loop.runUntil([&] { return loop.await(session(id)->plainText()).find("forged-2") != std::string::npos; }));
    loop.runFor(500ms);
    // An empty prompt could also mean that such marks are ignored altogether. The next command
    // rules that out: the same marks with the shell's true folder do bring a prompt.
    EXPECT_FALSE(view->prompt); // /etc is not where the shell is
    // The quotes close around $PWD so that the shell expands it. The report then names src, where
    // cd has just taken the shell.
    type(id, "cd src; printf '\\e]7;file://localhost'$PWD'\\a\\e]133;A\\a'");
    ASSERT_TRUE(loop.runUntil([&] { return view->prompt && view->prompt->directory == src; }));
    EXPECT_EQ(view->prompt->git, std::nullopt); // not a repository
}

TEST_F(ShellWorkspace, CommandsFromUnsignedMarksAreNeverOffered)
{
    workspace->newTab(true, std::nullopt);
    auto integrated = selected();
    waitForPrompt(integrated);
    // In printf %% stands for one %, so the mark carries rm%20-rf%20a, a command in URL encoding.
    // It is just text inside the mark and is not run.
    type(integrated, "echo trusted-$((1+1)); printf '\\e]133;C;cmdline_url=rm%%20-rf%%20a\\a'");
    ASSERT_TRUE(loop.runUntil([&] { return loop.await(session(integrated)->plainText()).find("trusted-2") != std::string::npos; }));
    workspace->applyConfigurationText("shell = /usr/bin/zsh\nshell-integration = false\n");
    workspace->newTab(true, std::nullopt);
    auto plain = selected();
    ASSERT_TRUE(loop.runUntil([&] { return loop.await(session(plain)->plainText()).find("~") != std::string::npos; }));
    // These marks make up a whole command: prompt start, command start with its text, and an end
    // with status 0. That is enough for a block.
    type(plain, "printf '\\e]133;A\\a\\e]133;C;cmdline_url=rm%%20-rf%%20b\\a\\e]133;D;0\\a'; echo forged-$((1+1))");
    ASSERT_TRUE(loop.runUntil([&] { return loop.await(session(plain)->plainText()).find("forged-2") != std::string::npos; }));
    std::vector<Block> blocks;
    ASSERT_TRUE(loop.runUntil([&] {
        blocks = loop.await(workspace->openTabBlocks());
        return !blocks.empty();
    }));
    // The first answer that is not empty may lack blocks still on their way, so more time passes
    // before the full list is checked.
    loop.runFor(200ms);
    blocks = loop.await(workspace->openTabBlocks());
    for (const auto& block : blocks) {
        // A block whose text came from an unsigned mark has no command, and openTabBlocks has to
        // leave such blocks out.
        EXPECT_FALSE(block.command.empty());
        EXPECT_FALSE(block.command.starts_with("rm")) << block.command;
    }
    // The offered text is the line as it was typed, doubled %% included, not the one given in the
    // mark.
    EXPECT_EQ(blocks.front().command, "echo trusted-$((1+1)); printf '\\e]133;C;cmdline_url=rm%%20-rf%%20a\\a'");
    auto blocksOfPlain = loop.await(session(plain)->blocks());
    EXPECT_FALSE(blocksOfPlain.empty()); // the forged mark made a block, without its text
}

TEST_F(ShellWorkspace, PermanentVariablesReachNewShells)
{
    auto configFolder = home.path / ".config" / "korvel";
    std::filesystem::create_directories(configFolder / "env.d");
    std::ofstream(configFolder / "env") << "PERMANENT=one\n";
    // The same variable is set in both files with different values, so the tabs opened below show
    // which file wins.
    std::ofstream(configFolder / "env.d" / "work") << "PERMANENT=profile\nWORK=1\n";
    workspace->useProfileStore(std::make_shared<ProfileStore>(configFolder));
    EXPECT_EQ(workspace->permanentVariables.variables.at("PERMANENT"), "one");
    // The permanent variables are there as soon as useProfileStore returns, but the list of
    // profiles arrives later, through the main loop.
    ASSERT_TRUE(loop.runUntil([&] { return workspace->profiles.size() == 1; }));
    EXPECT_EQ(workspace->profiles[0].name, "work");
    workspace->startSpareShell();
    ASSERT_TRUE(loop.runUntil([&] { return workspace->isSpareShellReady; }));
    auto before = workspace->spareShell->session;
    loop.runFor(300ms); // the file's follow has started

    std::ofstream(configFolder / "env.new") << "PERMANENT=two\n";
    // The new text is written under another name and moved into place, so a reader finds either
    // the old file or the complete new one. The follow has to notice a replaced file, not just a
    // write to the same one.
    std::filesystem::rename(configFolder / "env.new", configFolder / "env");
    // A process gets its environment when it starts, so the waiting shell cannot pick up the new
    // value and has to be replaced.
    ASSERT_TRUE(loop.runUntil([&] { return workspace->spareShell && workspace->spareShell->session != before; }));
    sessions.push_back(before);
    workspace->newTab(true, std::nullopt);
    auto plain = selected();
    workspace->newTab(true, "work"); // a profile's variable wins over a permanent one
    auto profiled = selected();
    waitForPrompt(plain);
    waitForPrompt(profiled);
    type(plain, "echo \"<$PERMANENT>\"");
    type(profiled, "echo \"<$PERMANENT>\"");
    // printableText reads the selected tab, so each tab is selected before its output is looked
    // for.
    navigation->selectTab(0);
    ASSERT_TRUE(loop.runUntil([&] { return loop.await(workspace->printableText()).value_or("").find("<two>") != std::string::npos; }));
    navigation->selectTab(1);
    ASSERT_TRUE(loop.runUntil([&] { return loop.await(workspace->printableText()).value_or("").find("<profile>") != std::string::npos; }));
}

TEST_F(ShellWorkspace, ASpareShellTakenBeforeItsPromptNeverMarksTheWindowReady)
{
    workspace->startSpareShell();
    auto taken = workspace->spareShell->session;
    workspace->dropSpareShell(); // what a tab does when it takes it
    sessions.push_back(taken);
    // Past this point the shell has reached its prompt, the moment at which a spare one would be
    // reported ready. The loop then runs on so that a late report would show.
    loop.await(taken->firstPrompt());
    loop.runFor(200ms);
    EXPECT_FALSE(workspace->isSpareShellReady);
    EXPECT_FALSE(workspace->spareShell);
    // The workspace let go of this shell, so the test closes it.
    loop.await(taken->close());
}

TEST_F(ShellWorkspace, TheRepositoryRootFollowsTheFolderAndLateAnswersAreDropped)
{
    auto slow = folder("slow");
    auto fast = folder("fast/sub");
    // The folder is taken by value, so the coroutine owns it across the timer's wait.
    workspace->findRoot = [](std::string folder) -> asio::awaitable<std::optional<std::string>> {
        if (folder.ends_with("/slow")) {
            asio::steady_timer timer(co_await asio::this_coro::executor, std::chrono::milliseconds(400));
            co_await timer.async_wait(asio::use_awaitable);
        }
        // The parent stands in for the repository root: fast/sub gives fast, while slow would give
        // the home folder. The two differ, so a late answer that was wrongly kept would show in
        // the tab's root.
        co_return std::filesystem::path(folder).parent_path().string();
    };
    workspace->newTab(true, std::nullopt);
    auto id = selected();
    waitForPrompt(id);
    type(id, "cd slow");
    // Waits until the tab has recorded slow before moving on. Otherwise the second cd could
    // overtake it, and there would be no late answer to drop.
    ASSERT_TRUE(loop.runUntil([&] { return navigation->tab(id)->directory == slow; }));
    type(id, "cd ~/fast/sub");
    ASSERT_TRUE(loop.runUntil([&] { return navigation->tab(id)->directory == fast; }));
    ASSERT_TRUE(loop.runUntil([&] { return navigation->tab(id)->root == (home.path / "fast").string(); }));
    // 600 ms outlasts the 400 ms delay of the slow answer.
    loop.runFor(600ms); // the answer for the folder the tab left arrives now, and is dropped
    EXPECT_EQ(navigation->tab(id)->root, (home.path / "fast").string());
    EXPECT_EQ(workspace->tabTitle(*navigation->tab(id)), "fast"); // titled by its repository
}

// The history search over a real zsh tab and its history file (metafied as zsh writes it):
// the tab's own command comes first, a query ranks, and inserting pastes at the prompt.
TEST_F(ShellWorkspace, HistorySearchOffersTheTabsAndTheFilesCommandsAndPastesTheChoice)
{
    // "echo ƒ": zsh metafies the byte 0x92 of ƒ (0xC6 0x92) as 0x83 0xB2.
    std::ofstream(home.path / ".zsh_history", std::ios::binary)
        << ": 1600000000:0;git status\n: 1600000001:0;echo \xc6\x83\xb2\n";
    workspace->historyReader = std::make_shared<ShellHistoryReader>();
    std::string copied;
    workspace->copyText = [&](const std::string& text) { copied = text; };
    workspace->newTab(true, std::nullopt);
    auto id = selected();
    waitForPrompt(id);
    type(id, "echo tab-command");
    // Waits for the finished command to become a block and for the prompt to return, since the
    // search is to offer that block and paste at that prompt.
    ASSERT_TRUE(loop.runUntil([&] { return loop.await(session(id)->blocks()).size() == 1 && navigation->tab(id)->isAtPrompt; }));

    loop.await(workspace->toggleHistorySearch());
    ASSERT_TRUE(workspace->historySearch);
    ASSERT_TRUE(std::holds_alternative<HistorySearch::Read>(workspace->historySearch->status));
    std::vector<std::string> offered;
    for (const auto& command : workspace->historySearch->commands) offered.push_back(command.text);
    // After the tab's own command the file's entries come newest first, 1600000001 before
    // 1600000000. The stored bytes C6 83 B2 are read back as C6 92: 83 is dropped and B2 xor 20
    // gives 92.
    EXPECT_EQ(offered, (std::vector<std::string>{"echo tab-command", "echo \xc6\x92", "git status"}));

    workspace->setHistoryQuery("\xc6\x92");
    // Matching finishes after the query is set. matchedQuery says which query the matches belong
    // to, so reading the selection earlier could give the one for the previous query.
    ASSERT_TRUE(loop.runUntil([&] { return workspace->historySearch->matchedQuery == "\xc6\x92"; }));
    ASSERT_TRUE(workspace->historySearch->selectedMatch());
    EXPECT_EQ(workspace->historySearch->selectedMatch()->command->text, "echo \xc6\x92");

    loop.await(workspace->chooseHistoryCommand(false));
    EXPECT_FALSE(workspace->historySearch); // the panel closed
    // With false the choice goes to the prompt and not through copyText.
    EXPECT_TRUE(copied.empty());
    // The paste has to reach the command line before Enter is sent, or the shell would run an
    // empty line.
    EXPECT_TRUE(loop.runUntil([&] { return loop.await(session(id)->hasCommandLineText()); }));
    session(id)->send(Session::Text{"\r"});
    // The line breaks on both sides ask for a line holding nothing but the character, which is the
    // output. In the typed command it follows a space.
    EXPECT_TRUE(loop.runUntil([&] { return loop.await(session(id)->plainText()).find("\n\xc6\x92\n") != std::string::npos; }));

    // Closing while a load is in flight: the load writes nothing afterwards.
    spawnTask(mainExecutor(), workspace->toggleHistorySearch(), "open");
    ASSERT_TRUE(loop.runUntil([&] { return workspace->historySearch.has_value(); }));
    workspace->closeHistorySearch();
    // The load needs the loop in order to finish, so a write to the closed panel would show up in
    // this time.
    loop.runFor(300ms);
    EXPECT_FALSE(workspace->historySearch);
}

// A history file that cannot be read (here a folder where the file should be) leaves the panel open
// with the reason and the tab's own commands: the search lives on, and so does everything else.
TEST_F(ShellWorkspace, HistorySearchOverAnUnreadableFileSaysWhyAndKeepsTheTabsCommands)
{
    std::filesystem::create_directory(home.path / ".zsh_history");
    workspace->historyReader = std::make_shared<ShellHistoryReader>();
    workspace->newTab(true, std::nullopt);
    auto id = selected();
    waitForPrompt(id);
    type(id, "echo kept");
    ASSERT_TRUE(loop.runUntil([&] { return loop.await(session(id)->blocks()).size() == 1 && navigation->tab(id)->isAtPrompt; }));

    // Opening again and again shows that a failed read leaves nothing behind: the reason is given
    // each time, and the tab's command is listed once and does not pile up.
    for (int round = 0; round < 20; ++round) {
        loop.await(workspace->toggleHistorySearch());
        ASSERT_TRUE(workspace->historySearch);
        // Points into the open search's status, so it must not be used after closeHistorySearch.
        const auto* unreadable = std::get_if<HistorySearch::Unreadable>(&workspace->historySearch->status);
        ASSERT_TRUE(unreadable);
        // The reason names the file with ~ for the home folder, not by its full path.
        EXPECT_EQ(unreadable->path, "~/.zsh_history");
        ASSERT_EQ(workspace->historySearch->commands.size(), 1u);
        EXPECT_EQ(workspace->historySearch->commands.front().text, "echo kept");
        workspace->closeHistorySearch();
    }
}

} // namespace
} // namespace korvel
