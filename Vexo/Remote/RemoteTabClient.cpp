/*
 * Runs one ssh process per connection and uses its input and output pipes as the transport of a
 * RemoteStream. connect() spawns ssh with the arguments from sshArguments(), then ties three parts
 * together through one ExitState: a detached thread that drains the error output and reaps ssh, a
 * close callback that ends an ssh that lingers, and the exit function that waits for the result.
 * The client identifier is separate: storedClientID() reads or creates it, and the constructor is
 * given it.
 */
#include "Vexo/Remote/RemoteTabClient.h"

#include "Platform/Log/Logger.h"
#include "Platform/Paths/Paths.h"
#include "Platform/Processes/Environment.h"
#include "Platform/Runtime/Executors.h"
#include "Platform/Runtime/NamedThread.h"
#include "Platform/Text/Text.h"
#include "Vexo/Remote/RemoteTabListener.h"

#include <asio/co_spawn.hpp>
#include <asio/detached.hpp>
#include <asio/steady_timer.hpp>
#include <asio/this_coro.hpp>
#include <asio/use_awaitable.hpp>

#include <atomic>
#include <csignal>
#include <fstream>
#include <future>
#include <thread>

#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

namespace korvel {

namespace {

const Logger log{"RemoteTabClient"};

// pid is written before the thread starts, and result before ready is set, so these plain fields
// need no lock as long as readers wait for ready.
struct ExitState {
    std::atomic<bool> ready{false};
    std::atomic<bool> reaped{false};
    RemoteTabClient::Exit result;
    pid_t pid = -1;
};

// Reads ssh's error output to its end (keeping the last part), then reaps ssh.
void watchErrors(int fd, std::shared_ptr<ExitState> state)
{
    std::string output;
    char buffer[4096];
    for (;;) {
        ssize_t n = ::read(fd, buffer, sizeof buffer);
        if (n < 0 && errno == EINTR) {
            continue;
        }
        if (n <= 0) {
            break;
        }
        output.append(buffer, size_t(n));
        // Cuts only past 128 KiB, back to the last 64 KiB, so a long output is not shifted on
        // every read. The cut after the loop handles what ends in between.
        if (output.size() > 2 * RemoteTabClient::errorOutputLimit) {
            output.erase(0, output.size() - RemoteTabClient::errorOutputLimit);
        }
    }
    ::close(fd);
    if (output.size() > RemoteTabClient::errorOutputLimit) {
        output.erase(0, output.size() - RemoteTabClient::errorOutputLimit);
    }
    int status = 0;
    int32_t code = -1;
    while (::waitpid(state->pid, &status, 0) < 0 && errno == EINTR) {
    }
    if (WIFEXITED(status)) {
        code = WEXITSTATUS(status);
    } else if (WIFSIGNALED(status)) {
        // The shell's convention: an ssh ended by SIGTERM (15) gives 143.
        code = 128 + WTERMSIG(status);
    }
    // From here the pid may belong to another process, so the close callback must no longer signal
    // it.
    state->reaped = true;
    state->result.status = code;
    // Output that is not valid UTF-8 is dropped whole; the status is still reported.
    state->result.errorOutput = text::isValidUtf8(output) ? output : std::string();
    log.notice("ssh for a remote tab exited with {}", code);
    // Last, because waitForExit() copies result as soon as it sees this.
    state->ready = true;
}

asio::awaitable<RemoteTabClient::Exit> waitForExit(std::shared_ptr<ExitState> state)
{
    asio::steady_timer timer(co_await asio::this_coro::executor);
    // Polling changes nothing in the state, so any number of callers can wait and each gets its
    // own copy.
    while (!state->ready) {
        timer.expires_after(std::chrono::milliseconds(10));
        co_await timer.async_wait(asio::use_awaitable);
    }
    co_return state->result;
}

} // namespace

RemoteTabClient::RemoteTabClient(UUID clientID, std::vector<std::string> extraOptions, std::string executable)
    : clientID_(clientID), extraOptions_(std::move(extraOptions)), executable_(std::move(executable))
{
}

std::filesystem::path RemoteTabClient::clientIDFile()
{
    return paths::applicationState() / "remoteTabClientID";
}

UUID RemoteTabClient::storedClientID(const std::filesystem::path& file)
{
    std::string text;
    // Reads one word, so the newline written below does not matter; a missing file leaves the text
    // empty.
    std::ifstream(file) >> text;
    if (auto id = UUID::parse(text)) {
        return *id;
    }
    auto id = UUID::make();
    // Failures to store are ignored: the new identifier is still returned and serves this run.
    std::error_code ignored;
    std::filesystem::create_directories(file.parent_path(), ignored);
    std::ofstream(file, std::ios::trunc) << id.text() << "\n";
    return id;
}

std::vector<std::string> RemoteTabClient::sshArguments(const std::string& destination) const
{
    // -T asks for no terminal, which could alter the bytes of the frames. BatchMode makes ssh fail
    // rather than prompt, as nobody could answer. An unresponsive server is given up after about 2
    // × 15 = 30 seconds.
    std::vector<std::string> arguments{"-T", "-o", "BatchMode=yes", "-o", "ConnectTimeout=10", "-o",
                                       "ServerAliveInterval=15", "-o", "ServerAliveCountMax=2"};
    // ssh keeps the first value it gets for an option, so an extra -o cannot override those above.
    arguments.insert(arguments.end(), extraOptions_.begin(), extraOptions_.end());
    // Ends the options, so a destination that starts with a dash is not read as one.
    arguments.push_back("--");
    arguments.push_back(destination);
    // Debian's netcat keeps the connection open after its input ends unless told -N.
    arguments.push_back("nc -N -U \"" + RemoteTabListener::remoteSocketPath() + "\"");
    return arguments;
}

RemoteTabClient::Connection RemoteTabClient::connect(const RemoteHost& host) const
{
    // Named from ssh's side: this process writes to input[1] and reads from output[0] and
    // errors[0].
    int input[2];
    int output[2];
    int errors[2];
    // Close-on-exec keeps these ends out of other child processes, where a copy of input[1] would
    // stop ssh from seeing its input end. The dup2 actions below give ssh its three descriptors
    // without the flag.
    if (::pipe2(input, O_CLOEXEC) != 0) {
        throw RemoteTabError(RemoteTabErrorCode::startingSSH);
    }
    if (::pipe2(output, O_CLOEXEC) != 0) {
        ::close(input[0]);
        ::close(input[1]);
        throw RemoteTabError(RemoteTabErrorCode::startingSSH);
    }
    if (::pipe2(errors, O_CLOEXEC) != 0) {
        for (int fd : {input[0], input[1], output[0], output[1]}) {
            ::close(fd);
        }
        throw RemoteTabError(RemoteTabErrorCode::startingSSH);
    }
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, input[0], 0);
    posix_spawn_file_actions_adddup2(&actions, output[1], 1);
    posix_spawn_file_actions_adddup2(&actions, errors[1], 2);
    posix_spawnattr_t attributes;
    posix_spawnattr_init(&attributes);
    // An ignored signal stays ignored across exec, so ssh gets the default SIGPIPE whatever this
    // process does with it.
    sigset_t defaults;
    sigemptyset(&defaults);
    sigaddset(&defaults, SIGPIPE);
    posix_spawnattr_setsigdefault(&attributes, &defaults);
    posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETSIGDEF);

    auto arguments = sshArguments(host.destination);
    arguments.insert(arguments.begin(), executable_);
    auto argv = pointerList(arguments);
    auto environment = currentEnvironment();
    auto envp = pointerList(environment);
    pid_t pid = -1;
    int result = ::posix_spawn(&pid, executable_.c_str(), &actions, &attributes, argv.data(), envp.data());
    posix_spawn_file_actions_destroy(&actions);
    posix_spawnattr_destroy(&attributes);
    ::close(input[0]);
    ::close(output[1]);
    ::close(errors[1]);
    // posix_spawn returns the error number itself. ssh's ends are closed by now in either case;
    // had they stayed open here, the reads would never reach end of file after ssh exits.
    if (result != 0) {
        ::close(input[1]);
        ::close(output[0]);
        ::close(errors[0]);
        log.error("Could not start ssh for a remote tab");
        throw RemoteTabError(RemoteTabErrorCode::startingSSH);
    }
    log.notice("Started ssh for a remote tab");

    auto state = std::make_shared<ExitState>();
    state->pid = pid;
    // Started before the stream is made, so ssh is reaped whatever happens to the stream. Draining
    // also keeps ssh from blocking on a full error pipe.
    startNamedThread("Remote tab ssh errors", [fd = errors[0], state](std::stop_token) { watchErrors(fd, state); })
        .detach();
    Connection connection;
    connection.stream = RemoteStream::make(output[0], input[1], [state] {
        // ssh usually ends by itself once its input is closed; a SIGTERM sent while it is
        // finishing would turn the remote command's exit status into ssh's own 255. The wait
        // holds no thread of the pool.
        asio::co_spawn(poolExecutor(), [state]() -> asio::awaitable<void> {
            asio::steady_timer timer(co_await asio::this_coro::executor);
            // Counted from the end of the stream's close sequence, when ssh's input is already
            // closed.
            auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(2);
            while (!state->reaped && std::chrono::steady_clock::now() < deadline) {
                timer.expires_after(std::chrono::milliseconds(10));
                co_await timer.async_wait(asio::use_awaitable);
            }
            if (!state->reaped) {
                ::kill(state->pid, SIGTERM);
            }
        }, asio::detached);
    });
    // Holds the state itself, so it works after the stream is gone.
    connection.exit = [state] { return waitForExit(state); };
    return connection;
}

} // namespace korvel
