// A page's grapheme storage against a plain model: clusters grow, move to larger chunks, are
// cleared and added again in random order, and the page refuses what does not fit without losing
// what it holds.

#include "engine/Page.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <random>
#include <string>
#include <vector>

namespace {

// A page over zeroed memory of its own, every row in use; cells are counted row by row.
struct OwnedPage {
    explicit OwnedPage(const vt::PageCapacity& capacity) : capacity(capacity), memory(vt::Page::byteSize(capacity) / 8 + 1)
    {
        page.init(reinterpret_cast<std::uint8_t*>(memory.data()), memory.size() * 8, capacity);
        page.setRows(capacity.rows);
    }
    vt::Cell* cellAt(std::size_t i) { return page.cells(i / capacity.columns) + i % capacity.columns; }

    vt::PageCapacity capacity;
    std::vector<std::uint64_t> memory;
    vt::Page page;
};

TEST(PageGraphemes, KeepWhatTheyAreGivenUntilFull)
{
    // 2,000 cells; 64 map slots (48 clusters at most) and 64 chunks of four code points.
    OwnedPage owned({40, 50, 16, 512, 2048, 512});
    vt::Page& page = owned.page;
    auto cellAt = [&](std::size_t i) { return owned.cellAt(i); };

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

// As text stores them: marks arrive in a row for the cell just written, cell after cell, across
// chunk ends and up to the cluster bound; now and then a look at another cell's cluster comes in
// between, so the next mark no longer follows the cluster looked up last.
TEST(PageGraphemes, MarksInARowPerCell)
{
    OwnedPage owned({40, 50, 16, 512, 65536, 512});
    vt::Page& page = owned.page;
    auto cellAt = [&](std::size_t i) { return owned.cellAt(i); };
    for (std::size_t i = 0; i < 2000; ++i)
        *cellAt(i) = vt::Cell{'a'} << vt::cell::contentShift;

    std::map<std::size_t, std::vector<char32_t>> model;
    std::mt19937 random(5);
    const std::size_t marks[] = {1, 2, 3, 4, 5, 8, 9, 34};
    for (std::size_t i = 0; i < 300; ++i) {
        const std::size_t cell = i * 3;
        const std::size_t count = marks[random() % std::size(marks)];
        for (std::size_t k = 0; k < count; ++k) {
            if (random() % 5 == 0 && !model.empty())
                (void)page.graphemes(cellAt(model.begin()->first));
            const char32_t cp = 0x300 + static_cast<char32_t>(random() % 0x70);
            ASSERT_TRUE(page.appendGrapheme(cellAt(cell), cp)) << "cell " << cell << " mark " << k;
            if (k < vt::limits::maxGraphemeExtra)
                model[cell].push_back(cp);
        }
    }
    ASSERT_EQ(page.graphemeCount(), model.size());
    for (const auto& [cell, cluster] : model) {
        EXPECT_EQ(vt::cell::kind(*cellAt(cell)), vt::ContentKind::codepointGrapheme) << cell;
        const auto stored = page.graphemes(cellAt(cell));
        EXPECT_EQ(std::vector<char32_t>(stored.begin(), stored.end()), cluster) << "cell " << cell;
    }
}

// A page laid over memory a former page used (the pools hand such memory out again) behaves as
// one over zeroed memory: the same ids, clusters, links and refusals, step for step.
TEST(PageGraphemes, PageOverOldBytesBehavesAsOverZeroedMemory)
{
    // Small tables, so clusters, links and styles fill them and are given back again.
    const vt::PageCapacity capacity{40, 50, 16, 512, 2048, 512};
    auto trace = [&](bool oldBytes) {
        std::vector<std::uint64_t> memory(vt::Page::byteSize(capacity) / 8 + 1);
        std::mt19937_64 noise(3);
        if (oldBytes)
            std::generate(memory.begin(), memory.end(), noise);
        vt::Page page;
        page.init(reinterpret_cast<std::uint8_t*>(memory.data()), memory.size() * 8, capacity);
        page.setRows(capacity.rows);
        for (std::size_t y = 0; y < capacity.rows; ++y)
            std::fill(page.cells(y), page.cells(y) + capacity.columns, vt::Cell{0}); // as rows come into use
        auto cellAt = [&](std::size_t i) { return page.cells(i / capacity.columns) + i % capacity.columns; };
        std::vector<std::string> out;
        std::mt19937 random(11);
        const std::string uris[] = {"https://a.example/", "https://b.example/with/a/longer/path/than/one/chunk", "file:///c"};
        for (int step = 0; step < 6000; ++step) {
            vt::Cell* c = cellAt(random() % 90 * 7);
            std::string line;
            switch (random() % 6) {
            case 0:
                page.clearGrapheme(c);
                break;
            case 1:
            case 2:
                line = "g" + std::to_string(page.appendGrapheme(c, 0x300 + static_cast<char32_t>(random() % 0x70)));
                break;
            case 3: {
                const vt::HyperlinkValue link{random() % 2 == 0, static_cast<std::uint32_t>(random() % 5), "id", uris[random() % 3]};
                const std::uint16_t id = page.internHyperlink(link);
                line = "l" + std::to_string(id);
                if (id != 0) {
                    page.retainHyperlink(id);
                    line += page.setCellHyperlink(c, id) ? "+" : "-";
                }
                break;
            }
            case 4:
                page.clearCellHyperlink(c);
                break;
            default: {
                vt::Style style;
                style.foreground = vt::Color::fromPalette(static_cast<std::uint8_t>(random() % 40));
                line = "s" + std::to_string(page.internStyle(style));
                break;
            }
            }
            for (const char32_t cp : page.graphemes(c))
                line += " " + std::to_string(cp);
            const vt::HyperlinkValue link = page.hyperlink(page.cellHyperlink(c));
            line += " " + std::string(link.uri) + " " + std::string(link.id) + " " + std::to_string(page.graphemeCount());
            out.push_back(line);
        }
        return out;
    };
    const auto zeroed = trace(false);
    const auto reused = trace(true);
    ASSERT_EQ(zeroed.size(), reused.size());
    for (std::size_t i = 0; i < zeroed.size(); ++i)
        ASSERT_EQ(reused[i], zeroed[i]) << "step " << i;
}

} // namespace
