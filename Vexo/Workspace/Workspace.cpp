/*
 * Sets up and tears down what a window keeps per tab, and times and describes those tabs. addTab
 * makes the terminal view, wires its callbacks, files it under the tab's id and gives the tab to
 * the navigation; removeTab takes the tab out of the maps and the navigation again. Longer work
 * such as profile reloads and path menus runs in coroutines that hold the workspace weakly and
 * lock it again after waiting, so they stop when the window is gone. Workspace state is used on
 * the main thread, while sessions are closed on the pool.
 */
#include "Vexo/Workspace/Workspace.h"

#include "Platform/Files/FileSystem.h"
#include "Platform/Log/Logger.h"
#include "Platform/Paths/Paths.h"
#include "Platform/Runtime/Executors.h"
#include "Platform/Runtime/MemoryRelease.h"
#include "Platform/Runtime/WeakTask.h"
#include "Vexo/Session/LinkDetection.h"
#include "Vexo/Session/ShellProcess.h"

#include <asio/post.hpp>
#include <asio/use_awaitable.hpp>

#include <cstdlib>

namespace korvel {

namespace {

const Logger log{"Workspace"};

// The local path of a file URL from a terminal; none, with a note in the log, for a file on
// another host, which is never taken for the local file of the same name.
std::optional<std::string> urlPath(std::string_view url)
{
    auto path = localFilePath(url);
    if (!path) log.notice("A link was not followed: it is not a file on this machine: {}", url);
    return path;
}

// The context menu entries of a path shown in a terminal; none once the window is gone.
asio::awaitable<std::vector<PathMenuItem>> pathMenu(std::weak_ptr<Workspace> weakSelf, Tab tab, std::string url)
{
    auto local = urlPath(url);
    if (!local) co_return std::vector<PathMenuItem>{};
    auto path = *local;
    // Only the reader is held across the wait, as the window may close meanwhile. Without a
    // reader, or when inspect finds no item, the path counts as not a folder.
    std::shared_ptr<ItemReading> reader;
    if (auto self = weakSelf.lock()) reader = self->itemReader;
    else co_return std::vector<PathMenuItem>{};
    bool isFolder = false;
    if (reader) {
        auto item = co_await reader->inspect(path);
        if (item) isFolder = item->isFolder;
    }
    auto self = weakSelf.lock();
    if (!self) co_return std::vector<PathMenuItem>{};
    co_return self->pathMenuItems(path, isFolder, tab.id);
}

} // namespace

std::chrono::steady_clock::duration FirstFrameTiming::end() const
{
    auto duration = std::chrono::steady_clock::now() - start;
    log.info("{} took {} ms", name, std::chrono::duration_cast<std::chrono::milliseconds>(duration).count());
    return duration;
}

std::string loginShell()
{
    const char* shell = std::getenv("SHELL");
    return shell && *shell ? std::string(shell) : std::string("/bin/zsh");
}

std::shared_ptr<Workspace> Workspace::make(Theme theme, std::shared_ptr<Navigation> navigation)
{
    // weak() and shared_from_this() need an object owned by a shared_ptr; a workspace made any
    // other way could not hand itself to its tasks.
    return std::make_shared<Workspace>(std::move(theme), std::move(navigation));
}

Workspace::Workspace(Theme theme_, std::shared_ptr<Navigation> navigation_)
    : theme(std::move(theme_)), navigation(std::move(navigation_)), home(paths::home().string())
{
}

Workspace::~Workspace()
{
    if (configurationChanges_) configurationChanges_->cancel();
    if (permanentChanges_) permanentChanges_->cancel();
    if (remoteTabs_) remoteTabs_->release();
}

std::shared_ptr<TerminalViewing> Workspace::terminalView(const UUID& tab) const
{
    auto found = terminalViews.find(tab);
    return found == terminalViews.end() ? nullptr : found->second;
}

std::string Workspace::shellName() const { return lastPathComponent(configuration.shell.value_or(loginShell())); }

std::string Workspace::tabTitle(const Tab& tab) const
{
    return tab.name ? *tab.name : tab.defaultTitle(shellName(), home);
}

// The qualifier is needed: inside the class the plain name finds this one-argument member, not the
// free function.
std::string Workspace::abbreviatingHome(std::string_view path) const { return korvel::abbreviatingHome(path, home); }

void Workspace::addTab(Tab tab, std::shared_ptr<Session> session)
{
    assertOnMain();
    // Checked before anything is stored, so this throw leaves the navigation and the maps as they
    // were.
    if (!viewMaker) throw std::logic_error("a workspace needs a terminal view maker to add tabs");
    auto view = viewMaker->makeTerminalView(theme);
    view->attachSession(session);
    auto weakSelf = weak();
    // The workspace holds the view and the view gets the callbacks, so strong captures in them
    // would form cycles.
    std::weak_ptr<TerminalViewing> weakView = view;
    const UUID id = tab.id;
    // tab is moved into the navigation below, while the callbacks still need its id and updateRoot
    // its directory. The copy does not follow later changes to the tab.
    const Tab copy = tab;

    TerminalViewCallbacks callbacks;
    callbacks.onSessionEnd = [weakSelf, id] {
        if (auto self = weakSelf.lock()) self->removeTab(id);
    };
    callbacks.onFrame = [weakSelf, weakView, id] {
        auto self = weakSelf.lock();
        auto view = weakView.lock();
        if (!self || !view) return;
        if (auto session = view->session()) {
            self->updateForeground(id, *session);
            self->followSearchResult(id, *view);
        }
    };
    callbacks.onInspectPath = [weakSelf, copy](const std::string& url) {
        auto self = weakSelf.lock();
        auto path = urlPath(url);
        if (self && path) self->showDetails(*path, copy.id);
    };
    callbacks.onFollowPath = [weakSelf, copy](const std::string& url) {
        auto self = weakSelf.lock();
        auto path = urlPath(url);
        if (!self || !path) return;
        spawnTask(mainExecutor(), ifAlive(weakSelf, &Workspace::followPath, *path, copy.id), "Follow path");
    };
    callbacks.pathMenuItems = [weakSelf, copy](std::string url) { return pathMenu(weakSelf, copy, std::move(url)); };
    callbacks.onFind = [weakSelf] {
        if (auto self = weakSelf.lock()) self->navigation->showSearch();
    };
    view->setCallbacks(std::move(callbacks));
    view->setRecordsStatistics(navigation->isDebugOverlayShown() || configuration.frameStatsAlways);
    view->setAnimates(animates);
    // Stored before append, so that whatever append sets off can already find the view by the
    // tab's id.
    terminalViews[id] = view;
    navigation->append(std::move(tab));
    // A tab made in its folder (opened there, restored) finds its repository as one that moved there.
    if (copy.directory && copy.isLocalTerminal()) updateRoot(id, *copy.directory);
    spawnTask(mainExecutor(), followSessionEvents(weakSelf, session, id, weakView), "Session events");
}

void Workspace::removeTab(const UUID& id)
{
    assertOnMain();
    if (searchedTabID == id) closeSearch();
    // The entry leaves the map before the cancel, so code that the cancel runs finds no reading
    // for this tab.
    if (auto read = inspectionReads.find(id); read != inspectionReads.end()) {
        auto task = read->second.second;
        inspectionReads.erase(read);
        task.cancel();
    }
    if (auto found = terminalViews.find(id); found != terminalViews.end()) {
        auto view = found->second;
        terminalViews.erase(found);
        // Closing runs on the pool, so the main thread does not wait for it.
        if (auto session = view->session()) spawnTask(poolExecutor(), Session::closeHeld(session), "Close session");
        releaseFreedMemorySoon();
    }
    fileTexts.erase(id);
    remoteForegrounds.erase(id);
    hiddenSessionIDs.erase(id);
    connectedRemoteTabs.erase(id);
    disconnectedTabs.erase(id);
    reconnectingTabs.erase(id);
    if (remoteTabs_) remoteTabs_->removeTab(id);
    // The erases above bypass set(), so the observers have to be told here.
    observers.notify();
    navigation->removeTab(id);
    // Last, so that the callback finds the tab gone from the navigation and its view released from
    // the map.
    if (navigation->tabs().empty() && onLastTabClosed) onLastTabClosed();
}

void Workspace::renameTab(const UUID& id, std::string_view name)
{
    assertOnMain();
    if (navigation->renamingTabID() == id) navigation->setRenamingTabID(std::nullopt);
    auto shell = shellName();
    navigation->updateTab(id, [&](Tab& tab) { tab.rename(name, shell, home); });
}

FirstFrameTiming Workspace::startTiming()
{
    assertOnMain();
    // The launch timing is handed out once: the first caller takes it, and later calls get a fresh
    // one for a new tab.
    if (launch) {
        auto timing = *launch;
        launch.reset();
        return timing;
    }
    return FirstFrameTiming{"New tab", false, std::chrono::steady_clock::now()};
}

// At launch the spare shell waits for the first frame, so the two starts do not compete; for a
// later tab it is started at once, even when the tab has no view.
void Workspace::timeFirstFrame(const UUID& id, FirstFrameTiming timing)
{
    assertOnMain();
    if (auto view = terminalView(id)) {
        auto weakSelf = weak();
        view->setOnFirstFrame([weakSelf, timing] {
            auto self = weakSelf.lock();
            if (!self) return;
            auto duration = timing.end();
            if (timing.isLaunch) {
                self->set(self->launchDuration, std::optional(duration));
                self->startSpareShell();
                // exchange empties onLaunched before the call, so a callback set there runs at
                // most once.
                if (auto launched = std::exchange(self->onLaunched, {})) launched();
            } else {
                self->set(self->newTabDuration, std::optional(duration));
            }
        });
    }
    if (!timing.isLaunch) startSpareShell();
}

void Workspace::updateStatisticsRecording()
{
    assertOnMain();
    bool records = navigation->isDebugOverlayShown() || configuration.frameStatsAlways;
    for (auto& [id, view] : terminalViews) {
        if (view->recordsStatistics() == records) continue;
        view->setRecordsStatistics(records);
        if (!records) view->setStatistics(FrameStatistics{});
    }
}

// None makes newTab and newTabLike fall back to home. A file tab answers with its parent folder if
// that still exists, a tab on a host has no local folder, and any other is asked through its
// ShellProcess; a session on another kind of channel gives none.
std::optional<std::string> Workspace::workingDirectory(const Tab& tab) const
{
    if (tab.filePath) {
        auto folder = parentPath(*tab.filePath);
        if (files::isFolder(folder)) return folder;
        return std::nullopt;
    }
    if (tab.host) return std::nullopt;
    auto view = terminalView(tab.id);
    auto session = view ? view->session() : nullptr;
    auto shell = session ? dynamic_cast<ShellProcess*>(session->channel().get()) : nullptr;
    return shell ? shell->currentDirectory() : std::nullopt;
}

TabEnvironment Workspace::tabEnvironment(const Session& session, const std::optional<std::string>& profileName,
                                         const std::optional<Dotenv>& profile) const
{
    TabEnvironment environment;
    auto shell = dynamic_cast<ShellProcess*>(session.channel().get());
    environment.isLive = shell && shell->isIntegrated();
    for (int line : permanentVariables.skippedLines) environment.skippedLines.push_back({"env", line});
    if (profileName && profile) {
        environment.profile = TabEnvironment::Profile{*profileName, profile->variables};
        for (int line : profile->skippedLines) environment.skippedLines.push_back({*profileName, line});
    }
    environment.permanent = permanentVariables.variables;
    if (shell) environment.entries = TabEnvironment::startingEntries(shell->startedEnvironment());
    return environment;
}

// The task starts once the main loop gets to it, when the workspace may be gone: it holds the
// workspace only while it runs on the main thread.
asio::awaitable<void> Workspace::reloadProfiles(std::weak_ptr<Workspace> weakSelf)
{
    assertOnMain();
    auto self = weakSelf.lock();
    if (!self || !self->profileStore) co_return;
    auto store = self->profileStore;
    // Numbered before the wait, so the numbers follow the order of starting. If reload 2 finishes
    // first, 2 is noted as shown and reload 1 is dropped because 1 < 2; if 1 finishes first, both
    // are shown in turn.
    auto reload = ++self->profileReloadsStarted_;
    self.reset();
    auto list = co_await store->profiles();
    // Workspace fields belong to the main thread, so the list is brought back there before self is
    // locked.
    co_await asio::post(mainExecutor(), asio::use_awaitable);
    self = weakSelf.lock();
    if (!self || reload < self->profileReloadShown_) co_return;
    self->profileReloadShown_ = reload;
    self->set(self->profiles, std::move(list));
}

namespace {

asio::awaitable<void> followPermanentVariables(std::weak_ptr<Workspace> weakSelf,
                                               std::shared_ptr<ConfigurationFile::Changes> changes)
{
    // An empty outer value means the stream ended; an empty inner one means there is no text,
    // which reads as no variables. self lives for one pass, so waiting here does not keep the
    // workspace alive.
    while (auto text = co_await changes->next()) {
        auto self = weakSelf.lock();
        if (!self) break;
        self->permanentVariables = Dotenv::parse(text->value_or(""));
        self->refreshSpareShell();
    }
    changes->cancel();
}

} // namespace

void Workspace::startProfileReload()
{
    assertOnMain();
    if (profileStore) spawnTask(mainExecutor(), reloadProfiles(weak()), "Profiles");
}

void Workspace::useProfileStore(std::shared_ptr<ProfileStore> store)
{
    assertOnMain();
    profileStore = std::move(store);
    ConfigurationFile permanent(profileStore->permanentPath());
    // Read at once rather than left to the follow task, so tabs made right after this call already
    // list these variables. The store must not be null.
    permanentVariables = Dotenv::parse(ConfigurationFile::readText(permanent.path()).value_or(""));
    // A former follow is ended first, else two tasks would write permanentVariables.
    if (permanentChanges_) permanentChanges_->cancel();
    permanentChanges_ = permanent.changes();
    spawnTask(mainExecutor(), followPermanentVariables(weak(), permanentChanges_), "Permanent variables");
    startProfileReload();
}

asio::awaitable<std::optional<std::string>> Workspace::printableText()
{
    assertOnMain();
    // Keeps the workspace alive through the wait for the session's text.
    auto self = shared_from_this();
    auto selected = navigation->selectedTab();
    if (!selected) co_return std::nullopt;
    if (selected->filePath) {
        if (selected->contents && selected->contents->isText()) co_return selected->contents->text()->text;
        co_return std::nullopt;
    }
    auto view = terminalView(selected->id);
    auto session = view ? view->session() : nullptr;
    if (!session) co_return std::nullopt;
    co_return co_await session->plainText();
}

void Workspace::requestGitPanelRead(const UUID& id)
{
    assertOnMain();
    // The entry pairs an id with the stream its follow waits on; yielding wakes that follow, and a
    // tab without one is left alone.
    if (auto follow = gitPanelFollows.find(id); follow != gitPanelFollows.end()) follow->second.second->yield(true);
}

void Workspace::setRemoteTabTitle(const std::string& title, const UUID& id)
{
    assertOnMain();
    navigation->updateTab(id, [&](Tab& tab) {
        // Only tabs on a host take the title, and an equal one is not written again.
        if (tab.host && tab.shellTitle != title) tab.shellTitle = title;
    });
}

} // namespace korvel
