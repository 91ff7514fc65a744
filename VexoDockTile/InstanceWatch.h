#pragma once

#include <QObject>
#include <QTimer>

#include <filesystem>
#include <functional>
#include <optional>
#include <string>

class QSocketNotifier;

namespace korvel {

// Notices the application quitting through its single-instance socket: while the application
// runs the watch holds a connection to the socket that sends nothing. The application has quit
// when that connection ends and the socket no longer takes connections (it is gone, or refuses).
// The socket's folder is watched with inotify, so a new instance is held again once it listens.
class InstanceWatch : public QObject {
public:
    // The executable of the process behind a connection; nothing when it cannot be told.
    using Identity = std::optional<std::string>;

    InstanceWatch(std::filesystem::path socketPath, std::function<void(const Identity&)> onQuit);
    ~InstanceWatch() override;

    bool isHolding() const { return connection_ >= 0; }
    // The executable of a running process of this user, from /proc; nothing when unreadable.
    static Identity identityOfProcess(pid_t pid);

private:
    void watchFolders();
    void onFolderEvent();
    void tryHolding();
    void hold(int fd);
    void onReadable();
    void release();
    void quitNoticed();
    bool isListening() const;
    int connectSocket() const;

    std::filesystem::path socketPath_;
    std::function<void(const Identity&)> onQuit_;
    int inotify_ = -1;
    QSocketNotifier* folderNotifier_ = nullptr;
    int connection_ = -1;
    QSocketNotifier* connectionNotifier_ = nullptr;
    Identity identity_;
    // The identity of a connection that ended while the socket still answered: a quit in progress
    // unless the next attempt finds the application again.
    std::optional<Identity> ended_;
    QTimer retry_;
    int retryDelay_ = 0;
};

} // namespace korvel
