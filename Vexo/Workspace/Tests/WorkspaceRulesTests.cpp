/*
 * Checks the rules a workspace keeps for its window: when notifications go out, when a prepared
 * shell may still be used, and how themes, saved tabs, remote tabs and searches follow a change.
 * The fixture replaces the workspace's callbacks with recorders and headless views, so a test
 * calls the workspace and then reads its fields, the shared Navigation or the recorded values.
 * Asynchronous work moves on the main loop: tests await it or run until a state appears, and run
 * for a fixed time where nothing should happen. Configuration and saving tests work on real files
 * in a temporary folder.
 */
#include "Vexo/Workspace/Tests/WorkspaceTestSupport.h"

#include "Vexo/Configuration/ConfigurationEditing.h"
#include "Vexo/Files/LocalizedOrder.h"

#include <fontconfig/fontconfig.h>

#include <cstdlib>
#include <fstream>

namespace korvel {
namespace {

using namespace testing;

// Sets a home folder and no channel; a test that needs terminal output feeds the bytes in through
// process().
std::shared_ptr<Session> detachedSession()
{
    Session::Options options;
    options.home = "/home/ann";
    return Session::make(std::move(options));
}

struct WorkspaceRules : ::testing::Test {
    MainLoop loop;
    std::shared_ptr<Navigation> navigation = std::make_shared<Navigation>();
    std::shared_ptr<Workspace> workspace = Workspace::make(Theme::minimal(Theme::Appearance::dark), navigation);
    std::shared_ptr<HeadlessViewMaker> views = std::make_shared<HeadlessViewMaker>();
    std::vector<DesktopNotification> posted;

    WorkspaceRules()
    {
        workspace->viewMaker = views;
        workspace->home = "/home/ann";
        workspace->post = [this](DesktopNotification note) { posted.push_back(std::move(note)); };
        // With the window in front, the selected tab counts as being looked at, which is what
        // keeps its notifications back in these tests.
        workspace->isWindowInFront = [] { return true; };
    }
    // Appends to the navigation directly instead of through addTab, so the tab has no session or
    // view.
    UUID plainTab(std::optional<std::string> directory = std::nullopt)
    {
        Tab tab;
        tab.directory = directory;
        navigation->append(tab);
        return tab.id;
    }
};

TEST(FrameStatisticsRules, KeepsTheLast120AndFindsTheLastSecond)
{
    using Clock = FrameStatistics::Clock;
    auto start = Clock::now();
    FrameStatistics statistics;
    // Frame i lies i ms after the start and has i changed rows. The 121st append pushes out frame
    // 0, so the front is frame 1 and the newest lies at 120 ms.
    for (int i = 0; i < 121; ++i) statistics.append({start + std::chrono::milliseconds(i), {}, i, 0});
    ASSERT_EQ(statistics.frames.size(), 120u);
    EXPECT_EQ(statistics.frames.front().changedRows, 1);
    auto newest = statistics.frames.back().time;
    // The window includes its lower edge: a frame exactly one second old still counts, and one
    // 1001 ms old does not.
    EXPECT_EQ(std::ranges::distance(statistics.lastSecond(newest + std::chrono::seconds(1))), 1);
    EXPECT_TRUE(statistics.lastSecond(newest + std::chrono::milliseconds(1001)).empty());
    EXPECT_EQ(std::ranges::distance(statistics.lastSecond(newest)), 120);
    EXPECT_TRUE(FrameStatistics{}.lastSecond(newest).empty());
    // 1/60 s is no whole number of clock ticks, so the expected value goes through the same
    // truncating cast.
    EXPECT_EQ(FrameStatistics{}.budget, std::chrono::duration_cast<Clock::duration>(std::chrono::duration<double>(1.0 / 60)));
}

TEST(SpareShellRules, OnlyShellSettingsMakeItStale)
{
    Workspace::SpareShell spare;
    spare.configuration.shell = "/bin/zsh";
    spare.variables = {{"A", "1"}};
    Configuration base;
    // Applies one change to a default configuration with A=1 and asks whether the spare shell
    // still fits. The last argument is the shell used when the configuration names none, so the
    // unchanged case matches the spare's /bin/zsh.
    auto check = [&](const std::function<void(Configuration&, EnvironmentVariables&)>& change) {
        auto configuration = base;
        EnvironmentVariables variables{{"A", "1"}};
        change(configuration, variables);
        return Workspace::isSpareShellCurrent(spare, configuration, variables, "/bin/zsh");
    };
    using Name = Configuration::ThemeName;
    EXPECT_TRUE(check([](auto&, auto&) {}));
    EXPECT_TRUE(check([](auto& c, auto&) { c.fontSize = 20; }));
    EXPECT_TRUE(check([](auto& c, auto&) { c.appearance = Configuration::Appearance::light; }));
    EXPECT_TRUE(check([](auto& c, auto&) { c.theme = Name::win95; }));
    // Naming the shell that the default resolves to anyway is no change.
    EXPECT_TRUE(check([](auto& c, auto&) { c.shell = "/bin/zsh"; }));
    EXPECT_FALSE(check([](auto& c, auto&) { c.scrollbackLines = 5; }));
    EXPECT_FALSE(check([](auto& c, auto&) { c.shell = "/bin/bash"; }));
    EXPECT_FALSE(check([](auto& c, auto&) { c.shellIntegration = false; }));
    // Themes differ here: changing to win95 above keeps the spare current, while changing to crt
    // makes it stale.
    EXPECT_FALSE(check([](auto& c, auto&) { c.theme = Name::crt; }));
    EXPECT_FALSE(check([](auto&, auto& v) { v["B"] = "2"; }));
    // The configuration is unchanged, but the default shell is now another one, which is enough to
    // make the spare stale.
    EXPECT_FALSE(Workspace::isSpareShellCurrent(spare, base, spare.variables, "/bin/bash"));
}

TEST(FileSearchRules, FoldsOnlyAsciiLettersAndNeverOverlaps)
{
    // Both sides are folded before matching, as matchStarts_ compares what it is given.
    auto starts = [](std::string needle, std::string text) {
        return FileSearch::matchStarts_(FileSearch::fold(needle), FileSearch::fold(text));
    };
    EXPECT_EQ(starts("abc", "ABC abc aBc"), (std::vector<int64_t>{0, 4, 8}));
    EXPECT_TRUE(starts("é", "É").empty());
    // After the match at 0 the scan goes on at 2, so the overlapping match at 1 is not reported.
    EXPECT_EQ(starts("aa", "aaaa"), (std::vector<int64_t>{0, 2}));
    EXPECT_EQ(starts("b", "😀b"), (std::vector<int64_t>{2})); // UTF-16 offsets
    EXPECT_TRUE(starts("", "abc").empty());
    EXPECT_TRUE(starts("abcd", "abc").empty());
    // Five matches with the last one, index 4, selected: next wraps round to 0, and previous wraps
    // back to 4.
    FileSearch search{"x", {1, 5, 9, 12, 20}, 1, 4};
    search.selectNext();
    EXPECT_EQ(search.selectedIndex, 0);
    search.selectPrevious();
    EXPECT_EQ(search.selectedIndex, 4);
    // Without matches there is nothing to select, so stepping leaves the index empty.
    FileSearch none{"x", {}, 1, std::nullopt};
    none.selectNext();
    EXPECT_FALSE(none.selectedIndex);
}

TEST(WorkspaceRuleTexts, DurationsAndTrustedDirectories)
{
    EXPECT_EQ(Workspace::durationText(std::chrono::seconds(12)), "12s");
    EXPECT_EQ(Workspace::durationText(std::chrono::seconds(125)), "2m 5s");
    // 3723 s is 1 h 2 min 3 s. Once there are hours the seconds are left out, and a part that is
    // zero is dropped, as in "1h" for 3600 s.
    EXPECT_EQ(Workspace::durationText(std::chrono::seconds(3723)), "1h 2m");
    EXPECT_EQ(Workspace::durationText(std::chrono::seconds(3600)), "1h");
    TempFolder folder;
    std::filesystem::create_directory(folder.path / "real");
    std::filesystem::create_directory_symlink(folder.path / "real", folder.path / "link");
    auto real = (folder.path / "real").string();
    EXPECT_TRUE(Workspace::isTrustedDirectory(real, real));
    // The paths are compared after symbolic links are resolved, so the link counts as the folder
    // it leads to.
    EXPECT_TRUE(Workspace::isTrustedDirectory((folder.path / "link").string(), real));
    EXPECT_FALSE(Workspace::isTrustedDirectory("/etc", real));
    // Without a directory to compare with, the answer is false even for a folder that exists.
    EXPECT_FALSE(Workspace::isTrustedDirectory(real, std::nullopt));
}

TEST_F(WorkspaceRules, NotificationsSkipTheTabInFront)
{
    auto front = plainTab("/home/ann");
    auto back = plainTab("/home/ann/src");
    navigation->selectTab(0);
    auto now = std::chrono::system_clock::now();
    workspace->postNotification("", "done", front);
    EXPECT_TRUE(posted.empty());
    // An empty title is replaced by the last part of the tab's directory, here "src"; a given
    // title stays, even with an empty body.
    workspace->postNotification("", "done", back);
    workspace->postNotification("Build", "", back);
    ASSERT_EQ(posted.size(), 2u);
    EXPECT_EQ(posted[0], (DesktopNotification{back, "src", "done"}));
    EXPECT_EQ(posted[1], (DesktopNotification{back, "Build", ""}));

    posted.clear();
    workspace->notifyBell(now, front);
    EXPECT_FALSE(navigation->tab(front)->lastBellNotification); // not even recorded
    // Bells of one tab are posted at least 30 s apart, counted from the last one posted. The bell
    // at 29 s is dropped and does not restart the count; otherwise the one at 30 s would be
    // dropped too.
    workspace->notifyBell(now, back);
    workspace->notifyBell(now + std::chrono::seconds(29), back);
    workspace->notifyBell(now + std::chrono::seconds(30), back);
    ASSERT_EQ(posted.size(), 2u);
    EXPECT_EQ(posted[0].title, "src");
    EXPECT_EQ(navigation->tab(back)->lastBellNotification, now + std::chrono::seconds(30));

    posted.clear();
    Block block{1, "make test", "/home/ann/src", now, now + std::chrono::seconds(10), 2};
    // Ten seconds is long enough to be worth a notice, and the nine seconds tried next are not.
    workspace->notifyCommandEnded(block, back);
    block.ended = now + std::chrono::seconds(9);
    workspace->notifyCommandEnded(block, back);
    block.ended = now + std::chrono::seconds(65);
    // A command whose exit code is unknown posts nothing, although 65 s is long enough.
    block.exitCode.reset();
    workspace->notifyCommandEnded(block, back);
    block.exitCode = 0;
    // With no command text the title falls back to the directory's last part, so this is the
    // second of the two posted notices.
    block.command = "";
    workspace->notifyCommandEnded(block, back);
    workspace->notifyCommandEnded(block, front);
    ASSERT_EQ(posted.size(), 2u);
    EXPECT_EQ(posted[0].title, "make test");
    EXPECT_NE(posted[0].body.find("2"), std::string::npos);
    EXPECT_NE(posted[0].body.find("10s"), std::string::npos);
    EXPECT_EQ(posted[1].title, "src");
    EXPECT_NE(posted[1].body.find("1m 5s"), std::string::npos);
}

TEST_F(WorkspaceRules, StatisticsFollowTheOverlayAndTheSetting)
{
    workspace->addTab(Tab{}, detachedSession());
    // The view maker keeps weak references; locking one keeps the view alive for the rest of the
    // test.
    auto view = views->made.back().lock();
    EXPECT_FALSE(view->records);
    navigation->setDebugOverlayShown(true);
    // Showing the overlay changes the navigation alone; this call carries the change over to the
    // views.
    workspace->updateStatisticsRecording();
    EXPECT_TRUE(view->records);
    view->stats.append({FrameStatistics::Clock::now(), {}, 1, 1});
    // The setting is turned on before the overlay goes away, so recording has no gap and the frame
    // appended above is still there.
    workspace->applyConfigurationText("frame-stats-always = true\n");
    navigation->setDebugOverlayShown(false);
    workspace->updateStatisticsRecording();
    EXPECT_TRUE(view->records);
    EXPECT_EQ(view->stats.frames.size(), 1u); // kept while recording goes on
    // Applying the text is enough here: with neither the setting nor the overlay, recording stops
    // and the frames are dropped.
    workspace->applyConfigurationText("");
    EXPECT_FALSE(view->records);
    EXPECT_TRUE(view->stats.frames.empty());
    navigation->setDebugOverlayShown(true);
    workspace->addTab(Tab{}, detachedSession());
    EXPECT_TRUE(views->made.back().lock()->records); // a new tab records from its first frame
    workspace->closeAllTabs();
}

TEST_F(WorkspaceRules, TabsAddedRemovedAndRenamed)
{
    int closed = 0;
    workspace->onLastTabClosed = [&] { ++closed; };
    auto first = detachedSession();
    Tab a, b;
    a.directory = "/home/ann";
    workspace->addTab(a, first);
    workspace->addTab(b, detachedSession());
    EXPECT_EQ(navigation->selectedTabID(), b.id);
    EXPECT_FALSE(workspace->terminalView(UUID::make()));
    navigation->beginRenaming(a.id);
    // Spaces around a lone tilde count as no name: the renaming ends and the tab stays unnamed.
    workspace->renameTab(a.id, "  ~ ");
    EXPECT_FALSE(navigation->renamingTabID());
    EXPECT_FALSE(navigation->tab(a.id)->name);
    workspace->renameTab(a.id, "notes");
    EXPECT_EQ(navigation->tab(a.id)->name, "notes");

    // Set by hand because no search has run. Removing the tab being searched has to close the find
    // with it.
    workspace->searchedTabID = a.id;
    navigation->showSearch();
    workspace->removeTab(a.id);
    EXPECT_FALSE(navigation->isSearchShown());
    EXPECT_FALSE(workspace->terminalView(a.id));
    EXPECT_TRUE(loop.runUntil([&] { return first->events()->isFinished(); })); // its session was closed
    EXPECT_EQ(closed, 0);
    // The callback for the last tab runs when the second of the two tabs goes, not at the first
    // removal.
    workspace->removeTab(b.id);
    EXPECT_EQ(closed, 1);
}

TEST_F(WorkspaceRules, PathMenusOfTerminalPathsAndNothingOnceTheWindowIsGone)
{
    std::vector<std::string> copied;
    workspace->copyText = [&](const std::string& text) { copied.push_back(text); };
    auto session = detachedSession();
    workspace->addTab(Tab{}, session);
    auto view = views->made.back().lock();
    // A copy of the view's callback, so it can still be called after the workspace is gone.
    auto menu = view->callbacks.pathMenuItems;
    // Without an item reader every path counts as a file; escapes in the URL are decoded.
    auto items = loop.await(menu("file://localhost/home/ann/my%20notes.txt"));
    std::vector<std::string> titles;
    for (auto& item : items) titles.push_back(item.title);
    EXPECT_EQ(titles, (std::vector<std::string>{"Show Details", "Open in Tab", "Open with Default Application",
                                                "Show in File Manager", "Copy Path", "Insert Path"}));
    EXPECT_FALSE(items.back().isEnabled); // the tab is not at a prompt
    // Item 4 is "Copy Path"; it hands over the decoded path, with %20 turned into a space.
    items[4].action();
    EXPECT_EQ(copied, (std::vector<std::string>{"/home/ann/my notes.txt"}));
    workspace->closeAllTabs();
    // Drops the fixture's own reference. The callbacks and menu items must not keep the workspace
    // alive, and have to cope with finding it gone.
    workspace.reset();
    EXPECT_TRUE(loop.await(menu("file:///tmp")).empty());
    items[4].action(); // an item chosen after the window closed does nothing
    view->callbacks.onSessionEnd(); // a late callback does nothing
    EXPECT_EQ(copied.size(), 1u);
}

TEST_F(WorkspaceRules, SessionEventsUpdateTheTab)
{
    auto session = detachedSession();
    Tab tab;
    tab.environment = TabEnvironment{};
    workspace->addTab(tab, session);
    // Processes the bytes where the session does its work and waits until that is done, so the
    // captured references stay valid. The tab is updated afterwards through the session's events,
    // hence the waits after each feed.
    auto feed = [&](std::string_view bytes) {
        auto work = [&session, bytes] {
            session->process({reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size()}, std::chrono::system_clock::now());
        };
        loop.await(session->call(work));
    };
    auto id = tab.id;
    // OSC 133 marks the shell's steps: A starts a prompt, C starts a command's output, and D ends
    // the command, with its exit code if there is one.
    feed("\x1b]133;A\x07");
    ASSERT_TRUE(loop.runUntil([&] { return navigation->tab(id)->isAtPrompt; }));
    feed("\x1b]133;C;cmdline_url=false\x07");
    ASSERT_TRUE(loop.runUntil([&] { return !navigation->tab(id)->isAtPrompt; }));
    // The mark is not signed by an integrated shell: its command text is never kept.
    EXPECT_FALSE(navigation->tab(id)->commandLine);
    feed("\x1b]133;D;3\x07");
    ASSERT_TRUE(loop.runUntil([&] { return navigation->tab(id)->hasFailedCommand; }));
    EXPECT_FALSE(navigation->tab(id)->commandLine);
    feed("\x1b]133;A\x07\x1b]133;C\x07\x1b]133;D\x07");
    ASSERT_TRUE(loop.runUntil([&] { return !navigation->tab(id)->isAtPrompt; }));
    // A flag that should stay as it is gives nothing to wait for, so the loop gets time to deliver
    // the events first.
    loop.runFor(50ms);
    EXPECT_TRUE(navigation->tab(id)->hasFailedCommand); // no exit code leaves the flag
    feed("\x1b]133;A\x07\x1b]133;C\x07\x1b]133;D;0\x07");
    ASSERT_TRUE(loop.runUntil([&] { return !navigation->tab(id)->hasFailedCommand; }));
    // OSC 2 sets the window title.
    feed("\x1b]2;local title\x07");
    loop.runFor(50ms);
    EXPECT_FALSE(navigation->tab(id)->shellTitle); // a local tab does not follow the title
    workspace->closeAllTabs();
}

TEST_F(WorkspaceRules, OwnConfigurationWritesApplyOnce)
{
    TempFolder folder;
    auto file = std::make_shared<ConfigurationFile>(folder.path / "config");
    std::ofstream(folder.path / "config") << "theme = classic\n";
    int themeChanges = 0;
    workspace->onThemeChange = [&](const Theme&) { ++themeChanges; };
    // Following a file applies its text at once: the theme is set and counted before the loop
    // runs.
    workspace->followConfiguration(file);
    EXPECT_EQ(workspace->configuration.theme, Configuration::ThemeName::classic);
    EXPECT_EQ(themeChanges, 1);
    loop.runFor(300ms); // the watcher has delivered the text it started with
    // The function receives the current text and returns the new one; when the await returns, the
    // result has already been applied.
    loop.await(workspace->editConfiguration([](std::string_view text) {
        return setConfigurationValue("crt", Configuration::Key::theme, text);
    }));
    EXPECT_EQ(workspace->configuration.theme, Configuration::ThemeName::crt);
    EXPECT_EQ(themeChanges, 2);
    // ownWrite stands for the written text until the watcher has reported it, which keeps that
    // report from being applied as a second change.
    ASSERT_TRUE(loop.runUntil([&] { return !workspace->ownWrite; }));
    loop.runFor(100ms);
    EXPECT_EQ(themeChanges, 2); // the watcher's report of the same text changed nothing

    // Written as an editor saves, so the watcher never sees a half-written file.
    std::ofstream(folder.path / "config.new") << "theme = crt\n# a comment\n";
    std::filesystem::rename(folder.path / "config.new", folder.path / "config");
    ASSERT_TRUE(loop.runUntil([&] { return workspace->configurationText == "theme = crt\n# a comment\n"; }));
    EXPECT_EQ(themeChanges, 2); // same meaning, no new theme
    // A removed file leaves no text, and the configuration goes back to its defaults without a
    // warning.
    std::filesystem::remove(folder.path / "config");
    ASSERT_TRUE(loop.runUntil([&] { return !workspace->configurationText; }));
    EXPECT_EQ(workspace->configuration, Configuration{});
    EXPECT_TRUE(workspace->warnings.empty());
}

TEST_F(WorkspaceRules, SettingsFacts)
{
    EXPECT_FALSE(workspace->configurationLinkTarget()); // no file followed
    // With no file followed the edit ends without calling its function.
    loop.await(workspace->editConfiguration([](std::string_view) -> std::string { throw std::logic_error("not called"); }));
    TempFolder folder;
    // The temporary folder becomes the home, so the link's target is shown shortened with a tilde.
    workspace->home = folder.path.string();
    std::filesystem::create_directories(folder.path / "dotfiles");
    std::ofstream(folder.path / "dotfiles" / "config") << "theme = win95\n";
    std::filesystem::create_symlink(folder.path / "dotfiles" / "config", folder.path / "config");
    workspace->followConfiguration(std::make_shared<ConfigurationFile>(folder.path / "config"));
    EXPECT_EQ(workspace->configurationLinkTarget(), "~/dotfiles/config");
    EXPECT_EQ(workspace->configuration.theme, Configuration::ThemeName::win95);
    auto families = loop.await(Workspace::monospacedFontFamilies());
    // A family with several faces, such as regular and bold, still appears once in the list.
    EXPECT_EQ(std::count(families.begin(), families.end(), "DejaVu Sans Mono"), 1);
    EXPECT_TRUE(std::is_sorted(families.begin(), families.end(), localizedStandardLess));
}

TEST_F(WorkspaceRules, FontListTakesDualWidthFamiliesAndLeavesOutColourEmoji)
{
    // The system's fonts, with DejaVu Sans declared dual-width the way CJK monospace fonts
    // declare themselves, in a fontconfig of the test's own (and its own cache).
    TempFolder folder;
    // The rule has the target "scan", so it changes what fontconfig records while reading the font
    // files. The cache of its own keeps that changed spacing out of the cache other programs use.
    // The test needs the families it names to be installed under /usr/share/fonts.
    const std::string conf = "<?xml version=\"1.0\"?>\n<fontconfig>\n  <dir>/usr/share/fonts</dir>\n  <cachedir>" +
        (folder.path / "cache").string() +
        "</cachedir>\n"
        "  <match target=\"scan\"><test name=\"family\"><string>DejaVu Sans</string></test>"
        "<edit name=\"spacing\" mode=\"assign\"><const>dual</const></edit></match>\n</fontconfig>\n";
    std::ofstream(folder.path / "fonts.conf") << conf;
    const char* previous = std::getenv("FONTCONFIG_FILE");
    // Copied before setenv, which may invalidate the pointer getenv returned.
    const std::optional<std::string> saved = previous ? std::optional<std::string>(previous) : std::nullopt;
    ::setenv("FONTCONFIG_FILE", (folder.path / "fonts.conf").c_str(), 1);
    // fontconfig keeps its configuration for the whole process, so it has to be loaded again after
    // the variable changes, and once more after the variable is put back, for the sake of later
    // tests.
    FcInitReinitialize();
    auto families = loop.await(Workspace::monospacedFontFamilies());
    if (saved) ::setenv("FONTCONFIG_FILE", saved->c_str(), 1);
    else ::unsetenv("FONTCONFIG_FILE");
    FcInitReinitialize();

    auto listed = [&](const char* family) { return std::count(families.begin(), families.end(), family) == 1; };
    EXPECT_TRUE(listed("DejaVu Sans Mono"));
    EXPECT_TRUE(listed("JetBrains Mono"));
    // DejaVu Sans gets in through the declared spacing alone, while DejaVu Serif, which the rule
    // leaves untouched, stays out.
    EXPECT_TRUE(listed("DejaVu Sans")) << "dual-width";
    EXPECT_FALSE(listed("Noto Color Emoji"));
    EXPECT_FALSE(listed("DejaVu Serif"));
}

TEST_F(WorkspaceRules, CrtEffectsOffKeepsTheColours)
{
    // Turning the effects off leaves the theme a CRT theme; just its effects are empty.
    workspace->applyConfigurationText("theme = crt\ncrt-effects = false\n");
    EXPECT_TRUE(workspace->theme.isCRT);
    EXPECT_FALSE(workspace->theme.effects);
    workspace->systemIsDark = [] { return true; };
    // Each text stands for the whole configuration, so the crt lines from before no longer apply.
    // With the system appearance the theme depends on what systemIsDark answers.
    workspace->applyConfigurationText("appearance = system\n");
    auto dark = workspace->theme;
    workspace->systemIsDark = [] { return false; };
    // Replacing the callback changes nothing by itself; applyTheme asks it again.
    workspace->applyTheme();
    EXPECT_NE(workspace->theme, dark);
    // A fixed appearance does not depend on the system: the theme is made while systemIsDark
    // answers false and stays equal once it answers true.
    workspace->applyConfigurationText("appearance = dark\n");
    auto fixed = workspace->theme;
    workspace->systemIsDark = [] { return true; };
    workspace->applyTheme();
    EXPECT_EQ(workspace->theme, fixed);
}

TEST_F(WorkspaceRules, AFailedSaveIsTriedAgain)
{
    TempFolder folder;
    auto blocked = folder.path / "data";
    // A plain file where the store needs a folder makes the first saves fail until it is removed.
    std::ofstream(blocked) << "a file where the folder should be";
    auto store = std::make_shared<TabStore>(blocked / "tabs.json");
    // Shortens the wait between attempts, so that the retries fit into the test.
    workspace->saveRetryUnit = 20ms;
    plainTab("/home/ann/src");
    workspace->startSavingTabs(store);
    loop.runFor(100ms);
    EXPECT_FALSE(std::filesystem::exists(blocked / "tabs.json"));
    std::filesystem::remove(blocked);
    // No further change of the tabs: the retry alone writes the file.
    ASSERT_TRUE(loop.runUntil([&] { return std::filesystem::exists(blocked / "tabs.json"); }, 10s));
    EXPECT_NE(SavedTabsDTO::encode({SavedTabs(navigation->tabs(), navigation->selectedTabID())}).size(), 0u);
    // The file holds one entry for each window, here a single one with its tabs and its selection.
    EXPECT_EQ(SavedTabsDTO::decode(std::string(std::istreambuf_iterator<char>(*std::make_unique<std::ifstream>(blocked / "tabs.json")), {})),
              (std::vector<SavedTabs>{SavedTabs(navigation->tabs(), navigation->selectedTabID())}));
    workspace->closeAllTabs();
}

TEST_F(WorkspaceRules, SavingFollowsTheTabsAndTheSetting)
{
    TempFolder folder;
    auto file = folder.path / "tabs.json";
    auto store = std::make_shared<TabStore>(file);
    auto a = plainTab("/home/ann");
    workspace->startSavingTabs(store);
    // Gives no value while the file is missing, which is different from an empty list: that is a
    // file in which no window is saved.
    auto saved = [&] {
        std::ifstream stream(file);
        if (!stream) return std::optional<std::vector<SavedTabs>>{};
        std::stringstream buffer;
        buffer << stream.rdbuf();
        return std::optional(SavedTabsDTO::decode(buffer.str()));
    };
    ASSERT_TRUE(loop.runUntil([&] { return saved().has_value(); }));
    auto writeTime = std::filesystem::last_write_time(file);
    navigation->updateTab(a, [](Tab& tab) { tab.program = "vim"; }); // not part of the saved value
    // File tabs are left out of what is saved. The first tab is selected afterwards because the
    // selection is part of the saved value.
    navigation->append(Tab::fileTab("/home/ann/a.txt", nullptr));
    navigation->selectTab(0);
    loop.runFor(100ms);
    // The unchanged time shows that the file was not even rewritten with equal contents.
    EXPECT_EQ(std::filesystem::last_write_time(file), writeTime);
    workspace->renameTab(a, "main");
    ASSERT_TRUE(loop.runUntil([&] { return saved() && (*saved())[0].tabs[0].name == "main"; }));
    // Turning the setting off removes the file, and turning it on again writes it without any
    // change to the tabs.
    workspace->applyConfigurationText("restore-tabs = false\n");
    ASSERT_TRUE(loop.runUntil([&] { return !std::filesystem::exists(file); }));
    workspace->applyConfigurationText("");
    ASSERT_TRUE(loop.runUntil([&] { return std::filesystem::exists(file); }));
    workspace->closeAllTabs();
    ASSERT_TRUE(loop.runUntil([&] { return saved() && saved()->empty(); })); // a closed window is forgotten
}

// Closing the window while a save is on its way (the store's work done, its answer not yet back)
// still takes the window out of the file.
TEST_F(WorkspaceRules, AWindowClosedWhileASaveIsUnderWayIsForgotten)
{
    TempFolder folder;
    auto file = folder.path / "tabs.json";
    // The store's work runs on this context, which moves when the test turns it. That fixes the
    // order: the save is handed over, the window closes, and then the store writes. Declared
    // before the store, it also outlives it.
    asio::io_context storeThread;
    auto store = std::make_shared<TabStore>(file, storeThread.get_executor());
    plainTab("/home/ann");
    workspace->startSavingTabs(store);
    loop.runFor(50ms); // the first save is handed to the store
    workspace->closeAllTabs();
    storeThread.run(); // the store writes; its answer waits behind the close
    // A context without work stops itself: each turn starts it again.
    auto storeTurn = [&] {
        storeThread.restart();
        storeThread.poll();
    };
    // Turns the store's context on every check, since the write that takes the window out has to
    // run there too. It is true once the file can be read and lists no window.
    auto forgotten = [&] {
        storeTurn();
        std::ifstream stream(file);
        std::stringstream buffer;
        buffer << stream.rdbuf();
        return stream && SavedTabsDTO::decode(buffer.str()).empty();
    };
    EXPECT_TRUE(loop.runUntil(forgotten, 5s));
    // The saving task has ended and let go of the store before the store's thread goes.
    EXPECT_TRUE(loop.runUntil([&] { return storeTurn(), store.use_count() == 1; }, 5s));
}

} // namespace
} // namespace korvel

namespace korvel {
namespace {

using namespace testing;

// The far end of a remote tab, as the remote-tab code provides it: the workspace only detaches it.
class FakeRemoteChannel : public RemoteShellChannel {
public:
    // One stream for the whole life of the channel: output() hands it out, and finishing it is how
    // the session learns that the far end is gone.
    std::shared_ptr<Stream<OutputChunk>> stream = Stream<OutputChunk>::make();
    int detached = 0;
    std::shared_ptr<Stream<OutputChunk>> output() const override { return stream; }
    void write(std::span<const uint8_t>) override {}
    void resize(uint16_t, uint16_t) override {}
    void close() override { stream->finish(); }
    void detach() override
    {
        // Counted here and not in close(), so a test can tell letting the shell go from ending it;
        // both finish the stream.
        ++detached;
        stream->finish();
    }
};

// A connected remote tab of the workspace; its channel tells whether it was detached.
std::pair<UUID, std::shared_ptr<FakeRemoteChannel>> addRemoteTab(Workspace& workspace, const std::string& destination)
{
    auto channel = std::make_shared<FakeRemoteChannel>();
    Session::Options options;
    // The session takes its input and output through this channel.
    options.channel = channel;
    Tab tab;
    tab.host = RemoteHost{destination};
    workspace.addTab(tab, Session::make(std::move(options)));
    // Entered by hand, because this tab did not come about through openRemoteTab.
    workspace.connectedRemoteTabs.insert(tab.id);
    return {tab.id, channel};
}

TEST_F(WorkspaceRules, RemoteTabsAreAskedAboutAndDetached)
{
    std::vector<CloseQuestion> asked;
    CloseAnswer answer = CloseAnswer::detach;
    workspace->ask = [&](CloseQuestion question) -> asio::awaitable<CloseAnswer> {
        asked.push_back(question);
        co_return answer;
    };
    auto [remoteID, channel] = addRemoteTab(*workspace, "ann@mini");
    // A copy, since the tab leaves the navigation when it closes and its id is needed afterwards.
    Tab remote = *navigation->tab(remoteID);
    // Puts entries for the tab into the workspace's maps, so that the checks after the close can
    // show they are cleared.
    workspace->remoteForegrounds[remote.id] = CloseQuestion::Foreground{"top", true, "mini"};
    workspace->disconnectedTabs[remote.id] = "gone";

    EXPECT_EQ(workspace->foreground(remote.id)->name, "top");
    // A remote tab's directory is not on this machine, so it gives no working directory.
    EXPECT_FALSE(workspace->workingDirectory(*navigation->tab(remote.id)));
    workspace->closeTab(remote.id);
    // The question is answered in a coroutine, so the tab is gone after some turns of the loop and
    // not when closeTab returns.
    ASSERT_TRUE(loop.runUntil([&] { return navigation->tabs().empty(); }));
    EXPECT_EQ(asked, (std::vector<CloseQuestion>{CloseQuestion{CloseQuestion::CloseRemoteTab{"top", "mini"}}}));
    EXPECT_EQ(channel->detached, 1);
    EXPECT_FALSE(workspace->connectedRemoteTabs.contains(remote.id));
    EXPECT_FALSE(workspace->remoteForegrounds.contains(remote.id));
    EXPECT_FALSE(workspace->disconnectedTabs.contains(remote.id));

    // Detaching a window lets every connected remote tab go; its tabs stay until closed.
    auto [otherID, second] = addRemoteTab(*workspace, "mini");
    workspace->detachRemoteTabs();
    EXPECT_EQ(second->detached, 1);
    EXPECT_TRUE(workspace->connectedRemoteTabs.empty());
    // Detaching finished the channel's stream; the loop gets time to deliver that end, which must
    // not remove the tab.
    loop.runFor(50ms);
    EXPECT_TRUE(navigation->tab(otherID));
    workspace->closeAllTabs();
    EXPECT_EQ(asked.size(), 1u);
}

TEST_F(WorkspaceRules, RemoteTitlesAndLocalTabsThatAreNotConnected)
{
    Tab remote;
    remote.host = RemoteHost{"mini"};
    navigation->append(remote);
    auto local = plainTab("/home/ann");
    // A title is taken over for a tab with a host and ignored for a local one.
    workspace->setRemoteTabTitle("htop", remote.id);
    workspace->setRemoteTabTitle("htop", local);
    EXPECT_EQ(navigation->tab(remote.id)->shellTitle, "htop");
    EXPECT_FALSE(navigation->tab(local)->shellTitle);
    // A remote tab that is not connected closes without a question when its kept foreground has a host.
    workspace->remoteForegrounds[remote.id] = CloseQuestion::Foreground{"top", true, "mini"};
    bool asked = false;
    // Answering cancel would keep the tab, so a question asked by mistake would show in both
    // checks below.
    workspace->ask = [&](CloseQuestion) -> asio::awaitable<CloseAnswer> {
        asked = true;
        co_return CloseAnswer::cancel;
    };
    workspace->closeTab(remote.id);
    EXPECT_FALSE(asked);
    EXPECT_FALSE(navigation->tab(remote.id));
}

TEST_F(WorkspaceRules, FindInAFileTab)
{
    auto file = Tab::fileTab("/home/ann/notes.txt", nullptr);
    file.contents = FileContents("abc ABC aBc x abc");
    navigation->append(file);
    navigation->showSearch();
    loop.await(workspace->search("abc"));
    ASSERT_TRUE(workspace->fileSearch);
    EXPECT_EQ(workspace->fileSearch->matchStarts, (std::vector<int64_t>{0, 4, 8, 14}));
    // The result is the number of matches and the selected one counted from 1; a new search
    // selects the first.
    EXPECT_EQ(workspace->searchResult, (SearchResult{4, 1}));
    EXPECT_EQ(workspace->fileSearchForTab(file.id), workspace->fileSearch);
    EXPECT_FALSE(workspace->fileSearchForTab(UUID::make()));
    // Previous from the first match wraps to the fourth; three steps forward then go to 1, 2 and
    // 3.
    loop.await(workspace->findPrevious());
    EXPECT_EQ(workspace->searchResult, (SearchResult{4, 4}));
    loop.await(workspace->findNext());
    loop.await(workspace->findNext());
    loop.await(workspace->findNext());
    EXPECT_EQ(workspace->searchResult, (SearchResult{4, 3}));

    // A reload keeps the needle and the selected match, within the matches that remain.
    loop.await(workspace->refreshFileSearch(file.id));
    EXPECT_EQ(workspace->searchResult, (SearchResult{4, 3}));
    navigation->updateTab(file.id, [](Tab& tab) { tab.contents = FileContents("abc abc"); });
    loop.await(workspace->refreshFileSearch(file.id));
    // The third match was selected and two remain, so the selection moves to the last of them.
    EXPECT_EQ(workspace->searchResult, (SearchResult{2, 2}));
    loop.await(workspace->search("zzz"));
    EXPECT_EQ(workspace->searchResult, (SearchResult{0, std::nullopt}));
    loop.await(workspace->findNext());
    EXPECT_EQ(workspace->searchResult, (SearchResult{0, std::nullopt}));
    // An empty needle clears the matches and the result, but the find stays with this tab.
    loop.await(workspace->search(""));
    EXPECT_FALSE(workspace->fileSearch);
    EXPECT_FALSE(workspace->searchResult);
    EXPECT_EQ(workspace->searchedTabID, file.id);

    // A search still in flight when the find closes stores nothing.
    std::string large;
    // Two million characters with 400,000 matches keep the matching busy long enough for the find
    // to close before it ends.
    for (int i = 0; i < 200000; ++i) large += "abc abc x ";
    navigation->updateTab(file.id, [&](Tab& tab) { tab.contents = FileContents(large); });
    bool done = false;
    // Spawned instead of awaited, so the test gets control back while the search is still running.
    asio::co_spawn(loop.context, workspace->search("abc"), [&](std::exception_ptr) { done = true; });
    // The context may have stopped after the earlier awaits, and a stopped context runs nothing
    // until it is restarted.
    loop.context.restart();
    loop.context.poll(); // the matching runs away from the main loop now
    EXPECT_FALSE(done);
    workspace->closeSearch();
    ASSERT_TRUE(loop.runUntil([&] { return done; }));
    EXPECT_FALSE(workspace->fileSearch);
    EXPECT_FALSE(workspace->searchResult);

    // An unreadable reload closes the find.
    navigation->showSearch();
    loop.await(workspace->search("abc"));
    navigation->updateTab(file.id, [](Tab& tab) { tab.contents = FileContents::unreadable(FileContents::Reason::gone); });
    // Contents that cannot be read leave nothing to search, so the refresh hides the find and
    // forgets which tab it belonged to.
    loop.await(workspace->refreshFileSearch(file.id));
    EXPECT_FALSE(navigation->isSearchShown());
    EXPECT_FALSE(workspace->searchedTabID);
}

} // namespace
} // namespace korvel
