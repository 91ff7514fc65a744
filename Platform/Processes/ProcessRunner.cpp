#include "Platform/Processes/ProcessRunner.h"

#include "Platform/Processes/Environment.h"
#include "Platform/Processes/ProcessTable.h"

#include <asio/experimental/as_tuple.hpp>
#include <asio/experimental/awaitable_operators.hpp>
#include <asio/co_spawn.hpp>
#include <asio/detached.hpp>
#include <asio/io_context.hpp>
#include <asio/posix/stream_descriptor.hpp>
#include <asio/steady_timer.hpp>
#include <asio/strand.hpp>
#include <asio/this_coro.hpp>
#include <asio/use_awaitable.hpp>

#include <array>
#include <atomic>
#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <dirent.h>
#include <exception>
#include <fcntl.h>
#include <memory>
#include <mutex>
#include <optional>
#include <spawn.h>
#include <tuple>
#include <variant>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

// g++ 12 misreads Asio's coroutine frame allocation (its own operator new and delete) here.
#pragma GCC diagnostic ignored "-Wmismatched-new-delete"

namespace korvel {

namespace {

constexpr auto useTuple = asio::experimental::as_tuple(asio::use_awaitable);

struct FileActions {
    posix_spawn_file_actions_t actions;
    FileActions() { posix_spawn_file_actions_init(&actions); }
    ~FileActions() { posix_spawn_file_actions_destroy(&actions); }
};

struct SpawnAttributes {
    posix_spawnattr_t attributes;
    SpawnAttributes() { posix_spawnattr_init(&attributes); }
    ~SpawnAttributes() { posix_spawnattr_destroy(&attributes); }
};

// The child's process group, signalled until the child has been reaped. While the child is unreaped
// (also as a zombie) its pid cannot be reused, so the group's id still names this group: a
// terminated child is reaped only after the rest of its group has ended or been killed.
class Group {
public:
    Group(pid_t pid, asio::any_io_executor executor, std::chrono::milliseconds grace)
        : pid_(pid), graceTimer_(executor), grace_(grace) {}

    void terminate()
    {
        std::lock_guard lock(mutex_);
        if (reaped_ || terminating_)
            return;
        terminating_ = true;
        ::kill(-pid_, SIGTERM);
        graceTimer_.expires_after(grace_);
        graceTimer_.async_wait([this, keep = self_.lock()](std::error_code error) {
            if (!error)
                kill();
        });
    }

    void kill()
    {
        std::lock_guard lock(mutex_);
        if (reaped_)
            return;
        ::kill(-pid_, SIGKILL);
        killed_ = true;
    }

    bool isTerminating() const
    {
        std::lock_guard lock(mutex_);
        return terminating_;
    }

    bool wasKilled() const
    {
        std::lock_guard lock(mutex_);
        return killed_;
    }

    void markReaped()
    {
        std::lock_guard lock(mutex_);
        reaped_ = true;
        graceTimer_.cancel();
    }

    std::weak_ptr<Group> self_;

private:
    mutable std::mutex mutex_;
    pid_t pid_;
    bool reaped_ = false;
    bool terminating_ = false;
    bool killed_ = false;
    asio::steady_timer graceTimer_;
    std::chrono::milliseconds grace_;
};

// Whether a process other than the group's leader still runs in the group (zombies do not count).
bool othersRunIn(pid_t group)
{
    bool found = false;
    forEachProcess([&](const ProcessStatus& process) {
        found = process.pid != group && process.group == group && process.isLive();
        return !found;
    });
    return found;
}

// Starts the child; its standard output is the write end of a pipe whose read end is returned.
int spawn(ProcessRequest& request, pid_t& pid, int& readFd)
{
    int fds[2];
    if (::pipe2(fds, O_CLOEXEC) != 0)
        return errno;

    FileActions files;
    posix_spawn_file_actions_addopen(&files.actions, STDIN_FILENO, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_adddup2(&files.actions, fds[1], STDOUT_FILENO);
    posix_spawn_file_actions_addopen(&files.actions, STDERR_FILENO, "/dev/null", O_WRONLY, 0);
    if (!request.workingDirectory.empty())
        posix_spawn_file_actions_addchdir_np(&files.actions, request.workingDirectory.c_str());
    // Nothing else of ours leaks into the child, also descriptors opened without O_CLOEXEC.
    posix_spawn_file_actions_addclosefrom_np(&files.actions, STDERR_FILENO + 1);

    SpawnAttributes spawnAttributes;
    sigset_t noSignals, allSignals;
    sigemptyset(&noSignals);
    sigfillset(&allSignals);
    posix_spawnattr_setflags(&spawnAttributes.attributes,
        POSIX_SPAWN_SETPGROUP | POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF);
    posix_spawnattr_setpgroup(&spawnAttributes.attributes, 0);
    posix_spawnattr_setsigmask(&spawnAttributes.attributes, &noSignals);
    posix_spawnattr_setsigdefault(&spawnAttributes.attributes, &allSignals);

    std::vector<std::string> argumentTexts;
    argumentTexts.push_back(request.executable.string());
    argumentTexts.insert(argumentTexts.end(), request.arguments.begin(), request.arguments.end());
    auto argv = pointerList(argumentTexts);
    auto envp = pointerList(request.environment);

    int error = ::posix_spawn(&pid, request.executable.c_str(), &files.actions, &spawnAttributes.attributes,
        argv.data(), envp.data());
    ::close(fds[1]);
    if (error != 0) {
        ::close(fds[0]);
        return error;
    }
    readFd = fds[0];
    return 0;
}

void record(ProcessResult& result, int waitStatus)
{
    if (WIFEXITED(waitStatus))
        result.exitCode = WEXITSTATUS(waitStatus);
    else if (WIFSIGNALED(waitStatus))
        result.signal = WTERMSIG(waitStatus);
}

// A cancellation after the output ended still ends the group.
void cancelledWhileWaiting(Group& group, ProcessResult& result)
{
    if (result.ending == ProcessEnding::finished)
        result.ending = ProcessEnding::cancelled;
    group.terminate();
}

bool isCancelled(const asio::cancellation_state& state)
{
    return state.cancelled() != asio::cancellation_type::none;
}

// Whether the child has ended, its status read without reaping it.
bool hasEnded(pid_t pid, int& waitStatus)
{
    siginfo_t info{};
    if (::waitid(P_PID, static_cast<id_t>(pid), &info, WEXITED | WNOHANG | WNOWAIT) != 0)
        return errno != EINTR;
    if (info.si_pid != pid)
        return false;
    waitStatus = info.si_code == CLD_EXITED ? W_EXITCODE(info.si_status, 0) : info.si_status;
    return true;
}

// Waits for the child to end, then, when its group was told to end, for the rest of the group (a
// descendant that ignores the termination signal gets SIGKILL after the grace), and reaps the child.
// Not cancellable: the group has been told to end (or is ending by itself).
asio::awaitable<void> reap(pid_t pid, Group& group, ProcessResult& result)
{
    using namespace std::chrono_literals;
    auto executor = co_await asio::this_coro::executor;
    int waitStatus = 0;
    asio::steady_timer poll(executor);
    int pidFd = static_cast<int>(::syscall(SYS_pidfd_open, pid, 0));
    std::optional<asio::posix::stream_descriptor> exited;
    if (pidFd >= 0)
        exited.emplace(executor, pidFd);
    while (!hasEnded(pid, waitStatus)) {
        if (isCancelled(co_await asio::this_coro::cancellation_state))
            cancelledWhileWaiting(group, result);
        co_await asio::this_coro::reset_cancellation_state();
        std::error_code error;
        if (exited) {
            auto [waited] = co_await exited->async_wait(asio::posix::stream_descriptor::wait_read, useTuple);
            error = waited;
        } else {
            poll.expires_after(5ms);
            auto [waited] = co_await poll.async_wait(useTuple);
            error = waited;
        }
        if (error == asio::error::operation_aborted)
            cancelledWhileWaiting(group, result);
    }
    while (group.isTerminating() && !group.wasKilled() && othersRunIn(pid)) {
        co_await asio::this_coro::reset_cancellation_state();
        poll.expires_after(20ms);
        co_await poll.async_wait(useTuple);
    }
    while (::waitpid(pid, nullptr, 0) < 0 && errno == EINTR) {
    }
    group.markReaped();
    record(result, waitStatus);
}

} // namespace

asio::awaitable<ProcessResult> ProcessRunner::run(ProcessRequest request)
{
    // The read races the deadline with two operations at once, whose handlers a multi-threaded
    // executor (the shared pool) could run on two threads at the same time: the work runs on a
    // strand of the caller's executor.
    const bool throwIfCancelled = co_await asio::this_coro::throw_if_cancelled();
    co_await asio::this_coro::throw_if_cancelled(false);
    auto strand = asio::make_strand(co_await asio::this_coro::executor);
    // Temporaries inside a co_await expression are destroyed twice by g++ 12: everything is named.
    auto body = runSerialised(std::move(request));
    auto operation = asio::co_spawn(strand, std::move(body), asio::use_awaitable);
    auto result = co_await std::move(operation);
    co_await asio::this_coro::throw_if_cancelled(throwIfCancelled);
    co_return result;
}

asio::awaitable<ProcessResult> ProcessRunner::runSerialised(ProcessRequest request)
{
    // Cancellation is seen as an error code here, so the group is always terminated and reaped.
    const bool throwIfCancelled = co_await asio::this_coro::throw_if_cancelled();
    co_await asio::this_coro::throw_if_cancelled(false);
    auto executor = co_await asio::this_coro::executor;
    ProcessResult result;

    pid_t pid = -1;
    int readFd = -1;
    if (int error = spawn(request, pid, readFd); error != 0) {
        result.ending = ProcessEnding::launchFailed;
        result.launchError = error;
        co_await asio::this_coro::throw_if_cancelled(throwIfCancelled);
        co_return result;
    }

    auto group = std::make_shared<Group>(pid, executor, request.killGrace);
    group->self_ = group;
    asio::posix::stream_descriptor output(executor, readFd);

    auto timedOut = std::make_shared<std::atomic<bool>>(false);
    asio::steady_timer timer(executor);
    if (request.timeout.count() > 0) {
        timer.expires_after(request.timeout);
        timer.async_wait([group, timedOut](std::error_code error) {
            if (!error) {
                *timedOut = true;
                group->terminate();
            }
        });
    }

    // The deadline also ends the read: a descendant that left the group (setsid) may hold the
    // pipe open long after the child has been terminated.
    asio::steady_timer deadline(executor);
    if (request.timeout.count() > 0)
        deadline.expires_after(request.timeout);
    else
        deadline.expires_at(asio::steady_timer::time_point::max());

    std::array<char, 65536> buffer;
    for (;;) {
        // A cancellation that came while no operation was pending (the last read's completion was
        // on its way) is only in the state: the next read would wait for the child regardless.
        if (isCancelled(co_await asio::this_coro::cancellation_state)) {
            result.ending = ProcessEnding::cancelled;
            group->terminate();
            break;
        }
        using namespace asio::experimental::awaitable_operators;
        auto step = co_await (output.async_read_some(asio::buffer(buffer), useTuple) || deadline.async_wait(useTuple));
        if (step.index() == 1) {
            auto state = co_await asio::this_coro::cancellation_state;
            if (state.cancelled() != asio::cancellation_type::none) {
                result.ending = ProcessEnding::cancelled;
            } else if (!std::get<0>(std::get<1>(step))) {
                *timedOut = true;
            } else {
                continue;
            }
            group->terminate();
            break;
        }
        auto [error, count] = std::get<0>(step);
        if (count > 0) {
            if (result.output.size() + count > request.outputLimit) {
                result.ending = ProcessEnding::outputTooLarge;
                group->terminate();
                break;
            }
            result.output.append(buffer.data(), count);
        }
        if (!error)
            continue;
        if (error == asio::error::eof)
            break;
        auto state = co_await asio::this_coro::cancellation_state;
        if (state.cancelled() != asio::cancellation_type::none) {
            result.ending = ProcessEnding::cancelled;
        } else if (error != asio::error::operation_aborted) {
            result.ending = ProcessEnding::readFailed;
        } else {
            continue;
        }
        group->terminate();
        break;
    }
    output.close();

    co_await reap(pid, *group, result);
    timer.cancel();
    // The timer's handler runs on this executor; a timeout it already reported wins.
    if (*timedOut)
        result.ending = ProcessEnding::timedOut;
    co_await asio::this_coro::throw_if_cancelled(throwIfCancelled);
    co_return result;
}

ProcessResult ProcessRunner::runBlocking(ProcessRequest request)
{
    asio::io_context context;
    ProcessResult result;
    std::exception_ptr failure;
    asio::co_spawn(context, run(std::move(request)), [&](std::exception_ptr error, ProcessResult value) {
        failure = error;
        result = std::move(value);
    });
    context.run();
    if (failure)
        std::rethrow_exception(failure);
    return result;
}

} // namespace korvel
