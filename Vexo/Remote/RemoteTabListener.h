#pragma once

#include "Platform/Log/Error.h"
#include "Platform/Runtime/Stream.h"
#include "Vexo/Remote/RemoteStream.h"

#include <filesystem>
#include <memory>
#include <string>
#include <string_view>

namespace korvel {

enum class RemoteTabErrorCode { listening, pathTooLong, startingSSH };
std::string_view errorTypeName(RemoteTabErrorCode);
std::string_view errorCaseName(RemoteTabErrorCode);
using RemoteTabError = TypedError<RemoteTabErrorCode>;

// The remote-tab socket: accepts connections of this user only, on a "Remote tab listener"
// thread, and hands each on as a RemoteStream.
class RemoteTabListener {
public:
    // Bytes of a Unix-domain socket path (with its terminating zero).
    static constexpr size_t pathCapacity = 108;
    // Connections served at once; a further one is closed at once, with a log line.
    static constexpr int maxConnections = 64;

    // The socket under a home folder (the user's by default). It never follows XDG_DATA_HOME: an
    // ssh login seldom sets it the way the desktop session does, and both must find one path.
    static std::filesystem::path socketPath(const std::filesystem::path& home);
    static std::filesystem::path socketPath();
    // The same path for ssh's remote command, expanded by whatever login shell the serving user
    // has ("$HOME" inside double quotes means the same to sh, bash, zsh, fish and tcsh).
    static std::string remoteSocketPath();

    // Throws RemoteTabError(pathTooLong or listening). The folder is made with mode 0700, the
    // socket with 0600.
    explicit RemoteTabListener(std::filesystem::path path);
    ~RemoteTabListener();
    RemoteTabListener(const RemoteTabListener&) = delete;
    RemoteTabListener& operator=(const RemoteTabListener&) = delete;

    std::shared_ptr<Stream<std::shared_ptr<RemoteStream>>> connections() const { return connections_; }
    const std::filesystem::path& path() const { return path_; }

    // Removes the socket file and ends the accept thread; accepted connections stay open.
    void stop();

private:
    std::shared_ptr<Stream<std::shared_ptr<RemoteStream>>> connections_;
    std::filesystem::path path_;
    int wakeWriter_ = -1;
};

} // namespace korvel
