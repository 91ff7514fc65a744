// Compressed pages: they read back exactly, readers that only look leave them compressed, and a
// snapshot decoded with its history compressed behaves like one decoded without.

#include "engine/Format/Formatter.h"
#include "engine/PageList.h"
#include "engine/RenderState.h"
#include "engine/Search/Search.h"
#include "engine/Selection/Selection.h"
#include "engine/Snapshot/Snapshot.h"
#include "engine/TerminalCore.h"
#include "engine/Tests/TerminalTestSupport.h"

#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <memory>
#include <random>
#include <string>
#include <vector>

namespace vt {
namespace {

using test::residentBytes;

// Sums the per-node flag and touches no page contents, so counting cannot itself change which
// pages are compressed and can be repeated between the steps of a test.
std::size_t compressedPages(const PageList& list)
{
    std::size_t n = 0;
    for (const PageNode* node = list.first(); node; node = node->next)
        n += node->compressed;
    return n;
}

// The text depends on nothing but the line number, which restarts at 0 on each call, so two
// terminals given the same calls receive identical output. Wide characters, a combining mark, many
// styles and hyperlinks make the pages hold more than plain cells.
void writeHistory(Terminal& t, int lines)
{
    // For i = 300 the colour index is 300 % 256 = 44 and the line ends in "plain", since 300 % 9
    // is 3; for i = 9 the index is 9 and the line ends in a hyperlink.
    for (int i = 0; i < lines; ++i)
        t.write("line " + std::to_string(i) + " \x1b[1;38;5;" + std::to_string(i % 256) + "mbold\x1b[0m 漢字 e\u0301 "
            + (i % 9 == 0 ? "\x1b]8;;https://example.com/\x1b\\link\x1b]8;;\x1b\\" : std::string("plain")) + "\r\n");
}

// Takes a copy of the whole page memory, so the bytes stay comparable after the page has been
// compressed, restored or overwritten.
std::vector<std::uint8_t> bytesOf(const Page& page) { return {page.memory(), page.memory() + page.length()}; }

// A snapshot of an 80x24 terminal holding `lines` lines of writeHistory.
std::vector<std::uint8_t> historySnapshot(int lines)
{
    std::vector<std::uint8_t> snapshot;
    Terminal t(80, 24);
    // Set before any output and above the largest count used here, 20000 lines, so that the early
    // lines are still there when the snapshot is taken.
    t.set(Option::scrollbackLimit, std::uint64_t{100000});
    writeHistory(t, lines);
    EXPECT_EQ(encodeSnapshot(t, snapshot), SnapshotError::none);
    return snapshot;
}

// Both variants come from the same bytes and differ in this one option, so a difference between
// the two terminals can be put down to compression.
std::unique_ptr<Terminal> decoded(const std::vector<std::uint8_t>& snapshot, bool compressHistory)
{
    SnapshotDecoder::Options options;
    options.compressHistoryPages = compressHistory;
    return test::decodedSnapshot(snapshot, options);
}

TEST(PageCompression, CompressedPageReadsBackExactly)
{
    Terminal t(80, 24);
    t.set(Option::scrollbackLimit, std::uint64_t{100000});
    writeHistory(t, 2000);
    PageList& list = *t.core().primary.pages;
    PageNode& node = *list.first();
    // Has to be copied before compressPage runs; every later comparison in this test up to the
    // noise step goes back to these bytes.
    const auto before = bytesOf(node.page());

    ASSERT_TRUE(compressPage(*list.pools(), node));
    EXPECT_LT(node.compressedLength, before.size() / 4);
    EXPECT_FALSE(compressPage(*list.pools(), node)) << "already compressed";
    {
        // The inner block ends the view's lifetime before the flag is checked again and the page
        // is restored.
        const PageView view = pageViewForReading(node);
        EXPECT_EQ(bytesOf(view.page()), before);
        // The row count is also readable from the node while it is compressed, and it must agree
        // with the unpacked page.
        EXPECT_EQ(view.page().rows(), node.fields().rows());
    }
    EXPECT_TRUE(node.compressed) << "a view leaves the page compressed";

    // Unlike the view, this changes the node: the page is back in place, the flag is cleared and
    // the packed buffer is no longer held.
    EXPECT_EQ(bytesOf(restorePage(node)), before);
    EXPECT_FALSE(node.compressed);
    EXPECT_EQ(node.compressedBytes, nullptr);

    // Memory that does not compress stays as it is and usable.
    std::mt19937 rng(5);
    // The noise overwrites the entire page, its row and cell structures included, so from here on
    // it may only be handled as raw bytes.
    Page& page = node.page();
    for (std::size_t i = 0; i < page.length(); ++i)
        page.memory()[i] = static_cast<std::uint8_t>(rng());
    const auto noise = bytesOf(page);
    // A refused compression must leave the node as it was: flag clear, page still reachable and
    // not a byte changed.
    EXPECT_FALSE(compressPage(*list.pools(), node));
    EXPECT_FALSE(node.compressed);
    EXPECT_EQ(bytesOf(node.page()), noise);
    t.write("\x1b[3J"); // scrollback erased: the noise page goes without being read
}

TEST(PageCompression, SnapshotWithCompressedHistoryBehavesTheSame)
{
    const auto snapshot = historySnapshot(20000);
    auto decode = [&](bool compress) { return decoded(snapshot, compress); };
    const std::size_t rssPlain = residentBytes();
    // The plain terminal stays alive while the compressed one is decoded, so memory released by
    // the first cannot hide the growth of the second.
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
    // Encoding again must give the original bytes, and it runs before any row is read because
    // rowText would restore pages and spoil the count that follows.
    ASSERT_EQ(encodeSnapshot(*compressed, again), SnapshotError::none);
    EXPECT_EQ(again, snapshot);
    EXPECT_EQ(compressedPages(list), pages);

    // Reading rows restores their pages in place.
    const auto total = plain->scrollbar().total;
    ASSERT_EQ(compressed->scrollbar().total, total);
    // A stride of 97 samples a little over two hundred of the roughly 20000 rows, spread over the
    // whole history.
    for (std::uint32_t y = 0; y < total; y += 97)
        ASSERT_EQ(compressed->rowText(PointSpace::screen, Row(y)), plain->rowText(PointSpace::screen, Row(y)));
    EXPECT_LT(compressedPages(list), pages);

    // New output scrolls both alike, pruning compressed pages along the way.
    for (Terminal* each : {plain.get(), compressed.get()}) {
        // Lowering the limit from 100000 to 3000 makes far more history than allowed, so the
        // writes that follow prune while some pages are still compressed.
        each->set(Option::scrollbackLimit, std::uint64_t{3000});
        writeHistory(*each, 500);
    }
    std::vector<std::uint8_t> a, b;
    ASSERT_EQ(encodeSnapshot(*plain, a), SnapshotError::none);
    ASSERT_EQ(encodeSnapshot(*compressed, b), SnapshotError::none);
    EXPECT_EQ(a, b);
}

std::vector<std::uint8_t> encoded(const Terminal& t)
{
    std::vector<std::uint8_t> out;
    EXPECT_EQ(encodeSnapshot(t, out), SnapshotError::none);
    return out;
}

// Covers scrollback and active rows alike. Reading through rowText restores the compressed pages
// it passes, so any count of compressed pages has to be taken before this is called.
std::string screenText(const Terminal& t)
{
    std::string out;
    for (std::uint32_t y = 0; y < t.scrollbar().total; ++y)
        out += t.rowText(PointSpace::screen, Row(y)) + "\n";
    return out;
}

// Every way back into the scrollback, on a terminal decoded with its history compressed beside the
// same terminal decoded without: what the user gets and the whole state afterwards are the same,
// and the pages read are restored in place, or stay compressed for readers that only look.
TEST(PageCompression, EachWayIntoTheScrollbackReadsCompressedPagesRight)
{
    const auto snapshot = historySnapshot(3000);
    // What a case should do to the compressed pages: lower their number, leave it unchanged, or
    // bring it to zero.
    enum class Pages { restored, leftCompressed, freed };
    struct Case {
        const char* name;
        std::function<std::string(Terminal&)> run;
        Pages pages;
    };
    const Case cases[] = {
        {"viewport scrolled to the top",
            [](Terminal& t) {
                t.scrollViewport(ScrollRequest::top);
                RenderState frame;
                frame.update(t);
                std::string out;
                // The frame's code points and styles are compared along with the viewport text, so
                // the render path and the text path are both checked against the restored page.
                for (std::size_t y = 0; y < frame.rows(); ++y) {
                    for (std::size_t x = 0; x < frame.columns(); ++x) {
                        for (char32_t cp : frame.row(y).graphemes(x))
                            out += std::to_string(cp) + ",";
                        out += std::to_string(frame.row(y).cells()[x].style.foreground.a) + " ";
                    }
                }
                return out + t.viewportText();
            },
            Pages::restored},
        {"search",
            [](Terminal& t) {
                Search search(t);
                // Matches only lines ending in the hyperlink, those with a number divisible by 9:
                // 334 of the 3000, from 0 to 2997.
                search.setNeedle("bold 漢字 e\u0301 link");
                search.run();
                return std::to_string(search.matchCount());
            },
            Pages::leftCompressed},
        {"snapshot",
            [](Terminal& t) {
                const auto bytes = encoded(t);
                return std::string(bytes.begin(), bytes.end());
            },
            Pages::leftCompressed},
        {"resize with reflow",
            [](Terminal& t) {
                t.resize(ColumnCount(50), RowCount(40));
                // Writing after the reflow checks that the rebuilt pages still accept new text and
                // a new style.
                t.write("\x1b[Htop row \x1b[1;41mstyled");
                return screenText(t);
            },
            Pages::restored},
        {"selecting everything",
            [](Terminal& t) {
                std::string out;
                EXPECT_EQ(formatSelection(t, FormatOptions{}, selectAll(t), out), 0);
                return out;
            },
            Pages::restored},
        {"cells by reference",
            [](Terminal& t) {
                // "bold" on a row with a link, in the oldest page.
                const auto ref = t.gridRef(Point{PointSpace::screen, Column(8), Row(9)});
                if (!ref)
                    return std::string("none");
                return std::to_string(t.cellStyle(*ref)->foreground.a) + " " + std::to_string(t.graphemes(*ref).size())
                    + " " + std::to_string(*t.cellWord(*ref));
            },
            Pages::restored},
        {"clearing the scrollback", [](Terminal& t) { t.write("\x1b[3J"); return screenText(t); }, Pages::freed},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Fresh terminals for each case, since pages restored by one case would otherwise distort
        // the counts of the next.
        auto plain = decoded(snapshot, false);
        auto compressed = decoded(snapshot, true);
        ASSERT_TRUE(plain && compressed);
        const PageList& list = *compressed->core().primary.pages;
        const std::size_t before = compressedPages(list);
        ASSERT_GT(before, 2u);

        EXPECT_EQ(c.run(*compressed), c.run(*plain));
        // Encoding leaves compressed pages compressed, so this comparison can come before the
        // count without affecting it.
        EXPECT_EQ(encoded(*compressed), encoded(*plain));
        switch (c.pages) {
        case Pages::restored:
            EXPECT_LT(compressedPages(list), before);
            break;
        case Pages::leftCompressed:
            EXPECT_EQ(compressedPages(list), before);
            break;
        case Pages::freed:
            EXPECT_EQ(compressedPages(list), 0u);
            break;
        }
        // Output goes on alike afterwards.
        writeHistory(*plain, 50);
        writeHistory(*compressed, 50);
        // Comes last because it reads every row and so restores pages.
        EXPECT_EQ(screenText(*compressed), screenText(*plain));
    }
}

} // namespace
} // namespace vt
