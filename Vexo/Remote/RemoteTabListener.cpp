/*
 * Listens on a Unix socket under the user's home and turns each accepted connection into a
 * RemoteStream. The constructor prepares the folder, the socket and a wake pair, then starts a
 * detached thread that polls both descriptors, filters connections and yields streams into
 * connections_. stop removes the socket file, wakes the thread and finishes connections_ without
 * waiting for the thread. The thread holds descriptors and shared pointers but never the listener
 * itself, so it can outlive it; it closes the listening socket and the wake reader, and the
 * listener closes the wake writer.
 */
#include "Vexo/Remote/RemoteTabListener.h"

#include "Platform/Log/Logger.h"
#include "Platform/Paths/Paths.h"
#include "Platform/Runtime/NamedThread.h"

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstring>

#include <fcntl.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

namespace korvel {

std::string_view errorTypeName(RemoteTabErrorCode) { return "RemoteTabError"; }
std::string_view errorCaseName(RemoteTabErrorCode code)
{
    switch (code) {
    case RemoteTabErrorCode::listening: return "listening";
    case RemoteTabErrorCode::pathTooLong: return "pathTooLong";
    case RemoteTabErrorCode::startingSSH: return "startingSSH";
    }
    return "unknown";
}

namespace {

const Logger log{"RemoteTabListener"};

void acceptLoop(int socket, int wakeReader, std::shared_ptr<Stream<std::shared_ptr<RemoteStream>>> connections)
{
    uid_t self = ::getuid();
    // Shared with the callback given to each stream, which can run after this loop has returned.
    auto live = std::make_shared<std::atomic<int>>(0);
    int pause = 0;
    for (;;) {
        pollfd fds[2] = {{socket, POLLIN, 0}, {wakeReader, POLLIN, 0}};
        if (::poll(fds, 2, -1) < 0) {
            if (errno == EINTR) {
                continue;
            }
            break;
        }
        // Checked before the socket, so a stop wins over waiting connections. Any event counts:
        // closing the writer alone raises a hang-up, even if no byte was sent.
        if (fds[1].revents != 0) {
            break;
        }
        int connection = ::accept4(socket, nullptr, nullptr, SOCK_CLOEXEC);
        if (connection < 0) {
            if (errno == EMFILE || errno == ENFILE || errno == ENOBUFS || errno == ENOMEM) {
                // The connection stays in the backlog: poll would report it again at once.
                pause = std::min(pause == 0 ? 50 : pause * 2, 2000);
                log.error("Could not take a remote-tab connection ({}); trying again in {} ms", std::strerror(errno), pause);
                pollfd wake{wakeReader, POLLIN, 0};
                // Waits on the wake descriptor alone, so stopping is not held up by the pause.
                if (::poll(&wake, 1, pause) > 0) {
                    break;
                }
            }
            continue;
        }
        pause = 0;
        // Only this user's own processes (its ssh logins' nc) may speak to the socket.
        ucred peer{};
        socklen_t size = sizeof peer;
        // The user id comes from the kernel, not from anything the peer sends.
        if (::getsockopt(connection, SOL_SOCKET, SO_PEERCRED, &peer, &size) != 0 || peer.uid != self) {
            log.error("Turned away a connection from another user ({})", static_cast<long>(peer.uid));
            ::close(connection);
            continue;
        }
        // Only this thread raises the count, so it cannot pass the limit between this test and the
        // increment below; other threads can only lower it.
        if (live->load() >= RemoteTabListener::maxConnections) {
            log.error("Turned away a remote-tab connection: {} are open already", live->load());
            ::close(connection);
            continue;
        }
        // The stream gets separate descriptors for reading and writing, so each can be closed on
        // its own. The close-on-exec variant keeps the copy out of programs started later.
        int writer = ::fcntl(connection, F_DUPFD_CLOEXEC, 0);
        if (writer < 0) {
            log.error("Turned away a remote-tab connection: {}", std::strerror(errno));
            ::close(connection);
            continue;
        }
        // A connection that cannot be served is refused; the listener goes on.
        try {
            live->fetch_add(1);
            auto stream = RemoteStream::make(connection, writer, [live] { live->fetch_sub(1); });
            if (!connections->yield(stream)) {
                stream->finish(); // the listener was stopped meanwhile
            }
        } catch (const std::exception& error) {
            live->fetch_sub(1);
            log.error("Turned away a remote-tab connection that could not be served: {}", error.what());
        }
    }
    ::close(socket);
    ::close(wakeReader);
    // Also ends the host's accept coroutine when the loop stopped because poll failed.
    connections->finish();
}

} // namespace

namespace {
std::string socketInHome()
{
    return ".local/share/" + std::string(paths::bundleIdentifier()) + "/remote.sock";
}
} // namespace

std::filesystem::path RemoteTabListener::socketPath(const std::filesystem::path& home)
{
    return home / socketInHome();
}

std::filesystem::path RemoteTabListener::socketPath()
{
    return socketPath(paths::home());
}

std::string RemoteTabListener::remoteSocketPath()
{
    // $HOME stays as literal text here, unlike in socketPath, which uses this machine's home.
    return "$HOME/" + socketInHome();
}

RemoteTabListener::RemoteTabListener(std::filesystem::path path) : path_(std::move(path))
{
    auto text = path_.string();
    // A path of exactly pathCapacity bytes is refused too.
    if (text.size() >= pathCapacity) {
        throw RemoteTabError(RemoteTabErrorCode::pathTooLong);
    }
    std::error_code error;
    auto folder = path_.parent_path();
    std::filesystem::create_directories(folder, error);
    // Applied to a folder that already existed as well, since create_directories accepts one
    // without changing its mode.
    if (error || ::chmod(folder.c_str(), 0700) != 0) {
        throw RemoteTabError(RemoteTabErrorCode::listening, "folder");
    }
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    std::memcpy(address.sun_path, text.data(), text.size());
    int socket = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (socket < 0) {
        throw RemoteTabError(RemoteTabErrorCode::listening, "socket");
    }
    ::unlink(text.c_str());
    // Made with 0600 from the start: no moment in which another user could connect.
    mode_t previous = ::umask(0177);
    // The mode is 0777 without the mask bits: 0777 & ~0177 = 0600. A socket file left by an
    // earlier run would make bind fail, hence the unlink before it. The mask belongs to the whole
    // process, so it is put back at once.
    bool bound = ::bind(socket, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0;
    ::umask(previous);
    if (!bound || ::chmod(text.c_str(), 0600) != 0 || ::listen(socket, 8) != 0) {
        ::close(socket);
        ::unlink(text.c_str());
        throw RemoteTabError(RemoteTabErrorCode::listening, "bind");
    }
    int wake[2];
    // A socket pair, so the wake byte can be sent without a broken-pipe signal.
    if (::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, wake) != 0) {
        ::close(socket);
        ::unlink(text.c_str());
        throw RemoteTabError(RemoteTabErrorCode::listening, "pipe");
    }
    connections_ = Stream<std::shared_ptr<RemoteStream>>::make();
    try {
        startNamedThread("Remote tab listener", [socket, reader = wake[0], connections = connections_](std::stop_token) {
            acceptLoop(socket, reader, connections);
        }).detach();
    } catch (const std::exception&) {
        // The destructor does not run when a constructor throws, so each failure path must close
        // and unlink what exists so far.
        for (int fd : {socket, wake[0], wake[1]}) {
            ::close(fd);
        }
        ::unlink(text.c_str());
        throw RemoteTabError(RemoteTabErrorCode::listening, "thread");
    }
    wakeWriter_ = wake[1];
    log.notice("Listening for remote tabs");
}

RemoteTabListener::~RemoteTabListener()
{
    stop();
}

void RemoteTabListener::stop()
{
    // A negative writer marks a listener that has already stopped, which lets the destructor call
    // stop again after an explicit one.
    if (wakeWriter_ < 0) {
        return;
    }
    ::unlink(path_.c_str());
    uint8_t zero = 0;
    // The thread may be gone after a failed poll: no reader, and no signal from the write.
    ::send(wakeWriter_, &zero, 1, MSG_NOSIGNAL | MSG_DONTWAIT);
    ::close(wakeWriter_);
    wakeWriter_ = -1;
    // Ended here, on the caller's thread: the accept thread may finish later, when the executor
    // its reader waits on is gone.
    connections_->finish();
    log.notice("Stopped listening for remote tabs");
}

} // namespace korvel
