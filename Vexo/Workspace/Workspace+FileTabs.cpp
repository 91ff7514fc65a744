/*
 * Opens files as tabs and keeps their text current. A path that is already open is only selected
 * again; a new one gets a tab and an inspection. The follow reads the file once, then again for
 * each change notice from its folder, and a read that brings new contents also reruns the search
 * shown over that tab.
 */
#include "Vexo/Workspace/Workspace.h"

#include "Vexo/Workspace/TaskCancellation.h"

#include "Platform/Runtime/Executors.h"


#include <filesystem>

namespace korvel {

void Workspace::openFileTab(const std::string& path)
{
    assertOnMain();
    for (auto& tab : navigation->tabs()) {
        if (tab.filePath == path) {
            auto id = tab.id;
            navigation->setSelectedTabID(id);
            return;
        }
    }
    auto selected = navigation->selectedTab();
    auto tab = Tab::fileTab(path, selected ? &*selected : nullptr);
    auto id = tab.id;
    navigation->append(std::move(tab));
    startInspection(path, id);
}

asio::awaitable<void> Workspace::followFile(UUID id)
{
    auto reader = itemReader;
    if (!reader) co_return;
    auto tab = navigation->tab(id);
    if (!tab || !tab->filePath) co_return;
    auto path = *tab->filePath;
    auto weakSelf = weak();
    co_await reloadFile(path, id, reader);
    auto self = weakSelf.lock();
    if (!self || !self->filesWatcher) co_return;
    std::error_code ignored;
    auto resolved = std::filesystem::weakly_canonical(path, ignored);
    // A link is resolved first, so the watched folder is the one its target lives in; if resolving
    // fails, the path's own parent serves.
    auto folder = (ignored ? std::filesystem::path(path) : resolved).parent_path();
    auto changes = self->filesWatcher->changes(folder);
    // Released before the long wait, or the follow would keep the workspace alive; readOnChanges
    // locks it anew for each notice.
    self.reset();
    auto read = [path, id, reader](Workspace& workspace) { return workspace.reloadFile(path, id, reader); };
    co_await readOnChanges(weakSelf, changes, read);
}

asio::awaitable<void> Workspace::reloadFile(std::string path, UUID id, std::shared_ptr<ItemReading> reader)
{
    auto weakSelf = weak();
    auto contents = co_await reader->contents(path);
    if (co_await isTaskCancelled()) co_return;
    auto self = weakSelf.lock();
    if (!self) co_return;
    // Looked up again because the tab may have closed during the read.
    auto tab = self->navigation->tab(id);
    if (!tab || tab->contents == contents) co_return;
    self->navigation->updateTab(id, [&](Tab& edited) { edited.contents = std::move(contents); });
    co_await self->refreshFileSearch(id);
}

} // namespace korvel
