#pragma once

#include "Vexo/Remote/PairedMac.h"
#include "Vexo/Remote/RemoteForeground.h"
#include "Vexo/Remote/RemoteHost.h"
#include "Vexo/Remote/RemoteShell.h"
#include "Vexo/Remote/RemoteTabClient.h"
#include "Vexo/Remote/RemoteTabFailure.h"
#include "Vexo/Remote/SecretStoring.h"

#include <asio/awaitable.hpp>

#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <unordered_map>
#include <unordered_set>
#include <string>
#include <vector>

namespace korvel {

class Session;

// A host's hidden sessions and the open connection that listed them; its holder owns it.
struct HiddenSessionList {
    RemoteHost host;
    std::vector<HiddenSessionEntry> entries;
    std::shared_ptr<RemoteShell> shell;
    std::function<asio::awaitable<RemoteTabClient::Exit>()> exit;
};

// A window's remote tabs: listing a host (pairing on the way), opening and reconnecting tabs,
// following their connections, and the paired machines of the settings screen. The workspace owns
// one and hands it what it needs of the window through Services. Main executor only.
class RemoteTabs : public std::enable_shared_from_this<RemoteTabs> {
public:
    struct Services {
        // Starts ssh to the host; throws RemoteTabError. Absent: no remote tabs in this window.
        std::function<RemoteTabClient::Connection(const RemoteHost&)> connect;
        UUID clientID;
        // Secrets for the hosts this machine opens tabs on ("remote-tabs.hosts").
        std::shared_ptr<SecretStoring> hostSecrets;
        // Secrets of the machines paired with this one ("remote-tabs.paired-macs").
        std::shared_ptr<SecretStoring> pairedMacStore;
        std::string macName;
        // A session on the shell, starting from the snapshot; throws when none can be made.
        std::function<std::shared_ptr<Session>(std::shared_ptr<RemoteShell>, uint16_t columns, uint16_t rows,
                                               std::vector<uint8_t> snapshot)> makeSession;
        // Adds a remote tab with its session to the window.
        std::function<void(const UUID& tabID, const RemoteHost&, std::shared_ptr<Session>)> addTab;
        // The remote tab's host while the window has the tab.
        std::function<std::optional<RemoteHost>(const UUID& tabID)> tabHost;
        // The tab's session and its grid size (none before the view has laid out).
        std::function<std::shared_ptr<Session>(const UUID& tabID)> tabSession;
        std::function<std::optional<std::pair<uint16_t, uint16_t>>(const UUID& tabID)> gridSize;
        // Puts the new session into the tab's view (the view then sizes it) and closes the old one.
        std::function<void(const UUID& tabID, std::shared_ptr<Session>)> replaceSession;
        // A paired machine was forgotten: its live connections are closed.
        std::function<void(const UUID& clientID)> onForget;
        std::string displayName = "Korvel";
    };

    // The per-tab state by tab id. It lives in the window (whose views observe it); the window
    // outlives this object's use of it or calls release() first.
    struct State {
        std::unordered_map<UUID, UUID>& hiddenSessionIDs;
        std::unordered_set<UUID>& connectedRemoteTabs;
        std::map<UUID, std::string>& disconnectedTabs;
        std::set<UUID>& reconnectingTabs;
        std::unordered_map<UUID, RemoteForeground>& remoteForegrounds;
        std::vector<PairedMac>& pairedMacs;
    };

    static std::shared_ptr<RemoteTabs> make(Services services, State state);
    ~RemoteTabs();

    // Called after an observed field changed (disconnectedTabs, reconnectingTabs, pairedMacs).
    std::function<void()> onChange;

    // The window is going: tasks still running touch neither its state nor its services again.
    void release() { released_ = true; }

    // Throws RemoteTabFailure. onPairingCode gets each code while the host asks its user, and
    // nothing once the host paired.
    asio::awaitable<HiddenSessionList> listHiddenSessions(RemoteHost host,
                                                          std::function<void(std::optional<std::string>)> onPairingCode);
    // After open or attach was sent on the list: the session's id and snapshot. Throws RemoteTabFailure.
    asio::awaitable<std::pair<UUID, std::vector<uint8_t>>> awaitOpened(HiddenSessionList& list);
    // Opens a new hidden session (no id) or attaches to a listed one; gives the new tab's id.
    // Throws RemoteTabFailure; a snapshot that cannot be restored is sessionEnded.
    asio::awaitable<UUID> openRemoteTab(HiddenSessionList list, std::optional<UUID> sessionID);
    // Connects a disconnected tab to its hidden session again; every outcome is a state change.
    asio::awaitable<void> reconnectRemoteTab(UUID tabID);
    // Sends end on every remote tab and waits until it was written.
    asio::awaitable<void> endRemoteTabs();
    // Drops every connection without ending its hidden session.
    void detachRemoteTabs();
    // The tab was closed (the window dropped its state): its connection is forgotten; a reconnect
    // under way detaches when it completes, never ends the shell.
    void removeTab(const UUID& tabID);

    asio::awaitable<void> loadPairedMacs();
    asio::awaitable<void> forgetPairedMac(UUID id);

    std::string disconnectNotice(const std::optional<RemoteTabFailure>& failure, const RemoteHost& host) const;

private:
    RemoteTabs(Services services, State state);
    asio::awaitable<void> followRemoteEvents(std::shared_ptr<RemoteShell> shell, std::shared_ptr<Session> session,
                                             UUID tabID, std::function<asio::awaitable<RemoteTabClient::Exit>()> exit);
    void startFollowing(std::shared_ptr<RemoteShell> shell, std::shared_ptr<Session> session, UUID tabID,
                        std::function<asio::awaitable<RemoteTabClient::Exit>()> exit);
    asio::awaitable<void> failReconnect(RemoteTabFailure failure, UUID tabID, RemoteHost host);
    void changed();

    Services services_;
    State state_;
    bool released_ = false;
    std::map<UUID, std::shared_ptr<RemoteShell>> shells_;
};

} // namespace korvel
