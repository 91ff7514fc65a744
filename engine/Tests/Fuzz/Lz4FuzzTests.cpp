// The block decoder on hostile input: random blocks and damaged real ones, into outputs of every
// size, must give a result or a named error and never touch memory outside its spans (the
// sanitizers watch; the spans are exact-size heap blocks).

#include "engine/Memory/Lz4.h"
#include "engine/Snapshot/Snapshot.h"
#include "engine/Terminal.h"
#include "engine/TerminalCore.h"

#include <gtest/gtest.h>

#include <memory>
#include <random>
#include <string>
#include <vector>

namespace vt {
namespace {

TEST(Lz4Fuzz, DecoderStaysInBounds)
{
    std::mt19937 rng(2024);
    // A few real blocks to damage.
    std::vector<std::vector<std::uint8_t>> sources;
    std::vector<std::vector<std::uint8_t>> blocks;
    for (std::size_t size : {0u, 20u, 300u, 5000u, 70000u}) {
        std::vector<std::uint8_t> source(size);
        for (std::size_t i = 0; i < size; ++i)
            source[i] = static_cast<std::uint8_t>(rng() % 3 == 0 ? rng() : i / 40 % 7);
        std::vector<std::uint8_t> block(size + size / 255 + 16);
        block.resize(*lz4::compress(source, block));
        sources.push_back(std::move(source));
        blocks.push_back(std::move(block));
    }
    for (int round = 0; round < 20000; ++round) {
        std::vector<std::uint8_t> input;
        std::size_t outputSize = rng() % 600;
        if (round % 2 == 0) {
            input.resize(rng() % 64);
            for (auto& b : input)
                b = static_cast<std::uint8_t>(rng() % 4 == 0 ? 0xFF : rng());
        } else {
            const std::size_t which = rng() % blocks.size();
            input = blocks[which];
            const int edits = 1 + static_cast<int>(rng() % 4);
            for (int e = 0; e < edits && !input.empty(); ++e)
                input[rng() % input.size()] = static_cast<std::uint8_t>(rng());
            if (rng() % 4 == 0)
                input.resize(rng() % (input.size() + 1));
            outputSize = rng() % 2 ? sources[which].size() : rng() % (sources[which].size() + 2);
        }
        // Exact-size heap copies, so one byte past either span is a sanitizer report.
        auto in = std::make_unique<std::uint8_t[]>(input.size());
        std::copy(input.begin(), input.end(), in.get());
        auto out = std::make_unique<std::uint8_t[]>(outputSize);
        const auto error = lz4::decompress({in.get(), input.size()}, {out.get(), outputSize});
        ASSERT_NE(lz4::errorName(error), "Unknown");
    }
}

// Snapshots decoded with their history kept compressed: damaged streams are refused or give a
// terminal that works, and freeing it frees the compressed pages (the leak checker watches).
TEST(Lz4Fuzz, CompressedHistorySurvivesDamagedSnapshots)
{
    Terminal t(30, 6);
    t.set(Option::scrollbackLimit, std::uint64_t{100000});
    for (int i = 0; i < 4000; ++i)
        t.write("\x1b[3" + std::to_string(i % 8) + "mrow " + std::to_string(i) + " 漢 e\u0301\x1b[0m\r\n");
    std::vector<std::uint8_t> good;
    ASSERT_EQ(encodeSnapshot(t, good), SnapshotError::none);
    std::mt19937 rng(777);
    SnapshotDecoder::Options options;
    options.compressHistoryPages = true;
    int decodedCount = 0;
    for (int round = 0; round < 40; ++round) {
        auto bytes = good;
        if (round > 0) {
            const std::size_t at = rng() % bytes.size();
            bytes[at] = static_cast<std::uint8_t>(rng());
            if (round % 4 == 0)
                bytes.resize(rng() % bytes.size());
        }
        SnapshotDecoder decoder(bytes, options);
        auto copy = decoder.decode();
        if (!copy)
            continue;
        ++decodedCount;
        if (round == 0) {
            std::size_t compressed = 0;
            for (const PageNode* node = copy->core().primary.pages->first(); node; node = node->next)
                compressed += node->compressed;
            EXPECT_GT(compressed, 0u);
        }
        std::vector<std::uint8_t> again;
        ASSERT_EQ(encodeSnapshot(*copy, again), SnapshotError::none);
        copy->write("\x1b[Hmore output\r\n");
        copy->resize(ColumnCount(20), RowCount(5));
        copy->write("\x1b[3J");
    }
    EXPECT_GT(decodedCount, 0);
}

} // namespace
} // namespace vt
