// The delegate's remote-tab side: the serving host and its hidden-sessions menu, the pairing
// question, the headless start at login, and each window's remote tabs.
#include "Vexo/App/AppDelegate.h"

#include "Platform/Log/Logger.h"
#include "Platform/Runtime/Executors.h"
#include "Platform/Runtime/Task.h"
#include "Resources/Localized.h"
#include "Vexo/App/HiddenSessionsMenu.h"
#include "Vexo/App/LoginItem.h"
#include "Vexo/App/PairingConfirmation.h"
#include "Vexo/Configuration/ConfigurationFile.h"
#include "Vexo/Remote/RemoteTabClient.h"
#include "Vexo/Remote/RemoteTabHost.h"

#include <QApplication>

namespace korvel {

namespace {
const Logger log{"AppDelegate"};
}

// If nothing is served after launch, a headless start has no purpose, so the login item is removed
// as well; otherwise each login would start the application just to quit again.
void AppDelegate::launchHeadless()
{
    log.notice("Launched headless at login");
    completeLaunch();
    if (isServing()) {
        // Opening the application while it serves makes a window.
        takeRequests();
        return;
    }
    spawnTask(mainExecutor(), removeLoginItemAndQuit(), "Remove login item");
}

asio::awaitable<void> AppDelegate::removeLoginItemAndQuit()
{
    auto self = shared_from_this();
    try {
        LoginItem().setEnabled(false);
    } catch (const std::exception& failure) {
        // A failure is only logged, and the quit below still happens; without it a process with no
        // window would stay behind.
        log.error("Could not remove the login item: {}", errorLogText(failure));
    }
    quit();
    co_return;
}

// Hidden sessions count even when the host no longer listens: one session left is enough to keep
// the application running.
bool AppDelegate::isServing() const
{
    return remoteTabHost && (remoteTabHost->isListening() || !remoteTabHost->hiddenSessions().empty());
}

// Runs when the host reports itself idle; an open window or a remaining session keeps the
// application going.
void AppDelegate::quitIfIdle()
{
    if (windows.empty() && !isServing())
        quit();
}

// Builds the host and its callbacks. The delegate owns the host, so the callbacks hold the
// delegate weakly; a strong reference would make a cycle that keeps both alive.
void AppDelegate::startRemoteTabHost()
{
    std::weak_ptr<AppDelegate> weakSelf = weak();
    RemoteTabHost::Context context;
    context.pairedMacs = pairedMacs;
    context.ask = [weakSelf](std::string macName, std::string code) -> asio::awaitable<bool> {
        auto self = weakSelf.lock();
        if (!self)
            co_return false;
        // The strong reference stays in this coroutine's frame, so the delegate lives until the
        // pairing question is answered.
        co_return co_await self->askToPair(std::move(macName), std::move(code));
    };
    context.answerTime = std::chrono::seconds(60);
    context.setLoginItem = [](bool enabled) -> asio::awaitable<void> {
        LoginItem().setEnabled(enabled);
        co_return;
    };
    auto host = RemoteTabHost::make(std::move(context));
    host->onIdle = [weakSelf] {
        if (auto self = weakSelf.lock())
            self->quitIfIdle();
    };
    // The host owns the callback that owns the menu, so the menu's listing function refers back to
    // the host weakly to avoid a cycle.
    std::weak_ptr<RemoteTabHost> weakHost = host;
    auto menu = std::make_shared<HiddenSessionsMenu>([weakHost] {
        std::vector<HiddenSessionsMenu::Listing> listings;
        if (auto live = weakHost.lock()) {
            for (const auto& session : live->hiddenSessions())
                listings.push_back(HiddenSessionsMenu::Listing::of(session));
        }
        return listings;
    });
    // This function is the menu's only owner.
    host->onHiddenSessionsChange = [menu] { menu->update(); };
    host->onHiddenSessionStart = [weakSelf](const std::shared_ptr<HiddenSession>& session) {
        if (auto self = weakSelf.lock())
            self->notifyHiddenSessionStarted(session);
    };
    // Started after the callbacks are set, so that a change reported during the start finds them
    // in place.
    host->start(ConfigurationFile(ConfigurationFile::folder() / "config"));
    remoteTabHost = std::move(host);
}

void AppDelegate::notifyHiddenSessionStarted(const std::shared_ptr<HiddenSession>& session)
{
    if (!notifier)
        return;
    DesktopNotification notification;
    notification.title = localizedFormat("hiddenSessions.notification.title ", HiddenSessionsMenu::macName(session->macName()));
    notification.body = localized("hiddenSessions.notification.body");
    notifier->post(notification);
}

// Without any window there is nowhere to ask, and the answer is then not to pair.
asio::awaitable<bool> AppDelegate::askToPair(std::string macName, std::string code)
{
    assertOnMain();
    auto self = shared_from_this();
    // The window in front, else the first window.
    MainWindow* window = nullptr;
    for (const auto& candidate : windows) {
        if (candidate->isInFront()) {
            window = candidate.get();
            break;
        }
    }
    if (!window && !windows.empty())
        window = windows.front().get();
    if (!window)
        co_return false;
    // A duration of 0 keeps the window's taskbar entry marked until the window is activated.
    if (window->window())
        QApplication::alert(window->window(), 0);
    // Asked in the window; the dialog's default button is the one that does not pair.
    auto question = PairingConfirmation::question(macName, code, window->workspace->theme.isCRT);
    co_return co_await PairingConfirmation::ask(window->navigation, std::move(question));
}

// Either ends the remote tabs and waits for it, or detaches them without waiting. A quit that was
// answered with detach, or that asked nothing, takes the second way.
asio::awaitable<void> AppDelegate::settleRemoteTabs(bool endsRemoteTabs)
{
    auto self = shared_from_this();
    if (endsRemoteTabs) {
        // Window after window, each waiting until its end frames were sent.
        for (size_t i = 0; i < windows.size(); ++i) {
            // The copied pointer keeps this workspace alive over the wait. The loop goes by index
            // and reads the size again each time, because windows may open or close while it is
            // suspended and an iterator could then be invalid.
            auto workspace = windows[i]->workspace;
            co_await workspace->endRemoteTabs();
        }
        co_return;
    }
    for (const auto& window : windows)
        window->workspace->detachRemoteTabs();
}

// Each window gets a client object of its own, all with the ID stored in the same file, while the
// secrets and the store of paired machines are shared through the delegate.
void AppDelegate::wireRemoteTabs(MainWindow& window)
{
    auto& workspace = *window.workspace;
    workspace.remoteTabClient = std::make_shared<RemoteTabClient>(RemoteTabClient::storedClientID(RemoteTabClient::clientIDFile()));
    workspace.remoteHostSecrets = hostSecrets;
    workspace.pairedMacStore = pairedMacs;
    std::weak_ptr<AppDelegate> weakSelf = weak();
    // A machine forgotten in the settings loses its live connections at once.
    workspace.onForgetPairedMac = [weakSelf](const UUID& clientID) {
        // The host is looked up when the call comes, so a window can be wired before the host has
        // started.
        auto self = weakSelf.lock();
        if (self && self->remoteTabHost)
            self->remoteTabHost->forgetClient(clientID);
    };
}

} // namespace korvel
