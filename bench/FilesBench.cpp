// Files: listing and sorting a large folder, parsing a large dotenv file.
#include "Vexo/Files/Dotenv.h"
#include "Vexo/Files/FileTree.h"
#include "Vexo/Files/ItemReader.h"

#include "Platform/Testing/TestSupport.h"

#include <benchmark/benchmark.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <random>
#include <string>

namespace fs = std::filesystem;

namespace {

// A folder of 50,000 entries (a tenth of them folders), made once for the process and removed
// when it ends.
struct LargeFolder {
    korvel::test::TempFolder folder{"korvel-bench"};

    LargeFolder() {
        // The fixed seed gives the same names on every run, so timings of separate runs compare
        // the same sort.
        std::mt19937 random(7);
        for (int i = 0; i < 50'000; ++i) {
            // The random number in the middle scatters the sort order away from the creation
            // order, and the trailing index keeps names unique when that number repeats. For i =
            // 21 the result is "File", the number, then "_21.txt". Folders can carry the suffix
            // too, as at i = 70.
            const auto name = (i % 3 == 0 ? "File" : "file") + std::to_string(random() % 100'000) + "_" + std::to_string(i)
                + (i % 7 == 0 ? ".txt" : "");
            if (i % 10 == 0) {
                fs::create_directory(folder.path / name);
            } else {
                std::ofstream(folder.path / name);
            }
        }
    }
};

const fs::path& largeFolder() {
    // Built on the first call and shared by both benchmarks. They fetch the path before their
    // loops, so making the entries is not timed.
    static const LargeFolder folder;
    return folder.folder.path;
}

void BM_ListAndSort50000(benchmark::State& state) {
    const auto folder = largeFolder().string();
    for (auto _ : state) {
        korvel::FileTree tree(folder);
        // The folder is read again in each iteration, so this time covers the directory read, the
        // sort and the rows.
        tree.setItems(korvel::ItemReader::readItems(folder), folder);
        auto rows = tree.rows(folder, 0, true);
        benchmark::DoNotOptimize(rows);
    }
    state.SetItemsProcessed(state.iterations() * 50'000);
}
BENCHMARK(BM_ListAndSort50000)->Unit(benchmark::kMillisecond);

void BM_SortStoredListing50000(benchmark::State& state) {
    const auto folder = largeFolder().string();
    // Read once, ahead of the loop, which leaves the disk out of the measurement.
    const auto listing = korvel::ItemReader::readItems(folder);
    for (auto _ : state) {
        korvel::FileTree tree(folder);
        tree.setItems(listing, folder);
        benchmark::DoNotOptimize(tree);
    }
}
BENCHMARK(BM_SortStoredListing50000)->Unit(benchmark::kMillisecond);

std::string megabyteDotenv() {
    std::string text;
    std::mt19937 random(11);
    int i = 0;
    // The size is checked before each line is added, so the text ends slightly above 1,000,000
    // bytes.
    while (text.size() < 1'000'000) {
        const auto name = "VAR_" + std::to_string(i++);
        // `i` has already moved past the number in `name`: VAR_0 takes case 1, and VAR_2 takes
        // case 3, which writes a comment and drops the name.
        switch (i % 5) {
        case 0: text += name + "=plain_value_" + std::to_string(random()) + " # note\n"; break;
        case 1: text += "export " + name + "='single quoted value with spaces'\n"; break;
        // The escapes reach the parser as backslash pairs, and this is the one form that ends in
        // CRLF.
        case 2: text += name + "=\"double \\\"quoted\\\" with \\n escapes\"\r\n"; break;
        case 3: text += "# a comment line\n"; break;
        default: text += "  " + name + " = spaced  \n"; break;
        }
    }
    return text;
}

void BM_ParseDotenv1MB(benchmark::State& state) {
    const auto text = megabyteDotenv();
    for (auto _ : state) {
        auto dotenv = korvel::Dotenv::parse(text);
        benchmark::DoNotOptimize(dotenv);
    }
    state.SetBytesProcessed(state.iterations() * static_cast<int64_t>(text.size()));
}
BENCHMARK(BM_ParseDotenv1MB)->Unit(benchmark::kMillisecond);

} // namespace

BENCHMARK_MAIN();
