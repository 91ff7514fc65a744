// Git services: a status read of a 10,000-file repository and the repository watcher's start-up on
// the same tree.
#include "Platform/FileEvents/FolderWatch.h"
#include "Platform/Processes/Environment.h"
#include "Platform/Processes/ProcessRunner.h"
#include "Platform/Testing/TestSupport.h"
#include "Vexo/Git/GitClient.h"

#include <asio/co_spawn.hpp>
#include <asio/io_context.hpp>

#include <benchmark/benchmark.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <thread>

namespace fs = std::filesystem;
using namespace korvel;

namespace {

// Blocks until git exits. A failure ends the process, so no benchmark runs on a half-built
// repository.
void git(const fs::path& folder, std::vector<std::string> arguments)
{
    ProcessRequest request;
    request.executable = "/usr/bin/git";
    // With -C git works in the given folder, whatever the process's current directory is.
    request.arguments = {"-C", folder.string()};
    request.arguments.insert(request.arguments.end(), arguments.begin(), arguments.end());
    request.environment = currentEnvironment();
    request.timeout = std::chrono::minutes(5);
    if (!ProcessRunner::runBlocking(request).succeeded())
        std::abort();
}

// 10,000 committed files in 100 folders, 20 of them modified and 20 untracked. Its folder goes
// with it when the process ends.
struct LargeRepository {
    // Must stay declared before `root`, whose initializer reads its path.
    korvel::test::TempFolder base{"korvel-gitbench"};
    fs::path root = base.path / "repo";

    // The environment is changed before the first git call, so that the user's and the system's
    // git settings don't alter the repository or the timings. The change holds for the whole
    // process, including the status reads later on.
    LargeRepository()
    {
        ::setenv("HOME", base.path.c_str(), 1);
        ::setenv("GIT_CONFIG_GLOBAL", (base.path / "gitconfig").c_str(), 1);
        ::setenv("GIT_CONFIG_NOSYSTEM", "1", 1);
        fs::create_directories(root);
        git(root, {"init", "-q"});
        // A commit needs an identity, and the global configuration that would normally supply one
        // has been redirected into the temporary folder.
        git(root, {"config", "user.name", "Bench"});
        git(root, {"config", "user.email", "bench@example.com"});
        for (int folder = 0; folder < 100; ++folder) {
            auto dir = root / ("folder" + std::to_string(folder));
            fs::create_directories(dir);
            for (int file = 0; file < 100; ++file)
                std::ofstream(dir / ("file" + std::to_string(file) + ".txt")) << folder << ' ' << file << '\n';
        }
        git(root, {"add", "-A"});
        git(root, {"commit", "-q", "-m", "files"});
        // Runs after the commit, so the edits remain as changes: folders 0 to 19 each get one
        // modified and one untracked file. In folder 5, file0.txt goes from "5 0" to "changed 5",
        // so its size differs as well as its content.
        for (int i = 0; i < 20; ++i) {
            std::ofstream(root / ("folder" + std::to_string(i)) / "file0.txt") << "changed " << i << '\n';
            std::ofstream(root / ("folder" + std::to_string(i)) / "new.txt") << "new\n";
        }
    }
};

const fs::path& largeRepository()
{
    // The first benchmark to ask pays for the build, before its timed loop; the others reuse the
    // same tree.
    static const LargeRepository repository;
    return repository.root;
}

// Runs a coroutine to its end on the calling thread, with an io_context of its own that returns
// from run() once no work is left. T must be default constructible, because asio hands the handler
// an empty T alongside an exception.
template<class T>
T await(asio::awaitable<T> operation)
{
    asio::io_context context;
    std::optional<T> value;
    asio::co_spawn(context, std::move(operation), [&](std::exception_ptr error, T result) {
        // Thrown inside the handler, the exception leaves through context.run() and so reaches the
        // caller of await.
        if (error)
            std::rethrow_exception(error);
        value = std::move(result);
    });
    context.run();
    return std::move(*value);
}

void BM_GitStatusRead10k(benchmark::State& state)
{
    const auto& root = largeRepository();
    // One client serves all iterations; the io_context that await makes for each call is part of
    // the measured time.
    GitClient client(std::chrono::seconds(30));
    for (auto _ : state)
        benchmark::DoNotOptimize(await(client.status(root)));
}
BENCHMARK(BM_GitStatusRead10k)->Unit(benchmark::kMillisecond);

void BM_GitPathsRead10k(benchmark::State& state)
{
    const auto& root = largeRepository();
    GitClient client(std::chrono::seconds(30));
    for (auto _ : state)
        benchmark::DoNotOptimize(await(client.paths(root)));
}
BENCHMARK(BM_GitPathsRead10k)->Unit(benchmark::kMillisecond);

void BM_WatcherStartup10k(benchmark::State& state)
{
    const auto& root = largeRepository();
    asio::io_context context;
    std::size_t watches = 0;
    for (auto _ : state) {
        // The context is not run while the loop below waits, so the watch has to become ready
        // without any handler on this executor. A start-up step posted there would make the wait
        // endless.
        auto watch = FolderWatch::start(context.get_executor(), root, {}, [] {});
        while (!watch->isReady())
            std::this_thread::yield();
        // Read before stop(); the counter reports the value from the last iteration.
        watches = watch->watchCount();
        watch->stop();
        context.poll();
    }
    state.counters["watches"] = static_cast<double>(watches);
}
BENCHMARK(BM_WatcherStartup10k)->Unit(benchmark::kMillisecond);

} // namespace
BENCHMARK_MAIN();
