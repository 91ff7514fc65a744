// Terminal sessions: draining a program's output through a session (real pty, engine, no
// drawing) against a bare pty read loop in the same run, and the time from a key being queued to
// its bytes reaching the pty. The plain-text file is the corpus's a_ascii.txt, read from
// $KORVEL_VT_CORPUS or /tmp/vtcorpus.

#include "Platform/Runtime/Executors.h"
#include "Vexo/Session/Session.h"
#include "Vexo/Session/ShellProcess.h"

#include <asio/co_spawn.hpp>
#include <asio/use_future.hpp>

#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <string>

#include <fcntl.h>
#include <poll.h>
#include <pty.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

using namespace korvel;
using namespace std::chrono_literals;

namespace {

std::string plainTextFile()
{
    const char* dir = std::getenv("KORVEL_VT_CORPUS");
    return std::string(dir ? dir : "/tmp/vtcorpus") + "/a_ascii.txt";
}

// Both runs start the same shell command on a new 80x24 pty.
std::vector<std::string> catArguments(const std::string& file)
{
    return {"/bin/sh", "-l", "-i", "-c", "exec cat '" + file + "'"};
}

// Reads everything the command writes to its pty; returns the bytes read.
int64_t drainBarePty(const std::string& file)
{
    winsize size{24, 80, 0, 0};
    int controller = -1;
    auto arguments = catArguments(file);
    pid_t pid = ::forkpty(&controller, nullptr, nullptr, &size);
    if (pid == 0) {
        std::vector<char*> argv;
        for (auto& argument : arguments) {
            argv.push_back(argument.data());
        }
        argv.push_back(nullptr);
        ::execv(argv[0], argv.data());
        ::_exit(127);
    }
    int64_t total = 0;
    std::vector<uint8_t> buffer(65536);
    while (true) {
        ssize_t n = ::read(controller, buffer.data(), buffer.size());
        if (n > 0) {
            // The same copy a session's reader makes of what it read.
            std::vector<uint8_t> chunk(buffer.begin(), buffer.begin() + n);
            benchmark::DoNotOptimize(chunk.data());
            total += n;
        } else if (n < 0 && errno == EINTR) {
            continue;
        } else {
            break;
        }
    }
    ::close(controller);
    ::waitpid(pid, nullptr, 0);
    return total;
}

// Runs the command as a session's shell and waits until the session has written all of its
// output into the engine; returns the bytes the session took in.
int64_t drainSession(const std::string& file)
{
    ShellProcess::Options options;
    options.executable = "/bin/sh";
    options.command = "exec cat '" + file + "'";
    auto shell = std::make_shared<ShellProcess>(poolExecutor(), options);
    Session::Options sessionOptions;
    sessionOptions.channel = shell;
    sessionOptions.scrollbackLimit = 10000;
    auto session = Session::make(std::move(sessionOptions));
    // A local shell's streams finish once its output has been read and processed.
    auto events = session->events();
    auto changes = session->screenChanges();
    while (!events->isFinished()) {
        events->waitNext(20ms);
        while (changes->tryNext()) {
        }
    }
    auto frame = asio::co_spawn(poolExecutor(), session->frame(false), asio::use_future).get();
    return frame ? frame->bytesRead : 0;
}

template<class Drain>
void drain(benchmark::State& state, Drain run)
{
    auto file = plainTextFile();
    if (!std::filesystem::exists(file)) {
        state.SkipWithError("corpus file missing: run gen_corpus.py");
        return;
    }
    int64_t total = 0;
    for (auto _ : state) {
        total += run(file);
    }
    state.SetBytesProcessed(total);
}

void barePtyDrain(benchmark::State& state) { drain(state, drainBarePty); }
void sessionDrain(benchmark::State& state) { drain(state, drainSession); }

// Both drains in turn within each iteration, so a machine that is busier at one moment than
// another weighs on both; reports the median time of each and the median of their ratios.
void sessionVersusBarePty(benchmark::State& state)
{
    auto file = plainTextFile();
    if (!std::filesystem::exists(file)) {
        state.SkipWithError("corpus file missing: run gen_corpus.py");
        return;
    }
    using Clock = std::chrono::steady_clock;
    std::vector<double> bare;
    std::vector<double> session;
    std::vector<double> ratios;
    for (auto _ : state) {
        auto start = Clock::now();
        drainBarePty(file);
        auto middle = Clock::now();
        drainSession(file);
        auto end = Clock::now();
        bare.push_back(std::chrono::duration<double, std::milli>(middle - start).count());
        session.push_back(std::chrono::duration<double, std::milli>(end - middle).count());
        ratios.push_back(session.back() / bare.back());
    }
    auto median = [](std::vector<double> values) {
        std::sort(values.begin(), values.end());
        return values.empty() ? 0.0 : values[values.size() / 2];
    };
    state.counters["bare_ms"] = median(bare);
    state.counters["session_ms"] = median(session);
    state.counters["ratio"] = median(ratios);
}

// A channel on a pty of our own: the far (replica) side is read by the benchmark.
struct PtyChannel : ShellChannel {
    int controller = -1;
    int replica = -1;
    std::shared_ptr<Stream<OutputChunk>> stream = Stream<OutputChunk>::make();

    PtyChannel()
    {
        ::openpty(&controller, &replica, nullptr, nullptr, nullptr);
        termios attributes{};
        ::tcgetattr(replica, &attributes);
        ::cfmakeraw(&attributes);
        ::tcsetattr(replica, TCSANOW, &attributes);
    }
    ~PtyChannel() override
    {
        ::close(controller);
        ::close(replica);
    }
    std::shared_ptr<Stream<OutputChunk>> output() const override { return stream; }
    void write(std::span<const uint8_t> bytes) override
    {
        [[maybe_unused]] auto written = ::write(controller, bytes.data(), bytes.size());
    }
    void resize(uint16_t, uint16_t) override {}
    void close() override { stream->finish(); }
};

void keyToPty(benchmark::State& state)
{
    auto channel = std::make_shared<PtyChannel>();
    Session::Options options;
    options.channel = channel;
    auto session = Session::make(std::move(options));
    KeyPress press;
    press.key = 20; // KeyA
    press.text = "a";
    press.unshiftedCodepoint = 'a';
    uint8_t byte = 0;
    for (auto _ : state) {
        session->send(press);
        pollfd entry{channel->replica, POLLIN, 0};
        ::poll(&entry, 1, 1000);
        if (::read(channel->replica, &byte, 1) != 1) {
            state.SkipWithError("the key did not reach the pty");
            break;
        }
    }
    asio::co_spawn(poolExecutor(), session->close(), asio::use_future).get();
}

} // namespace

BENCHMARK(barePtyDrain)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(5);
BENCHMARK(sessionDrain)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(5);
BENCHMARK(sessionVersusBarePty)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(7);
BENCHMARK(keyToPty)->Unit(benchmark::kMicrosecond)->UseRealTime();

BENCHMARK_MAIN();
