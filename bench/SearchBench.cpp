// Search over a full scrollback: an 80x24 terminal holding 10,000 lines of scrollback, a word on
// 500 of them. The first run scans everything; a re-run after one new line (what every frame does
// while output arrives) should cost a small fraction of it.

#include "engine/Search/Search.h"
#include "engine/Terminal.h"

#include <benchmark/benchmark.h>

#include <chrono>
#include <memory>
#include <string>

namespace {

constexpr int scrollbackLines = 10000;
constexpr int wordEvery = 20; // 500 occurrences

std::unique_ptr<vt::Terminal> filledTerminal()
{
    auto t = std::make_unique<vt::Terminal>(80, 24);
    t->set(vt::Option::scrollbackLimit, std::uint64_t{scrollbackLines});
    std::string text;
    // 10,023 lines and the empty row after them: 10,000 rows of scrollback and a full screen.
    for (int i = 0; i < scrollbackLines + 23; ++i) {
        text += "drwxr-xr-x  12 user staff   384 Dec 14 14:49 line ";
        text += std::to_string(i);
        text += i < scrollbackLines && i % wordEvery == 10 ? " korvelword here\r\n" : " nothing to see\r\n";
    }
    t->write(text);
    return t;
}

void SearchFirstRun(benchmark::State& state)
{
    auto terminal = filledTerminal();
    std::size_t matches = 0;
    for (auto _ : state) {
        vt::Search search(*terminal);
        search.setNeedle("korvelword");
        search.run();
        matches = search.matchCount();
        benchmark::DoNotOptimize(matches);
    }
    state.counters["matches"] = static_cast<double>(matches);
}
BENCHMARK(SearchFirstRun)->Unit(benchmark::kMillisecond);

void SearchRerunAfterOneLine(benchmark::State& state)
{
    auto terminal = filledTerminal();
    vt::Search search(*terminal);
    search.setNeedle("korvelword");
    search.run();
    search.selectNext();
    int line = 0;
    for (auto _ : state) {
        // Only the run is timed; the new line arrives before it.
        terminal->write(++line % wordEvery == 0 ? "new output korvelword\r\n" : "new output line\r\n");
        const auto start = std::chrono::steady_clock::now();
        search.run();
        const auto end = std::chrono::steady_clock::now();
        state.SetIterationTime(std::chrono::duration<double>(end - start).count());
    }
    state.counters["matches"] = static_cast<double>(search.matchCount());
    state.counters["rowsScanned"] = static_cast<double>(search.rowsScannedByLastRun());
}
BENCHMARK(SearchRerunAfterOneLine)->UseManualTime()->Unit(benchmark::kMicrosecond);

void SearchRerunUnchanged(benchmark::State& state)
{
    auto terminal = filledTerminal();
    vt::Search search(*terminal);
    search.setNeedle("korvelword");
    search.run();
    for (auto _ : state)
        search.run();
    state.counters["matches"] = static_cast<double>(search.matchCount());
}
BENCHMARK(SearchRerunUnchanged)->Unit(benchmark::kMicrosecond);

} // namespace
BENCHMARK_MAIN();
