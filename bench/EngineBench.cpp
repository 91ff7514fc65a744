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

// Page memory figures of a terminal's primary screen: the bytes its pages take, against the cells
// alone (8 bytes each, the least any page layout could take), and per page.
void reportPages(benchmark::State& state, const vt::Terminal& terminal)
{
    const vt::PageList& list = *terminal.core().primary.pages;
    std::size_t pages = 0;
    for (const vt::PageNode* node = list.first(); node; node = node->next)
        ++pages;
    const std::size_t cells = list.totalRows() * list.columns() * sizeof(vt::Cell);
    state.counters["page_MiB"] = static_cast<double>(list.pageBytes()) / (1024.0 * 1024.0);
    state.counters["of_cells"] = static_cast<double>(list.pageBytes()) / static_cast<double>(cells);
    state.counters["pages"] = static_cast<double>(pages);
    state.counters["bytes_per_page"] = static_cast<double>(list.pageBytes()) / static_cast<double>(pages);
}

// Page memory held by 10,000 lines of 80 columns of scrollback: plain text (argument 0), or lines
// that now and then carry a colour of their own, a cluster or a link (argument 1), so pages make
// their tables part way through and grow them.
void scrollbackMemory(benchmark::State& state)
{
    const bool mixed = state.range(0) != 0;
    std::string text;
    for (int i = 0; i < 10100; ++i) {
        std::string line;
        int columns = 0;
        if (mixed && i % 4 == 0) {
            line += "\x1b[1;38;5;" + std::to_string(i % 251) + ";48;2;0;0;" + std::to_string(i % 199) + "mcolour\x1b[0m ";
            columns += 7;
        }
        if (mixed && i % 8 == 0) {
            line += "e\xcc\x81 \xf0\x9f\x91\x8d\xf0\x9f\x8f\xbd ";
            columns += 5;
        }
        if (mixed && i % 16 == 0) {
            line += "\x1b]8;;https://example.com/" + std::to_string(i) + "\x1b\\link\x1b]8;;\x1b\\ ";
            columns += 5;
        }
        line.append(static_cast<std::size_t>(80 - columns), 'x');
        text += line + "\r\n";
    }
    for (auto _ : state) {
        vt::Terminal terminal(80, 24);
        terminal.set(vt::Option::scrollbackLimit, std::uint64_t{10000});
        terminal.write(text);
        state.PauseTiming();
        reportPages(state, terminal);
        state.ResumeTiming();
    }
}

// Page memory after feeding a corpus file (argument: its index) as the throughput benchmarks do.
constexpr const char* corpusNames[] = {"a_ascii.txt", "b_dense_sgr.vt", "c_unicode.vt", "d_cursor.vt", "e_scroll_region.vt", "f_mix.vt"};

void corpusMemory(benchmark::State& state)
{
    const char* name = corpusNames[state.range(0)];
    const auto* bytes = corpusFile(name);
    if (!bytes) {
        state.SkipWithError(("corpus file missing: run gen_corpus.py into " + corpusDir()).c_str());
        return;
    }
    state.SetLabel(name);
    for (auto _ : state) {
        vt::Terminal terminal(80, 24);
        terminal.set(vt::Option::scrollbackLimit, std::uint64_t{10000});
        for (std::size_t offset = 0; offset < bytes->size(); offset += chunk)
            terminal.write(std::span(bytes->data() + offset, std::min(chunk, bytes->size() - offset)));
        state.PauseTiming();
        reportPages(state, terminal);
        state.ResumeTiming();
    }
}

// A page's first style, link and cluster after `rows` rows of plain text: the page makes each
// table, taking its rows into a larger block once per table.
void tableGrowth(benchmark::State& state)
{
    std::string plain;
    for (std::int64_t i = 0; i < state.range(0); ++i)
        plain += "plain text, line " + std::to_string(i) + "\r\n";
    std::unique_ptr<vt::Terminal> terminal;
    for (auto _ : state) {
        state.PauseTiming();
        terminal = std::make_unique<vt::Terminal>(80, 24);
        terminal->write(plain);
        state.ResumeTiming();
        terminal->write("\x1b[31mred\x1b[0m e\xcc\x81 \x1b]8;;http://h/\x1b\\link\x1b]8;;\x1b\\");
        state.PauseTiming();
        terminal.reset();
        state.ResumeTiming();
    }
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
BENCHMARK(scrollbackMemory)->Unit(benchmark::kMillisecond)->DenseRange(0, 1)->Iterations(3);
BENCHMARK(tableGrowth)->Unit(benchmark::kMicrosecond)->Arg(24)->Arg(300)->Arg(600);
BENCHMARK(corpusMemory)->Unit(benchmark::kMillisecond)->DenseRange(0, 5)->Iterations(1);

BENCHMARK_MAIN();
