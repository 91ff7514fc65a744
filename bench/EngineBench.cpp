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
    for (auto _ : state) {
        vt::Terminal terminal(80, 24);
        terminal.set(vt::Option::scrollbackLimit, std::uint64_t{10000});
        std::string line(80, 'x');
        line += "\r\n";
        for (int i = 0; i < 10100; ++i)
            terminal.write(line);
        bytes = terminal.core().primary.pages->pageBytes();
    }
    state.counters["page_MiB"] = static_cast<double>(bytes) / (1024.0 * 1024.0);
}

} // namespace

BENCHMARK(plainText)->Unit(benchmark::kMillisecond)->MinTime(2.0);
BENCHMARK(denseSgr)->Unit(benchmark::kMillisecond)->MinTime(2.0);
BENCHMARK(unicode)->Unit(benchmark::kMillisecond)->MinTime(2.0);
BENCHMARK(cursorMotion)->Unit(benchmark::kMillisecond)->MinTime(2.0);
BENCHMARK(scrollRegion)->Unit(benchmark::kMillisecond)->MinTime(2.0);
BENCHMARK(mix)->Unit(benchmark::kMillisecond)->MinTime(2.0);
BENCHMARK(scrollbackMemory)->Unit(benchmark::kMillisecond)->Iterations(3);

BENCHMARK_MAIN();
