// Pages of plain text have no style, link or cluster tables; a page makes each table when a cell
// first needs it and doubles it when it fills, part way through its rows. What the rows already
// hold must come through every growth, and through what copies cells between pages afterwards:
// reflow, a split page, erasing, and a snapshot's encode and decode.

#include "engine/PageList.h"
#include "engine/Snapshot/Snapshot.h"
#include "engine/TerminalCore.h"
#include "engine/Tests/TerminalTestSupport.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace vt {
namespace {

std::string describeStyle(const Style& s)
{
    if (s.isDefault())
        return {};
    auto colour = [](const Color& c) {
        return std::to_string(static_cast<int>(c.kind)) + "." + std::to_string(c.a) + "." + std::to_string(c.b) + "." + std::to_string(c.c);
    };
    return "/" + colour(s.foreground) + "," + colour(s.background) + "," + std::to_string(s.flags);
}

std::string describeLink(const HyperlinkValue& link)
{
    if (link.uri.empty())
        return {};
    return "@" + std::string(link.uri) + (link.explicitId ? "#" + std::string(link.id) : std::string());
}

// One cell as text: its code points, its style and its link.
std::string describeCell(const Page& page, const Cell* c)
{
    if (!cell::hasText(*c))
        return cell::kind(*c) == ContentKind::codepoint ? " " : "bg";
    std::string out = std::to_string(cell::codepoint(*c));
    for (char32_t extra : page.graphemes(c))
        out += "+" + std::to_string(extra);
    out += describeStyle(page.style(cell::styleId(*c)));
    if (*c & cell::hyperlinkBit)
        out += describeLink(page.hyperlink(page.cellHyperlink(c)));
    return out;
}

// Every line of the primary screen (rows joined across soft wraps), cell by cell, without the
// blanks that end a line or the halves wide characters leave.
std::vector<std::string> lines(const Terminal& t)
{
    const PageList& list = *t.core().primary.pages;
    std::vector<std::string> out;
    std::string line;
    for (std::uint64_t y = 0; y < list.totalRows(); ++y) {
        const auto r = list.rowAt(y);
        for (std::size_t x = 0; x < list.columns(); ++x) {
            const Cell* c = r->cells() + x;
            if (cell::width(*c) == WidthKind::spacerTail || cell::width(*c) == WidthKind::spacerHead)
                continue;
            line += describeCell(r->page(), c) + "|";
        }
        if (!(r->word() & row::wrap)) {
            while (line.size() >= 2 && line.ends_with(" |"))
                line.resize(line.size() - 2);
            out.push_back(line);
            line.clear();
        }
    }
    while (!out.empty() && out.back().empty())
        out.pop_back();
    return out;
}

// Line i of the output below: four letters, each in a colour of its own (so the styles never
// repeat), a link to a page of its own (explicit ids on odd lines), three clusters and a wide
// character. Its bytes, and the line as lines() describes it.
struct Line {
    std::string bytes;
    std::string described;
};

Line richLine(int i)
{
    Line l;
    for (int k = 0; k < 4; ++k) {
        const Style s{Color::fromRgb({static_cast<std::uint8_t>(i & 255), static_cast<std::uint8_t>(i >> 8), static_cast<std::uint8_t>(k)}), {}, {}, 1};
        l.bytes += "\x1b[1;38;2;" + std::to_string(i & 255) + ";" + std::to_string(i >> 8) + ";" + std::to_string(k) + "m" + char('a' + k);
        l.described += std::to_string('a' + k) + describeStyle(s) + "|";
    }
    l.bytes += "\x1b[0m ";
    l.described += "32|";
    const std::string uri = "http://h/" + std::to_string(i);
    const std::string id = i % 2 ? "n" + std::to_string(i) : std::string();
    l.bytes += "\x1b]8;" + (id.empty() ? std::string() : "id=" + id) + ";" + uri + "\x1b\\link\x1b]8;;\x1b\\ ";
    for (char c : std::string("link"))
        l.described += std::to_string(c) + "@" + uri + (id.empty() ? std::string() : "#" + id) + "|";
    l.described += "32|";
    l.bytes += "e\xcc\x81" "a\xcc\x88" "o\xcc\x82\xcc\x83 \xe6\xbc\xa2";
    l.described += "101+769|97+776|111+770+771|32|28450|";
    return l;
}

PageCapacity tablesOf(const Terminal& t)
{
    PageCapacity most;
    for (const PageNode* n = t.core().primary.pages->first(); n; n = n->next) {
        const PageCapacity& c = n->fields().capacity();
        most.styles = std::max(most.styles, c.styles);
        most.hyperlinkBytes = std::max(most.hyperlinkBytes, c.hyperlinkBytes);
        most.graphemeBytes = std::max(most.graphemeBytes, c.graphemeBytes);
        most.stringBytes = std::max(most.stringBytes, c.stringBytes);
    }
    return most;
}

testing::AssertionResult tablesAreSound(const Terminal& t)
{
    if (auto r = test::styleCountsAreExact(t); !r)
        return r;
    if (auto r = test::linkAndClusterTablesAreExact(t); !r)
        return r;
    return test::screenIsSound(t, true);
}

std::vector<std::uint8_t> encoded(const Terminal& t)
{
    std::vector<std::uint8_t> out;
    EXPECT_EQ(encodeSnapshot(t, out), SnapshotError::none);
    return out;
}

// Plain rows first, then rows that need every table, more and more of it: the page makes its
// tables under the plain rows and doubles each several times, and later a page fills and is split.
TEST(PageGrowth, TablesMadePartWayThroughAPageKeepEveryRow)
{
    Terminal t(80, 24);
    t.set(Option::scrollbackLimit, std::uint64_t{10000});
    std::vector<std::string> expected;
    for (int i = 0; i < 30; ++i) {
        t.write("plain " + std::to_string(i) + "\r\n");
        std::string d;
        for (char c : "plain " + std::to_string(i))
            d += std::to_string(c) + "|";
        expected.push_back(d);
    }
    EXPECT_EQ(tablesOf(t), PageCapacity{});
    auto firstPlain = t.track(Point{PointSpace::screen, Column(0), Row(0)});

    for (int i = 0; i < 700; ++i) {
        const Line l = richLine(i);
        t.write(l.bytes + "\r\n");
        expected.push_back(l.described);
        if (i % 50 == 49) {
            ASSERT_TRUE(tablesAreSound(t)) << "after line " << i;
            ASSERT_EQ(lines(t), expected) << "after line " << i;
        }
    }
    // Each table was made and then doubled at least twice.
    const PageCapacity most = tablesOf(t);
    EXPECT_GE(most.styles, 1024);
    EXPECT_GE(most.hyperlinkBytes, 16384);
    EXPECT_GE(most.graphemeBytes, 32768u);
    ASSERT_TRUE(firstPlain.hasValue());
    EXPECT_EQ(firstPlain.point(PointSpace::screen), (Point{PointSpace::screen, Column(0), Row(0)}));

    // What users read through the terminal's own calls, on a row written before any table grew.
    const auto at = [&](std::uint16_t x) { return *t.gridRef({PointSpace::screen, Column(x), Row(31)}); };
    EXPECT_EQ(t.cellStyle(at(2))->foreground, Color::fromRgb({1, 0, 2}));
    EXPECT_EQ(t.hyperlinkUri(at(6)), "http://h/1");
    EXPECT_EQ(t.graphemes(at(11)), U"a\u0308");

    // Erasing gives every reference back, and the tables take new ones.
    t.write("\x1b[2J\x1b[H");
    EXPECT_TRUE(tablesAreSound(t));
    for (int i = 700; i < 720; ++i)
        t.write(richLine(i).bytes + "\r\n");
    EXPECT_TRUE(tablesAreSound(t));
    EXPECT_EQ(t.rowText(PointSpace::active, Row(19)), "abcd link e\xcc\x81" "a\xcc\x88" "o\xcc\x82\xcc\x83 \xe6\xbc\xa2");
}

// Reflow copies the cells of grown pages into new pages, which grow as they fill; a height alone
// keeps the pages; a snapshot carries each page's tables as they are.
TEST(PageGrowth, GrownPagesSurviveReflowAndSnapshots)
{
    Terminal t(80, 24);
    t.set(Option::scrollbackLimit, std::uint64_t{10000});
    for (int i = 0; i < 1500; ++i)
        t.write((i % 3 ? std::string("plain line ") + std::to_string(i) : richLine(i).bytes) + "\r\n");
    const auto before = lines(t);
    for (const std::uint16_t columns : {23, 80, 7, 160, 80}) {
        SCOPED_TRACE(columns);
        t.resize(ColumnCount(columns), RowCount(24));
        ASSERT_TRUE(tablesAreSound(t));
        EXPECT_EQ(lines(t), before);
    }
    t.resize(ColumnCount(80), RowCount(50));
    EXPECT_TRUE(tablesAreSound(t));
    EXPECT_EQ(lines(t), before);

    const auto first = encoded(t);
    auto copy = test::decodedSnapshot(first, {});
    ASSERT_TRUE(copy);
    EXPECT_TRUE(encoded(*copy) == first);
    EXPECT_EQ(lines(*copy), before);
    EXPECT_TRUE(tablesAreSound(*copy));
    // Page by page the same tables as the original's (and as many rows as the record holds).
    const PageNode* a = t.core().primary.pages->first();
    const PageNode* b = copy->core().primary.pages->first();
    for (; a && b; a = a->next, b = b->next) {
        PageCapacity tables = a->fields().capacity();
        tables.rows = a->fields().rows();
        EXPECT_EQ(b->fields().capacity(), tables);
    }
    EXPECT_EQ(a, nullptr);
    EXPECT_EQ(b, nullptr);

    // History pages kept compressed are read through a decoded copy (the encoder) or restored
    // where rows are handed out, grown tables and all.
    SnapshotDecoder::Options compressing;
    compressing.compressHistoryPages = true;
    auto compressed = test::decodedSnapshot(first, compressing);
    ASSERT_TRUE(compressed);
    std::size_t compressedPages = 0;
    for (const PageNode* n = compressed->core().primary.pages->first(); n; n = n->next)
        compressedPages += n->compressed;
    EXPECT_GT(compressedPages, 0u);
    EXPECT_TRUE(encoded(*compressed) == first);
    EXPECT_EQ(lines(*compressed), before);

    // A decoded page grows as any other (its pages hold only the rows they arrived with, so the
    // two terminals' pages part), and the next round trip is exact again.
    for (auto* each : {&t, copy.get()}) {
        for (int i = 1500; i < 1800; ++i)
            each->write(richLine(i).bytes + "\r\n");
    }
    EXPECT_TRUE(tablesAreSound(*copy));
    EXPECT_EQ(lines(*copy), lines(t));
    const auto second = encoded(*copy);
    auto again = test::decodedSnapshot(second, {});
    ASSERT_TRUE(again);
    EXPECT_TRUE(encoded(*again) == second);
    EXPECT_EQ(lines(*again), lines(t));
}

// A page whose rows are mostly used is split when it needs a table, rather than grown: the screen's
// rows move to a new page that has the table, and the rows above them stay as they were.
TEST(PageGrowth, SplitPagesKeepTheirRows)
{
    Terminal t(80, 24);
    t.set(Option::scrollbackLimit, std::uint64_t{10000});
    const std::uint16_t pageRows = Page::standardCapacity(80).rows;
    for (int i = 0; i < pageRows * 3 / 4; ++i)
        t.write("p" + std::to_string(i) + "\r\n");
    // Over and over every row of the screen: styles, links and clusters come and go.
    for (int i = 0; i < 300; ++i)
        t.write("\x1b[H" + std::string(i % 24, '\n') + "\x1b[K" + richLine(i).bytes);
    EXPECT_TRUE(tablesAreSound(t));
    const PageNode* first = t.core().primary.pages->first();
    EXPECT_LT(first->fields().rows(), first->fields().capacity().rows);
    EXPECT_EQ(first->fields().capacity().styles + first->fields().capacity().hyperlinkBytes + first->fields().capacity().graphemeBytes, 0u);
    EXPECT_GT(tablesOf(t).graphemeBytes, 0u);
    const auto all = lines(t);
    const std::uint64_t history = t.core().primary.pages->historyRows();
    ASSERT_EQ(all.size(), history + 24);
    for (std::uint64_t y = 0; y < history; ++y) {
        std::string d;
        for (char c : "p" + std::to_string(y))
            d += std::to_string(c) + "|";
        ASSERT_EQ(all[y], d) << "row " << y;
    }
    for (int y = 0; y < 24; ++y) {
        // The last of the lines written to row y.
        const int i = 300 - 24 + ((y - 300 % 24 + 24) % 24);
        EXPECT_EQ(all[history + static_cast<std::size_t>(y)], richLine(i).described) << "row " << y;
    }
}

// Short lines dense in clusters (most letters carry a mark). Once one page has grown its cluster
// table to fit such rows, the pages after it are made with that table, in a standard page with
// fewer rows, rather than each growing it again several times (every growth copies the page).
TEST(PageGrowth, PagesAfterOneDenseInClustersStartWithItsTable)
{
    Terminal t(80, 24);
    t.set(Option::scrollbackLimit, std::uint64_t{10000});
    std::string line;
    for (int x = 0; x < 24; ++x) {
        if (x % 5 == 4) {
            line += ' ';
            continue;
        }
        line += static_cast<char>('a' + x);
        if (x % 4 != 0)
            line += "\xcc\x81";
    }
    for (int i = 0; i < 3000; ++i)
        t.write(line + "\r\n");
    std::size_t pages = 0, grown = 0;
    for (const PageNode* n = t.core().primary.pages->first(); n; n = n->next) {
        ++pages;
        grown += n->standard ? 0 : 1;
    }
    EXPECT_GT(pages, 2u);
    EXPECT_LE(grown, 1u);
    EXPECT_TRUE(tablesAreSound(t));
    EXPECT_EQ(t.rowText(PointSpace::active, Row(22)), line);
}

// Tables made and grown thousands of times, pages pruned: memory stays where it was.
TEST(PageGrowth, RepeatedGrowthKeepsNoMemory)
{
    // Wide rows make short pages, so each round fills pages quickly.
    constexpr std::uint16_t columns = 1000;
    Terminal t(columns, 10);
    t.set(Option::scrollbackLimit, std::uint64_t{400});
    const std::uint16_t pageRows = Page::standardCapacity(columns).rows;
    std::string plain;
    // Two pages of plain text: the page after a page with tables starts with them; the one after
    // that does not.
    for (int i = 0; i < 2 * pageRows; ++i)
        plain += "x\r\n";
    auto round = [&](int i) {
        t.write(plain);
        ASSERT_EQ(t.core().primary.pages->last()->fields().capacity(), Page::standardCapacity(columns)) << "round " << i;
        t.write(richLine(i).bytes + "\r\n");
    };
    for (int i = 0; i < 20; ++i)
        round(i);
    const std::size_t resident = test::residentBytes();
    const std::size_t pageBytes = t.core().primary.pages->pageBytes();
    for (int i = 20; i < 300; ++i) {
        round(i);
        if (HasFatalFailure())
            return;
        if (i % 100 == 0)
            ASSERT_TRUE(tablesAreSound(t));
    }
    EXPECT_LE(t.core().primary.pages->pageBytes(), pageBytes + 2 * limits::standardPageBytes);
    EXPECT_LE(test::residentBytes(), resident + 8 * 1024 * 1024);
    EXPECT_EQ(t.rowText(PointSpace::active, Row(8)), "abcd link e\xcc\x81" "a\xcc\x88" "o\xcc\x82\xcc\x83 \xe6\xbc\xa2");

    // The same from nothing: a full reset, then every table at once (three growths a round).
    Terminal fresh(80, 10);
    for (int i = 0; i < 1000; ++i)
        fresh.write("\x1b" "c" + richLine(i).bytes);
    EXPECT_LE(test::residentBytes(), resident + 8 * 1024 * 1024);
    EXPECT_TRUE(tablesAreSound(fresh));
    EXPECT_EQ(fresh.rowText(PointSpace::active, Row(0)), t.rowText(PointSpace::active, Row(8)));
}

} // namespace
} // namespace vt
