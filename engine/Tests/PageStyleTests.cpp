// A page's style set against a plain model: cells take random styles from a pool larger than the
// set, so the index runs half full, sweeps and wraps around, and the page grows part way.

#include "engine/Page.h"

#include <gtest/gtest.h>

#include <cstring>
#include <map>
#include <memory>
#include <random>
#include <set>
#include <vector>

namespace {

struct OwnedPage {
    explicit OwnedPage(const vt::PageCapacity& capacity) : memory(vt::Page::byteSize(capacity) / 8 + 1)
    {
        page.init(reinterpret_cast<std::uint8_t*>(memory.data()), memory.size() * 8, capacity);
        page.setRows(capacity.rows);
    }
    std::vector<std::uint64_t> memory;
    vt::Page page;
};

struct StyleOrder {
    bool operator()(const vt::Style& a, const vt::Style& b) const { return std::memcmp(&a, &b, sizeof(vt::Style)) < 0; }
};

TEST(PageStyles, IdsFollowTheCellsThroughSweepsAndGrowth)
{
    std::mt19937 random(5);
    std::vector<vt::Style> pool(300);
    for (auto& style : pool) {
        style.foreground = vt::Color::fromRgb({static_cast<std::uint8_t>(random()), static_cast<std::uint8_t>(random()), 7});
        style.flags = static_cast<std::uint8_t>(random() % 4);
    }
    pool[0] = vt::Style{};

    auto owned = std::make_unique<OwnedPage>(vt::PageCapacity{20, 10, 32, 0, 0, 0});
    std::vector<vt::Style> model(200); // the style each cell should have
    std::size_t cellsInUse = 30; // a few less than the set holds: sweeps free few or none
    std::size_t refused = 0;
    std::size_t sweeps = 0;
    for (int step = 0; step < 40000; ++step) {
        vt::Page& page = owned->page;
        if (step == 20000) {
            // Grow: the same cells and styles in a page with twice the styles.
            auto grown = std::make_unique<OwnedPage>(vt::PageCapacity{20, 10, 64, 0, 0, 0});
            ASSERT_TRUE(grown->page.takeContentsOf(page));
            owned = std::move(grown);
            cellsInUse = 60;
            continue;
        }
        const std::size_t i = random() % cellsInUse;
        vt::Cell* c = page.cells(i / 20) + i % 20;
        const vt::Style& style = pool[random() % pool.size()];
        const std::uint32_t generation = page.styleGeneration();
        const std::uint16_t id = page.internStyle(style);
        sweeps += page.styleGeneration() != generation;
        if (id == 0 && !style.isDefault()) {
            ++refused; // full, or a sweep freed too few: the caller would grow the page
        } else {
            page.releaseCell(c);
            *c = vt::cell::make('x', id);
            page.retainStyle(id);
            model[i] = style;
        }
        if (step % 101 != 0)
            continue;
        std::map<vt::Style, std::uint16_t, StyleOrder> ids;
        std::map<std::uint16_t, std::uint32_t> counts;
        for (std::size_t k = 0; k < model.size(); ++k) {
            const std::uint16_t cellId = vt::cell::styleId(page.cells(k / 20)[k % 20]);
            ASSERT_TRUE(page.style(cellId) == model[k]) << step << " cell " << k;
            ASSERT_EQ(ids.emplace(model[k], cellId).first->second, cellId) << step;
            ++counts[cellId];
        }
        std::set<std::uint16_t> distinct;
        for (const auto& [style, styleId] : ids) {
            ASSERT_EQ(page.findStyle(style), styleId) << step;
            ASSERT_EQ(page.internStyle(style), styleId) << step;
            ASSERT_TRUE(distinct.insert(styleId).second) << step;
            if (styleId != 0)
                ASSERT_EQ(page.styleRefCount(styleId), counts[styleId]) << step;
        }
        ASSERT_EQ(page.liveStyles(), ids.size() - ids.contains(vt::Style{})) << step;
    }
    // The set filled, was swept and refused styles.
    EXPECT_GT(sweeps, 100u);
    EXPECT_GT(refused, 0u);
}

} // namespace
