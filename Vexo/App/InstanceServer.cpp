/*
 * Lets one process own a Unix socket and take over the requests of later starts. On the owner's
 * side, listen takes the lock and binds, startAccepting ties the socket to the Qt event loop, and
 * each accepted connection collects bytes in readFrom until its peer stops writing; the decoded
 * request is then acknowledged and goes to the handler or waits in a queue.
 * forwardToRunningInstance is the other end: it connects, sends, closes its writing side and waits
 * for the acknowledgement. One timer closes connections that take too long, another resumes
 * accepting after a failure.
 */
#include "Vexo/App/InstanceServer.h"

#include "Platform/Log/Logger.h"

#include <QCoreApplication>
#include <QSocketNotifier>
#include <QTimer>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <thread>

#include <fcntl.h>
#include <sys/file.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

namespace korvel {

namespace fs = std::filesystem;

namespace {

const Logger log{"InstanceServer"};
// A request is a handful of paths; anything larger is not ours.
constexpr size_t requestLimit = InstanceRequest::maxPaths * (InstanceRequest::maxPathBytes + 1) + 64;
constexpr std::string_view acknowledged = "ok\n";

// The lock needs a file of its own because the socket's path is removed and created anew at each
// start.
fs::path lockPath(const fs::path& socket)
{
    return fs::path(socket.string() + ".lock");
}

bool makeAddress(const fs::path& path, sockaddr_un& address)
{
    address = {};
    address.sun_family = AF_UNIX;
    const std::string text = path.string();
    // The address was zeroed and one byte must stay free for the closing NUL, so a path that
    // exactly fills sun_path is refused.
    if (text.size() >= sizeof address.sun_path)
        return false;
    text.copy(address.sun_path, text.size());
    return true;
}

bool peerIsUs(int fd)
{
    // The kernel supplies these credentials, not the peer itself. Both ends use this check, and a
    // failed query counts as a stranger.
    ucred credentials {};
    socklen_t length = sizeof credentials;
    if (::getsockopt(fd, SOL_SOCKET, SO_PEERCRED, &credentials, &length) != 0)
        return false;
    return credentials.uid == ::getuid();
}

} // namespace

InstanceServer::InstanceServer(fs::path socketPath) : InstanceServer(std::move(socketPath), Limits{}) {}

InstanceServer::InstanceServer(fs::path socketPath, Limits limits)
    : socketPath_(std::move(socketPath)), limits_(limits), nextPause_(limits.acceptPause)
{
}

InstanceServer::~InstanceServer()
{
    stop();
}

InstanceServer::Claim InstanceServer::listen()
{
    std::error_code error;
    const fs::path folder = socketPath_.parent_path();
    fs::create_directories(folder, error);
    ::chmod(folder.c_str(), 0700);

    // The lock comes before anything touches the socket's path, so a start that loses the race
    // cannot remove the winner's socket.
    lockFd_ = ::open(lockPath(socketPath_).c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
    if (lockFd_ < 0) {
        log.error("Could not open the instance lock: {}", std::strerror(errno));
        return Claim::failed;
    }
    // The kernel drops this lock when the descriptor closes, even after a crash, so no stale lock
    // has to be cleared. LOCK_NB makes a second start return at once instead of waiting.
    if (::flock(lockFd_, LOCK_EX | LOCK_NB) != 0) {
        // Read before close, which may change errno.
        const bool taken = errno == EWOULDBLOCK;
        ::close(lockFd_);
        lockFd_ = -1;
        return taken ? Claim::anotherInstance : Claim::failed;
    }

    sockaddr_un address;
    if (!makeAddress(socketPath_, address)) {
        log.error("The instance socket's path is too long");
        return Claim::failed;
    }
    // Holding the lock, whatever is at the path was left by an instance that ended.
    ::unlink(socketPath_.c_str());
    // Non-blocking, because accept loops until the backlog is empty and must then return to the
    // event loop.
    listenFd_ = ::socket(AF_UNIX, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
    if (listenFd_ < 0 || ::bind(listenFd_, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0
        || ::listen(listenFd_, 16) != 0) {
        log.error("Could not listen on the instance socket: {}", std::strerror(errno));
        stop();
        return Claim::failed;
    }
    ::chmod(socketPath_.c_str(), 0600);
    // Without an application object there is no event loop for the notifiers; peers can already
    // connect and wait until startAccepting is called.
    if (QCoreApplication::instance())
        startAccepting();
    return Claim::listening;
}

void InstanceServer::startAccepting()
{
    // Does nothing before a successful listen or on a second call, so it may be called again
    // freely.
    if (listenFd_ < 0 || listenNotifier_)
        return;
    listenNotifier_ = std::make_unique<QSocketNotifier>(listenFd_, QSocketNotifier::Read);
    QObject::connect(listenNotifier_.get(), &QSocketNotifier::activated, [this] { accept(); });
    acceptPause_ = std::make_unique<QTimer>();
    acceptPause_->setSingleShot(true);
    QObject::connect(acceptPause_.get(), &QTimer::timeout, [this] {
        if (listenNotifier_) listenNotifier_->setEnabled(true);
        accept();
    });
    expiry_ = std::make_unique<QTimer>();
    // Checks at half the shorter limit: 10 s by default gives 5001 ms, so a connection outlives
    // its limit by about one interval at most. The added 1 keeps the interval above zero for tiny
    // limits.
    expiry_->setInterval(int(std::min(limits_.request, limits_.silent).count()) / 2 + 1);
    QObject::connect(expiry_.get(), &QTimer::timeout, [this] { closeExpired(); });
    // The calls a pause makes, made once while descriptors are plenty: run time checks of the
    // first such call (a sanitizer's) may need a descriptor themselves.
    listenNotifier_->setEnabled(true);
    acceptPause_->stop();
    // Peers that connected before the event loop existed wait in the backlog.
    accept();
}

void InstanceServer::setHandler(std::function<void(InstanceRequest)> handler)
{
    handler_ = std::move(handler);
    // Each request leaves the queue before its call and handler_ is tested every round, so a
    // handler may itself replace or clear the handler. An empty handler leaves the requests
    // queued.
    while (handler_ && !held_.empty()) {
        auto request = std::move(held_.front());
        held_.pop_front();
        handler_(std::move(request));
    }
}

void InstanceServer::stop()
{
    // close erases the map entry, so the loop takes the first one afresh each time instead of
    // advancing an iterator.
    while (!connections_.empty())
        close(connections_.begin()->first);
    acceptPause_.reset();
    expiry_.reset();
    // The notifier goes before its descriptor is closed, so Qt never watches a closed or reused
    // number.
    listenNotifier_.reset();
    // The socket is removed while the lock is still held; the other way round, a new instance
    // could bind in between and lose its socket. A start that never got the lock has no listenFd_
    // and leaves the path alone.
    if (listenFd_ >= 0) {
        ::close(listenFd_);
        listenFd_ = -1;
        ::unlink(socketPath_.c_str());
    }
    // The lock file stays: removing it could let two later starts lock different files.
    if (lockFd_ >= 0) {
        ::close(lockFd_);
        lockFd_ = -1;
    }
}

void InstanceServer::accept()
{
    if (listenFd_ < 0)
        return;
    for (;;) {
        int fd = ::accept4(listenFd_, nullptr, nullptr, SOCK_NONBLOCK | SOCK_CLOEXEC);
        if (fd < 0) {
            // These concern a single call or connection, so the next one is tried at once.
            if (errno == EINTR || errno == ECONNABORTED)
                continue;
            if (errno != EAGAIN && errno != EWOULDBLOCK)
                pauseAccepting(errno);
            return;
        }
        // A success ends the series of failures, so the next pause starts short again.
        nextPause_ = limits_.acceptPause;
        if (!peerIsUs(fd)) {
            log.error("Turned away a connection from another user");
            ::close(fd);
            continue;
        }
        // Room is made before the new connection is added: with the default limit of 32, the 33rd
        // closes the one accepted first.
        if (connections_.size() >= limits_.connections) {
            auto oldest = std::min_element(connections_.begin(), connections_.end(),
                                           [](const auto& a, const auto& b) { return a.second.since < b.second.since; });
            log.notice("Closed the oldest of {} open instance connections to take a new one", connections_.size());
            close(oldest->first);
        }
        Connection connection;
        // Set once and not renewed by incoming data, so sending slowly does not extend the time
        // allowed.
        connection.since = std::chrono::steady_clock::now();
        connection.notifier = std::make_unique<QSocketNotifier>(fd, QSocketNotifier::Read);
        QObject::connect(connection.notifier.get(), &QSocketNotifier::activated, [this, fd] { readFrom(fd); });
        connections_.emplace(fd, std::move(connection));
        // The timer runs only while there are connections; closeExpired stops it once none are
        // left.
        if (expiry_ && !expiry_->isActive())
            expiry_->start();
    }
}

void InstanceServer::pauseAccepting(int error)
{
    // The connection stays in the backlog and keeps the socket readable: without a pause the
    // notifier would fire again at once, forever.
    log.error("Could not take a connection of the instance socket ({}); trying again in {} ms", std::strerror(error),
              nextPause_.count());
    if (listenNotifier_)
        listenNotifier_->setEnabled(false);
    if (acceptPause_)
        acceptPause_->start(int(nextPause_.count()));
    // With the defaults the pauses are 100, 200, 400, 800, 1600, 3200 and then 5000 ms, where they
    // stay until a connection is taken.
    nextPause_ = std::min(nextPause_ * 2, limits_.longestAcceptPause);
}

void InstanceServer::closeExpired()
{
    const auto now = std::chrono::steady_clock::now();
    // Collected first, since close erases from the map that is being walked.
    std::vector<int> expired;
    for (const auto& [fd, connection] : connections_) {
        // The first byte moves a connection from the long limit to the short one; both count from
        // when it was accepted.
        const auto limit = connection.bytes.empty() ? limits_.silent : limits_.request;
        if (now - connection.since >= limit)
            expired.push_back(fd);
    }
    for (int fd : expired) {
        log.notice("Closed an instance connection that sent no whole request in time");
        close(fd);
    }
    if (connections_.empty() && expiry_)
        expiry_->stop();
}

void InstanceServer::readFrom(int fd)
{
    auto found = connections_.find(fd);
    if (found == connections_.end())
        return;
    std::string& bytes = found->second.bytes;
    char buffer[4096];
    for (;;) {
        ssize_t count = ::read(fd, buffer, sizeof buffer);
        if (count > 0) {
            bytes.append(buffer, size_t(count));
            // The limit works out to 16 * 4097 + 64 = 65616 bytes, checked after each chunk so
            // that the buffer cannot grow without end.
            if (bytes.size() > requestLimit) {
                log.error("Dropped an instance request that was too long");
                close(fd);
                return;
            }
            continue;
        }
        // Nothing more for now: the bytes stay with the connection, and the notifier fires again
        // when there is more to read.
        if (count < 0 && (errno == EAGAIN || errno == EINTR))
            return;
        break; // the peer finished writing, or the connection failed
    }
    std::optional<InstanceRequest> request = InstanceRequest::decode(bytes);
    // A peer that leaves without sending anything is normal and is not logged.
    if (!bytes.empty() && !request)
        log.error("Dropped a malformed instance request");
    // Sent before the handler runs, so the other process need not wait for the opening; it means
    // received, not opened. MSG_NOSIGNAL prevents a SIGPIPE if the peer is already gone.
    if (request)
        (void)::send(fd, acknowledged.data(), acknowledged.size(), MSG_NOSIGNAL);
    // Frees the buffer that bytes refers to; the request holds its own copies and can still be
    // delivered.
    close(fd);
    if (request)
        deliver(std::move(*request));
}

void InstanceServer::close(int fd)
{
    // Destroys the notifier before the descriptor is closed, as in stop.
    connections_.erase(fd);
    ::close(fd);
}

void InstanceServer::deliver(InstanceRequest request)
{
    if (handler_)
        handler_(std::move(request));
    else
        held_.push_back(std::move(request));
}

bool forwardToRunningInstance(const fs::path& socketPath, const InstanceRequest& request, std::chrono::milliseconds limit)
{
    sockaddr_un address;
    if (!makeAddress(socketPath, address))
        return false;
    const auto deadline = std::chrono::steady_clock::now() + limit;
    int fd = -1;
    for (;;) {
        // Every attempt uses a fresh socket. At least one is made even with a limit of zero,
        // because the deadline is tested only after a failure.
        fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
        if (fd < 0)
            return false;
        if (::connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0)
            break;
        ::close(fd);
        fd = -1;
        if (std::chrono::steady_clock::now() >= deadline)
            return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    const auto remaining = std::chrono::duration_cast<std::chrono::microseconds>(deadline - std::chrono::steady_clock::now());
    timeval timeout {};
    // Whole seconds, at least 1, because a zero timeout would mean waiting forever: 4.7 s left
    // gives 4, 0.3 s gives 1. It applies to each send and read separately.
    timeout.tv_sec = std::max<long>(1, long(remaining.count() / 1000000));
    ::setsockopt(fd, SOL_SOCKET, SO_SNDTIMEO, &timeout, sizeof timeout);
    ::setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &timeout, sizeof timeout);

    // Checked before the first byte goes out, so the paths are not sent to another user's process.
    bool ok = peerIsUs(fd);
    const std::string bytes = request.encoded();
    size_t written = 0;
    while (ok && written < bytes.size()) {
        ssize_t count = ::send(fd, bytes.data() + written, bytes.size() - written, MSG_NOSIGNAL);
        if (count <= 0) {
            ok = false;
            break;
        }
        written += size_t(count);
    }
    std::string reply;
    // Shutting down the writing side is what tells the server the request is complete; without it
    // both ends would wait for each other. The reply can still be read.
    if (ok) {
        ::shutdown(fd, SHUT_WR);
        char buffer[16];
        ssize_t count;
        while ((count = ::read(fd, buffer, sizeof buffer)) > 0)
            reply.append(buffer, size_t(count));
    }
    ::close(fd);
    // A server that refuses the request closes without replying, which leaves the reply empty and
    // gives false.
    return ok && reply == acknowledged;
}

} // namespace korvel
