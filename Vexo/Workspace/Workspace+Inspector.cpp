/*
 * Fills a tab's inspector in stages. showDetails opens the sidebar, and startInspection launches
 * inspect on the main executor. inspect stores the basic facts first, then adds git facts, a
 * thumbnail and a folder size as their pool reads end. Results go by tab id and path through
 * updateInspectedItem and storeInspection, which between them turn away a cancelled read, a closed
 * tab or a tab that now shows another path. inspectionReads holds a path and task per tab, so a
 * new request cancels the earlier one.
 */
#include "Vexo/Workspace/Workspace.h"

#include "Vexo/Workspace/TaskCancellation.h"

#include "Platform/Runtime/Executors.h"

#include <asio/steady_timer.hpp>
#include <asio/use_awaitable.hpp>

#include <filesystem>

namespace korvel {

namespace {

// A child read that runs on the pool and can be cancelled through its task.
template<class T>
Task spawnRead(asio::awaitable<T> read, std::shared_ptr<std::optional<T>> into)
{
    // The lambda captures nothing and takes its state as parameters, which live in the coroutine
    // frame; captures would be lost with the lambda object when spawnRead returns.
    auto body = [](asio::awaitable<T> read, std::shared_ptr<std::optional<T>> into) -> asio::awaitable<void> {
        auto value = co_await std::move(read);
        *into = std::move(value);
    };
    return spawnTask(poolExecutor(), body(std::move(read), std::move(into)), "Inspection read");
}

// Waits on the main executor for a child read to end, polling without blocking the loop.
asio::awaitable<void> waitFor(const Task& task)
{
    auto executor = co_await asio::this_coro::executor;
    asio::steady_timer timer(executor);
    // A cancelled wait does not end the loop: it exits once the task reports that it is finished,
    // so the caller can read the result slot right after.
    while (!task.isFinished()) {
        timer.expires_after(std::chrono::milliseconds(5));
        try {
            co_await timer.async_wait(asio::use_awaitable);
        } catch (const std::system_error&) {
            // The inspection was cancelled: so is its read, which is still awaited.
            task.cancel();
        }
    }
}

asio::awaitable<void> inspect(std::weak_ptr<Workspace> weakSelf, std::string path, UUID id,
                              std::shared_ptr<ItemReading> reader)
{
    if (weakSelf.expired()) co_return;
    auto item = co_await reader->inspect(path);
    // The window is locked after the first read, so a slow read does not keep a closed window
    // alive. From here on self holds it until the coroutine ends.
    auto self = weakSelf.lock();
    if (!self) co_return;
    if (!item) {
        self->storeInspection(Inspection::missing(path), id, co_await isTaskCancelled());
        co_return;
    }
    auto tab = self->navigation->tab(id);
    auto merged = item->carryingOver(tab ? tab->inspection : std::nullopt);
    if (!self->storeInspection(Inspection::found(merged), id, co_await isTaskCancelled())) co_return;

    // Each slot has two layers: the outer optional stays empty if the read ended without a value,
    // and the inner one is the reader's own answer. value_or(std::nullopt) folds both cases into
    // one empty value.
    auto git = std::make_shared<std::optional<std::optional<ItemGit>>>();
    auto thumbnail = std::make_shared<std::optional<std::optional<std::string>>>();
    auto size = std::make_shared<std::optional<std::optional<int64_t>>>();
    auto gitRead = spawnRead(reader->gitInfo(merged), git);
    Task thumbnailRead, sizeRead;
    if (!merged.preview) thumbnailRead = spawnRead(reader->thumbnail(path), thumbnail);
    if (merged.isFolder && !merged.size) {
        std::error_code ignored;
        auto resolved = std::filesystem::weakly_canonical(path, ignored);
        sizeRead = spawnRead(reader->folderSize(ignored ? path : resolved.string()), size);
    }
    // Both reads are cancelled before either is awaited, so they wind down together, and the waits
    // keep inspect from returning while one still runs.
    auto stopRest = [&]() -> asio::awaitable<void> {
        for (auto* task : {&thumbnailRead, &sizeRead}) {
            if (*task) task->cancel();
        }
        for (auto* task : {&thumbnailRead, &sizeRead}) {
            if (*task) co_await waitFor(*task);
        }
    };

    co_await waitFor(gitRead);
    auto gitFacts = git->value_or(std::nullopt);
    // An empty git result is written too and clears what the item held, whereas the thumbnail and
    // size are written only when present.
    if (!self->updateInspectedItem(path, id, co_await isTaskCancelled(), [&](InspectedItem& edited) { edited.git = gitFacts; })) {
        co_await stopRest();
        co_return;
    }
    if (thumbnailRead) {
        co_await waitFor(thumbnailRead);
        if (auto png = thumbnail->value_or(std::nullopt)) {
            auto stored = self->updateInspectedItem(path, id, co_await isTaskCancelled(), [&](InspectedItem& edited) {
                edited.preview = InspectedItem::Preview::makeImage(*png);
            });
            if (!stored) {
                if (sizeRead) sizeRead.cancel(), co_await waitFor(sizeRead);
                co_return;
            }
        }
    }
    if (sizeRead) {
        co_await waitFor(sizeRead);
        if (auto bytes = size->value_or(std::nullopt)) {
            self->updateInspectedItem(path, id, co_await isTaskCancelled(), [&](InspectedItem& edited) { edited.size = bytes; });
        }
    }
}

} // namespace

void Workspace::showDetails(const std::string& path, const UUID& id)
{
    assertOnMain();
    if (!navigation->tab(id)) return;
    navigation->updateTab(id, [](Tab& tab) { tab.sidebar.isOpen = true; });
    navigation->updateTab(id, [](Tab& tab) { tab.sidebar.pane = SidebarPane::inspector; });
    auto tab = navigation->tab(id);
    if (tab && tab->inspection) {
        // inspect reads folderSize only for an item without a size, so asking for the same folder
        // again drops the old total to get a new count.
        if (auto item = tab->inspection->item(); item && item->path == path && item->isFolder && item->size) {
            auto edited = *item;
            edited.size.reset();
            navigation->updateTab(id, [&](Tab& changed) { changed.inspection = Inspection::found(edited); });
        }
    }
    startInspection(path, id);
}

void Workspace::startInspection(const std::string& path, const UUID& id)
{
    assertOnMain();
    auto reader = itemReader;
    if (!reader) return;
    // The old task is cancelled before its entry is overwritten, so that it cannot store its
    // result over the newer one.
    if (auto running = inspectionReads.find(id); running != inspectionReads.end()) running->second.second.cancel();
    inspectionReads[id] = {path, spawnTask(mainExecutor(), inspect(weak(), path, id, reader), "Inspection")};
}

void Workspace::refreshInspection(const UUID& id)
{
    assertOnMain();
    auto tab = navigation->tab(id);
    if (!tab || !tab->sidebar.isOpen || tab->sidebar.pane != SidebarPane::inspector) return;
    std::optional<std::string> path;
    // The path of a recorded read wins over the stored one: if b was requested while the tab still
    // shows a, the refresh starts b.
    if (auto running = inspectionReads.find(id); running != inspectionReads.end()) path = running->second.first;
    else if (tab->inspection) path = tab->inspection->path();
    if (path) startInspection(*path, id);
}

std::optional<std::string> Workspace::inspectedPath() const
{
    auto tab = navigation->selectedTab();
    if (!tab || !tab->inspection) return std::nullopt;
    return tab->inspection->path();
}

bool Workspace::storeInspection(Inspection inspection, const UUID& id, bool cancelled)
{
    if (cancelled || !navigation->tab(id)) return false;
    navigation->updateTab(id, [&](Tab& tab) { tab.inspection = std::move(inspection); });
    return true;
}

bool Workspace::updateInspectedItem(const std::string& path, const UUID& id, bool cancelled,
                                    const std::function<void(InspectedItem&)>& change)
{
    // The change is made on a copy that goes through storeInspection, so a cancelled read leaves
    // the tab as it was. A false result tells inspect to stop its remaining reads.
    auto tab = navigation->tab(id);
    if (!tab || !tab->inspection) return false;
    auto item = tab->inspection->item();
    if (!item || item->path != path) return false;
    auto edited = *item;
    change(edited);
    return storeInspection(Inspection::found(std::move(edited)), id, cancelled);
}

} // namespace korvel
