/*
 * Runs the window's file, git, profile and environment features against real zsh shells, real
 * repositories and a temporary home. A test changes something through the workspace, the shell or
 * the disk, then pumps the event loop until the tab held by navigation shows the result. The
 * long-running follow coroutines, which the views would otherwise start, are spawned by hand, and
 * must be cancelled and started again when the tab's folder or pane changes. Where nothing is
 * expected to happen, a test runs the loop for a fixed time before it checks, as there is no event
 * to wait for.
 */
#include "Vexo/Workspace/Tests/ShellWorkspace.h"

#include "Platform/Files/FileShowing.h"
#include "Vexo/Files/ItemReader.h"
#include "Vexo/Files/Trash.h"
#include "Vexo/Git/GitClient.h"
#include "Vexo/Git/PromptState.h"
#include "Vexo/Git/RepositoryWatcher.h"

#include <sys/stat.h>

namespace korvel {
namespace {

using namespace testing;
namespace fs = std::filesystem;

// Stands in for the desktop: paths are recorded instead of being shown or opened, so a test can
// tell which of the two was chosen and in what order.
struct RecordedShower : FileShowing {
    std::vector<std::string> revealed, opened;
    void reveal(const std::string& path) override { revealed.push_back(path); }
    void open(const std::string& path) override { opened.push_back(path); }
};

// Real zsh tabs with the window's file services: the item reader over git, a watcher, and a Trash
// whose home trash lies in the temporary home.
struct FilesWorkspace : ShellWorkspace {
    // Built from home, which the base class has already set up by the time this member is
    // initialized.
    fs::path trashFolder = home.path / "data" / "Trash";
    std::shared_ptr<RecordedShower> shower = std::make_shared<RecordedShower>();

    FilesWorkspace()
    {
        workspace->itemReader = std::make_shared<ItemReader>(std::make_shared<GitClient>(30s));
        workspace->filesWatcher = std::make_shared<RepositoryWatcher>(0.05);
        workspace->trash = std::make_shared<Trash>(trashFolder);
        // The workspace and the fixture share this object, so what the workspace asks for can be
        // read back from shower.
        workspace->fileShower = shower;
    }

    UUID shellIn(const std::string& folder)
    {
        type(selected(), "cd " + folder);
        return selected();
    }
    // The new tab becomes the selected one, which is how its id is found. The wait for the prompt
    // matters: typing and going to a folder are accepted at a prompt, not before.
    UUID newShell()
    {
        workspace->newTab(true, std::nullopt);
        auto id = selected();
        waitForPrompt(id);
        return id;
    }
    // Returns the file names the tree holds for a folder, in the tree's order. A missing tab, a
    // tree not yet read and a folder not loaded all give an empty list, so tests wait for names to
    // appear instead of taking an empty list as an answer.
    std::vector<std::string> names(const UUID& id, const std::string& folder) const
    {
        std::vector<std::string> out;
        auto tab = navigation->tab(id);
        if (!tab || !tab->fileTree) return out;
        auto found = tab->fileTree->items.find(folder);
        if (found == tab->fileTree->items.end()) return out;
        for (auto& item : found->second) out.push_back(std::string(fileName(item.path)));
        return out;
    }
    static std::vector<std::string> titles(const std::vector<PathMenuItem>& items)
    {
        std::vector<std::string> out;
        for (auto& item : items) out.push_back(item.title);
        return out;
    }
};

TEST_F(FilesWorkspace, TheFilesPaneFollowsTheShellAcrossCdAndChangesOnDisk)
{
    auto project = folder("project");
    auto other = folder("other dir");
    test::writeFile(fs::path(project) / "README", "x");
    test::writeFile(fs::path(project) / "src" / "main.cpp", "x");
    test::writeFile(fs::path(other) / "b.txt", "x");
    auto id = newShell();
    workspace->goToFolder(project, id);
    // Going to a folder types a cd into the shell. The tab's directory changes later, when the
    // shell reports it, so the follow must not start before this.
    ASSERT_TRUE(loop.runUntil([&] { return navigation->tab(id)->directory == project; }));

    // The sidebar's task, keyed by the tab's directory.
    auto follow = spawnTask(mainExecutor(), workspace->followFiles(id), "Files");
    // The folder src comes before the file README, and the comparison depends on that order.
    ASSERT_TRUE(loop.runUntil([&] { return names(id, project) == std::vector<std::string>{"src", "README"}; }));
    workspace->toggleFolder(project + "/src", id);
    ASSERT_TRUE(loop.runUntil([&] { return names(id, project + "/src") == std::vector<std::string>{"main.cpp"}; }));
    workspace->selectPath(project + "/src/main.cpp", id);

    // The new file lies in an expanded subfolder, so the follow must read such folders again too
    // and not just the root. The selection made before has to survive that reading.
    test::writeFile(fs::path(project) / "src" / "added.h", "x");
    ASSERT_TRUE(loop.runUntil([&] { return names(id, project + "/src").size() == 2; }));
    EXPECT_EQ(navigation->tab(id)->fileTree->selectedPath, project + "/src/main.cpp");
    fs::remove_all(fs::path(project) / "src");
    // A folder that vanishes from disk must leave both the expanded set and the loaded items;
    // otherwise the tree would keep showing children of a folder that is gone.
    ASSERT_TRUE(loop.runUntil([&] { return !navigation->tab(id)->fileTree->expandedFolders.contains(project + "/src"); }));
    EXPECT_FALSE(navigation->tab(id)->fileTree->items.contains(project + "/src"));

    // A cd restarts the follow for the new folder (a folder name with a blank, typed escaped).
    workspace->goToFolder(other, id);
    ASSERT_TRUE(loop.runUntil([&] { return navigation->tab(id)->directory == other; }));
    follow.cancel();
    follow = spawnTask(mainExecutor(), workspace->followFiles(id), "Files");
    ASSERT_TRUE(loop.runUntil([&] { return names(id, other) == std::vector<std::string>{"b.txt"}; }));
    // The follow for the new folder replaces the tree: it has a new root and nothing of the old
    // folder's expansion.
    EXPECT_EQ(navigation->tab(id)->fileTree->root, other);
    EXPECT_TRUE(navigation->tab(id)->fileTree->expandedFolders.empty());
    follow.cancel();
}

TEST_F(FilesWorkspace, PathsAreTypedEscapedAndOnlyAtAPrompt)
{
    // Each special character would change the command if it were typed bare: the quotes would open
    // strings, $HOME would be expanded, and the part after the semicolon would run as a command of
    // its own.
    auto odd = folder("it's a \"dir\" $HOME;ls");
    auto id = newShell();
    workspace->goToFolder(odd, id);
    ASSERT_TRUE(loop.runUntil([&] { return navigation->tab(id)->directory == odd; }));
    EXPECT_EQ(cwd(id), odd);

    ASSERT_NO_FATAL_FAILURE(runInForeground(id, "sleep 30", "sleep"));
    ASSERT_TRUE(loop.runUntil([&] { return !navigation->tab(id)->isAtPrompt; }));
    auto menu = workspace->pathMenuItems(home.path.string(), true, id);
    EXPECT_EQ(titles(menu), (std::vector<std::string>{"Show Details", "Go to Folder", "New Tab Here", "Show in File Manager",
                                                      "Copy Path", "Insert Path"}));
    // Go to Folder and Insert Path both type into the shell, so they are disabled while sleep
    // holds the terminal. The other entries don't need the prompt.
    EXPECT_FALSE(menu[1].isEnabled);
    EXPECT_FALSE(menu[5].isEnabled);
    EXPECT_TRUE(menu[1].startsSection && menu[3].startsSection && !menu[2].startsSection);
    workspace->goToFolder(home.path.string(), id); // refused while a command runs
    workspace->insertPath(home.path.string(), id);
    ASSERT_NO_FATAL_FAILURE(interrupt(id));
    // Text let through during the sleep would wait in the terminal's input and reach the shell
    // after the interrupt. Submitting a harmless command and then waiting gives such a leftover cd
    // time to take effect, and the unchanged folder shows there was none.
    type(id, "true");
    loop.runFor(300ms);
    EXPECT_EQ(cwd(id), odd);
}

TEST_F(FilesWorkspace, TrashingAsksMovesRestorablyAndReportsFailures)
{
    auto work = folder("work");
    auto notes = (fs::path(work) / "notes.txt").string();
    test::writeFile(notes, "keep");
    test::writeFile(fs::path(work) / "keep.txt", "keep");
    auto id = newShell();
    workspace->goToFolder(work, id);
    ASSERT_TRUE(loop.runUntil([&] { return navigation->tab(id)->directory == work; }));
    auto follow = spawnTask(mainExecutor(), workspace->followFiles(id), "Files");
    ASSERT_TRUE(loop.runUntil([&] { return names(id, work).size() == 2; }));

    std::vector<std::string> asked, failures;
    bool answer = false;
    // The reply is captured by reference, so the test can change it from no to yes between two
    // runs of the same menu action.
    workspace->confirmTrash = [&](std::string name) -> asio::awaitable<bool> {
        asked.push_back(name);
        co_return answer;
    };
    workspace->reportTrashFailure = [&](std::string name, std::string reason) -> asio::awaitable<void> {
        failures.push_back(name + ": " + reason);
        co_return;
    };
    // The menu is built once and its last action is run three times: refused, accepted, and once
    // more after the file has gone.
    auto menu = workspace->fileMenuItems(notes, false, id);
    ASSERT_EQ(menu.size(), 7u);
    EXPECT_EQ(menu.back().title, "Move File to Trash");
    EXPECT_TRUE(menu.back().isDestructive && menu.back().startsSection && menu.back().isEnabled);
    EXPECT_EQ(workspace->fileMenuItems(work, true, id).back().title, "Move Folder to Trash");

    menu.back().action(); // answered no: nothing moves
    ASSERT_TRUE(loop.runUntil([&] { return asked.size() == 1; }));
    // The question has been asked, but a move would come after the answer, so the loop gets a
    // little more time before the file is checked.
    loop.runFor(100ms);
    EXPECT_TRUE(fs::exists(notes));

    answer = true;
    menu.back().action();
    // The list shrinks because the running follow notices the change on disk; the test doesn't ask
    // for a refresh.
    ASSERT_TRUE(loop.runUntil([&] { return names(id, work) == std::vector<std::string>{"keep.txt"}; }));
    EXPECT_EQ(asked, (std::vector<std::string>{"notes.txt", "notes.txt"}));
    EXPECT_EQ(test::readFile(trashFolder / "files" / "notes.txt"), "keep");
    // The info file beside the trashed one records the original path, percent-encoded. A file
    // manager needs it to put the file back where it was.
    EXPECT_NE(test::readFile(trashFolder / "info" / "notes.txt.trashinfo").find("Path=" + percentEncodedPath(notes)),
              std::string::npos);

    menu.back().action(); // gone by now: the failure names the item and the item stays lost to nobody
    ASSERT_TRUE(loop.runUntil([&] { return failures.size() == 1; }));
    EXPECT_EQ(failures[0], "notes.txt: the item is gone");
    follow.cancel();
}

TEST_F(FilesWorkspace, TheInspectorReadsAFolderALinkAndAnUnreadableFile)
{
    auto id = newShell();
    auto project = folder("project");
    test::writeFile(fs::path(project) / "a.txt", std::string(1000, 'a'));
    test::writeFile(fs::path(project) / "sub" / "b.txt", std::string(24, 'b'));
    fs::create_symlink(fs::path(project) / "a.txt", fs::path(project) / "link");
    auto secret = (fs::path(project) / "secret").string();
    test::writeFile(secret, "hidden");
    ::chmod(secret.c_str(), 0);
    // Gives the inspected item only if it belongs to the asked path, so a wait can't be satisfied
    // by the item of an earlier request. The pointer is fetched anew at each check, since running
    // the loop can replace the inspection.
    auto found = [&](const std::string& path) -> const InspectedItem* {
        auto tab = navigation->tab(id);
        auto item = tab && tab->inspection ? tab->inspection->item() : nullptr;
        return item && item->path == path ? item : nullptr;
    };

    workspace->showDetails(project, id);
    // The sidebar opens on the inspector within the call itself, before the item has been read.
    EXPECT_TRUE(navigation->tab(id)->sidebar.isOpen);
    EXPECT_EQ(navigation->tab(id)->sidebar.pane, SidebarPane::inspector);
    // The size is optional, so the wait covers it as well; the check further down dereferences it.
    ASSERT_TRUE(loop.runUntil([&] { return found(project) && found(project)->size; }));
    EXPECT_TRUE(found(project)->isFolder);
    // 1000 bytes from a.txt, 24 from sub/b.txt and 6 from secret, which counts although it can't
    // be read, as a size needs no access to the contents. The link adds nothing: following it
    // would count a.txt twice and give 2030.
    EXPECT_EQ(*found(project)->size, 1000 + 24 + 6);
    EXPECT_EQ(workspace->inspectedPath(), project);

    auto link = project + "/link";
    workspace->showDetails(link, id);
    // The item is kept under the link's own path, not under that of the file it points to.
    ASSERT_TRUE(loop.runUntil([&] { return found(link) != nullptr; }));
    EXPECT_FALSE(found(link)->isFolder);

    workspace->showDetails(secret, id);
    // Mode 0 stops the contents from being read, but the item must still arrive, or the inspector
    // would wait forever.
    ASSERT_TRUE(loop.runUntil([&] { return found(secret) != nullptr; }));
    EXPECT_FALSE(found(secret)->isFolder);

    // Two quick requests: only the second path is ever stored.
    workspace->showDetails(project, id);
    workspace->showDetails(project + "/missing", id);
    ASSERT_TRUE(loop.runUntil([&] { return navigation->tab(id)->inspection->isMissing(); }));
    // The folder asked for first takes longer to read than a missing path. This gives its result
    // time to come in late and, if it weren't dropped, to overwrite the newer one.
    loop.runFor(200ms);
    EXPECT_EQ(navigation->tab(id)->inspection->path(), project + "/missing");
}

TEST_F(FilesWorkspace, AFileTabSearchesATenMegabyteFileAndFollowsItsChanges)
{
    auto id = newShell();
    auto big = (home.path / "big.log").string();
    {
        // Exactly the largest file a tab reads: 10,000,000 bytes.
        std::string tail = "NEEDLE at the end\n";
        std::string text;
        while (text.size() + 40 + tail.size() <= 10'000'000) text += "line of ordinary log text that repeats\n";
        // Dots fill the gap to the exact size. A log line has 39 bytes and the tail 18, so the
        // loop stops at 9,999,951 bytes and 31 dots follow. The loop reserves 40 bytes for a line,
        // so this unsigned subtraction can't wrap around.
        text += std::string(10'000'000 - text.size() - tail.size(), '.') + tail;
        test::writeFile(big, text);
    }
    workspace->openFileTab(big);
    auto fileTab = selected();
    EXPECT_NE(fileTab, id);
    workspace->openFileTab(big); // selects the same tab
    EXPECT_EQ(selected(), fileTab);
    // The shell's tab and one file tab; opening the same path twice must not add a third.
    EXPECT_EQ(navigation->tabs().size(), 2u);

    auto follow = spawnTask(mainExecutor(), workspace->followFile(fileTab), "File");
    ASSERT_TRUE(loop.runUntil([&] { return navigation->tab(fileTab)->contents.has_value(); }, 30s));
    ASSERT_TRUE(navigation->tab(fileTab)->contents->isText());
    navigation->showSearch();
    loop.await(workspace->search("needle"));
    // The match lies in the file's last line, so it is found only if the whole file was read and
    // searched. The lower-case query finds the upper-case word, so case is ignored.
    ASSERT_TRUE(loop.runUntil([&] { return workspace->fileSearch && !workspace->fileSearch->matchStarts.empty(); }, 30s));
    EXPECT_EQ(workspace->fileSearch->matchStarts.size(), 1u);

    fs::remove(big);
    // A deleted file still leaves contents in the tab, but no longer text. The condition
    // dereferences them, so they must be replaced and not cleared.
    ASSERT_TRUE(loop.runUntil([&] { return !navigation->tab(fileTab)->contents->isText(); }));
    follow.cancel();
}

TEST_F(FilesWorkspace, TerminalFileLinksOpenOnlyThisMachinesFiles)
{
    auto id = newShell();
    auto notes = (home.path / "notes.txt").string();
    test::writeFile(notes, "text");
    // The view made last belongs to the new shell. Its callbacks are called directly, as the
    // terminal would do when a link is clicked.
    auto view = views->made.back().lock();
    ASSERT_TRUE(view);

    // A file on another host is not the local file of the same name.
    view->callbacks.onFollowPath("file://otherhost" + notes);
    view->callbacks.onInspectPath("file://otherhost" + notes);
    EXPECT_TRUE(loop.await(view->callbacks.pathMenuItems("file://otherhost" + notes)).empty());
    // A refused link produces no event, so the loop simply runs for a while before the tab count
    // and the selection are checked.
    loop.runFor(300ms);
    EXPECT_EQ(navigation->tabs().size(), 1u);
    EXPECT_EQ(selected(), id);

    // This machine's file opens under its resolved path.
    EXPECT_FALSE(loop.await(view->callbacks.pathMenuItems("file://localhost" + notes)).empty());
    view->callbacks.onFollowPath("file://localhost" + home.path.string() + "/gone/../notes.txt");
    // The folder gone doesn't exist, so looking the path up on disk as written would fail. The ..
    // must be resolved in the text first, and the tab then holds the plain path.
    ASSERT_TRUE(loop.runUntil([&] { return navigation->tabs().size() == 2u; }));
    EXPECT_EQ(navigation->tab(selected())->filePath, notes);
}

TEST_F(FilesWorkspace, OpeningNeverRunsAProgram)
{
    auto document = (home.path / "notes.txt").string();
    auto script = (home.path / "run.sh").string();
    // The launcher has no execute permission, but its type alone makes opening it start the Exec
    // command, so the permission bit can't be the sole test.
    auto launcher = (home.path / "app.desktop").string();
    test::writeFile(document, "text");
    test::writeFile(script, "#!/bin/sh\ntouch /tmp/ran\n");
    ::chmod(script.c_str(), 0755);
    test::writeFile(launcher, "[Desktop Entry]\nType=Application\nExec=touch /tmp/ran\n");
    for (auto& path : {document, script, launcher}) workspace->openInDefaultApplication(path);
    // The document is opened, while the script and the launcher are merely shown in their folder.
    // The lists are checked without running the loop, so the choice must be made within the call.
    EXPECT_EQ(shower->opened, (std::vector<std::string>{document}));
    EXPECT_EQ(shower->revealed, (std::vector<std::string>{script, launcher}));
    // Slashes stay, and other special characters are encoded byte by byte: é is two bytes in UTF-8
    // and becomes %C3%A9.
    EXPECT_EQ(percentEncodedPath("/a b/é#?"), "/a%20b/%C3%A9%23%3F");
}

TEST_F(FilesWorkspace, ProfilesAreSavedFromATabAppliedRenamedAndDeleted)
{
    auto config = home.path / ".config" / "korvel";
    workspace->useProfileStore(std::make_shared<ProfileStore>(config));
    auto id = newShell();
    // The report is applied directly, without the shell. The two entries differ in their leading
    // letter, and the saved file below must contain GREETING but not PLAIN.
    navigation->updateTab(id, [](Tab& tab) { tab.environment->applyReport("tGREETING=it's me,sPLAIN=x"); });
    workspace->beginProfileSave(id);
    EXPECT_EQ(navigation->tab(id)->profileSave, ProfileSave::naming);
    // Saving does more than write the file: it ends the naming state and puts this tab on the new
    // profile, which is why two tabs are counted for dev later.
    ASSERT_TRUE(loop.await(workspace->saveProfile("dev", id, false)));
    EXPECT_FALSE(navigation->tab(id)->profileSave);
    EXPECT_EQ(navigation->tab(id)->environment->profile->name, "dev");
    auto file = config / "env.d" / "dev";
    EXPECT_EQ(test::readFile(file).find("PLAIN"), std::string::npos);
    EXPECT_NE(test::readFile(file).find("GREETING"), std::string::npos);
    // The values may be private, so the file can be read and written by its owner and nobody else.
    EXPECT_EQ(fs::status(file).permissions() & fs::perms::all, fs::perms::owner_read | fs::perms::owner_write);
    EXPECT_FALSE(loop.await(workspace->saveProfile("dev", id, false))); // taken
    // The list of names is read again in the background after a save, so it has to be waited for.
    ASSERT_TRUE(loop.runUntil([&] { return workspace->profileNames() == std::vector<std::string>{"dev"}; }));

    workspace->newTab(false, "dev");
    auto second = selected();
    EXPECT_EQ(navigation->tab(second)->environment->profile->name, "dev");
    waitForPrompt(second);
    type(second, "print -r -- \"$GREETING\" > greeting");
    // The value contains an apostrophe and a blank, so this also checks that the quoting in the
    // profile file is undone correctly by the new shell.
    ASSERT_TRUE(loop.runUntil([&] { return test::readFile(home.path / "greeting") == "it's me\n"; }));
    EXPECT_EQ(workspace->openTabCount("dev"), 2);

    ASSERT_TRUE(loop.await(workspace->renameProfile("dev", "work")));
    // Open tabs refer to their profile by name, so a rename has to update them too; otherwise the
    // count for work would be 0.
    EXPECT_EQ(navigation->tab(second)->environment->profile->name, "work");
    EXPECT_EQ(workspace->openTabCount("work"), 2);
    ASSERT_TRUE(loop.runUntil([&] { return workspace->profileNames() == std::vector<std::string>{"work"}; }));

    // Leaves a question about overwriting open in the second tab. Deleting the profile must
    // withdraw it along with the tab's profile.
    workspace->setProfileSave(second, ProfileSave::overwriting);
    ASSERT_TRUE(loop.await(workspace->deleteProfile("work")));
    EXPECT_FALSE(navigation->tab(second)->environment->profile);
    EXPECT_FALSE(navigation->tab(second)->profileSave);
    // The deleted profile is moved to the Trash with its contents and can still be recovered.
    EXPECT_NE(test::readFile(trashFolder / "files" / "work").find("GREETING"), std::string::npos);
    ASSERT_TRUE(loop.runUntil([&] { return workspace->profileNames().empty(); }));
    EXPECT_FALSE(loop.await(workspace->deleteProfile("../env"))); // never outside the profiles folder
}

TEST_F(FilesWorkspace, AnEarlierProfileReadFinishingLastIsNotShown)
{
    // A save, a rename, a prompt and the window coming to the front each read the folder again on
    // the pool. Here a long read of a large profile is overtaken by a read made after it was deleted.
    auto store = std::make_shared<ProfileStore>(home.path / ".config" / "korvel");
    workspace->useProfileStore(store);
    store->createProfilesFolder();
    auto large = (store->profilesFolder() / "large").string();
    std::string text;
    for (int variable = 0; text.size() < 400'000; ++variable) text += "V" + std::to_string(variable) + "='value'\n";
    test::writeFile(large, text);
    // Starts a reload and lets the loop run what is ready, without waiting for the result. The
    // restart is needed because an Asio context that has stopped runs nothing until it is
    // restarted.
    auto startReload = [&] {
        workspace->startProfileReload();
        loop.context.restart();
        loop.context.poll(); // the read starts on the pool
    };
    startReload();
    // Sleeps the thread instead of running the loop, so the first read can go on in the pool while
    // its result can't be delivered yet.
    std::this_thread::sleep_for(2ms); // it has listed the folder and is reading the profile
    fs::remove(large);
    startReload();
    ASSERT_TRUE(loop.runUntil([&] { return workspace->profileNames().empty(); }));
    loop.runFor(1s); // the first read lands well within this (a sixth of it under the sanitizers)
    // By now the first read has had time to finish, so this check shows that its late result,
    // which still names large, was dropped.
    EXPECT_TRUE(workspace->profileNames().empty());
}

TEST_F(FilesWorkspace, TheEnvironmentPaneRaisesTheFlagAndTakesOnlySignedReports)
{
    auto flags = home.path / "flags";
    workspace->environmentFlags = EnvironmentFlags(flags);
    auto id = newShell();
    // Lists the flag files. The error code turns a folder that doesn't exist yet into an empty
    // list instead of an exception.
    auto flagFile = [&] {
        std::vector<fs::path> found;
        std::error_code missing;
        for (auto& entry : fs::directory_iterator(flags, missing)) found.push_back(entry.path());
        return found;
    };
    auto entry = [&](const std::string& name) -> std::optional<TabEnvironment::Entry> {
        auto& entries = navigation->tab(id)->environment->entries;
        auto found = entries.find(name);
        if (found == entries.end()) return std::nullopt;
        return found->second;
    };

    // Printed output that looks like a report is no report: the shell's secret is missing.
    type(id, "printf '\\e]777;notify;korvel-environment-end;tFORGED=1\\a'");
    type(id, "export LIVE=yes");
    auto first = spawnTask(mainExecutor(), workspace->followEnvironment(id), "Environment");
    ASSERT_TRUE(loop.runUntil([&] { return flagFile().size() == 1; }));
    // The file is empty: its presence alone is the signal to the shell.
    EXPECT_EQ(fs::file_size(flagFile()[0]), 0u);
    ASSERT_TRUE(loop.runUntil([&] { return entry("LIVE").has_value(); }));
    EXPECT_TRUE(entry("LIVE")->isSet);
    // The forged line was printed before LIVE was exported, so once LIVE has arrived a forged
    // entry would have arrived as well.
    EXPECT_FALSE(entry("FORGED"));

    // A second follow of the same tab takes over: the first one's end leaves the flag alone.
    auto second = spawnTask(mainExecutor(), workspace->followEnvironment(id), "Environment");
    // Lets the second follow start and take over before the first is cancelled. Cancelled earlier,
    // the first would still own the flag and rightly lower it.
    loop.runFor(50ms);
    first.cancel();
    ASSERT_TRUE(loop.runUntil([&] { return first.isFinished(); }));
    EXPECT_EQ(flagFile().size(), 1u);
    second.cancel();
    ASSERT_TRUE(loop.runUntil([&] { return second.isFinished(); }));
    EXPECT_TRUE(workspace->environmentFollows.empty());
    // The flag file may go a moment after the follow has ended, so its removal is waited for
    // separately.
    ASSERT_TRUE(loop.runUntil([&] { return flagFile().empty(); }, 1s)) << flagFile()[0];
    EXPECT_TRUE(workspace->environmentFollows.empty());

    // Changing a variable needs a prompt and a valid name.
    EXPECT_TRUE(workspace->sessionForVariableChange(id, "GOOD"));
    // A shell variable's name can't begin with a digit.
    EXPECT_FALSE(workspace->sessionForVariableChange(id, "1A"));
    type(id, "sleep 30");
    ASSERT_TRUE(loop.runUntil([&] { return !navigation->tab(id)->isAtPrompt; }));
    EXPECT_FALSE(workspace->sessionForVariableChange(id, "GOOD"));
}

// The shell may look at the flag just before it goes up while its prompt is not yet seen here: the
// prompt seen next asks for the report, which the shell's own look at the flag missed.
TEST_F(FilesWorkspace, AFlagRaisedBeforeThePromptIsSeenAsksForTheReportAtThePrompt)
{
    workspace->environmentFlags = EnvironmentFlags(home.path / "flags");
    auto id = newShell();
    type(id, "export LATE=yes; touch late");
    // The file late is created after the export in the same command line, so once it exists LATE
    // is set in the shell.
    ASSERT_TRUE(loop.runUntil([&] { return fs::exists(home.path / "late"); }, 30s));
    loop.runFor(500ms);
    ASSERT_TRUE(navigation->tab(id)->isAtPrompt);
    // The shell waits at its prompt, its look at the (lowered) flag done; its prompt mark still
    // on the way.
    workspace->setAtPrompt(false, id);
    auto follow = spawnTask(mainExecutor(), workspace->followEnvironment(id), "Environment");
    // The follow raises the flag while the tab counts as busy, so it can't ask for a report yet
    // and has to remember that one is wanted.
    loop.runFor(200ms);
    workspace->setAtPrompt(true, id);
    ASSERT_TRUE(loop.runUntil([&] { return navigation->tab(id)->environment->entries.contains("LATE"); }, 30s));
    // The remembered request must be used up by the prompt; left behind, it would ask again at
    // later prompts.
    EXPECT_TRUE(workspace->environmentReportsWanted.empty());
    follow.cancel();
    ASSERT_TRUE(loop.runUntil([&] { return follow.isFinished(); }));
}

// Runs a shell script in folder with git's identity and no user configuration.
void script(const std::string& folder, const std::string& text)
{
    // HOME points at the folder and the system configuration is switched off, so the machine's git
    // settings can't change the results. The folder is put in single quotes, so its path must not
    // contain one.
    auto command = "cd '" + folder + "' && export HOME='" + folder + "' GIT_CONFIG_NOSYSTEM=1 GIT_AUTHOR_NAME=Ann "
                   "GIT_AUTHOR_EMAIL=ann@example.com GIT_COMMITTER_NAME=Ann GIT_COMMITTER_EMAIL=ann@example.com && "
                   + text + " >/dev/null 2>&1";
    // A fatal assertion needs a function returning void. It leaves this function but not the test
    // that called it.
    ASSERT_EQ(std::system(command.c_str()), 0) << text;
}

TEST_F(FilesWorkspace, TheGitPanelFollowsTheTabThroughRealRepositories)
{
    workspace->gitReader = std::make_shared<GitClient>(30s);
    auto repo = folder("repo");
    auto plain = folder("plain");
    // Makes 150 empty commits and then the commit tracked, 151 in all. The branch feature starts
    // before tracked and is checked out in a second worktree. The stash takes the last edit away
    // again, so the working tree starts out clean.
    script(repo, "git init -q -b main && for i in $(seq 1 150); do git commit -q --allow-empty -m \"commit $i\"; done"
                 " && git branch feature && echo a > tracked && git add tracked && git commit -q -m tracked"
                 " && echo b >> tracked && git stash -q && git worktree add -q ../repo-wt feature");
    auto id = newShell();
    workspace->goToFolder(repo, id);
    ASSERT_TRUE(loop.runUntil([&] { return navigation->tab(id)->directory == repo; }));
    // Returns a fresh copy of the tab at each call, so the conditions below see the current state
    // while the loop runs.
    auto tab = [&] { return *navigation->tab(id); };
    // The panel view's task, keyed by the tab, its folder and its pane.
    auto follow = [&](GitPane pane) {
        navigation->updateTab(id, [&](Tab& edited) { edited.gitPanel = GitPanel{true, pane}; });
        return spawnTask(mainExecutor(), workspace->followGitPanel(id, *tab().directory), "Git panel");
    };

    auto task = follow(GitPane::status);
    ASSERT_TRUE(loop.runUntil([&] { return tab().gitRepository.has_value(); }));
    EXPECT_EQ(tab().gitPanelFolder, repo);
    EXPECT_EQ(tab().gitRepository->root, repo);
    EXPECT_EQ(tab().gitRepository->branch, "main");
    EXPECT_TRUE(tab().gitRepository->untracked.empty());
    test::writeFile(fs::path(repo) / "new.txt", "x"); // a change on disk is read again
    ASSERT_TRUE(loop.runUntil([&] { return !tab().gitRepository->untracked.empty(); }));
    EXPECT_EQ(tab().gitRepository->untracked[0].path, "new.txt");
    task.cancel();

    task = follow(GitPane::commits);
    // The first page holds 100 of the 151 commits, newest first, so tracked leads and more remain.
    ASSERT_TRUE(loop.runUntil([&] { return tab().gitCommits.size() == 100; }));
    EXPECT_TRUE(tab().hasMoreGitCommits);
    EXPECT_EQ(tab().gitCommits[0].subject, "tracked");
    auto first = workspace->loadMoreGitCommits(id);
    auto second = workspace->loadMoreGitCommits(id); // the same page: appended once
    ASSERT_TRUE(first && second);
    ASSERT_TRUE(loop.runUntil([&] { return first->isFinished() && second->isFinished(); }));
    // Both loads were started from the same 100 commits. Appending the remaining 51 twice would
    // give 202.
    EXPECT_EQ(tab().gitCommits.size(), 151u);
    EXPECT_FALSE(tab().hasMoreGitCommits);
    EXPECT_EQ(tab().gitCommits.back().subject, "commit 1");
    EXPECT_FALSE(workspace->loadMoreGitCommits(id));
    // Read again after a change, the whole history shown still has nothing more. The second change
    // is read only after the first one's commits.
    auto untracked = [&](const std::string& path) {
        // The list is copied first: tab() returns a new copy each time, and begin and end must
        // come from the same list.
        const auto files = tab().gitRepository->untracked;
        return std::any_of(files.begin(), files.end(), [&](const auto& file) { return file.path == path; });
    };
    for (const std::string path : {"again.txt", "again-2.txt"}) {
        test::writeFile(fs::path(repo) / path, "x");
        ASSERT_TRUE(loop.runUntil([&] { return untracked(path); }));
    }
    EXPECT_EQ(tab().gitCommits.size(), 151u);
    EXPECT_FALSE(tab().hasMoreGitCommits);
    task.cancel();

    task = follow(GitPane::branches);
    ASSERT_TRUE(loop.runUntil([&] { return !tab().gitBranches.local.empty(); }));
    EXPECT_EQ(tab().gitBranches.current, "main");
    // The current branch leads; sorted by name, feature would come first.
    EXPECT_EQ(tab().gitBranches.local, (std::vector<std::string>{"main", "feature"}));
    task.cancel();
    task = follow(GitPane::stashes);
    ASSERT_TRUE(loop.runUntil([&] { return !tab().gitStashes.empty(); }));
    EXPECT_EQ(tab().gitStashes[0].branch, "main");
    task.cancel();
    task = follow(GitPane::worktrees);
    ASSERT_TRUE(loop.runUntil([&] { return tab().gitWorktrees.size() == 2; }));
    EXPECT_EQ(tab().gitWorktrees[1].branch, "feature");
    // Asks for a read just before the follow is cancelled. The finished follow must still remove
    // its entry, or the map would keep growing with closed panels.
    workspace->requestGitPanelRead(id);
    task.cancel();
    ASSERT_TRUE(loop.runUntil([&] { return task.isFinished(); }));
    EXPECT_FALSE(workspace->gitPanelFollows.contains(id));
    EXPECT_EQ(tab().gitCommits.size(), 151u); // other panes keep their data

    // The shell leaves every repository: the panel shows no repository and the lists are cleared.
    workspace->goToFolder(plain, id);
    ASSERT_TRUE(loop.runUntil([&] { return navigation->tab(id)->directory == plain; }));
    task = follow(GitPane::status);
    // The folder is set even where there is no repository. That is what separates a finished read
    // with no result from one still under way.
    ASSERT_TRUE(loop.runUntil([&] { return tab().gitPanelFolder == plain; }));
    EXPECT_FALSE(tab().gitRepository);
    EXPECT_TRUE(tab().gitCommits.empty() && tab().gitWorktrees.empty() && tab().gitStashes.empty());
    task.cancel();

    workspace->toggleGitGroup(GitGroup::changes, id);
    EXPECT_TRUE(tab().collapsedGitGroups.contains(GitGroup::changes));
    workspace->toggleGitGroup(GitGroup::changes, id);
    EXPECT_TRUE(tab().collapsedGitGroups.empty());
    // The folder is reported before the prompt that follows the cd is drawn.
    ASSERT_TRUE(loop.runUntil([&] { return navigation->tab(id)->isAtPrompt; }));
    // Insert Path types into the shell and is enabled only at a prompt, hence the wait above.
    auto menu = workspace->gitPathMenu(repo + "/tracked", id);
    EXPECT_EQ(titles(menu), (std::vector<std::string>{"Show in File Manager", "Copy Path", "Insert Path"}));
    EXPECT_TRUE(menu[2].isEnabled);
}

TEST_F(FilesWorkspace, MarksAndBadgesFollowChangesInAHugeTree)
{
    // More folders than one watch takes: 12000 in an ignored node_modules and 12000 more that git
    // sees. What decides git's answer is watched first; folders past the budget are read again at
    // each prompt.
    workspace->promptState = PromptState::make(std::make_shared<GitClient>(30s), std::make_shared<RepositoryWatcher>(0.05));
    auto repo = folder("huge");
    auto root = fs::path(repo);
    // 120 × 100 gives 12,000 innermost folders under node_modules and as many under assets. The
    // ignored ones must not use up the watches that the visible ones need.
    for (int outer = 0; outer < 120; ++outer) {
        for (int inner = 0; inner < 100; ++inner) {
            auto leaf = std::to_string(outer) + "/" + std::to_string(inner);
            fs::create_directories(root / "node_modules" / leaf);
            fs::create_directories(root / "assets" / leaf);
        }
    }
    test::writeFile(root / ".gitignore", "node_modules/\n");
    test::writeFile(root / "node_modules" / "0" / "0" / "index.js", "x\n");
    test::writeFile(root / "src" / "a.txt", "a\n");
    // Lies five folders down, where the watches have run out by the time they get there.
    const std::string deepFile = "deep/x1/x2/x3/x4/file.txt";
    test::writeFile(root / deepFile, "a\n");
    script(repo, "git init -q -b main && git add -A && git commit -q -m first");

    auto id = newShell();
    auto view = std::static_pointer_cast<HeadlessTerminalView>(workspace->terminalView(id));
    workspace->goToFolder(repo, id);
    ASSERT_TRUE(loop.runUntil([&] { return navigation->tab(id)->directory == repo; }));
    auto follow = spawnTask(mainExecutor(), workspace->followFiles(id), "Files");
    // No value means that the prompt isn't for this repository or has no git status yet; an empty
    // string means a clean repository. The waits below rely on the difference.
    auto marks = [&]() -> std::optional<std::string> {
        if (!view->prompt || view->prompt->directory != repo || !view->prompt->git
            || view->prompt->git->kind != GitWidget::Kind::status)
            return std::nullopt;
        return view->prompt->git->status.marks();
    };
    // Gives nothing while the tree belongs to another repository, and also for a path git has no
    // state for, so an empty answer is only checked together with the marks.
    auto badge = [&](const std::string& path) -> std::optional<GitPaths::State> {
        auto tab = navigation->tab(id);
        if (!tab || !tab->fileTree || tab->fileTree->repositoryRoot != repo) return std::nullopt;
        return tab->fileTree->gitPaths.state(path);
    };
    // Walking the tree takes long on a loaded machine.
    ASSERT_TRUE(loop.runUntil([&] { return marks() == ""; }, 60s));
    // The follow records here that its watches don't cover the whole tree. That is what makes it
    // read again at each prompt.
    ASSERT_TRUE(loop.runUntil([&] { return workspace->incompleteFileFollows.contains(id); }, 60s));
    EXPECT_EQ(view->prompt->git->status.branch, "main");

    // A change near the root is seen without a prompt, once the watches are in place.
    bool seen = false;
    // A write made before the watches are in place would go unnoticed, so it is repeated up to 15
    // times with 2 seconds each. The number in the text makes each write a real change.
    for (int attempt = 0; attempt < 15 && !seen; ++attempt) {
        test::writeFile(root / "src" / "a.txt", "b" + std::to_string(attempt) + "\n");
        seen = loop.runUntil([&] { return marks() == "!" && badge("src/a.txt") == GitPaths::State::modified; }, 2s);
    }
    ASSERT_TRUE(seen) << "marks " << marks().value_or("none");
    // A commit changes only .git.
    script(repo, "git commit -q -am second");
    // The commit leaves the files in the working tree as they are, so marks and badge can clear
    // only if changes inside .git are watched too.
    EXPECT_TRUE(loop.runUntil([&] { return marks() == "" && !badge("src/a.txt"); }, 10s)) << marks().value_or("none");

    // A folder past the budget: the next prompt reads the repository again.
    test::writeFile(root / deepFile, "c\n");
    // The command does nothing; it is there for the new prompt that follows it, which sets off the
    // reading.
    type(id, "true");
    EXPECT_TRUE(loop.runUntil([&] { return marks() == "!" && badge(deepFile) == GitPaths::State::modified; }, 30s))
        << marks().value_or("none");
    follow.cancel();
}

} // namespace
} // namespace korvel
