#include "Vexo/App/AppDelegate.h"

#include <QApplication>
#include <QTimer>

#include "Platform/Log/Logger.h"
#include "Platform/Qt/Clipboard.h"
#include "Platform/Files/FileShowing.h"
#include "Platform/Qt/DesktopAppearance.h"
#include "Vexo/App/AlertSheet.h"
#include "Vexo/App/IconHelper.h"
#include "Vexo/App/WindowFileShowing.h"
#include "Platform/Runtime/Executors.h"
#include "Platform/Runtime/MemoryRelease.h"
#include "Platform/Runtime/Task.h"
#include "Vexo/App/FormerNameMove.h"
#include "Vexo/App/InstanceServer.h"
#include "Vexo/App/LoginItem.h"
#include "Vexo/App/QtTerminalViewMaker.h"
#include "Vexo/Configuration/ConfigurationFile.h"
#include "Vexo/Files/EnvironmentFlags.h"
#include "Vexo/Files/ItemReader.h"
#include "Vexo/Files/ProfileStore.h"
#include "Vexo/Files/Trash.h"
#include "Vexo/Git/GitClient.h"
#include "Vexo/Git/PromptState.h"
#include "Vexo/Git/RepositoryWatcher.h"
#include "Vexo/Remote/Keychain.h"
#include "Vexo/Remote/RemoteTabHost.h"
#include "Vexo/Workspace/ShellHistory.h"

#include <QApplication>

#include <asio/post.hpp>
#include <asio/steady_timer.hpp>
#include <asio/this_coro.hpp>
#include <asio/use_awaitable.hpp>

#include <QPointer>

#include <algorithm>
#include <cstdlib>
#include <filesystem>


namespace korvel {

namespace {
const Logger log{"AppDelegate"};
constexpr int windowWidth = 960;
constexpr int windowHeight = 600;
} // namespace

AppDelegate::AppDelegate(FirstFrameTiming launch, std::shared_ptr<InstanceServer> instanceServer)
    : tabStore(std::make_shared<TabStore>(TabStore::defaultFile())), launch(std::move(launch)),
      pairedMacs(std::make_shared<Keychain>("remote-tabs.paired-macs")),
      hostSecrets(std::make_shared<Keychain>("remote-tabs.hosts")), instanceServer_(std::move(instanceServer))
{
}

AppDelegate::~AppDelegate() = default;

void AppDelegate::didFinishLaunching(bool asLoginItem)
{
    assertOnMain();
    hasLaunched = true;
    log.notice("Launched");
    FormerNameMove::current().run();
    if (asLoginItem) {
        launchHeadless();
        return;
    }
    MainWindow& window = makeWindow();
    window.workspace->launch = launch;
    std::weak_ptr<AppDelegate> weakSelf = weak();
    window.workspace->onLaunched = [weakSelf] {
        // The first frame is reported from inside its drawing: the launch completes (the menu bar
        // replaced among them) once Qt has finished painting the window.
        QTimer::singleShot(0, qApp, [weakSelf] {
            if (auto self = weakSelf.lock())
                self->completeLaunch();
        });
    };
    spawnTask(mainExecutor(), [](std::weak_ptr<AppDelegate> weakSelf, MainWindow* window) -> asio::awaitable<void> {
        auto self = weakSelf.lock();
        if (!self)
            co_return;
        co_await self->showFirstWindow(*window);
        // A window whose shell ended while it waited for the prompt is gone already.
        if (!self->holds(*window)) {
            self->completeLaunch();
        } else if (window->navigation->tabs().empty()) {
            window->workspace->onLaunched = nullptr;
            self->completeLaunch();
        }
        self->takeRequests();
    }(weakSelf, &window), "Launch");
}

void AppDelegate::takeRequests()
{
    if (!instanceServer_)
        return;
    std::weak_ptr<AppDelegate> weakSelf = weak();
    instanceServer_->setHandler([weakSelf](InstanceRequest request) {
        if (auto delegate = weakSelf.lock())
            delegate->handle(std::move(request));
    });
}

MainWindow& AppDelegate::makeWindow()
{
    auto window = std::make_unique<MainWindow>(Theme::minimal(Theme::Appearance::dark), windowWidth, windowHeight);
    auto& workspace = *window->workspace;
    workspace.viewMaker = std::make_shared<QtTerminalViewMaker>();
    workspace.systemIsDark = [] { return qt::DesktopAppearance::shared().colorScheme() == ui::ColorScheme::dark; };
    workspace.followConfiguration(std::make_shared<ConfigurationFile>(ConfigurationFile::folder() / "config"));
    // The desktop switching between light and dark re-themes a window set to follow it.
    std::weak_ptr<Workspace> weakWorkspace = window->workspace;
    qt::DesktopAppearance::shared().onChange(window->window(), [weakWorkspace] {
        if (auto followed = weakWorkspace.lock())
            followed->appearanceChanged();
    });
    workspace.promptState = PromptState::make(std::make_shared<GitClient>(std::chrono::seconds(30)),
                                              std::make_shared<RepositoryWatcher>(0.3));
    auto git = std::make_shared<GitClient>(std::chrono::seconds(30));
    workspace.findRoot = [git](std::string folder) -> asio::awaitable<std::optional<std::string>> {
        auto root = co_await git->repositoryRoot(folder);
        co_return root ? std::optional(root->string()) : std::nullopt;
    };
    workspace.itemReader = std::make_shared<ItemReader>(git);
    workspace.gitReader = git;
    workspace.environmentFlags.emplace(EnvironmentFlags::defaultFolder());
    workspace.useProfileStore(std::make_shared<ProfileStore>(ConfigurationFile::folder()));
    workspace.historyReader = std::make_shared<ShellHistoryReader>();
    workspace.filesWatcher = std::make_shared<RepositoryWatcher>(0.3);
    workspace.copyText = [](const std::string& text) { qt::setClipboardText(text); };
    // Without a file manager, revealing says so in the window rather than doing nothing.
    QPointer<QWidget> shownIn = window->window();
    workspace.fileShower = std::make_shared<WindowFileShowing>(std::make_shared<DesktopFiles>(), [shownIn, weakWorkspace](const std::string& path) {
        auto shower = weakWorkspace.lock();
        if (!shownIn || !shower)
            return;
        auto name = std::filesystem::path(path).filename().string();
        if (name.empty())
            name = path;
        spawnTask(mainExecutor(), [](QPointer<QWidget> window, Theme theme, Alert alert) -> asio::awaitable<void> {
            auto showing = runAlertSheet(window, std::move(theme), std::move(alert));
            co_await std::move(showing);
        }(shownIn, shower->theme, Alerts::noFileManager(name)), "No file manager");
    });
    // Trashing asks first; until the window asks in place, nothing is trashed.
    workspace.trash = std::make_shared<Trash>();
    std::weak_ptr<AppDelegate> weakSelf = weak();
    workspace.post = [weakSelf](DesktopNotification notification) {
        if (auto self = weakSelf.lock())
            self->post(notification);
    };
    MainWindow* raw = window.get();
    workspace.isWindowInFront = [raw] { return raw->isInFront(); };
    window->quitsOnClose = [weakSelf] {
        auto self = weakSelf.lock();
        return !self || self->quitsOnClose();
    };
    window->onClose = [weakSelf](MainWindow& closed) {
        if (auto self = weakSelf.lock())
            self->windowDidClose(closed);
    };
    window->quit = [weakSelf] {
        if (auto self = weakSelf.lock())
            self->shouldTerminate();
    };
    wireRemoteTabs(*window);
    if (hasCompletedLaunch)
        installMainMenu(*window);
    windows.push_back(std::move(window));
    return *windows.back();
}

namespace {

// A shell that has not printed its prompt by then does not hold the window back any longer.
constexpr auto promptWait = std::chrono::milliseconds(150);

// The window's first paint shows the selected tab's prompt when its shell has printed it by then:
// shown before, the window would draw an empty terminal and then a second frame with the prompt,
// which costs more than the few milliseconds a shell started with the window still needs.
asio::awaitable<void> awaitPrompt(MainWindow& window)
{
    const auto& selected = window.navigation->selectedTabID();
    auto view = selected ? window.workspace->terminalView(*selected) : nullptr;
    if (!view)
        co_return;
    const auto until = std::chrono::steady_clock::now() + promptWait;
    asio::steady_timer timer(co_await asio::this_coro::executor);
    while (!view->hasPrompted() && std::chrono::steady_clock::now() < until) {
        timer.expires_after(std::chrono::milliseconds(2));
        co_await timer.async_wait(asio::use_awaitable);
    }
}

} // namespace

// A window is shown once its first tab is in it: a window first shown without a GL surface is made
// again when the terminal view (and with it the terminal canvas) joins it, which costs the launch a
// second native window.
asio::awaitable<void> AppDelegate::showFirstWindow(MainWindow& window)
{
    auto self = shared_from_this();
    std::optional<std::vector<SavedTabs>> saved;
    if (window.workspace->configuration.restoreTabs) {
        try {
            saved = co_await tabStore->load();
        } catch (const std::exception&) {
            // The store logged it; a failed load counts as nothing saved.
        }
    }
    std::optional<SavedTabs> first;
    if (saved && !saved->empty())
        first = saved->front();
    window.restore(first);
    co_await awaitPrompt(window);
    if (!holds(window))
        co_return;
    window.show();
    window.workspace->startSavingTabs(tabStore);
    for (size_t i = 1; saved && i < saved->size(); ++i)
        openWindow((*saved)[i]);
}

bool AppDelegate::holds(const MainWindow& window) const
{
    return std::any_of(windows.begin(), windows.end(), [&](const auto& held) { return held.get() == &window; });
}

void AppDelegate::openWindow(std::optional<SavedTabs> saved)
{
    MainWindow* front = frontWindow();
    MainWindow& window = makeWindow();
    if (front)
        window.workspace->takeSpareShell(*front->workspace);
    window.restore(std::move(saved));
    placeWindow(window, front);
    window.workspace->startSavingTabs(tabStore);
}

void AppDelegate::completeLaunch()
{
    if (hasCompletedLaunch)
        return;
    hasCompletedLaunch = true;
    // Not before the first window: starting it is a process spawn the window does not need.
    IconHelper().ensureRunning();
    for (const auto& window : windows)
        installMainMenu(*window);
    notifier = std::make_unique<Notifier>();
    std::weak_ptr<AppDelegate> weakSelf = weak();
    notifier->onClick = [weakSelf](const UUID& tab) {
        if (auto self = weakSelf.lock())
            self->showNotifiedTab(tab);
    };
    startRemoteTabHost();
    // Requests that came before now open after the first window's own tabs. Not earlier: a tab
    // selected over the first one would keep it from drawing the frame that completes the launch.
    // Posted: this may run inside that frame.
    asio::post(mainExecutor(), [weakSelf] {
        auto self = weakSelf.lock();
        if (!self)
            return;
        for (auto& request : std::exchange(self->launchRequests, {}))
            self->handle(std::move(request));
    });
    // The launch frees most of what it took (font and shader set-up, the first shells' start-up)
    // over the moment after the first frame. The freed heap stays with the process until trimmed,
    // so it is given back once, after that has settled.
    releaseFreedMemorySoon();
}

void AppDelegate::post(const DesktopNotification& notification)
{
    if (notifier)
        notifier->post(notification);
}

MainWindow* AppDelegate::frontWindow() const
{
    for (const auto& window : windows) {
        if (window->isInFront())
            return window.get();
    }
    return windows.empty() ? nullptr : windows.back().get();
}

void AppDelegate::handle(InstanceRequest request)
{
    if (!hasCompletedLaunch) {
        // Held, not replaced: a second request before the launch must not drop the first.
        launchRequests.push_back(std::move(request));
        return;
    }
    if (request.kind == InstanceRequest::Kind::reopen)
        reopen();
    else
        open(request.paths);
}

void AppDelegate::reopen()
{
    if (MainWindow* front = frontWindow()) {
        front->bringToFront();
        return;
    }
    MainWindow& window = makeWindow();
    spawnTask(mainExecutor(), showFirstWindow(window), "Reopen");
}

void AppDelegate::open(const std::vector<std::string>& paths)
{
    if (MainWindow* front = frontWindow()) {
        front->open(paths);
        front->bringToFront();
        return;
    }
    MainWindow& window = makeWindow();
    spawnTask(mainExecutor(), [](std::shared_ptr<AppDelegate> self, MainWindow* window,
                                 std::vector<std::string> paths) -> asio::awaitable<void> {
        co_await self->showFirstWindow(*window);
        if (self->holds(*window))
            window->open(paths);
    }(shared_from_this(), &window, paths), "Open");
}

void AppDelegate::showNotifiedTab(const UUID& tab)
{
    for (const auto& window : windows) {
        if (window->navigation->tab(tab)) {
            window->bringToFront();
            window->navigation->setSelectedTabID(tab);
            return;
        }
    }
}

void AppDelegate::windowDidClose(MainWindow& closed)
{
    // Dropped on the next turn of the loop: the window is still on the stack that closed it.
    auto found = std::find_if(windows.begin(), windows.end(), [&](const auto& window) { return window.get() == &closed; });
    if (found == windows.end())
        return;
    std::shared_ptr<MainWindow> dropped(std::move(*found));
    windows.erase(found);
    asio::post(mainExecutor(), [dropped] {});
    releaseFreedMemorySoon();
    // With no terminal window left the settings window goes too; the next request makes a new one.
    if (windows.empty() && settingsWindow) {
        std::shared_ptr<SettingsWindow> settings(std::move(settingsWindow));
        settings->close();
        asio::post(mainExecutor(), [settings] {});
    }
}

bool AppDelegate::quitsOnClose() const
{
    // The last window closes without quitting while remote tabs are served.
    return windows.size() <= 1 && !isServing();
}

void AppDelegate::quit()
{
    if (isTerminating_)
        return;
    isTerminating_ = true;
    // Nothing asked to end them: remote tabs let go, their shells living on on the other machine.
    for (const auto& window : windows)
        window->workspace->detachRemoteTabs();
    // exit, not quit: Qt's quit closes the windows first, which would take them out of the saved tabs.
    QCoreApplication::exit(0);
}

void AppDelegate::willTerminate()
{
    if (instanceServer_)
        instanceServer_->stop();
    if (remoteTabHost)
        remoteTabHost->stopListening();
}

} // namespace korvel
