// Remote tabs over a real sshd on loopback: attaching to a hidden session with 10,000 lines of
// scrollback, and cat of a 32 MiB plain file through a remote tab against a local shell.

#include "Vexo/Remote/RemoteShell.h"
#include "Vexo/Remote/RemoteTabClient.h"
#include "Vexo/Remote/RemoteTabHost.h"
#include "Vexo/Remote/ScreenSnapshot.h"
#include "Vexo/Remote/Tests/RemoteTestSupport.h"
#include "Vexo/Remote/Tests/TestWindow.h"
#include "Vexo/Remote/Tests/SshServer.h"
#include "Vexo/Session/ShellProcess.h"
#include "engine/Terminal.h"

#include <benchmark/benchmark.h>

#include <fstream>

namespace korvel {
namespace {

using namespace std::chrono_literals;
using Kind = RemoteMessage::Kind;

struct Rig {
    test::MainLoop loop;
    test::Sshd sshd;
    test::ZshHome home;
    std::shared_ptr<test::MemorySecrets> paired = std::make_shared<test::MemorySecrets>();
    std::shared_ptr<RemoteTabHost> host;
    UUID clientID = UUID::make();
    std::vector<uint8_t> secret = std::vector<uint8_t>(32, 7);
    std::unique_ptr<RemoteTabClient> client;
    std::filesystem::path bigFile = home.folder.path / "plain.txt";

    Rig()
    {
        paired->items[clientID.text()] = {secret, "bench", 1};
        RemoteTabHost::Context context;
        context.pairedMacs = paired;
        context.ask = [](std::string, std::string) -> asio::awaitable<bool> { co_return false; };
        context.socketPath = sshd.home / ".local/share/dev.korvel.Korvel/remote.sock";
        context.sessionTemplate = test::zshSessions(home);
        host = RemoteTabHost::make(std::move(context));
        host->apply("allow-remote-tabs = true\n");
        client = std::make_unique<RemoteTabClient>(clientID, sshd.clientOptions());
        std::ofstream out(bigFile);
        std::string line = "The quick brown fox jumps over the lazy dog, again and again and again.\n";
        for (size_t written = 0; written < 32u * 1024 * 1024; written += line.size()) {
            out << line;
        }
    }

    std::shared_ptr<RemoteShell> listed()
    {
        auto connection = client->connect(*RemoteHost::make("korvel"));
        auto shell = RemoteShell::make(connection.stream, "bench", clientID, secret);
        auto step = waitStep(*shell);
        if (!step || !step->answer || step->answer->kind != RemoteShell::Answer::Kind::sessions) {
            return nullptr;
        }
        return shell;
    }

    std::optional<RemoteShell::Step> waitStep(RemoteShell& shell)
    {
        auto deadline = std::chrono::steady_clock::now() + 30s;
        while (std::chrono::steady_clock::now() < deadline) {
            loop.turn();
            if (auto step = shell.answers()->waitNext(1ms)) {
                return step;
            }
            if (shell.answers()->isFinished()) {
                return std::nullopt;
            }
        }
        return std::nullopt;
    }

    // Output until it holds marker (kept across chunk boundaries); bytes seen.
    size_t drainUntil(Stream<OutputChunk>& output, std::string_view marker)
    {
        std::string tail;
        size_t total = 0;
        auto deadline = std::chrono::steady_clock::now() + 120s;
        while (std::chrono::steady_clock::now() < deadline) {
            loop.turn();
            auto chunk = output.waitNext(1ms);
            if (!chunk) {
                if (output.isFinished()) {
                    break;
                }
                continue;
            }
            total += chunk->size();
            tail.append(chunk->bytes().begin(), chunk->bytes().end());
            if (tail.find(marker) != std::string::npos) {
                break;
            }
            if (tail.size() > 64) {
                tail.erase(0, tail.size() - 64);
            }
        }
        return total;
    }
};

Rig& rig()
{
    static Rig instance;
    return instance;
}

void send(ShellChannel& channel, std::string_view text)
{
    channel.write(std::span(reinterpret_cast<const uint8_t*>(text.data()), text.size()));
}

// The timed part of both cat benchmarks: the whole file and a marker after it, through channel.
void catBigFile(benchmark::State& state, Rig& r, ShellChannel& channel)
{
    send(channel, "echo ready-$((6*7))\r");
    r.drainUntil(*channel.output(), "ready-42");
    size_t bytes = 0;
    for (auto _ : state) {
        send(channel, "cat " + r.bigFile.string() + "; echo done-$((6*7))\r");
        bytes += r.drainUntil(*channel.output(), "done-42");
    }
    state.SetBytesProcessed(int64_t(bytes));
}

void BM_RemoteTabCat32MiB(benchmark::State& state)
{
    auto& r = rig();
    auto shell = r.listed();
    if (!shell) {
        state.SkipWithError("could not list over ssh");
        return;
    }
    shell->open(200, 50);
    r.waitStep(*shell);
    catBigFile(state, r, *shell);
    shell->close();
    r.loop.runUntil([&] { return r.host->hiddenSessions().empty(); }, 10s);
}
BENCHMARK(BM_RemoteTabCat32MiB)->Unit(benchmark::kMillisecond)->Iterations(3)->UseRealTime();

void BM_LocalTabCat32MiB(benchmark::State& state)
{
    auto& r = rig();
    ShellProcess::Options options;
    options.executable = "/usr/bin/zsh";
    options.columns = 200;
    options.rows = 50;
    options.baseEnvironment = r.home.environment();
    auto shell = std::make_shared<ShellProcess>(r.loop.io.get_executor(), options);
    catBigFile(state, r, *shell);
    shell->close();
}
BENCHMARK(BM_LocalTabCat32MiB)->Unit(benchmark::kMillisecond)->Iterations(3)->UseRealTime();

void BM_AttachWith10000LinesOfScrollback(benchmark::State& state)
{
    auto& r = rig();
    auto shell = r.listed();
    if (!shell) {
        state.SkipWithError("could not list over ssh");
        return;
    }
    shell->open(120, 40);
    auto opened = r.waitStep(*shell);
    UUID id = opened->answer->id;
    send(*shell, "for i in {1..10000}; do echo \"scrollback line $i of the attach benchmark\"; done; echo filled-$((6*7))\r");
    r.drainUntil(*shell->output(), "filled-42");
    shell->detach();
    size_t snapshotBytes = 0;
    for (auto _ : state) {
        auto again = r.listed();
        again->attach(id, 120, 40);
        auto step = r.waitStep(*again);
        if (!step || !step->answer || step->answer->kind != RemoteShell::Answer::Kind::opened) {
            state.SkipWithError("attach failed");
            break;
        }
        snapshotBytes = step->answer->bytes.size();
        benchmark::DoNotOptimize(decodeScreen(step->answer->bytes, 10000));
        again->detach();
    }
    state.counters["snapshot_bytes"] = double(snapshotBytes);
    for (const auto& session : r.host->hiddenSessions()) {
        session->hangUp();
    }
    r.loop.runUntil([&] { return r.host->hiddenSessions().empty(); }, 10s);
}
BENCHMARK(BM_AttachWith10000LinesOfScrollback)->Unit(benchmark::kMillisecond)->Iterations(5)->UseRealTime();

} // namespace
} // namespace korvel

BENCHMARK_MAIN();
