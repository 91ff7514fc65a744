/*
 * Joins the workspace to RemoteTabs, which does the remote work. remoteTabs() builds that object
 * on first use and gives it callbacks for connecting, making sessions, and adding or finding tabs;
 * later calls return the same one. The callbacks hold weak pointers, since the workspace keeps
 * RemoteTabs and strong ones would keep the window alive through itself. Changes come back through
 * onChange, which notifies the window's observers.
 */
#include "Vexo/Workspace/Workspace.h"

#include "Platform/Runtime/Executors.h"
#include "Vexo/Remote/RemoteShellChannel.h"
#include "Vexo/Remote/RemoteTabClient.h"

#include <unistd.h>

#include <stdexcept>

namespace korvel {

namespace {

std::string machineName()
{
    // The buffer is zeroed and gethostname is given 255 of its 256 bytes, so the last byte stays 0
    // and even a cut-off name is terminated.
    char name[256] = {};
    if (::gethostname(name, sizeof name - 1) != 0 || name[0] == 0) return "Linux";
    return name;
}

} // namespace

std::shared_ptr<RemoteTabs> Workspace::remoteTabs()
{
    if (remoteTabs_) return remoteTabs_;
    auto weakSelf = weak();
    RemoteTabs::Services services;
    services.connect = [weakSelf](const RemoteHost& host) {
        auto self = weakSelf.lock();
        // connect and makeSession throw when the window is gone, so the attempt fails; the other
        // callbacks return an empty value or do nothing.
        if (!self) throw std::runtime_error("window closed");
        // connectRemoteHost, when set, takes the place of the ssh client. Both are looked up at
        // each call, while clientID is read once, when RemoteTabs is built.
        if (self->connectRemoteHost) return self->connectRemoteHost(host);
        if (!self->remoteTabClient) throw std::runtime_error("no ssh client");
        return self->remoteTabClient->connect(host);
    };
    if (remoteTabClient) services.clientID = remoteTabClient->clientID();
    services.hostSecrets = remoteHostSecrets;
    services.pairedMacStore = pairedMacStore;
    services.macName = machineName();
    services.makeSession = [weakSelf](std::shared_ptr<RemoteShell> shell, uint16_t columns, uint16_t rows,
                                      std::vector<uint8_t> snapshot) -> std::shared_ptr<Session> {
        auto self = weakSelf.lock();
        if (!self) throw std::runtime_error("window closed");
        return self->makeRemoteSession(std::move(shell), columns, rows, std::move(snapshot));
    };
    services.addTab = [weakSelf](const UUID& id, const RemoteHost& host, std::shared_ptr<Session> session) {
        auto self = weakSelf.lock();
        if (!self) return;
        Tab tab;
        tab.id = id;
        tab.host = host;
        self->addTab(std::move(tab), std::move(session));
    };
    services.tabHost = [weakSelf](const UUID& id) -> std::optional<RemoteHost> {
        auto self = weakSelf.lock();
        auto tab = self ? self->navigation->tab(id) : nullptr;
        return tab ? tab->host : std::nullopt;
    };
    services.tabSession = [weakSelf](const UUID& id) -> std::shared_ptr<Session> {
        auto self = weakSelf.lock();
        auto view = self ? self->terminalView(id) : nullptr;
        return view ? view->session() : nullptr;
    };
    // A reconnect attaches at the size the tab shows, so the shell is not resized there and back.
    services.gridSize = [weakSelf](const UUID& id) -> std::optional<std::pair<uint16_t, uint16_t>> {
        auto self = weakSelf.lock();
        auto view = self ? self->terminalView(id) : nullptr;
        return view ? view->grid() : std::nullopt;
    };
    services.replaceSession = [weakSelf](const UUID& id, std::shared_ptr<Session> session) {
        auto self = weakSelf.lock();
        auto view = self ? self->terminalView(id) : nullptr;
        if (!view) return;
        // The tab keeps its id and view, and just the session behind the view changes. The old one
        // is fetched before attachSession, while the view still gives it.
        auto old = view->session();
        // The old connection is gone; closing its session must not send end for the shell that
        // the new connection now shows.
        if (auto channel = old ? std::dynamic_pointer_cast<RemoteShellChannel>(old->channel()) : nullptr) {
            // The cast gives null for other kinds of channel, whose sessions are closed without a
            // detach.
            channel->detach();
        }
        view->attachSession(session);
        spawnTask(mainExecutor(), followSessionEvents(weakSelf, session, id, view), "Session events");
        // Closing comes last and runs on the pool, so the swap does not wait for it.
        if (old) spawnTask(poolExecutor(), Session::closeHeld(old), "Close session");
    };
    services.onForget = [weakSelf](const UUID& id) {
        auto self = weakSelf.lock();
        if (self && self->onForgetPairedMac) self->onForgetPairedMac(id);
    };
    remoteTabs_ = RemoteTabs::make(std::move(services), {hiddenSessionIDs, connectedRemoteTabs, disconnectedTabs,
                                                         reconnectingTabs, remoteForegrounds, pairedMacs});
    remoteTabs_->onChange = [weakSelf] {
        if (auto self = weakSelf.lock()) self->observers.notify();
    };
    return remoteTabs_;
}

// The remote shell serves as the session's channel; palette, scrollback limit, home and clock are
// set as makeSession sets them for a local shell. The size and snapshot come from the caller, not
// from newTabGrid.
std::shared_ptr<Session> Workspace::makeRemoteSession(std::shared_ptr<RemoteShell> shell, uint16_t columns,
                                                      uint16_t rows, std::vector<uint8_t> snapshot)
{
    Session::Options options;
    options.channel = std::move(shell);
    options.columns = columns;
    options.rows = rows;
    options.palette = theme.terminalPalette();
    options.scrollbackLimit = configuration.scrollbackLines;
    options.home = home;
    options.snapshot = std::move(snapshot);
    options.clock = shellSettings.clock ? shellSettings.clock : [] { return std::chrono::system_clock::now(); };
    return Session::make(std::move(options));
}

asio::awaitable<HiddenSessionList> Workspace::listHiddenSessions(
    RemoteHost host, std::function<void(std::optional<std::string>)> onPairingCode)
{
    co_return co_await remoteTabs()->listHiddenSessions(std::move(host), std::move(onPairingCode));
}

asio::awaitable<UUID> Workspace::openRemoteTab(HiddenSessionList list, std::optional<UUID> sessionID)
{
    co_return co_await remoteTabs()->openRemoteTab(std::move(list), sessionID);
}

asio::awaitable<void> Workspace::endRemoteTabs()
{
    // Reads the member instead of calling remoteTabs(), so that ending does not build the object
    // when no remote work was asked for.
    if (!remoteTabs_) co_return;
    co_await remoteTabs_->endRemoteTabs();
}

} // namespace korvel
