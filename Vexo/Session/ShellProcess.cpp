#include "Vexo/Session/ShellProcess.h"

#include "Platform/Log/Logger.h"
#include "Platform/Paths/Paths.h"
#include "Platform/Processes/Environment.h"
#include "Platform/Processes/ProcessTable.h"
#include "Platform/Runtime/NamedThread.h"
#include "Platform/Text/Text.h"
#include "Vexo/Session/SessionError.h"

#include <asio/posix/stream_descriptor.hpp>

#include <algorithm>
#include <chrono>
#include <atomic>
#include <condition_variable>
#include <cstring>
#include <csignal>
#include <deque>
#include <fstream>
#include <mutex>
#include <sstream>

#include <asio/bind_executor.hpp>
#include <asio/post.hpp>

#include <fcntl.h>
#include <poll.h>
#include <pty.h>
#include <spawn.h>
#include <sys/eventfd.h>
#include <sys/ioctl.h>
#include <sys/random.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

namespace korvel {

namespace {

Logger log{"ShellProcess"};

constexpr size_t readSize = 65536;

std::map<std::string, std::string> processEnvironment()
{
    std::map<std::string, std::string> result;
    for (const std::string& entry : currentEnvironment()) {
        std::string_view text(entry);
        auto equals = text.find('=');
        if (equals == std::string_view::npos || equals == 0) {
            continue;
        }
        result.emplace(std::string(text.substr(0, equals)), std::string(text.substr(equals + 1)));
    }
    return result;
}

std::string randomNonce()
{
    unsigned char bytes[16];
    size_t got = 0;
    while (got < sizeof bytes) {
        ssize_t n = getrandom(bytes + got, sizeof bytes - got, 0);
        if (n < 0) {
            if (errno == EINTR) {
                continue;
            }
            throw SessionError(SessionErrorCode::spawning, errno);
        }
        got += size_t(n);
    }
    static const char digits[] = "0123456789abcdef";
    std::string result;
    for (unsigned char b : bytes) {
        result += digits[b >> 4];
        result += digits[b & 15];
    }
    return result;
}

// A pipe holding the secret and a newline, its write end closed; the read end is placed above the
// descriptors the child is given, so dup2 into place never lands on it.
int nonceReadEnd(const std::string& nonce)
{
    int fds[2];
    if (::pipe2(fds, O_CLOEXEC) != 0) {
        throw SessionError(SessionErrorCode::spawning, errno);
    }
    std::string line = nonce + "\n";
    // A pipe holds far more than one line: the write completes at once.
    bool written = ::write(fds[1], line.data(), line.size()) == ssize_t(line.size());
    int high = written ? ::fcntl(fds[0], F_DUPFD_CLOEXEC, 10) : -1;
    int error = errno;
    ::close(fds[1]);
    ::close(fds[0]);
    if (high < 0) {
        throw SessionError(SessionErrorCode::spawning, error);
    }
    return high;
}

std::string readSmallFile(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

// The process groups that still have a live (not zombie) process in the session led by leader.
std::vector<pid_t> sessionProcessGroups(pid_t leader)
{
    std::vector<pid_t> groups;
    forEachProcess([&](const ProcessStatus& process) {
        if (process.session == leader && process.isLive()
            && std::find(groups.begin(), groups.end(), process.group) == groups.end())
            groups.push_back(process.group);
        return true;
    });
    return groups;
}

} // namespace

// The reader thread's state: it outlives the process object when a shell was let go unclosed.
struct ShellProcess::Reader {
    int fd = -1;
    int stopFd = -1;
    pid_t pid = -1;
    std::shared_ptr<Stream<OutputChunk>> output;
    std::mutex mutex;
    std::condition_variable creditFreed;
    size_t outstanding = 0;
    std::atomic<bool> closeRequested{false};

    // The stop descriptor lives as long as this state: a close after the reader ended must not
    // write into a descriptor that has since been reused for something else.
    ~Reader()
    {
        if (stopFd >= 0) {
            ::close(stopFd);
        }
    }

    void release(size_t n)
    {
        {
            std::lock_guard lock(mutex);
            outstanding -= std::min(outstanding, n);
        }
        creditFreed.notify_one();
    }

    void requestStop()
    {
        closeRequested = true;
        uint64_t one = 1;
        [[maybe_unused]] auto ignored = ::write(stopFd, &one, sizeof one);
        creditFreed.notify_one();
    }

    void run(const std::shared_ptr<Reader>& self)
    {
        int pidFd = int(::syscall(SYS_pidfd_open, pid, 0));
        std::vector<uint8_t> buffer(readSize);
        auto yieldChunk = [&](size_t n) {
            {
                std::lock_guard lock(mutex);
                outstanding += n;
            }
            std::weak_ptr<Reader> weak = self;
            output->yield(OutputChunk(std::vector<uint8_t>(buffer.begin(), buffer.begin() + ptrdiff_t(n)),
                                      [weak](size_t size) {
                                          if (auto reader = weak.lock()) {
                                              reader->release(size);
                                          }
                                      }));
        };
        // Takes what the pty holds without waiting, up to one buffer, as one chunk: a fast program
        // is read in large chunks instead of one small read per wake-up. 1: the buffer filled and
        // more may be waiting; 0: nothing more for now; -1: end of file, or EIO once every replica
        // side is closed.
        auto readAvailable = [&]() -> int {
            size_t filled = 0;
            int outcome = 0;
            while (filled < buffer.size()) {
                ssize_t n = ::read(fd, buffer.data() + filled, buffer.size() - filled);
                if (n > 0) {
                    filled += size_t(n);
                } else if (n < 0 && errno == EINTR) {
                    continue;
                } else if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) {
                    break;
                } else {
                    outcome = -1;
                    break;
                }
            }
            if (filled > 0) {
                yieldChunk(filled);
            }
            if (outcome == 0 && filled == buffer.size()) {
                outcome = 1;
            }
            return outcome;
        };

        bool running = true;
        bool mayHaveMore = false;
        while (running && !closeRequested) {
            {
                std::unique_lock lock(mutex);
                creditFreed.wait(lock, [&] { return outstanding < readWindow || closeRequested; });
            }
            if (closeRequested) {
                break;
            }
            if (mayHaveMore) {
                int outcome = readAvailable();
                running = outcome >= 0;
                mayHaveMore = outcome > 0;
                continue;
            }
            pollfd fds[3] = {{fd, POLLIN, 0}, {stopFd, POLLIN, 0}, {pidFd, POLLIN, 0}};
            int count = pidFd >= 0 ? 3 : 2;
            int ready = ::poll(fds, nfds_t(count), -1);
            if (ready < 0) {
                if (errno == EINTR) {
                    continue;
                }
                break;
            }
            if (fds[1].revents) {
                break;
            }
            if (fds[0].revents) {
                int outcome = readAvailable();
                running = outcome >= 0;
                mayHaveMore = outcome > 0;
            } else if (count == 3 && fds[2].revents) {
                // The shell is gone; take what it left in the pty, then end even if a background
                // job still holds the terminal open.
                for (int i = 0; i < 64 && readAvailable() > 0; ++i) {
                }
                running = false;
            }
        }
        ::close(fd);
        fd = -1;
        reap(pidFd);
        if (pidFd >= 0) {
            ::close(pidFd);
        }
        output->finish();
    }

    // Waits for the shell. After a close, a shell that ignores the hang-up has to be killed: then
    // every process group of its session (its jobs, which no longer hear from it) gets the hang-up,
    // SIGTERM and at last SIGKILL, each step while any of them lives.
    void reap(int pidFd)
    {
        if (closeRequested && !exitedWithin(pidFd, 1000)) {
            signalSession(SIGHUP);
            signalSession(SIGCONT);
            signalSession(SIGTERM);
            // Bounded by the clock: reading /proc takes long on a busy machine with many processes.
            const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(2);
            while (std::chrono::steady_clock::now() < deadline && !sessionProcessGroups(pid).empty()) {
                ::usleep(50 * 1000);
            }
            signalSession(SIGKILL);
        }
        while (::waitpid(pid, nullptr, 0) < 0 && errno == EINTR) {
        }
    }

    void signalSession(int signal)
    {
        ::kill(-pid, signal);
        ::kill(pid, signal);
        for (pid_t group : sessionProcessGroups(pid)) {
            ::kill(-group, signal);
        }
    }

    bool exitedWithin(int pidFd, int milliseconds)
    {
        if (pidFd >= 0) {
            pollfd entry{pidFd, POLLIN, 0};
            while (true) {
                int ready = ::poll(&entry, 1, milliseconds);
                if (ready < 0 && errno == EINTR) {
                    continue;
                }
                break;
            }
        } else {
            for (int waited = 0; waited < milliseconds; waited += 20) {
                if (::waitpid(pid, nullptr, WNOHANG) == pid) {
                    return true;
                }
                ::usleep(20 * 1000);
            }
        }
        pid_t result;
        while ((result = ::waitpid(pid, nullptr, WNOHANG)) < 0 && errno == EINTR) {
        }
        return result == pid || (result < 0 && errno == ECHILD);
    }
};

// Input for the shell: written at once when the pty takes it, else queued and written when the
// pty becomes writable again. Everything here runs on one executor (the session's strand once a
// session attached it), so the queue needs no lock.
struct ShellProcess::Writer : std::enable_shared_from_this<Writer> {
    int fd = -1;
    // The descriptor is known to the pool's reactor only while queued input waits for room: once
    // registered, every arrival of output on the pty would wake a pool thread for nothing.
    std::optional<asio::posix::stream_descriptor> watch;
    asio::any_io_executor executor;
    std::optional<asio::strand<asio::any_io_executor>> strand;
    std::deque<uint8_t> queue;
    bool waiting = false;
    bool refusalReported = false;

    Writer(asio::any_io_executor executor, int fd) : fd(fd), executor(executor) {}
    ~Writer() { close(); }

    bool writeWhole(std::span<const uint8_t> bytes)
    {
        if (fd < 0 || bytes.empty()) {
            return true;
        }
        if (queue.size() + bytes.size() > writeQueueLimit) {
            if (!refusalReported) {
                log.error("The shell does not read its input; {} bytes of input were refused", bytes.size());
                refusalReported = true;
            }
            return false;
        }
        if (queue.empty()) {
            bytes = bytes.subspan(writeNow(bytes.data(), bytes.size()));
        }
        queue.insert(queue.end(), bytes.begin(), bytes.end());
        waitForRoom();
        return true;
    }

    // A reply goes out whole when nothing waits before it, and is dropped otherwise: a program
    // that leaves its input unread while it prints questions (a flood of them from `yes`, or
    // random data) would otherwise get up to the queue's limit of answers later, as typed text.
    void writeReply(std::span<const uint8_t> bytes)
    {
        if (fd < 0 || bytes.empty() || !queue.empty()) {
            return;
        }
        bytes = bytes.subspan(writeNow(bytes.data(), bytes.size()));
        queue.insert(queue.end(), bytes.begin(), bytes.end());
        waitForRoom();
    }

    void writeSignalCharacter(uint8_t character, int signal, bool flush)
    {
        if (fd < 0) {
            return;
        }
        bool congested = !queue.empty();
        if (flush) {
            // The line discipline drops pending input when it takes the character, but cannot take
            // it while that input fills its buffer: the input goes first, as it would then.
            queue.clear();
            congested = !flushReplicaInput();
        }
        // Behind input the program does not read the character would wait: raise the signal
        // without it.
        if (congested || writeNow(&character, 1) != 1) {
            ::ioctl(fd, TIOCSIG, signal);
        }
    }

    // Drops the input written to the pty but not yet read by the program (the kernel's buffers on
    // the replica side) through a descriptor of that side.
    bool flushReplicaInput()
    {
        int replica = ::ioctl(fd, TIOCGPTPEER, O_RDWR | O_NOCTTY | O_CLOEXEC);
        if (replica < 0) {
            return false;
        }
        bool flushed = ::tcflush(replica, TCIFLUSH) == 0;
        ::close(replica);
        return flushed;
    }

    // Writes without blocking; returns how many bytes the pty took.
    size_t writeNow(const uint8_t* data, size_t size)
    {
        size_t done = 0;
        while (done < size) {
            ssize_t n = ::write(fd, data + done, size - done);
            if (n > 0) {
                done += size_t(n);
            } else if (n < 0 && errno == EINTR) {
                continue;
            } else if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) {
                break;
            } else {
                // The shell is gone: its input is lost, as with any dead shell.
                queue.clear();
                return size;
            }
        }
        return done;
    }

    void waitForRoom()
    {
        if (waiting || queue.empty()) {
            return;
        }
        waiting = true;
        if (!watch) {
            watch.emplace(executor, fd);
        }
        watch->async_wait(asio::posix::stream_descriptor::wait_write,
                          asio::bind_executor(executor, [weak = weak_from_this()](const std::error_code& error) {
                              if (auto self = weak.lock()) {
                                  self->flush(error);
                              }
                          }));
    }

    void flush(const std::error_code& error)
    {
        waiting = false;
        if (error || fd < 0) {
            queue.clear();
            return;
        }
        while (!queue.empty()) {
            uint8_t chunk[16384];
            size_t size = std::min(sizeof chunk, queue.size());
            std::copy_n(queue.begin(), size, chunk);
            size_t written = writeNow(chunk, size);
            if (queue.empty()) {
                break;
            }
            queue.erase(queue.begin(), queue.begin() + ptrdiff_t(written));
            if (written < size) {
                break;
            }
        }
        if (queue.empty()) {
            refusalReported = false;
            if (watch) {
                watch->release();
                watch.reset();
            }
        }
        waitForRoom();
    }

    void close()
    {
        if (watch) {
            // Closes the descriptor; a wait still pending ends with an error.
            std::error_code ignored;
            watch->close(ignored);
            watch.reset();
        } else if (fd >= 0) {
            ::close(fd);
        }
        fd = -1;
        queue.clear();
    }
};

std::optional<std::filesystem::path> ShellProcess::bundledIntegrationFolder()
{
    std::error_code error;
    auto folder = paths::shareDir() / "ShellIntegration" / "zsh";
    if (std::filesystem::is_directory(folder, error)) {
        return folder;
    }
    return std::nullopt;
}

ShellProcess::ShellProcess(asio::any_io_executor executor, Options options) : executable_(options.executable)
{
    // Environment.
    std::optional<std::filesystem::path> folder;
    if (options.integrationWanted) {
        folder = options.integrationFolder ? options.integrationFolder : bundledIntegrationFolder();
        std::error_code error;
        if (folder && !std::filesystem::is_directory(*folder, error)) {
            folder.reset();
        }
    }
    auto base = options.baseEnvironment ? *options.baseEnvironment : processEnvironment();
    environment_ = base;
    // A secret is never inherited from the application's own environment.
    environment_.erase("KORVEL_NONCE");
    environment_.erase("KORVEL_NONCE_FD");
    for (const auto& [name, value] : options.extraEnvironment) {
        environment_[name] = value;
    }
    environment_["TERM"] = "xterm-256color";
    if (!environment_.contains("LANG") && !environment_.contains("LC_ALL") && !environment_.contains("LC_CTYPE")) {
        environment_["LC_CTYPE"] = "C.UTF-8";
    }
    bool isZsh = std::filesystem::path(executable_).filename() == "zsh";
    if (folder && isZsh) {
        if (auto own = base.find("ZDOTDIR"); own != base.end()) {
            environment_["KORVEL_ZDOTDIR"] = own->second;
        } else {
            environment_.erase("KORVEL_ZDOTDIR");
        }
        environment_["ZDOTDIR"] = folder->string();
        if (options.environmentFlag) {
            environment_["KORVEL_ENVIRONMENT_FLAG"] = *options.environmentFlag;
        } else {
            environment_.erase("KORVEL_ENVIRONMENT_FLAG");
        }
        std::string names;
        for (const auto& [name, value] : options.extraEnvironment) {
            if (!names.empty()) {
                names += ' ';
            }
            names += name;
        }
        environment_["KORVEL_VARIABLE_NAMES"] = names;
        if (options.promptGlyph) {
            environment_["KORVEL_PROMPT_GLYPH"] = *options.promptGlyph;
        } else {
            environment_.erase("KORVEL_PROMPT_GLYPH");
        }
    }
    auto zdotdir = environment_.find("ZDOTDIR");
    isIntegrated_ = folder && zdotdir != environment_.end() && zdotdir->second == folder->string();
    if (isIntegrated_) {
        environmentFlag_ = options.environmentFlag;
        nonce_ = randomNonce();
        // The secret itself goes through a pipe: the environment a process started with stays
        // readable in /proc after the shell unsets a variable.
        environment_["KORVEL_NONCE_FD"] = std::to_string(nonceDescriptor);
    }

    // Arguments: always an interactive login shell.
    std::vector<std::string> arguments{executable_, "-l", "-i"};
    if (options.command) {
        arguments.push_back("-c");
        arguments.push_back(*options.command);
    }
    auto argv = pointerList(arguments);
    std::vector<std::string> entries;
    for (const auto& [name, value] : environment_) {
        entries.push_back(name + "=" + value);
    }
    auto envp = pointerList(entries);
    const char* directory = nullptr;
    struct stat info {};
    if (options.workingDirectory && ::stat(options.workingDirectory->c_str(), &info) == 0) {
        directory = options.workingDirectory->c_str();
    }

    // Read end of the secret's pipe, above the descriptor the child is given it at.
    int nonceFd = -1;
    if (!nonce_.empty()) {
        nonceFd = nonceReadEnd(nonce_);
    }
    winsize size{options.rows, options.columns, 0, 0};
    int controller = -1;
    int replica = -1;
    char replicaName[64];
    if (::openpty(&controller, &replica, nullptr, nullptr, &size) != 0
        || ::ptsname_r(controller, replicaName, sizeof replicaName) != 0) {
        int error = errno;
        for (int fd : {controller, replica, nonceFd}) {
            if (fd >= 0) {
                ::close(fd);
            }
        }
        throw SessionError(SessionErrorCode::spawning, error);
    }
    ::fcntl(controller, F_SETFD, FD_CLOEXEC);
    ::fcntl(replica, F_SETFD, FD_CLOEXEC);

    // Spawned, not forked: a fork copies the page tables of the whole application (its GL buffers
    // included) and makes every page it writes afterwards fault once. The child starts a session
    // of its own and opens the replica as its first terminal, which makes it the controlling one;
    // every signal is at its default and unblocked, as the application's handlers and mask must
    // not reach the shell.
    posix_spawnattr_t attributes;
    ::posix_spawnattr_init(&attributes);
    sigset_t allSignals;
    sigset_t noSignals;
    sigfillset(&allSignals);
    sigemptyset(&noSignals);
    ::posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETSID | POSIX_SPAWN_SETSIGDEF | POSIX_SPAWN_SETSIGMASK);
    ::posix_spawnattr_setsigdefault(&attributes, &allSignals);
    ::posix_spawnattr_setsigmask(&attributes, &noSignals);
    pid_t pid = -1;
    // An error is the exec's own or the folder's (the child has then exited and been reaped).
    auto spawn = [&](const char* folder) {
        posix_spawn_file_actions_t actions;
        ::posix_spawn_file_actions_init(&actions);
        if (folder) {
            ::posix_spawn_file_actions_addchdir_np(&actions, folder);
        }
        ::posix_spawn_file_actions_addopen(&actions, 0, replicaName, O_RDWR, 0);
        ::posix_spawn_file_actions_adddup2(&actions, 0, 1);
        ::posix_spawn_file_actions_adddup2(&actions, 0, 2);
        if (nonceFd >= 0) {
            // The copy is made without close-on-exec: the only descriptor the shell inherits.
            ::posix_spawn_file_actions_adddup2(&actions, nonceFd, nonceDescriptor);
        }
        // Nothing of the application leaks into the shell but the terminal itself.
        ::posix_spawn_file_actions_addclosefrom_np(&actions, nonceFd >= 0 ? nonceDescriptor + 1 : 3);
        int error = ::posix_spawn(&pid, executable_.c_str(), &actions, &attributes, argv.data(), envp.data());
        ::posix_spawn_file_actions_destroy(&actions);
        return error;
    };
    int failure = spawn(directory);
    if (failure != 0 && directory) {
        // A folder the shell cannot enter is no reason to fail the tab: it starts where we are.
        failure = spawn(nullptr);
    }
    ::posix_spawnattr_destroy(&attributes);
    ::close(replica);
    if (nonceFd >= 0) {
        ::close(nonceFd);
    }
    if (failure != 0) {
        ::close(controller);
        log.error("Could not start the shell {}: {}", executable_, std::strerror(failure));
        throw SessionError(SessionErrorCode::spawning, failure);
    }
    ::fcntl(controller, F_SETFL, ::fcntl(controller, F_GETFL) | O_NONBLOCK);
    controller_ = controller;
    processID_ = pid;

    output_ = Stream<OutputChunk>::make();
    reader_ = std::make_shared<Reader>();
    reader_->fd = ::fcntl(controller, F_DUPFD_CLOEXEC, 0);
    reader_->stopFd = ::eventfd(0, EFD_CLOEXEC);
    reader_->pid = pid;
    reader_->output = output_;
    writer_ = std::make_shared<Writer>(executor, ::fcntl(controller, F_DUPFD_CLOEXEC, 0));
    auto reader = reader_;
    startDetachedNamedThread("Session reader", [reader] { reader->run(reader); });
}

std::map<std::string, std::string> ShellProcess::startedEnvironment() const
{
    auto started = environment_;
    if (!isIntegrated_)
        return started;
    // What the integration's start-up files unset and give back.
    for (const char* name : {"KORVEL_NONCE_FD", "KORVEL_ENVIRONMENT_FLAG", "KORVEL_PROMPT_GLYPH", "KORVEL_VARIABLE_NAMES"})
        started.erase(name);
    if (auto own = started.find("KORVEL_ZDOTDIR"); own != started.end()) {
        started["ZDOTDIR"] = own->second;
        started.erase("KORVEL_ZDOTDIR");
    } else {
        started.erase("ZDOTDIR");
    }
    return started;
}

ShellProcess::~ShellProcess()
{
    if (writer_) {
        // The writer's own executor may be running it right now.
        asio::post(writer_->executor, [writer = writer_] { writer->close(); });
    }
    if (controller_ >= 0) {
        ::close(controller_);
    }
}

void ShellProcess::attach(const asio::strand<asio::any_io_executor>& strand)
{
    writer_->strand = strand;
    writer_->executor = strand;
}

namespace {

// Runs `step` on the writer's strand: at once for the session, which writes from there; a writer
// other than the session (the workspace's report request) joins the queue there with a copy.
template <class Writer, class Step>
void onWriterStrand(const std::shared_ptr<Writer>& writer, std::span<const uint8_t> bytes, Step step)
{
    if (writer->strand && !writer->strand->running_in_this_thread()) {
        asio::post(*writer->strand, [writer, step, copy = std::vector<uint8_t>(bytes.begin(), bytes.end())] { step(*writer, copy); });
        return;
    }
    step(*writer, bytes);
}

} // namespace

void ShellProcess::write(std::span<const uint8_t> bytes)
{
    if (bytes.empty() || closed_) {
        return;
    }
    onWriterStrand(writer_, bytes, [](Writer& writer, std::span<const uint8_t> b) { writer.writeWhole(b); });
}

bool ShellProcess::writeWhole(std::span<const uint8_t> bytes)
{
    if (bytes.empty() || closed_) {
        return true;
    }
    return writer_->writeWhole(bytes);
}

void ShellProcess::writeReply(std::span<const uint8_t> bytes)
{
    if (bytes.empty() || closed_) {
        return;
    }
    onWriterStrand(writer_, bytes, [](Writer& writer, std::span<const uint8_t> b) { writer.writeReply(b); });
}

void ShellProcess::writeSignalCharacter(uint8_t character, int signal, bool flush)
{
    if (!closed_) {
        writer_->writeSignalCharacter(character, signal, flush);
    }
}

void ShellProcess::resize(uint16_t columns, uint16_t rows)
{
    winsize size{rows, columns, 0, 0};
    ::ioctl(controller_, TIOCSWINSZ, &size);
}

void ShellProcess::close()
{
    if (closed_) {
        return;
    }
    closed_ = true;
    pid_t foreground = ::tcgetpgrp(controller_);
    ::kill(-processID_, SIGHUP);
    ::kill(processID_, SIGHUP);
    if (foreground > 0 && foreground != processID_) {
        ::kill(-foreground, SIGHUP);
    }
    writer_->close();
    reader_->requestStop();
    // With every controller descriptor closed the kernel hangs the terminal up as well.
    ::close(controller_);
    controller_ = -1;
}

size_t ShellProcess::queuedInputBytes() const
{
    return writer_->queue.size();
}

std::optional<std::string> ShellProcess::shellName() const
{
    return std::filesystem::path(executable_).filename().string();
}

std::optional<TerminalSettings> ShellProcess::terminalSettings() const
{
    termios attributes{};
    if (controller_ < 0 || ::tcgetattr(controller_, &attributes) != 0) {
        return std::nullopt;
    }
    auto character = [&](int index) {
        cc_t c = attributes.c_cc[index];
        return c == _POSIX_VDISABLE ? uint8_t(0) : uint8_t(c);
    };
    TerminalSettings settings;
    settings.echo = attributes.c_lflag & ECHO;
    settings.canonical = attributes.c_lflag & ICANON;
    settings.raisesSignals = attributes.c_lflag & ISIG;
    settings.flushesOnSignal = !(attributes.c_lflag & NOFLSH);
    settings.interrupt = character(VINTR);
    settings.quit = character(VQUIT);
    settings.suspend = character(VSUSP);
    return settings;
}

std::optional<std::string> ShellProcess::foregroundProcessName() const
{
    if (controller_ < 0) {
        return std::nullopt;
    }
    pid_t group = ::tcgetpgrp(controller_);
    if (group <= 0) {
        return std::nullopt;
    }
    return processName(group);
}

std::optional<std::string> ShellProcess::currentDirectory() const
{
    std::error_code error;
    auto path = std::filesystem::read_symlink("/proc/" + std::to_string(processID_) + "/cwd", error);
    if (error) {
        return std::nullopt;
    }
    return text::repairingUtf8(path.string());
}

std::optional<std::string> ShellProcess::processName(int32_t pid)
{
    if (pid <= 0) {
        return std::nullopt;
    }
    auto name = readSmallFile("/proc/" + std::to_string(pid) + "/comm");
    while (!name.empty() && (name.back() == '\n' || name.back() == '\0')) {
        name.pop_back();
    }
    if (name.empty()) {
        return std::nullopt;
    }
    return text::repairingUtf8(name);
}

std::optional<std::vector<std::string>> ShellProcess::processArguments(int32_t pid)
{
    if (pid <= 0) {
        return std::nullopt;
    }
    auto data = readSmallFile("/proc/" + std::to_string(pid) + "/cmdline");
    std::vector<std::string> result;
    size_t start = 0;
    while (start < data.size()) {
        size_t end = data.find('\0', start);
        if (end == std::string::npos) {
            end = data.size();
        }
        if (end > start) {
            std::string_view piece(data.data() + start, end - start);
            if (text::isValidUtf8(piece)) {
                result.emplace_back(piece);
            }
        }
        start = end + 1;
    }
    if (result.empty()) {
        return std::nullopt;
    }
    return result;
}

} // namespace korvel
