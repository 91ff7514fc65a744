// Shell history: ranking 100,000 commands for a three-word query, re-ranking after one more typed
// character, loading a 10 MB history file, the memory left after reading a 200,000-command history
// fifty times as quick reopenings of the panel do, and one Down key press in the history panel
// while browsing 200,000 commands (with the window's rebuild and layout that follow it).
#include "Vexo/Dialogs/HistorySearchPanel.h"
#include "Vexo/Workspace/HistoryMatch.h"
#include "Vexo/Workspace/ShellHistory.h"

#include "Vexo/Configuration/ThemeEnvironment.h"
#include "Vexo/Files/BackgroundWork.h"
#include "Platform/Runtime/Executors.h"
#include "Platform/Testing/Await.h"
#include "Platform/UI/ViewHost.h"

#include <benchmark/benchmark.h>

#include <asio/io_context.hpp>

#include <filesystem>
#include <fstream>
#include <malloc.h>
#include <random>
#include <unistd.h>

namespace {

using namespace korvel;

const char* const words[] = {"git", "status", "commit", "-m", "make", "test", "cd", "src/engine", "ls", "-la",
                             "docker", "run", "--rm", "grep", "-rn", "TODO", "cargo", "build", "--release",
                             "ssh", "host.example", "vim", "README.md", "python3", "bench.py", "kubectl", "logs"};

std::string randomCommand(std::mt19937& random) {
    std::uniform_int_distribution<size_t> count(1, 7), pick(0, std::size(words) - 1);
    std::string text;
    for (size_t i = count(random); i > 0; --i) {
        if (!text.empty()) text.push_back(' ');
        text += words[pick(random)];
    }
    text += ' ';
    text += std::to_string(random() % 100000);
    return text;
}

const HistoryCommands& history() {
    static const HistoryCommands commands = [] {
        std::mt19937 random(7);
        std::vector<HistoryCommand> result;
        result.reserve(100'000);
        for (int i = 0; i < 100'000; ++i) result.emplace_back(randomCommand(random), std::nullopt);
        return result;
    }();
    return commands;
}

void rankThreeWords(benchmark::State& state) {
    const auto& commands = history();
    for (auto _ : state) benchmark::DoNotOptimize(HistoryMatch::search("git com mak", commands));
}
BENCHMARK(rankThreeWords)->Unit(benchmark::kMillisecond);

// Re-ranking after one more character looks only at the previous query's matches.
void rerankOneMoreCharacter(benchmark::State& state) {
    const auto& commands = history();
    std::vector<uint32_t> previous, matched;
    HistoryMatch::search("git com mak", commands, nullptr, &previous);
    for (auto _ : state) benchmark::DoNotOptimize(HistoryMatch::search("git com make", commands, &previous, &matched));
    state.counters["candidates"] = static_cast<double>(previous.size());
}
BENCHMARK(rerankOneMoreCharacter)->Unit(benchmark::kMillisecond);

// A fixture owns its file and removes it.
class HistoryFile : public benchmark::Fixture {
public:
    void SetUp(const benchmark::State&) override {
        path = std::filesystem::temp_directory_path() / ("korvel-history-bench-" + std::to_string(::getpid()));
        std::ofstream out(path, std::ios::binary);
        std::mt19937 random(11);
        size_t written = 0;
        for (long seconds = 1'600'000'000; written < 10u << 20; ++seconds) {
            const auto line = ": " + std::to_string(seconds) + ":0;" + randomCommand(random) + "\n";
            out << line;
            written += line.size();
        }
    }
    void TearDown(const benchmark::State&) override { std::filesystem::remove(path); }
    std::filesystem::path path;
};

BENCHMARK_DEFINE_F(HistoryFile, load10MB)(benchmark::State& state) {
    for (auto _ : state) benchmark::DoNotOptimize(ShellHistoryReader::readNow(path.string()));
}
BENCHMARK_REGISTER_F(HistoryFile, load10MB)->Unit(benchmark::kMillisecond);

long residentKB();

// Fifty reads of a 200,000-command history (9 MB), each list freed on the calling thread before the
// next read, as fifty quick reopenings of the panel over a changing file do. `grownMB` is what the
// process kept of them; the second run reads on the shared pool instead of the reader's own thread,
// where each read may land in another thread's allocator arena. Meaningful when run alone
// (--benchmark_filter=reread).
void rereadHistory200k(benchmark::State& state) {
    const bool onPool = state.range(0) != 0;
    const auto path = std::filesystem::temp_directory_path() / ("korvel-history-reread-" + std::to_string(::getpid()));
    {
        std::ofstream out(path, std::ios::binary);
        std::mt19937 random(17);
        for (long i = 0; i < 200'000; ++i) out << ": " << 1'700'000'000 + i << ":0;" << randomCommand(random) << "\n";
    }
    ShellHistoryReader reader;
    size_t commands = 0;
    // The first read settles what any read needs; the growth after it is what repeating costs.
    auto read = [&] {
        std::vector<HistoryCommand> list;
        if (onPool) {
            auto work = [&] { return ShellHistoryReader::readNow(path.string()); };
            list = korvel::test::await(onSharedPool(std::move(work)));
        } else {
            list = korvel::test::await(reader.read(path.string(), {}));
        }
        commands = list.size();
    };
    read();
    const long before = residentKB();
    for (auto _ : state) read();
    state.counters["commands"] = static_cast<double>(commands);
    state.counters["grownMB"] = static_cast<double>(residentKB() - before) / 1024;
    std::filesystem::remove(path);
}
BENCHMARK(rereadHistory200k)->Arg(0)->Arg(1)->ArgNames({"onPool"})->Iterations(50)->Unit(benchmark::kMillisecond);

long residentKB() {
    std::ifstream status("/proc/self/status");
    std::string line;
    while (std::getline(status, line))
        if (line.rfind("VmRSS:", 0) == 0) return std::stol(line.substr(6));
    return 0;
}

// The panel as the window hosts it, browsing 200,000 commands: each iteration is one Down key in
// the search field and the rebuild and layout it causes. A key should cost the same at any history
// size. The counters give the memory the open panel holds and what stays after it closed; they
// mean something only when this benchmark runs alone (--benchmark_filter=keyDown).
void keyDownBrowsing200k(benchmark::State& state) {
    static asio::io_context mainContext;
    setMainExecutor(mainContext.get_executor());
    const long before = residentKB();
    auto navigation = std::make_shared<Navigation>();
    auto workspace = Workspace::make(Theme::minimal(Theme::Appearance::dark), navigation);
    {
        std::mt19937 random(13);
        std::vector<HistoryCommand> commands;
        commands.reserve(200'000);
        for (int i = 0; i < 200'000; ++i) commands.emplace_back(randomCommand(random), std::nullopt);
        HistorySearch search;
        search.commands = std::move(commands);
        search.status = HistorySearch::Read{};
        search.matches = HistoryMatch::search("", search.commands);
        workspace->set(workspace->historySearch, std::optional(std::move(search)));
    }
    ui::ViewHost host(korvel::test::idleExecutor(), [&](ui::BuildContext&) {
        return ui::ZStack({ui::View(ui::Spacer()), WindowHistorySearch(workspace, {0, 40, 900, 560})}, ui::Alignment::topLeading())
            .environment<ThemeKey>(workspace->theme);
    });
    auto token = workspace->observers.observe([&] { host.invalidate(); });
    host.setSize({900, 600});
    host.update();
    for (auto _ : state) {
        // Found again each time: a rebuild may replace the field's element.
        host.keyPressIn(host.textField(host.root()), ui::KeyCombo::of(ui::Key::down, 0));
        host.update();
    }
    state.counters["selected"] = workspace->historySearch->selectedIndex;
    state.counters["openMB"] = static_cast<double>(residentKB() - before) / 1024;
    workspace->closeHistorySearch();
    host.update();
    state.counters["afterCloseMB"] = static_cast<double>(residentKB() - before) / 1024;
    // What glibc keeps of the freed heap is handed back: what remains is still in use.
    malloc_trim(0);
    state.counters["afterTrimMB"] = static_cast<double>(residentKB() - before) / 1024;
}
// One run of a fixed count, so that the memory counters see this run alone.
BENCHMARK(keyDownBrowsing200k)->Iterations(30)->Unit(benchmark::kMillisecond);

} // namespace

BENCHMARK_MAIN();
