/*
 * Keeps the file tree of a directory tab in step with the disk and carries out the actions on it.
 * A follow gives the tab a tree, reads the listings and the repository state, then waits on a
 * change stream and reads again for each notice. The reads gather everything first and write to
 * the tab in one update at the end. Since a tab or the workspace can go away during an await, both
 * are fetched anew afterwards.
 */
#include "Vexo/Workspace/Workspace.h"

#include "Vexo/Workspace/TaskCancellation.h"

#include "Platform/Runtime/Executors.h"
#include "Resources/Localized.h"
#include "Vexo/Files/ItemTrashing.h"
#include "Platform/Log/Error.h"
#include "Platform/Runtime/WeakTask.h"


namespace korvel {

namespace {

// Gives nullopt for a folder that cannot be read, which keeps a failure apart from an empty folder
// and lets the other listings go on. Only std::system_error is turned into that; other exceptions
// reach the caller.
asio::awaitable<std::optional<std::vector<FileItem>>> listing(ItemReading& reader, std::string folder)
{
    try {
        auto items = co_await reader.items(std::move(folder));
        co_return items;
    } catch (const std::system_error&) {
        co_return std::nullopt;
    }
}

} // namespace

asio::awaitable<void> Workspace::followFiles(UUID id)
{
    assertOnMain();
    auto reader = itemReader;
    if (!reader) co_return;
    auto tab = navigation->tab(id);
    if (!tab || !tab->directory) co_return;
    auto directory = *tab->directory;
    if (!tab->fileTree || tab->fileTree->root != directory)
        navigation->updateTab(id, [&](Tab& edited) { edited.fileTree = FileTree(directory); });

    auto weakSelf = weak();
    co_await reloadFiles(id, reader);
    auto self = weakSelf.lock();
    if (!self || !self->filesWatcher) co_return;
    // The first reload has to come before this, since it fills in repositoryRoot. With the tab at
    // /r/src inside the repository /r, the watch covers /r, so changes elsewhere in the repository
    // also refresh the git paths.
    auto watched = directory;
    if (auto now = self->navigation->tab(id); now && now->fileTree && now->fileTree->repositoryRoot)
        watched = *now->fileTree->repositoryRoot;
    auto changes = self->filesWatcher->changes(watched);
    self.reset();
    auto read = [id, reader](Workspace& workspace) { return workspace.reloadFiles(id, reader); };
    // Held weakly by the workspace, so an entry left in incompleteFileFollows does not keep a
    // finished follow's stream alive.
    std::weak_ptr<NewestStream<ChangeNotice>> weakChanges = changes;
    auto noted = [id, weakChanges](Workspace& workspace, const ChangeNotice& notice) {
        if (notice.incomplete) workspace.incompleteFileFollows[id] = weakChanges;
    };
    co_await readOnChanges(weakSelf, changes, read, noted);
    if (auto current = weakSelf.lock()) {
        auto entry = current->incompleteFileFollows.find(id);
        // Another follow of the same tab may have stored its own stream by now; only an expired
        // entry or this follow's own is removed.
        if (entry != current->incompleteFileFollows.end() && (entry->second.expired() || entry->second.lock() == changes))
            current->incompleteFileFollows.erase(entry);
    }
}

void Workspace::refreshIncompleteFiles(const UUID& id)
{
    auto entry = incompleteFileFollows.find(id);
    if (entry == incompleteFileFollows.end()) return;
    // An empty notice wakes the follow waiting in readOnChanges, so the reread takes the usual
    // path instead of running beside it.
    if (auto changes = entry->second.lock())
        changes->yield({});
    else
        incompleteFileFollows.erase(entry);
}

// Runs one read per notice, one after the other, until the task is cancelled, the stream ends or
// the workspace is gone. The strong reference lives only inside a round, so waiting for the next
// notice does not hold the workspace.
asio::awaitable<void> Workspace::readOnChanges(std::weak_ptr<Workspace> weakSelf,
                                               std::shared_ptr<NewestStream<ChangeNotice>> changes,
                                               std::function<asio::awaitable<void>(Workspace&)> read,
                                               std::function<void(Workspace&, const ChangeNotice&)> onNotice)
{
    for (;;) {
        // A cancellation that arrived during a read is only in the state.
        if (co_await isTaskCancelled()) break;
        auto notice = co_await changes->next();
        if (!notice) break;
        auto current = weakSelf.lock();
        if (!current) break;
        if (onNotice) onNotice(*current, *notice);
        co_await read(*current);
    }
    changes->finish();
}

asio::awaitable<void> Workspace::reloadFiles(UUID id, std::shared_ptr<ItemReading> reader)
{
    auto tab = navigation->tab(id);
    if (!tab || !tab->fileTree) co_return;
    auto root = tab->fileTree->root;
    std::vector<std::string> folders{root};
    for (auto& folder : tab->fileTree->expandedFolders) {
        // The root is already first in the list and may also be among the expanded folders;
        // skipping it avoids listing it twice.
        if (folder != root) folders.push_back(folder);
    }
    auto weakSelf = weak();
    std::vector<std::pair<std::string, std::optional<std::vector<FileItem>>>> listings;
    for (auto& folder : folders) {
        auto items = co_await listing(*reader, folder);
        listings.emplace_back(folder, std::move(items));
    }
    auto repository = co_await reader->repositoryRoot(root);
    if (co_await isTaskCancelled()) co_return;
    auto self = weakSelf.lock();
    if (!self) co_return;
    auto now = self->navigation->tab(id);
    // Listings read for another root do not belong in this tree, so they are dropped.
    if (!now || !now->fileTree || now->fileTree->root != root) co_return;

    // Starts from the tree as it is now, not as it was before the reads, so a folder toggled or a
    // path selected meanwhile is kept.
    auto tree = *now->fileTree;
    for (auto& [folder, items] : listings) tree.setItems(std::move(items), folder);
    if (repository) {
        tree.repositoryRoot = repository->root;
        tree.gitPaths = repository->paths;
    } else {
        tree.repositoryRoot.reset();
        tree.gitPaths = GitPaths{};
    }
    if (tree != *now->fileTree) self->navigation->updateTab(id, [&](Tab& edited) { edited.fileTree = std::move(tree); });
}

asio::awaitable<void> Workspace::loadFolder(std::string folder, UUID id, std::shared_ptr<ItemReading> reader)
{
    auto weakSelf = weak();
    auto items = co_await listing(*reader, folder);
    auto self = weakSelf.lock();
    if (!self) co_return;
    self->navigation->updateTab(id, [&](Tab& tab) {
        if (tab.fileTree) tab.fileTree->setItems(std::move(items), folder);
    });
}

void Workspace::toggleFolder(const std::string& folder, const UUID& id)
{
    assertOnMain();
    bool opened = false;
    navigation->updateTab(id, [&](Tab& tab) {
        if (!tab.fileTree) return;
        auto& open = tab.fileTree->expandedFolders;
        // erase returns 0 when the folder was not open, and only then is it opened and its items
        // loaded; closing needs no read.
        if (open.erase(folder) == 0) {
            open.insert(folder);
            opened = true;
        }
    });
    if (opened && itemReader) spawnTask(mainExecutor(), loadFolder(folder, id, itemReader), "Load folder");
}

void Workspace::selectPath(std::optional<std::string> path, const UUID& id)
{
    assertOnMain();
    navigation->updateTab(id, [&](Tab& tab) {
        if (tab.fileTree) tab.fileTree->selectedPath = std::move(path);
    });
}

std::vector<PathMenuItem> Workspace::fileMenuItems(const std::string& path, bool isFolder, const UUID& id)
{
    auto items = pathMenuItems(path, isFolder, id);
    PathMenuItem remove;
    remove.title = localized(isFolder ? "pathMenu.deleteFolder" : "pathMenu.deleteFile");
    remove.startsSection = true;
    remove.isDestructive = true;
    remove.action = [weakSelf = weak(), path, isFolder] {
        if (auto self = weakSelf.lock()) spawnTask(mainExecutor(), ifAlive(weakSelf, &Workspace::trashItem, path, isFolder), "Move to Trash");
    };
    items.push_back(std::move(remove));
    return items;
}

asio::awaitable<void> Workspace::trashItem(std::string path, bool)
{
    // Without a way to ask, nothing is moved. The service and the question are copied to locals
    // because the workspace may go away while the user decides; the move still runs then, and only
    // the failure report needs the workspace.
    auto trashing = trash;
    if (!trashing || !confirmTrash) co_return;
    auto name = lastPathComponent(path);
    auto weakSelf = weak();
    auto ask = confirmTrash;
    // Each awaited call is made first: g++ 12 destroys temporaries inside a co_await twice.
    auto question = ask(name);
    if (!co_await std::move(question)) co_return;
    std::optional<std::string> failure;
    try {
        auto move = trashing->moveToTrash(path);
        co_await std::move(move);
    } catch (const TypedError<TrashError>& error) {
        failure = error.detail();
    }
    if (!failure) co_return;
    auto self = weakSelf.lock();
    if (!self || !self->reportTrashFailure) co_return;
    auto report = self->reportTrashFailure;
    // The report may stay open for long, so the workspace is not held while it is shown.
    self.reset();
    auto told = report(name, *failure);
    co_await std::move(told);
}

} // namespace korvel
