// Shell history: ranking 100,000 commands for a three-word query, re-ranking after one more typed
// character, and loading a 10 MB history file.
#include "Vexo/Workspace/HistoryMatch.h"
#include "Vexo/Workspace/ShellHistory.h"

#include <benchmark/benchmark.h>

#include <filesystem>
#include <fstream>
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

const std::vector<HistoryCommand>& history() {
    static const std::vector<HistoryCommand> commands = [] {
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

} // namespace

BENCHMARK_MAIN();
