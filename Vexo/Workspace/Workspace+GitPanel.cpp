/*
 * Keeps the git panel of a tab current and loads its lists. A follow waits on one stream of read
 * requests, fed by its own first request and by a relay that watches the repository root. Each
 * request finds the root again, stores the repository in the tab, and then reads the list of the
 * pane that is showing. Git work runs on the shared pool, while tabs are changed through the
 * navigation, with a fresh lookup after each wait. Further commits are loaded on demand, apart
 * from the follow, and joined to the list only if it has not changed.
 */
#include "Vexo/Workspace/Workspace.h"

#include "Vexo/Workspace/TaskCancellation.h"

#include "Platform/Runtime/Executors.h"
#include "Resources/Localized.h"
#include "Vexo/Files/BackgroundWork.h"
#include "Vexo/Git/GitError.h"


namespace korvel {

namespace {

constexpr int commitPage = 100;

// Turns every change notice under the watched root into a read request.
asio::awaitable<void> relayGitChanges(std::shared_ptr<NewestStream<ChangeNotice>> changes,
                                      std::shared_ptr<NewestStream<bool>> reads)
{
    // Without a watcher there is no change stream, and the panel then reads only on requests
    // yielded by others.
    if (!changes) co_return;
    for (;;) {
        auto notice = co_await changes->next();
        if (!notice) break;
        reads->yield(true);
    }
    changes->finish();
}

// Runs one git read on the pool; nothing when git fails. A read of its own, so the process
// runner's reset of its cancellation state after a cancelled run cannot hide the cancellation
// from the follow.
template<class T>
asio::awaitable<std::optional<T>> attempt(asio::awaitable<T> read)
{
    try {
        auto value = co_await operationOnSharedPool(std::move(read));
        co_return value;
    } catch (const GitError&) {
    } catch (const Error&) {
    } catch (const std::system_error&) {
    }
    co_return std::nullopt;
}

template<class T>
void setTabField(Navigation& navigation, const UUID& id, T Tab::*field, T value)
{
    auto tab = navigation.tab(id);
    // An equal value is not written, so a reread that finds nothing new causes no tab update.
    if (!tab || tab->*field == value) return;
    navigation.updateTab(id, [&](Tab& edited) { edited.*field = std::move(value); });
}

} // namespace

asio::awaitable<void> Workspace::followGitPanel(UUID id, std::string folder)
{
    auto reader = gitReader;
    if (!reader) co_return;
    // Marks the entry as this follow's own. A later follow of the same tab overwrites the entry,
    // and the check at the end keeps this one from erasing it.
    auto followID = UUID::make();
    auto reads = NewestStream<bool>::make();
    gitPanelFollows[id] = {followID, reads};
    std::optional<std::pair<std::string, Task>> watch;
    auto weakSelf = weak();
    // Queued before the loop, so the panel fills at once instead of waiting for a first change.
    reads->yield(true);

    try {
        for (;;) {
            // A cancellation that arrived during a read is only in the state.
            if (co_await isTaskCancelled()) break;
            auto request = co_await reads->next();
            if (!request) break;
            // Named: g++ 12 destroys temporaries inside a co_await expression twice.
            std::filesystem::path folderPath(folder);
            auto root = co_await operationOnSharedPool(reader->repositoryRoot(folderPath));
            if (co_await isTaskCancelled()) break;
            auto self = weakSelf.lock();
            if (!self) break;
            if (!root) {
                // Outside a repository the tab is cleared of git data but the follow goes on,
                // ready for a request after a repository has appeared.
                self->applyGitRepository(std::nullopt, folder, id);
                continue;
            }
            // One relay per root: while the root stays /a the running watch is kept, and a move to
            // /b cancels it and starts another. It starts before the repository is read, so a
            // change made during that read still brings a new request.
            if (!watch || watch->first != root->string()) {
                if (watch) watch->second.cancel();
                auto changes = self->filesWatcher ? self->filesWatcher->changes(*root) : nullptr;
                watch = {root->string(), spawnTask(mainExecutor(), relayGitChanges(changes, reads), "Git panel relay")};
            }
            // The git read may take long and needs only the reader, so the workspace is let go
            // until there is something to store.
            self.reset();
            auto repository = co_await attempt(reader->repository(*root));
            // A failed read leaves the panel as it was and waits for the next request.
            if (!repository) continue;
            if (co_await isTaskCancelled()) break;
            self = weakSelf.lock();
            if (!self) break;
            // Has to come before readGitPane: on a new root this empties the lists, which would
            // wipe out what the pane read had just stored.
            self->applyGitRepository(repository, folder, id);
            self.reset();
            if (auto current = weakSelf.lock()) co_await current->readGitPane(id, *repository, reader);
        }
    } catch (const std::system_error&) {
        // A read ended by the cancellation: the follow ends below all the same.
    }
    if (watch) watch->second.cancel();
    reads->finish();
    if (auto self = weakSelf.lock()) {
        if (auto follow = self->gitPanelFollows.find(id); follow != self->gitPanelFollows.end() && follow->second.first == followID)
            self->gitPanelFollows.erase(follow);
    }
}

void Workspace::applyGitRepository(const std::optional<GitRepository>& repository, const std::string& folder, const UUID& id)
{
    auto tab = navigation->tab(id);
    if (!tab) return;
    setTabField(*navigation, id, &Tab::gitPanelFolder, std::optional<std::string>(folder));
    auto oldRoot = tab->gitRepository ? std::optional<std::string>(tab->gitRepository->root) : std::nullopt;
    auto newRoot = repository ? std::optional<std::string>(repository->root) : std::nullopt;
    // Lists of one repository must not show under another. A move from /a to /b empties them,
    // while a new state of /a keeps them until their own read replaces them.
    if (oldRoot != newRoot) {
        setTabField(*navigation, id, &Tab::gitCommits, {});
        setTabField(*navigation, id, &Tab::hasMoreGitCommits, false);
        setTabField(*navigation, id, &Tab::gitBranches, {});
        setTabField(*navigation, id, &Tab::gitWorktrees, {});
        setTabField(*navigation, id, &Tab::gitStashes, {});
    }
    setTabField(*navigation, id, &Tab::gitRepository, repository);
}

// Reads only the pane that is showing, so a change notice does not run git for hidden lists. A
// read that fails leaves its list untouched.
asio::awaitable<void> Workspace::readGitPane(UUID id, GitRepository repository, std::shared_ptr<GitRepositoryReading> reader)
{
    auto tab = navigation->tab(id);
    if (!tab) co_return;
    auto weakSelf = weak();
    auto root = std::filesystem::path(repository.root);
    // Each read writes only when its task still runs and the window is there.
    auto apply = [&](auto write) -> asio::awaitable<void> {
        if (co_await isTaskCancelled()) co_return;
        if (auto self = weakSelf.lock()) write(*self->navigation);
    };
    switch (tab->gitPanel.pane) {
    // This pane needs no list of its own; the repository was stored in the tab before this call.
    case GitPane::status: break;
    case GitPane::commits: {
        // A repository without commits is settled here without asking git for a history.
        if (!repository.hasCommits) {
            co_await apply([&](Navigation& navigation) {
                setTabField(navigation, id, &Tab::gitCommits, {});
                setTabField(navigation, id, &Tab::hasMoreGitCommits, false);
            });
            break;
        }
        // As many as the list shows; more loaded while this read ran are read again, not dropped.
        auto shown = [&] {
            auto self = weakSelf.lock();
            const Tab* now = self ? self->navigation->tab(id) : nullptr;
            return std::max<int>(commitPage, now ? static_cast<int>(now->gitCommits.size()) : 0);
        };
        // One past what is shown tells whether there are more: a history of exactly that many has none.
        int count = shown();
        auto page = co_await attempt(reader->commits(root, 0, count + 1));
        // If the list grew from 100 to 200 during the read, 201 commits are asked for next. Three
        // repeats at most keep a list that goes on growing from holding up the follow.
        for (int again = 0; page && again < 3 && shown() > count; ++again) {
            count = shown();
            page = co_await attempt(reader->commits(root, 0, count + 1));
        }
        if (!page) break;
        co_await apply([&](Navigation& navigation) {
            // With count at 100, 101 commits are asked for: getting 101 means there are more and
            // the last is cut off, getting 100 means the history ends there.
            bool more = static_cast<int>(page->size()) > count;
            if (more) page->resize(static_cast<size_t>(count));
            setTabField(navigation, id, &Tab::gitCommits, std::move(*page));
            setTabField(navigation, id, &Tab::hasMoreGitCommits, more);
        });
        break;
    }
    case GitPane::branches: {
        auto branches = co_await attempt(reader->branches(root));
        if (branches) co_await apply([&](Navigation& navigation) { setTabField(navigation, id, &Tab::gitBranches, *branches); });
        break;
    }
    case GitPane::worktrees: {
        auto worktrees = co_await attempt(reader->worktrees(root));
        if (worktrees) co_await apply([&](Navigation& navigation) { setTabField(navigation, id, &Tab::gitWorktrees, *worktrees); });
        break;
    }
    case GitPane::stashes: {
        auto stashes = co_await attempt(reader->stashes(root));
        if (stashes) co_await apply([&](Navigation& navigation) { setTabField(navigation, id, &Tab::gitStashes, *stashes); });
        break;
    }
    }
}

// Loads the page after the commits already held, or returns nullopt when there is nothing to load.
// With 100 held it asks for 101 from offset 100, keeps up to 100 and uses the extra one only to
// tell whether more follow.
std::optional<Task> Workspace::loadMoreGitCommits(const UUID& id)
{
    auto reader = gitReader;
    if (!reader) return std::nullopt;
    auto tab = navigation->tab(id);
    if (!tab || !tab->hasMoreGitCommits || !tab->gitRepository) return std::nullopt;
    // Captures nothing and takes its state as parameters: those are kept in the coroutine frame,
    // whereas captures would die with the lambda when this function returns.
    auto body = [](std::weak_ptr<Workspace> weakSelf, UUID id, std::shared_ptr<GitRepositoryReading> reader,
                   std::string root, std::vector<GitCommit> snapshot) -> asio::awaitable<void> {
        std::filesystem::path rootPath(root);
        auto page = co_await attempt(reader->commits(rootPath, static_cast<int>(snapshot.size()), commitPage + 1));
        auto self = weakSelf.lock();
        if (!page || !self) co_return;
        auto tab = self->navigation->tab(id);
        // The offset was counted from the snapshot. If a reread changed the list or the root
        // meanwhile, appending could repeat or skip commits, so the page is dropped.
        if (!tab || tab->gitCommits != snapshot || !tab->gitRepository || tab->gitRepository->root != root) co_return;
        const bool more = static_cast<int>(page->size()) > commitPage;
        if (more) page->resize(commitPage);
        self->navigation->updateTab(id, [&](Tab& edited) {
            edited.gitCommits.insert(edited.gitCommits.end(), page->begin(), page->end());
            edited.hasMoreGitCommits = more;
        });
    };
    return spawnTask(mainExecutor(), body(weak(), id, reader, tab->gitRepository->root, tab->gitCommits), "More commits");
}

void Workspace::toggleGitGroup(GitGroup group, const UUID& id)
{
    navigation->updateTab(id, [&](Tab& tab) {
        // The set holds the collapsed groups, so a group missing from it is open; erase returning
        // 0 means it was open and is now collapsed.
        if (tab.collapsedGitGroups.erase(group) == 0) tab.collapsedGitGroups.insert(group);
    });
}

std::vector<PathMenuItem> Workspace::gitPathMenu(const std::string& path, const UUID& id)
{
    // Used only while the menu is built: whether a path can be inserted is fixed then, and a
    // missing tab disables that item.
    auto tab = navigation->tab(id);
    auto item = [&](std::string_view key, bool enabled, std::function<void(Workspace&)> act) {
        PathMenuItem made;
        made.title = localized(key);
        made.isEnabled = enabled;
        // A weak reference, so a menu left open does not keep the workspace alive; choosing an
        // item after it is gone does nothing.
        made.action = [weakSelf = weak(), act = std::move(act)] {
            if (auto self = weakSelf.lock()) act(*self);
        };
        return made;
    };
    return {
        item("pathMenu.revealInFinder", true, [path](Workspace& self) { self.revealInFileManager(path); }),
        item("pathMenu.copyPath", true, [path](Workspace& self) { self.copyPath(path); }),
        item("pathMenu.insertPath", tab && tab->isAtPrompt, [path, id](Workspace& self) { self.insertPath(path, id); }),
    };
}

} // namespace korvel
