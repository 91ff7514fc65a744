// The git panel column on a window's models and real repositories: what it follows and when it
// starts over, choosing panes, opening and copying from rows, and a status of 10,000 changes.
#include "Vexo/GitPanel/GitPanelContent.h"
#include "Vexo/GitPanel/WindowGitPanel.h"
#include "Vexo/GitPanel/Tests/GitPanelTestSupport.h"

#include "Vexo/Git/GitClient.h"
#include "Vexo/Git/Tests/GitTestSupport.h"
#include "Vexo/Workspace/Tests/WorkspaceTestSupport.h"

#include "Resources/Localized.h"

#include <gtest/gtest.h>

namespace korvel {
namespace {

using namespace korvel::testing;
using namespace std::chrono_literals;

// One commit, then a modified file, a deleted one and an untracked folder.
void makeChanges(TempRepository& repo)
{
    // Both files go into the commit, so the later edit of one and removal of the other are seen as
    // changes to tracked files.
    repo.write("a.txt", "1\n");
    repo.write("gone.txt", "1\n");
    repo.git({"add", "."});
    repo.git({"commit", "-q", "-m", "First commit"});
    // Written after the commit and not added, so the change is in the working copy but not staged.
    repo.write("a.txt", "2\n");
    std::filesystem::remove(repo.path / "gone.txt");
    // Git does not track empty folders, so the new folder needs a file inside. Git then reports
    // the folder itself, as "new/", and not the file.
    repo.write("new/inner.txt", "");
}

// Tests fill the navigation with tabs first, call show() to build the view, then alternate model
// changes with until(). Members are destroyed in reverse order, so the observer token goes before
// the host its callback uses, and the host before the models its builder reads.
struct Column : ::testing::Test {
    MainLoop loop;
    std::shared_ptr<Navigation> navigation = std::make_shared<Navigation>();
    std::shared_ptr<Workspace> workspace = Workspace::make(Theme::minimal(Theme::Appearance::dark), navigation);
    std::vector<std::string> copied;
    std::unique_ptr<ui::ViewHost> host;
    Observers::Token token;

    Column()
    {
        ::setenv("KORVEL_SHARE_DIR", KORVEL_SHARE_DIR, 1);
        workspace->home = "/home/ann";
        // A real client, so statuses and commits are read from the temporary repositories and
        // arrive while the main loop runs.
        workspace->gitReader = std::make_shared<GitClient>(30s);
        // Copies land in `copied`, where a test can compare them, and the clipboard is left alone.
        workspace->copyText = [this](const std::string& text) { copied.push_back(text); };
    }

    UUID addTab(Tab tab, bool select = true)
    {
        // Read before the move, because the tab must not be relied on once it has been moved into
        // the navigation.
        auto id = tab.id;
        navigation->append(std::move(tab));
        if (select) navigation->setSelectedTabID(id);
        return id;
    }
    // A tab whose panel is already open on the given pane. It becomes the followed tab as soon as
    // it is selected.
    static Tab folderTab(std::string folder, GitPane pane = GitPane::status)
    {
        Tab tab;
        tab.directory = std::move(folder);
        tab.gitPanel = GitPanel{true, pane};
        return tab;
    }

    // The builder makes a new WindowGitPanel on each build, so it reads the models as they are
    // then. The column is 300 wide, the same as the host.
    void show(const Theme& theme = Theme::classic(Theme::Appearance::light))
    {
        host = std::make_unique<ui::ViewHost>(loop.context.get_executor(), [this](ui::BuildContext&) { return WindowGitPanel{300, navigation, workspace}.view(); });
        host->setEnvironmentValue<ThemeKey>(theme);
        host->setSize({300, 700});
        // A change merely marks the view as out of date. The rebuild waits for until() or an
        // explicit update(), so the display list still holds the old texts right after a model
        // change.
        token = navigation->observers.observe([this] { host->invalidate(); });
        host->update();
    }
    // Runs the main loop, updating the view as the models change, until `condition` holds.
    bool until(const std::function<bool()>& condition)
    {
        // The update runs before the condition, so a condition that looks for a text sees the view
        // built from the latest models. The result is runUntil's own, which is why callers wrap it
        // in ASSERT_TRUE.
        return loop.runUntil([&] {
            if (host && host->needsUpdate()) host->update();
            return condition();
        });
    }
    bool shows(std::string_view text) const { return host->find(text) != nullptr; }
    // The lookup is dereferenced without a check, so the id must belong to a tab that is still in
    // the navigation.
    const Tab& tab(const UUID& id) const { return *navigation->tab(id); }
};

TEST(FollowedFolder, OnlyAnOpenPanelOfALocalTabWithAFolder)
{
    MainLoop loop;
    struct Case {
        std::string name;
        std::optional<Tab> tab;
        std::optional<std::string> folder;
    };
    // The base of the other cases: an open panel with no folder, used unchanged as the "no folder"
    // case.
    Tab open;
    open.gitPanel.isOpen = true;
    // Takes the tab by value, so `open` itself stays without a folder.
    auto withDirectory = [&](Tab t) {
        t.directory = "/work/app";
        return t;
    };
    Tab file = open;
    file.filePath = "/work/app/src/main.cpp";
    // Differs from the file's own folder on purpose: the expected "/work/app/src" can then come
    // from nothing but the file path.
    file.directory = "/elsewhere";
    Tab remote = withDirectory(open);
    remote.host = RemoteHost{};
    Tab closed = withDirectory(open);
    closed.gitPanel.isOpen = false;
    for (const auto& c : std::vector<Case>{{"no tab", std::nullopt, std::nullopt},
                                           {"closed panel", closed, std::nullopt},
                                           {"remote tab", remote, std::nullopt},
                                           {"no folder", open, std::nullopt},
                                           {"terminal tab", withDirectory(open), "/work/app"},
                                           {"file tab", file, "/work/app/src"}}) {
        SCOPED_TRACE(c.name);
        Navigation navigation;
        if (c.tab) {
            navigation.append(*c.tab);
            navigation.setSelectedTabID(c.tab->id);
        }
        auto followed = WindowGitPanel::followedFolder(navigation);
        // Turns the result into an optional folder, so "nothing followed" and a wrong folder are
        // compared in the same line.
        EXPECT_EQ(followed ? std::optional(followed->folder) : std::nullopt, c.folder);
        if (followed) EXPECT_EQ(followed->tab, c.tab->id);
    }
}

TEST_F(Column, FollowsTheSelectedTabAndStartsOverOnEveryChangeOfWhatItFollows)
{
    TempRepository repo;
    makeChanges(repo);
    auto id = addTab(folderTab(repo.path.string()));
    show();
    ASSERT_TRUE(until([&] { return shows("a.txt"); }));
    EXPECT_TRUE(shows("gone.txt"));
    EXPECT_TRUE(shows("new/"));
    EXPECT_TRUE(workspace->gitPanelFollows.contains(id));
    // Kept to be compared after the pane change: a different value there shows that a new follow
    // replaced this one.
    auto firstFollow = workspace->gitPanelFollows.at(id).first;
    // The subtitle is the followed folder.
    EXPECT_TRUE(shows(tab(id).gitPanelSubtitle(workspace->home).value()));

    // Another pane: the panel stays open, the follow starts over and reads the commits at once.
    host->tap(host->findByLabel(localized("gitPanel.commits")));
    EXPECT_EQ(tab(id).gitPanel, (GitPanel{true, GitPane::commits}));
    ASSERT_TRUE(until([&] { return shows("First commit"); }));
    EXPECT_NE(workspace->gitPanelFollows.at(id).first, firstFollow);
    // The repository has a single commit, so index 0 is "First commit". The menu must copy this
    // hash and not the subject that was clicked.
    auto hash = tab(id).gitCommits.at(0).hash;
    EXPECT_TRUE(host->pick(host->contextMenu(host->find("First commit")), localized("gitPanel.copy")));
    EXPECT_EQ(copied, std::vector<std::string>{hash});

    // Closed: nothing is drawn and the follow ends; opened again, it reads from the start.
    navigation->setGitPanel(GitPanel{false, GitPane::commits});
    // The follow ends while the main loop runs and not within setGitPanel, so its removal has to
    // be waited for.
    ASSERT_TRUE(until([&] { return !workspace->gitPanelFollows.contains(id); }));
    EXPECT_TRUE(host->displayList().texts().empty());
    // Committed while nothing follows the folder. Its subject can appear later only if reopening
    // reads the repository again instead of showing the commits kept on the tab.
    repo.git({"commit", "-q", "--allow-empty", "-m", "Second commit"});
    navigation->setGitPanel(GitPanel{true, GitPane::commits});
    ASSERT_TRUE(until([&] { return shows("Second commit"); }));

    // Another tab without a panel, then none selected: the column draws nothing.
    auto other = addTab(folderTab(repo.path.string()));
    // folderTab opens the panel, so it is closed here. The new tab is already selected, and thus
    // the first tab's follow ends too.
    navigation->updateTab(other, [](Tab& t) { t.gitPanel.isOpen = false; });
    ASSERT_TRUE(until([&] { return !workspace->gitPanelFollows.contains(id); }));
    EXPECT_TRUE(host->displayList().texts().empty());
    // Back on the first tab, whose panel was left open on the commits, so the column fills again
    // without another click.
    navigation->setSelectedTabID(id);
    ASSERT_TRUE(until([&] { return shows("Second commit"); }));
    navigation->setSelectedTabID(std::nullopt);
    ASSERT_TRUE(until([&] { return workspace->gitPanelFollows.empty(); }));
    EXPECT_TRUE(host->displayList().texts().empty());
}

TEST_F(Column, OpensChangedFilesButNotDeletedOnesOrFolders)
{
    TempRepository repo;
    makeChanges(repo);
    auto id = addTab(folderTab(repo.path.string()));
    show(Theme::minimalZero(Theme::Appearance::dark));
    ASSERT_TRUE(until([&] { return shows("a.txt") && shows("new/"); }));

    // A deleted file has nothing on disk to open and "new/" is a folder, so neither double click
    // may add a tab.
    host->doubleTap(host->find("gone.txt"));
    host->doubleTap(host->find("new/"));
    EXPECT_EQ(navigation->tabs().size(), 1u);

    // The menu of a change: reveal, copy, and insert (disabled: the tab is not at a prompt).
    auto menu = host->contextMenu(host->find("a.txt"));
    // Stops the test here if the count is off, since the lines below index the menu.
    ASSERT_EQ(menu.size(), 3u);
    EXPECT_EQ(menu[0].title, localized("pathMenu.revealInFinder"));
    EXPECT_EQ(menu[1].title, localized("pathMenu.copyPath"));
    EXPECT_FALSE(menu[2].isEnabled);
    EXPECT_TRUE(host->pick(menu, localized("pathMenu.copyPath")));
    // The row shows a path relative to the repository, but the copy is the full path.
    EXPECT_EQ(copied, std::vector<std::string>{(repo.path / "a.txt").string()});

    auto path = (repo.path / "a.txt").string();
    host->doubleTap(host->find("a.txt"));
    ASSERT_EQ(navigation->tabs().size(), 2u);
    const Tab& fileTab = navigation->tabs().back();
    EXPECT_EQ(fileTab.filePath, path);
    navigation->setSelectedTabID(fileTab.id);
    // The file tab took over the open panel and follows the file's folder.
    ASSERT_TRUE(until([&] { return shows("a.txt"); }));
    EXPECT_TRUE(workspace->gitPanelFollows.contains(fileTab.id));
    navigation->setSelectedTabID(id);
    // Waits until the first tab is followed again, so that the next double click lands on its row
    // and not on the file tab's.
    ASSERT_TRUE(until([&] { return workspace->gitPanelFollows.contains(id); }));
    host->doubleTap(host->find("a.txt"));
    EXPECT_EQ(navigation->tabs().size(), 2u); // the tab showing it is selected again
    EXPECT_EQ(navigation->selectedTabID(), navigation->tabs().back().id);
}

TEST_F(Column, RemoteTabsAndFoldersOutsideRepositoriesShowMessages)
{
    TempFolder plain;
    // The branches pane makes the expected title differ from the status pane used in most of these
    // tests.
    Tab remote = folderTab("/srv/app", GitPane::branches);
    remote.host = RemoteHost{};
    auto remoteID = addTab(remote);
    show(Theme::crt(Theme::Appearance::dark, Configuration::Phosphor::green));
    // Checked with no wait: the message for a remote tab depends on the tab alone and needs no
    // reading.
    EXPECT_TRUE(shows(localized("gitPanel.remoteTab")));
    EXPECT_EQ(host->findAll(localized("gitPanel.branches")).size(), 3u); // title, message title, button
    // The absence of a follow cannot be waited for, so the loop gets some time in which a wrongly
    // started one would show up.
    loop.runFor(50ms);
    EXPECT_FALSE(workspace->gitPanelFollows.contains(remoteID));

    // The new tab is selected on being added, so the column moves from the remote message to this
    // folder, which no repository contains.
    addTab(folderTab(plain.path.string()));
    ASSERT_TRUE(until([&] { return shows(localized("gitPanel.notRepository.message")); }));
    EXPECT_TRUE(shows(localized("gitPanel.notRepository")));
}

TEST_F(Column, AStatusOfTenThousandChangesBuildsOnlyTheRowsInView)
{
    TempRepository repo;
    repo.write("seed", "");
    repo.git({"add", "seed"});
    repo.git({"commit", "-q", "-m", "seed"});
    // Counting from 10000 gives all names five digits, f10000.txt to f19999.txt, so sorting by
    // name and by number agree and f10000.txt comes first.
    for (int i = 0; i < 10000; ++i) test::writeFile(repo.path / ("f" + std::to_string(10000 + i) + ".txt"), "");
    auto id = addTab(folderTab(repo.path.string()));
    show();
    // Waits on the tab's data and not on a text, as most of the 10,000 names are never drawn. The
    // view is then updated explicitly.
    ASSERT_TRUE(until([&] { return tab(id).gitRepository && tab(id).gitRepository->untracked.size() == 10000; }));
    host->update();
    size_t built = 0;
    // Adds 1 for a file name and 0 for headings, counts and buttons, which do not end in ".txt".
    for (const auto& text : host->displayList().texts()) built += text.ends_with(".txt");
    EXPECT_GT(built, 5u);
    // The classic look's change rows are 20 points high, so at most 700 / 20 = 35 fit. A limit of
    // 80 leaves room for rows built just outside the view, yet fails if the whole list is built.
    EXPECT_LT(built, 80u);
    // Scrolling a page builds the next rows and drops the ones gone by.
    for (int i = 0; i < 3; ++i) host->scroll({150, 350}, 0, 600);
    host->update();
    // The first row is gone, which shows that rows scrolled past are dropped and not merely added
    // to.
    EXPECT_FALSE(shows("f10000.txt"));
    built = 0;
    for (const auto& text : host->displayList().texts()) built += text.ends_with(".txt");
    EXPECT_LT(built, 80u);
}

} // namespace
} // namespace korvel
