#include "VexoDockTile/InstanceWatch.h"

#include "Platform/Log/Logger.h"

#include <QSocketNotifier>

#include <cerrno>
#include <cstring>
#include <sys/inotify.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

namespace korvel {
namespace {

namespace fs = std::filesystem;

const Logger log{"DockTile"};

constexpr int firstRetryMs = 100;
constexpr int lastRetryMs = 3200;
// A connection that the application ended while it still listens is tried again after this.
constexpr int droppedRetryMs = 1000;

} // namespace

InstanceWatch::InstanceWatch(fs::path socketPath, std::function<void(const Identity&)> onQuit)
    : socketPath_(std::move(socketPath)), onQuit_(std::move(onQuit))
{
    retry_.setSingleShot(true);
    connect(&retry_, &QTimer::timeout, this, [this] { tryHolding(); });
    inotify_ = ::inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
    if (inotify_ < 0) {
        log.error("Could not watch for the application: {}", std::strerror(errno));
    } else {
        folderNotifier_ = new QSocketNotifier(inotify_, QSocketNotifier::Read, this);
        connect(folderNotifier_, &QSocketNotifier::activated, this, [this] { onFolderEvent(); });
        watchFolders();
    }
    retryDelay_ = firstRetryMs;
    tryHolding();
}

InstanceWatch::~InstanceWatch()
{
    release();
    if (inotify_ >= 0)
        ::close(inotify_);
}

InstanceWatch::Identity InstanceWatch::identityOfProcess(pid_t pid)
{
    std::error_code error;
    auto executable = fs::read_symlink("/proc/" + std::to_string(pid) + "/exe", error).string();
    if (error || executable.empty())
        return std::nullopt;
    // A program replaced on disk while it runs (an update) is still that program.
    constexpr std::string_view deleted = " (deleted)";
    if (executable.ends_with(deleted))
        executable.resize(executable.size() - deleted.size());
    return executable;
}

// The socket's folder, and the folder above it for when the socket's folder does not exist yet.
void InstanceWatch::watchFolders()
{
    fs::path folder = socketPath_.parent_path();
    (void)::inotify_add_watch(inotify_, folder.parent_path().c_str(), IN_CREATE | IN_MOVED_TO | IN_ONLYDIR);
    (void)::inotify_add_watch(inotify_, folder.c_str(), IN_CREATE | IN_MOVED_TO | IN_ONLYDIR);
}

void InstanceWatch::onFolderEvent()
{
    alignas(inotify_event) char buffer[4096];
    while (::read(inotify_, buffer, sizeof buffer) > 0) {
    }
    watchFolders();
    if (isHolding())
        return;
    retryDelay_ = firstRetryMs;
    tryHolding();
}

int InstanceWatch::connectSocket() const
{
    sockaddr_un address {};
    address.sun_family = AF_UNIX;
    const std::string path = socketPath_.string();
    if (path.size() >= sizeof address.sun_path) {
        errno = ENAMETOOLONG;
        return -1;
    }
    path.copy(address.sun_path, path.size());
    int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
    if (fd < 0)
        return -1;
    if (::connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) {
        int error = errno;
        ::close(fd);
        errno = error;
        return -1;
    }
    return fd;
}

bool InstanceWatch::isListening() const
{
    int fd = connectSocket();
    if (fd < 0)
        return errno == EAGAIN; // a full backlog still listens
    ::close(fd);
    return true;
}

void InstanceWatch::tryHolding()
{
    if (isHolding())
        return;
    int fd = connectSocket();
    if (fd >= 0) {
        hold(fd);
        return;
    }
    int error = errno;
    if (ended_ && error != EAGAIN) {
        quitNoticed();
        return;
    }
    // Right after the socket appears the application may not listen yet.
    std::error_code ignored;
    bool socketExists = fs::exists(socketPath_, ignored);
    if ((error == EAGAIN || (error == ECONNREFUSED && socketExists)) && retryDelay_ <= lastRetryMs) {
        retry_.start(retryDelay_);
        retryDelay_ *= 2;
    }
}

void InstanceWatch::hold(int fd)
{
    ucred peer {};
    socklen_t length = sizeof peer;
    if (::getsockopt(fd, SOL_SOCKET, SO_PEERCRED, &peer, &length) != 0 || peer.uid != ::getuid()) {
        // Only the user's own application may stand behind the socket.
        log.error("The single-instance socket is not served by this user's process; ignoring it");
        ::close(fd);
        return;
    }
    ended_.reset();
    connection_ = fd;
    identity_ = identityOfProcess(peer.pid);
    connectionNotifier_ = new QSocketNotifier(fd, QSocketNotifier::Read, this);
    connect(connectionNotifier_, &QSocketNotifier::activated, this, [this] { onReadable(); });
}

void InstanceWatch::release()
{
    if (connectionNotifier_) {
        connectionNotifier_->setEnabled(false);
        connectionNotifier_->deleteLater();
        connectionNotifier_ = nullptr;
    }
    if (connection_ >= 0)
        ::close(connection_);
    connection_ = -1;
}

void InstanceWatch::onReadable()
{
    char buffer[4096];
    while (true) {
        ssize_t count = ::recv(connection_, buffer, sizeof buffer, MSG_DONTWAIT);
        if (count > 0)
            continue; // nothing is expected; whatever comes is dropped
        if (count < 0 && errno == EINTR)
            continue;
        if (count < 0 && (errno == EAGAIN || errno == EWOULDBLOCK))
            return;
        break; // the end of the connection, or its failure
    }
    Identity identity = identity_;
    release();
    ended_ = identity;
    if (isListening()) {
        // The application closed the connection but still listens: not a quit unless the next
        // attempt finds the socket gone.
        retryDelay_ = firstRetryMs;
        retry_.start(droppedRetryMs);
        return;
    }
    quitNoticed();
}

void InstanceWatch::quitNoticed()
{
    Identity identity = ended_.value_or(std::nullopt);
    ended_.reset();
    onQuit_(identity);
}

} // namespace korvel
