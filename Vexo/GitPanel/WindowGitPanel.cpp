/*
 * Builds the git column for the selected tab from the git data stored on that tab, and attaches a
 * task that follows the tab's folder. view() copies the tab's data into one content value whose
 * callbacks hold the shared models and, where they act on a tab, its id. followedFolder() decides
 * what to follow, and a hash of its answer is the task's identity, so another tab, folder or pane
 * means another identity.
 */
#include "Vexo/GitPanel/WindowGitPanel.h"

#include "Vexo/GitPanel/GitPanelContent.h"

#include <asio/awaitable.hpp>

namespace korvel {

namespace {

// The pointer is borrowed from the navigation, so the callbacks below keep the tab's id or look
// the tab up again.
const Tab* selectedTab(const Navigation& navigation)
{
    auto id = navigation.selectedTabID();
    return id ? navigation.tab(*id) : nullptr;
}

// Nothing to follow hashes to 0. The pane is mixed in plus one, so a pane whose value is 0 goes in
// as 1.
std::uint64_t taskIdentity(const std::optional<WindowGitPanel::FollowedFolder>& followed)
{
    if (!followed) return 0;
    auto hash = ui::hashCombine(ui::hashValue(followed->tab.text()), ui::hashValue(followed->folder));
    return ui::hashCombine(hash, static_cast<std::uint64_t>(followed->pane) + 1);
}

} // namespace

std::optional<std::string> WindowGitPanel::folder(const Tab& tab)
{
    // The file's path wins even when the tab also has a directory.
    if (tab.filePath) return parentPath(*tab.filePath);
    return tab.directory;
}

std::optional<WindowGitPanel::FollowedFolder> WindowGitPanel::followedFolder(const Navigation& navigation)
{
    const Tab* tab = selectedTab(navigation);
    // view() does not test the host, so a remote tab with an open panel still gets its column,
    // only without following.
    if (!tab || !tab->gitPanel.isOpen || tab->host) return std::nullopt;
    auto shown = folder(*tab);
    if (!shown) return std::nullopt;
    return FollowedFolder{tab->id, *shown, tab->gitPanel.pane};
}

ui::View WindowGitPanel::view() const
{
    const Tab* tab = navigation ? selectedTab(*navigation) : nullptr;
    // The callbacks use workspace and navigation unchecked, relying on this early return.
    if (!tab || !tab->gitPanel.isOpen || !workspace) return ui::View();
    // Local copies let the callbacks capture shared pointers by value instead of this, so they may
    // outlive this struct.
    auto workspace = this->workspace;
    auto navigation = this->navigation;
    UUID id = tab->id;
    auto copy = [workspace](const std::string& text) {
        if (workspace->copyText) workspace->copyText(text);
    };

    GitPanelContent content;
    content.pane = tab->gitPanel.pane;
    content.subtitle = tab->gitPanelSubtitle(workspace->home);
    content.contents = tab->gitPanelContents();

    // Without a repository the callbacks here stay unset.
    auto status = std::make_shared<GitStatusPane::Content>();
    if (tab->gitRepository) {
        status->repository = *tab->gitRepository;
        status->collapsedGroups = tab->collapsedGitGroups;
        status->onToggle = [workspace, id](GitGroup group) { workspace->toggleGitGroup(group, id); };
        // Changes carry paths relative to the root: with root "/r", "src/a.c" opens "/r/src/a.c".
        std::string root = tab->gitRepository->root;
        status->onOpen = [workspace, root](const GitChange& change) {
            // Deleted files and untracked folders have nothing to open.
            if (change.mark == "D" || change.path.ends_with('/')) return;
            workspace->openFileTab(root + "/" + change.path);
        };
        status->menuItems = [workspace, root, id](const GitChange& change) { return workspace->gitPathMenu(root + "/" + change.path, id); };
    }
    content.status = status;

    auto commits = std::make_shared<GitCommitsPane::Content>();
    commits->commits = tab->gitCommits;
    commits->hasMore = tab->hasMoreGitCommits;
    commits->onReachEnd = [workspace, id] { workspace->loadMoreGitCommits(id); };
    commits->onCopy = [copy](const GitCommit& commit) { copy(commit.hash); };
    content.commits = commits;

    content.branches.branches = tab->gitBranches;
    content.branches.collapsedGroups = tab->collapsedGitGroups;
    content.branches.onToggle = [workspace, id](GitGroup group) { workspace->toggleGitGroup(group, id); };
    content.branches.onCopy = [copy](const std::string& name) { copy(name); };

    content.worktrees.worktrees = tab->gitWorktrees;
    content.worktrees.currentPath = tab->gitRepository ? tab->gitRepository->root : std::string();
    content.worktrees.shownPath = [workspace](const std::string& path) { return workspace->abbreviatingHome(path); };
    content.worktrees.menuItems = [workspace, id](const GitWorktree& worktree) { return workspace->folderMenuItems(worktree.path, id); };

    content.stashes.stashes = tab->gitStashes;
    content.stashes.onCopy = [copy](const GitStash& stash) { copy(stash.ref); };

    // This acts on the tab selected at the time of the click, not the one captured at build, and
    // keeps that tab's open state.
    content.onSelect = [navigation](GitPane pane) {
        const Tab* selected = selectedTab(*navigation);
        navigation->setGitPanel(GitPanel{selected && selected->gitPanel.isOpen, pane});
    };

    auto followed = followedFolder(*navigation);
    auto follow = [navigation, workspace]() -> asio::awaitable<void> {
        // The selection is read again when the task starts: it may have moved on since the build.
        auto now = followedFolder(*navigation);
        if (!now) co_return;
        co_await workspace->followGitPanel(now->tab, now->folder);
    };
    // With nothing to follow the identity is 0 and the task returns at once.
    return content.view().frame(width, std::nullopt).task(follow, taskIdentity(followed));
}

} // namespace korvel
