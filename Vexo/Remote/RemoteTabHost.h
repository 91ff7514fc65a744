#pragma once

#include "Vexo/Remote/HiddenSession.h"
#include "Vexo/Remote/RemoteStream.h"
#include "Vexo/Remote/RemoteTabListener.h"
#include "Vexo/Remote/SecretStoring.h"
#include "Platform/Runtime/UUID.h"

#include <asio/awaitable.hpp>

#include <chrono>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace korvel {

class ConfigurationFile;

// The serving side of remote tabs: while `allow-remote-tabs` is on it listens on remote.sock,
// pairs new clients, and serves shells as hidden sessions that outlive windows and connections.
// Used only on the main executor.
class RemoteTabHost : public std::enable_shared_from_this<RemoteTabHost> {
public:
    struct Context {
        // Paired clients' secrets: account = the client's id, label = its machine's name.
        std::shared_ptr<SecretStoring> pairedMacs;
        // Asks the user whether to pair with the named machine, showing the code; on the main
        // executor. Must return promptly (false) when its wait is cancelled.
        std::function<asio::awaitable<bool>(std::string macName, std::string code)> ask;
        std::chrono::milliseconds answerTime = std::chrono::seconds(60);
        // After a question that was declined or not answered, further requests are turned away
        // without asking for this long, so a peer cannot keep the user's screen full of questions.
        std::chrono::milliseconds pairingPause = std::chrono::seconds(30);
        // A connection says hello and asks its question at once (ssh has connected before nc
        // does); one that stays silent longer is closed.
        std::chrono::milliseconds helloTime = std::chrono::seconds(10);
        // Registers or unregisters the login item; nothing when absent.
        std::function<asio::awaitable<void>(bool)> setLoginItem;
        std::filesystem::path socketPath = RemoteTabListener::socketPath();
        // How hidden sessions start their shells (the login shell when unset).
        HiddenSession::Options sessionTemplate;
    };

    static std::shared_ptr<RemoteTabHost> make(Context context);
    ~RemoteTabHost();

    std::function<void(const std::shared_ptr<HiddenSession>&)> onHiddenSessionStart;
    std::function<void()> onHiddenSessionsChange;
    std::function<void()> onIdle;

    const std::vector<std::shared_ptr<HiddenSession>>& hiddenSessions() const { return hiddenSessions_; }
    bool isListening() const { return listener_ != nullptr; }

    // Applies the configuration now and after every change of the file.
    void start(const ConfigurationFile& file);
    void apply(const std::optional<std::string>& text);
    // Stops the listener (at termination).
    void stopListening();

    // Serves one connection until it is done.
    asio::awaitable<void> serve(std::shared_ptr<RemoteStream> stream);

    // A client that is no longer paired: its live connections are closed.
    void forgetClient(const UUID& clientID);

    void addHiddenSession(const std::shared_ptr<HiddenSession>& session);
    void hiddenSessionEnded(const std::shared_ptr<HiddenSession>& session);
    void checkIdle();

private:
    struct Request;
    explicit RemoteTabHost(Context context) : context_(std::move(context)) {}

    void setAllowed(bool allowed);
    void acceptConnections();
    void closeConnections(const std::optional<UUID>& clientID);

    asio::awaitable<std::optional<std::vector<uint8_t>>> readSecret(const UUID& clientID, bool& failed);
    asio::awaitable<bool> awaitAnswer(std::string macName, std::string code);
    asio::awaitable<void> pair(UUID clientID, std::string macName, std::shared_ptr<RemoteStream> stream);
    asio::awaitable<std::optional<Request>> nextRequest(RemoteStream& stream);
    asio::awaitable<std::optional<RemoteMessage>> nextWithinHelloTime(RemoteStream& stream);
    HiddenSession::Client makeClient(const std::shared_ptr<RemoteStream>& stream);
    asio::awaitable<std::shared_ptr<HiddenSession>> connect(const Request& request, HiddenSession::Client client,
                                                            RemoteStream& stream);
    asio::awaitable<std::shared_ptr<HiddenSession>> openHiddenSession(const Request& request, HiddenSession::Client client);
    asio::awaitable<void> relay(RemoteStream& stream, std::shared_ptr<HiddenSession> session, UUID clientID);
    std::shared_ptr<HiddenSession> hiddenSession(const UUID& id) const;

    Context context_;
    std::vector<std::shared_ptr<HiddenSession>> hiddenSessions_;
    std::unique_ptr<RemoteTabListener> listener_;
    std::optional<bool> loginItemWanted_;
    // Connections that passed the secret check, by client.
    std::multimap<UUID, std::weak_ptr<RemoteStream>> liveConnections_;
    bool isPairing_ = false;
    // Login-item changes under way, and whether falling idle waits for them.
    int loginItemChanges_ = 0;
    bool idleAfterLoginItem_ = false;
    std::optional<std::chrono::steady_clock::time_point> lastRefusal_;
};

} // namespace korvel
