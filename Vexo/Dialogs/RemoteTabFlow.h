#pragma once

#include "Vexo/Remote/RemoteTabs.h"
#include "Vexo/Workspace/Navigation.h"
#include "Vexo/Workspace/Workspace.h"

#include "Platform/Runtime/Task.h"
#include "Platform/UI/State.h"

#include <asio/awaitable.hpp>

#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace korvel {

// The destinations used before, newest first, kept as one text of line-feed separated entries.
struct RecentRemoteHosts {
    static constexpr size_t limit = 5;
    // Split on line feeds; empty pieces dropped, order kept.
    static std::vector<std::string> read(std::string_view stored);
    // The host first, then the previous entries without it, at most five, joined by line feeds.
    static std::string updated(std::string_view stored, const RemoteHost& host);

    // The stored text in a file of the user's state folder ("recentRemoteHosts"); empty when missing.
    static std::filesystem::path standardFile();
    static std::string load(const std::filesystem::path& file);
    // Replaces the file atomically; a failure is logged and the list is only lost.
    static void store(const std::filesystem::path& file, const std::string& text);
    // The text as this process last read or stored it, the file read once: every window's
    // dialog offers a host used in any other. Main thread only.
    static std::string shared(const std::filesystem::path& file);
    static void storeShared(const std::filesystem::path& file, const std::string& text);
};

// The sequence that opens a remote tab from a window: connect (pairing on the way), remember the
// destination, offer the host's hidden sessions or open a new one, and say why an attempt failed.
// Every attempt carries a generation: an attempt that was dismissed or superseded never acts
// later (it installs no list, opens no tab, clears nothing of a newer attempt) and closes a
// connection it still receives. Main thread only.
class RemoteTabFlow : public ui::Observable, public std::enable_shared_from_this<RemoteTabFlow> {
public:
    struct Services {
        // Throw RemoteTabFailure.
        std::function<asio::awaitable<HiddenSessionList>(RemoteHost, std::function<void(std::optional<std::string>)>)> listHiddenSessions;
        std::function<asio::awaitable<UUID>(HiddenSessionList, std::optional<UUID>)> openRemoteTab;
        // Shows or hides the window's remote-tab dialog.
        std::function<void(bool)> setShown;
        std::function<std::string()> loadRecentHosts;
        std::function<void(const std::string&)> storeRecentHosts;
        std::string displayName = "Korvel";
    };

    static std::shared_ptr<RemoteTabFlow> make(Services services);
    // The services of a window: its workspace's remote-tab operations and its navigation's flag.
    static Services windowServices(std::shared_ptr<Navigation> navigation, std::shared_ptr<Workspace> workspace,
                                   std::filesystem::path recentHostsFile);
    ~RemoteTabFlow();

    bool isOpening() const { return isOpening_; }
    const std::optional<RemoteTabFailure>& failure() const { return failure_; }
    const std::optional<RemoteHost>& failedHost() const { return failedHost_; }
    const std::optional<std::string>& pairingCode() const { return pairingCode_; }
    const std::optional<HiddenSessionList>& list() const { return list_; }
    std::vector<std::string> recentHosts() const;
    // What the form shows of the last failure.
    std::optional<std::string> failureText() const;
    std::optional<std::string> sshMessage() const;

    // The form's Open: ignored while opening or for a text that is no valid destination.
    void open(const std::string& text);
    // The picker's choices on the listed connection.
    void attach(const UUID& sessionID);
    void newSession();
    void endSession(const UUID& sessionID);
    // Closes the dialog: ends a listed connection, cancels the running attempt, forgets its failure.
    void dismiss();

private:
    explicit RemoteTabFlow(Services services) : services_(std::move(services)) {}
    static asio::awaitable<void> connect(std::weak_ptr<RemoteTabFlow> weak, RemoteHost host, int generation);
    static asio::awaitable<void> openListed(std::weak_ptr<RemoteTabFlow> weak, HiddenSessionList list, std::optional<UUID> sessionID,
                                            int generation);
    void startOpening(std::optional<UUID> sessionID);
    bool isCurrent(int generation) const { return generation == generation_; }
    void fail(RemoteTabFailure failure, RemoteHost host);
    void changed() { notifyObservers(); }

    Services services_;
    bool isOpening_ = false;
    Task opening_;
    int generation_ = 0;
    std::optional<RemoteTabFailure> failure_;
    std::optional<RemoteHost> failedHost_;
    std::optional<std::string> pairingCode_;
    std::optional<HiddenSessionList> list_;
};

} // namespace korvel
