// Terminal snapshots: encoding and decoding an 80x24 terminal holding the plain-text corpus's last
// 10,000 lines of scrollback, the snapshot's size, and the memory a cleared 100,000-line scrollback
// gives back; decoding with the history kept compressed, how well its pages compress, and what
// restoring one costs. The corpus is read from $KORVEL_VT_CORPUS or /tmp/vtcorpus (a_ascii.txt,
// and f_mix.vt for the compressed pages).

#include "engine/PageList.h"
#include "engine/Snapshot/Snapshot.h"
#include "engine/Terminal.h"
#include "engine/TerminalCore.h"

#include <benchmark/benchmark.h>

#include <cstdlib>
#include <fstream>
#include <iterator>
#include <memory>
#include <string>
#include <vector>

namespace {

std::vector<std::uint8_t> corpus(const char* name = "a_ascii.txt")
{
    const char* dir = std::getenv("KORVEL_VT_CORPUS");
    std::ifstream in(std::string(dir ? dir : "/tmp/vtcorpus") + "/" + name, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), {}};
}

std::unique_ptr<vt::Terminal> corpusTerminal(const std::vector<std::uint8_t>& bytes)
{
    if (bytes.empty())
        return nullptr;
    auto t = std::make_unique<vt::Terminal>(80, 24);
    t->set(vt::Option::scrollbackLimit, std::uint64_t{10000});
    t->write(std::span(bytes.data(), bytes.size()));
    return t;
}

std::unique_ptr<vt::Terminal> plainTextTerminal()
{
    static const auto bytes = corpus();
    return corpusTerminal(bytes);
}

// The terminal of the compression benchmarks' corpus (their argument), labelled with its name.
std::unique_ptr<vt::Terminal> compressionTerminal(benchmark::State& state)
{
    static const char* const corpora[] = {"a_ascii.txt", "f_mix.vt"};
    const char* name = corpora[state.range(0)];
    auto t = corpusTerminal(corpus(name));
    if (!t)
        state.SkipWithError("corpus file missing");
    else
        state.SetLabel(name);
    return t;
}

// Decoding with the history pages kept compressed (against decode above), and the pages' ratio of
// memory to compressed bytes.
void decodeCompressed(benchmark::State& state)
{
    auto t = compressionTerminal(state);
    if (!t)
        return;
    std::vector<std::uint8_t> bytes;
    vt::encodeSnapshot(*t, bytes);
    vt::SnapshotDecoder::Options options;
    options.compressHistoryPages = true;
    std::size_t memory = 0;
    std::size_t compressed = 0;
    std::size_t pages = 0;
    for (auto _ : state) {
        vt::SnapshotDecoder decoder(bytes, options);
        auto copy = decoder.decode();
        benchmark::DoNotOptimize(copy.get());
        memory = compressed = pages = 0;
        for (const vt::PageNode* n = copy->core().primary.pages->first(); n; n = n->next) {
            if (n->compressed) {
                memory += n->fields().length();
                compressed += n->compressedLength;
                ++pages;
            }
        }
    }
    state.counters["compressed_pages"] = static_cast<double>(pages);
    state.counters["ratio"] = compressed ? static_cast<double>(memory) / static_cast<double>(compressed) : 0.0;
}

// Restoring one compressed history page in place (the first read of it), compressing it again
// between iterations outside the timing.
void restorePage(benchmark::State& state)
{
    auto t = compressionTerminal(state);
    if (!t)
        return;
    vt::PageList& list = *t->core().primary.pages;
    vt::PageNode& node = *list.first();
    for (auto _ : state) {
        state.PauseTiming();
        if (!vt::compressPage(*list.pools(), node)) {
            state.SkipWithError("page did not compress");
            break;
        }
        state.ResumeTiming();
        benchmark::DoNotOptimize(&vt::restorePage(node));
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * node.fields().length()));
}

void encode(benchmark::State& state)
{
    auto t = plainTextTerminal();
    if (!t) {
        state.SkipWithError("corpus file missing");
        return;
    }
    std::vector<std::uint8_t> out;
    for (auto _ : state) {
        vt::encodeSnapshot(*t, out);
        benchmark::DoNotOptimize(out.data());
    }
    state.counters["snapshot_bytes"] = static_cast<double>(out.size());
    state.counters["scrollback_rows"] = static_cast<double>(t->scrollbar().total - 24);
}

void decode(benchmark::State& state)
{
    auto t = plainTextTerminal();
    if (!t) {
        state.SkipWithError("corpus file missing");
        return;
    }
    std::vector<std::uint8_t> bytes;
    vt::encodeSnapshot(*t, bytes);
    for (auto _ : state) {
        vt::SnapshotDecoder decoder(bytes);
        auto copy = decoder.decode();
        benchmark::DoNotOptimize(copy.get());
    }
}

// A field of /proc/self/smaps_rollup in KiB ("Rss:", "LazyFree:").
long memoryKiB(const std::string& field)
{
    std::ifstream status("/proc/self/smaps_rollup");
    std::string line;
    while (std::getline(status, line)) {
        if (line.rfind(field, 0) == 0)
            return std::strtol(line.c_str() + field.size(), nullptr, 10);
    }
    return 0;
}

long residentKiB() { return memoryKiB("Rss:"); }

// Resident memory with a full 100,000-line scrollback, and after the scrollback is cleared.
void clearedScrollbackMemory(benchmark::State& state)
{
    for (auto _ : state) {
        const long start = residentKiB();
        vt::Terminal t(80, 24);
        t.set(vt::Option::scrollbackLimit, std::uint64_t{100000});
        std::string line;
        for (int i = 0; i < 100000; ++i) {
            line = "line " + std::to_string(i) + " of plain text to fill the scrollback with something\r\n";
            t.write(line);
        }
        const long full = residentKiB();
        t.write("\x1b[3J");
        const long cleared = residentKiB();
        state.counters["rss_full_kib"] = static_cast<double>(full - start);
        state.counters["rss_cleared_kib"] = static_cast<double>(cleared - start);
        // Released pages advised free stay resident until the system wants them back.
        state.counters["lazyfree_cleared_kib"] = static_cast<double>(memoryKiB("LazyFree:"));
    }
}

} // namespace

BENCHMARK(encode)->Unit(benchmark::kMillisecond);
BENCHMARK(decode)->Unit(benchmark::kMillisecond);
BENCHMARK(decodeCompressed)->Unit(benchmark::kMillisecond)->DenseRange(0, 1);
BENCHMARK(restorePage)->Unit(benchmark::kMicrosecond)->DenseRange(0, 1);
BENCHMARK(clearedScrollbackMemory)->Unit(benchmark::kMillisecond)->Iterations(1);

BENCHMARK_MAIN();
