// A page's grapheme storage against a plain model: clusters grow, move to larger chunks, are
// cleared and added again in random order, and the page refuses what does not fit without losing
// what it holds.

#include "engine/Page.h"

#include <gtest/gtest.h>

#include <map>
#include <random>
#include <vector>

namespace {

TEST(PageGraphemes, KeepWhatTheyAreGivenUntilFull)
{
    // 2,000 cells; 64 map slots (48 clusters at most) and 64 chunks of four code points.
    const vt::PageCapacity capacity{40, 50, 16, 512, 2048, 512};
    std::vector<std::uint64_t> memory(vt::Page::byteSize(capacity) / 8 + 1);
    vt::Page page;
    page.init(reinterpret_cast<std::uint8_t*>(memory.data()), memory.size() * 8, capacity);
    page.setRows(capacity.rows);
    auto cellAt = [&](std::size_t i) { return page.cells(i / capacity.columns) + i % capacity.columns; };

    std::map<std::size_t, std::vector<char32_t>> model;
    std::mt19937 random(9);
    std::size_t refusedWhenMapFull = 0;
    for (int step = 0; step < 20000; ++step) {
        // Few cells, so clusters grow long and the map fills and empties again.
        const std::size_t i = random() % 120 * 16 + random() % 3;
        vt::Cell* c = cellAt(i);
        if (random() % 4 == 0) {
            page.clearGrapheme(c);
            model.erase(i);
        } else {
            const char32_t cp = 0x300 + static_cast<char32_t>(random() % 0x70);
            const bool isNew = !model.contains(i);
            if (page.appendGrapheme(c, cp)) {
                auto& cluster = model[i];
                if (cluster.size() < vt::limits::maxGraphemeExtra)
                    cluster.push_back(cp);
            } else {
                refusedWhenMapFull += isNew && model.size() == 48;
            }
        }
        if (step % 97 == 0 || step > 19900) {
            ASSERT_EQ(page.graphemeCount(), model.size()) << step;
            for (const auto& [cell, cluster] : model) {
                const auto stored = page.graphemes(cellAt(cell));
                ASSERT_EQ(std::vector<char32_t>(stored.begin(), stored.end()), cluster) << "cell " << cell << " step " << step;
            }
        }
    }
    EXPECT_GT(refusedWhenMapFull, 0u); // the capacity rule was reached
    // Emptied, every cell can take a cluster again up to the same bound.
    for (auto it = model.begin(); it != model.end(); it = model.erase(it))
        page.clearGrapheme(cellAt(it->first));
    EXPECT_EQ(page.graphemeCount(), 0u);
    std::size_t accepted = 0;
    for (std::size_t i = 0; i < 100; ++i)
        accepted += page.appendGrapheme(cellAt(i * 19), 0x301);
    EXPECT_EQ(accepted, 48u);
    for (std::size_t i = 0; i < 48; ++i)
        EXPECT_EQ(page.graphemes(cellAt(i * 19)).size(), 1u) << i;
}

} // namespace
