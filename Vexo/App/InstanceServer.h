#pragma once

#include "Vexo/App/InstanceRequest.h"

#include <chrono>
#include <deque>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <string>

class QSocketNotifier;
class QTimer;

namespace korvel {

// The per-user single-instance socket. The first start of the program holds a lock beside the
// socket and listens; a later start finds the lock taken and forwards its request instead. Peers
// of another user are turned away. A connection that sends nothing (the icon helper) is held open,
// so its peer learns of the quit, within bounds: a few of them at a time (the oldest goes first)
// and for a long while only; a request begun must end soon. Runs in the Qt event loop.
class InstanceServer {
public:
    enum class Claim { listening, anotherInstance, failed };

    struct Limits {
        size_t connections = 32;
        std::chrono::milliseconds silent = std::chrono::minutes(10);
        std::chrono::milliseconds request = std::chrono::seconds(10);
        // The first pause after accepting failed for want of descriptors or memory; it doubles.
        std::chrono::milliseconds acceptPause = std::chrono::milliseconds(100);
        std::chrono::milliseconds longestAcceptPause = std::chrono::seconds(5);
    };

    explicit InstanceServer(std::filesystem::path socketPath);
    InstanceServer(std::filesystem::path socketPath, Limits limits);
    ~InstanceServer();
    InstanceServer(const InstanceServer&) = delete;
    InstanceServer& operator=(const InstanceServer&) = delete;

    // Binds the socket; connections are taken once the Qt application exists (startAccepting).
    Claim listen();
    void startAccepting();
    // Requests are held until a handler is set (the launch has not finished); setting it hands
    // them over in the order they came.
    void setHandler(std::function<void(InstanceRequest)> handler);
    // Closes every connection, removes the socket and releases the lock.
    void stop();

    const std::filesystem::path& socketPath() const { return socketPath_; }
    size_t connectionCount() const { return connections_.size(); }

private:
    struct Connection {
        std::unique_ptr<QSocketNotifier> notifier;
        std::string bytes;
        std::chrono::steady_clock::time_point since;
    };
    void accept();
    void pauseAccepting(int error);
    void readFrom(int fd);
    void close(int fd);
    void closeExpired();
    void deliver(InstanceRequest request);

    std::filesystem::path socketPath_;
    Limits limits_;
    std::unique_ptr<QTimer> acceptPause_;
    std::chrono::milliseconds nextPause_{0};
    std::unique_ptr<QTimer> expiry_;
    int lockFd_ = -1;
    int listenFd_ = -1;
    std::unique_ptr<QSocketNotifier> listenNotifier_;
    std::map<int, Connection> connections_;
    std::function<void(InstanceRequest)> handler_;
    std::deque<InstanceRequest> held_;
};

// Hands a request to the running instance; true once it acknowledged it. Retries while the other
// instance holds the lock but is not listening yet.
bool forwardToRunningInstance(const std::filesystem::path& socketPath, const InstanceRequest& request,
                              std::chrono::milliseconds limit = std::chrono::seconds(5));

} // namespace korvel
