// Terminal snapshots: encoding and decoding an 80x24 terminal holding the plain-text corpus's last
// 10,000 lines of scrollback, the snapshot's size, and the memory a cleared 100,000-line scrollback
// gives back. The corpus is read from $KORVEL_VT_CORPUS or /tmp/vtcorpus (a_ascii.txt).

#include "engine/Snapshot/Snapshot.h"
#include "engine/Terminal.h"

#include <benchmark/benchmark.h>

#include <cstdlib>
#include <fstream>
#include <iterator>
#include <memory>
#include <string>
#include <vector>

namespace {

std::vector<std::uint8_t> corpus()
{
    const char* dir = std::getenv("KORVEL_VT_CORPUS");
    std::ifstream in(std::string(dir ? dir : "/tmp/vtcorpus") + "/a_ascii.txt", std::ios::binary);
    return {std::istreambuf_iterator<char>(in), {}};
}

std::unique_ptr<vt::Terminal> plainTextTerminal()
{
    static const auto bytes = corpus();
    if (bytes.empty())
        return nullptr;
    auto t = std::make_unique<vt::Terminal>(80, 24);
    t->set(vt::Option::scrollbackLimit, std::uint64_t{10000});
    t->write(std::span(bytes.data(), bytes.size()));
    return t;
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
BENCHMARK(clearedScrollbackMemory)->Unit(benchmark::kMillisecond)->Iterations(1);

BENCHMARK_MAIN();
