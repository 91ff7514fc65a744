// VT engine throughput and memory on the fixed corpus (shared/vt-corpus/gen_corpus.py).
// The corpus is read from $KORVEL_VT_CORPUS or /tmp/vtcorpus: an 80x24 terminal with 10,000
// lines of scrollback is fed each file in 64 KiB chunks.

#include "engine/PageList.h"
#include "engine/Terminal.h"
#include "engine/TerminalCore.h"

#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <map>
#include <memory>
#include <string>
#include <vector>

namespace {

std::string corpusDir()
{
    if (const char* dir = std::getenv("KORVEL_VT_CORPUS"))
        return dir;
    return "/tmp/vtcorpus";
}

const std::vector<std::uint8_t>* corpusFile(const std::string& name)
{
    static std::map<std::string, std::vector<std::uint8_t>> cache;
    auto it = cache.find(name);
    if (it != cache.end())
        return it->second.empty() ? nullptr : &it->second;
    std::ifstream in(corpusDir() + "/" + name, std::ios::binary | std::ios::ate);
    std::vector<std::uint8_t> bytes;
    if (in) {
        bytes.resize(static_cast<std::size_t>(in.tellg()));
        in.seekg(0);
        in.read(reinterpret_cast<char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
    }
    auto& stored = cache[name] = std::move(bytes);
    return stored.empty() ? nullptr : &stored;
}

constexpr std::size_t chunk = 64 * 1024;

void feed(benchmark::State& state, const char* name)
{
    const auto* bytes = corpusFile(name);
    if (!bytes) {
        state.SkipWithError(("corpus file missing: run gen_corpus.py into " + corpusDir()).c_str());
        return;
    }
    for (auto _ : state) {
        vt::Terminal terminal(80, 24);
        terminal.set(vt::Option::scrollbackLimit, std::uint64_t{10000});
        for (std::size_t offset = 0; offset < bytes->size(); offset += chunk) {
            const std::size_t n = std::min(chunk, bytes->size() - offset);
            terminal.write(std::span(bytes->data() + offset, n));
        }
        benchmark::DoNotOptimize(terminal.cursor());
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * bytes->size()));
}

void plainText(benchmark::State& state) { feed(state, "a_ascii.txt"); }
void denseSgr(benchmark::State& state) { feed(state, "b_dense_sgr.vt"); }
void unicode(benchmark::State& state) { feed(state, "c_unicode.vt"); }
void cursorMotion(benchmark::State& state) { feed(state, "d_cursor.vt"); }
void scrollRegion(benchmark::State& state) { feed(state, "e_scroll_region.vt"); }
void mix(benchmark::State& state) { feed(state, "f_mix.vt"); }

// Page memory held by 10,000 lines of 80 columns of scrollback.
void scrollbackMemory(benchmark::State& state)
{
    std::size_t bytes = 0;
    std::size_t cells = 1;
    for (auto _ : state) {
        vt::Terminal terminal(80, 24);
        terminal.set(vt::Option::scrollbackLimit, std::uint64_t{10000});
        std::string line(80, 'x');
        line += "\r\n";
        for (int i = 0; i < 10100; ++i)
            terminal.write(line);
        bytes = terminal.core().primary.pages->pageBytes();
        cells = terminal.core().primary.pages->totalRows() * 80 * sizeof(vt::Cell);
    }
    state.counters["page_MiB"] = static_cast<double>(bytes) / (1024.0 * 1024.0);
    // Against the cells alone (8 bytes each), the least any page layout could take.
    state.counters["of_cells"] = static_cast<double>(bytes) / static_cast<double>(cells);
}

// A 120x40 terminal with 10,000 rows of scrollback: lines of varying length, some of them long
// enough to wrap, plain (argument 0) or with a few coloured words on each line (argument 1).
std::unique_ptr<vt::Terminal> historyTerminal(bool coloured)
{
    auto terminal = std::make_unique<vt::Terminal>(120, 40);
    terminal->set(vt::Option::scrollbackLimit, std::uint64_t{10000});
    std::string text;
    for (int i = 0; text.size() < 4u << 20; ++i) {
        std::string line = "line " + std::to_string(i) + ":";
        const int words = 4 + (i * 7) % 30;
        for (int w = 0; w < words; ++w) {
            const bool colour = coloured && w % 5 == 1;
            if (colour)
                line += "\x1b[1;3" + std::to_string(1 + w % 6) + "m";
            line += " word" + std::to_string(w);
            if (colour)
                line += "\x1b[0m";
        }
        text += line + "\r\n";
    }
    terminal->write(text);
    return terminal;
}

// One resize that changes only the height (40 and 41 rows in turn).
void resizeHeight(benchmark::State& state)
{
    auto terminal = historyTerminal(state.range(0) != 0);
    std::uint16_t rows = 40;
    for (auto _ : state) {
        rows = rows == 40 ? 41 : 40;
        terminal->resize(vt::ColumnCount(120), vt::RowCount(rows));
    }
    state.counters["history_rows"] = static_cast<double>(terminal->core().primary.pages->historyRows());
}

// One resize that changes the width (120 and 100 columns in turn), which reflows the history.
void resizeWidth(benchmark::State& state)
{
    auto terminal = historyTerminal(state.range(0) != 0);
    std::uint16_t columns = 120;
    for (auto _ : state) {
        columns = columns == 120 ? 100 : 120;
        terminal->resize(vt::ColumnCount(columns), vt::RowCount(40));
    }
    state.counters["history_rows"] = static_cast<double>(terminal->core().primary.pages->historyRows());
}

} // namespace

BENCHMARK(resizeHeight)->Unit(benchmark::kMillisecond)->DenseRange(0, 1);
BENCHMARK(resizeWidth)->Unit(benchmark::kMillisecond)->DenseRange(0, 1);
BENCHMARK(plainText)->Unit(benchmark::kMillisecond)->MinTime(2.0);
BENCHMARK(denseSgr)->Unit(benchmark::kMillisecond)->MinTime(2.0);
BENCHMARK(unicode)->Unit(benchmark::kMillisecond)->MinTime(2.0);
BENCHMARK(cursorMotion)->Unit(benchmark::kMillisecond)->MinTime(2.0);
BENCHMARK(scrollRegion)->Unit(benchmark::kMillisecond)->MinTime(2.0);
BENCHMARK(mix)->Unit(benchmark::kMillisecond)->MinTime(2.0);
BENCHMARK(scrollbackMemory)->Unit(benchmark::kMillisecond)->Iterations(3);

BENCHMARK_MAIN();
