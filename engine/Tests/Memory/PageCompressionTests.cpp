// Compressed pages: they read back exactly, readers that only look leave them compressed, and a
// snapshot decoded with its history compressed behaves like one decoded without.

#include "engine/PageList.h"
#include "engine/Search/Search.h"
#include "engine/Snapshot/Snapshot.h"
#include "engine/TerminalCore.h"
#include "engine/Tests/TerminalTestSupport.h"

#include <gtest/gtest.h>

#include <cstring>
#include <random>
#include <string>
#include <vector>

namespace vt {
namespace {

using test::residentBytes;

std::size_t compressedPages(const PageList& list)
{
    std::size_t n = 0;
    for (const PageNode* node = list.first(); node; node = node->next)
        n += node->compressed;
    return n;
}

void writeHistory(Terminal& t, int lines)
{
    for (int i = 0; i < lines; ++i)
        t.write("line " + std::to_string(i) + " \x1b[1;38;5;" + std::to_string(i % 256) + "mbold\x1b[0m 漢字 e\u0301 "
            + (i % 9 == 0 ? "\x1b]8;;https://example.com/\x1b\\link\x1b]8;;\x1b\\" : std::string("plain")) + "\r\n");
}

std::vector<std::uint8_t> bytesOf(const Page& page) { return {page.memory(), page.memory() + page.length()}; }

TEST(PageCompression, CompressedPageReadsBackExactly)
{
    Terminal t(80, 24);
    t.set(Option::scrollbackLimit, std::uint64_t{100000});
    writeHistory(t, 2000);
    PageList& list = *t.core().primary.pages;
    PageNode& node = *list.first();
    const auto before = bytesOf(node.page());

    ASSERT_TRUE(compressPage(*list.pools(), node));
    EXPECT_LT(node.compressedLength, before.size() / 4);
    EXPECT_FALSE(compressPage(*list.pools(), node)) << "already compressed";
    {
        const PageView view = pageViewForReading(node);
        EXPECT_EQ(bytesOf(view.page()), before);
        EXPECT_EQ(view.page().rows(), node.fields().rows());
    }
    EXPECT_TRUE(node.compressed) << "a view leaves the page compressed";

    EXPECT_EQ(bytesOf(restorePage(node)), before);
    EXPECT_FALSE(node.compressed);
    EXPECT_EQ(node.compressedBytes, nullptr);

    // Memory that does not compress stays as it is and usable.
    std::mt19937 rng(5);
    Page& page = node.page();
    for (std::size_t i = 0; i < page.length(); ++i)
        page.memory()[i] = static_cast<std::uint8_t>(rng());
    const auto noise = bytesOf(page);
    EXPECT_FALSE(compressPage(*list.pools(), node));
    EXPECT_FALSE(node.compressed);
    EXPECT_EQ(bytesOf(node.page()), noise);
    t.write("\x1b[3J"); // scrollback erased: the noise page goes without being read
}

TEST(PageCompression, SnapshotWithCompressedHistoryBehavesTheSame)
{
    std::vector<std::uint8_t> snapshot;
    {
        Terminal t(80, 24);
        t.set(Option::scrollbackLimit, std::uint64_t{100000});
        writeHistory(t, 20000);
        ASSERT_EQ(encodeSnapshot(t, snapshot), SnapshotError::none);
    }
    auto decode = [&](bool compress) {
        SnapshotDecoder::Options options;
        options.compressHistoryPages = compress;
        SnapshotDecoder decoder(snapshot, options);
        auto t = decoder.decode();
        EXPECT_TRUE(t) << snapshotErrorName(decoder.error());
        return t;
    };
    const std::size_t rssPlain = residentBytes();
    auto plain = decode(false);
    const std::size_t plainGrowth = residentBytes() - std::min(residentBytes(), rssPlain);
    const std::size_t rssCompressed = residentBytes();
    auto compressed = decode(true);
    const std::size_t compressedGrowth = residentBytes() - std::min(residentBytes(), rssCompressed);
    ASSERT_TRUE(plain && compressed);

    const PageList& list = *compressed->core().primary.pages;
    const std::size_t pages = compressedPages(list);
    EXPECT_GT(pages, 10u);
    EXPECT_EQ(compressedPages(*plain->core().primary.pages), 0u);
    EXPECT_LT(compressedGrowth, plainGrowth / 2) << plainGrowth << " bytes resident without compression";

    // Readers that only look: search and the encoder.
    for (const char* needle : {"line 1234 ", "bold 漢字", "no such text"}) {
        Search a(*plain);
        Search b(*compressed);
        a.setNeedle(needle);
        b.setNeedle(needle);
        a.run();
        b.run();
        EXPECT_EQ(a.matchCount(), b.matchCount()) << needle;
    }
    std::vector<std::uint8_t> again;
    ASSERT_EQ(encodeSnapshot(*compressed, again), SnapshotError::none);
    EXPECT_EQ(again, snapshot);
    EXPECT_EQ(compressedPages(list), pages);

    // Reading rows restores their pages in place.
    const auto total = plain->scrollbar().total;
    ASSERT_EQ(compressed->scrollbar().total, total);
    for (std::uint32_t y = 0; y < total; y += 97)
        ASSERT_EQ(compressed->rowText(PointSpace::screen, Row(y)), plain->rowText(PointSpace::screen, Row(y)));
    EXPECT_LT(compressedPages(list), pages);

    // New output scrolls both alike, pruning compressed pages along the way.
    for (Terminal* each : {plain.get(), compressed.get()}) {
        each->set(Option::scrollbackLimit, std::uint64_t{3000});
        writeHistory(*each, 500);
    }
    std::vector<std::uint8_t> a, b;
    ASSERT_EQ(encodeSnapshot(*plain, a), SnapshotError::none);
    ASSERT_EQ(encodeSnapshot(*compressed, b), SnapshotError::none);
    EXPECT_EQ(a, b);
}

} // namespace
} // namespace vt
