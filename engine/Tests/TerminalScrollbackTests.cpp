// Scrollback, the viewport, tracked references and reflow on resize.

#include "engine/Tests/TerminalTestSupport.h"

#include <gtest/gtest.h>

#include <random>

using vt::Point;
using vt::PointSpace;
using vt::test::Recorder;

namespace {

// Writes lines whose text tells their position, then checks which rows the terminal kept, where
// the viewport stands and where tracked references point. The same row is often asked for in
// several spaces: screen counts from the oldest row kept, history covers the rows above the active
// area, and viewport is what is scrolled into view. The resize tests compare text, cursor and
// references before and after a change of size, first with fixed cases and then with random
// content reduced to lines that do not depend on the width. Row numbers in the expectations follow
// from the line count, the height and the scrollback limit, so changing one of these means working
// them out again.
std::string numbered(int from, int to)
{
    std::string out;
    for (int i = from; i <= to; ++i) {
        out += std::to_string(i);
        // No break follows the last number, so the cursor stays on its row and 20 numbers take 20
        // rows, not 21.
        if (i != to)
            out += "\r\n";
    }
    return out;
}

TEST(Scrollback, KeepsTheLimitExactly)
{
    Recorder r(10, 3);
    // The limit counts history rows only: 5 of them and the 3 active ones make a total of 8. Of 20
    // lines the last 8 stay, so the oldest is 13, history ends at 17 and the screen starts at 18.
    r.terminal.set(vt::Option::scrollbackLimit, std::uint64_t{5});
    r << numbered(1, 20);
    const auto bar = r.terminal.scrollbar();
    EXPECT_EQ(bar.total, 8u);
    EXPECT_EQ(bar.length, 3u);
    EXPECT_EQ(bar.offset, 5u);
    EXPECT_EQ(r.terminal.rowText(PointSpace::screen, vt::Row(0)), "13");
    EXPECT_EQ(r.terminal.rowText(PointSpace::history, vt::Row(4)), "17");
    EXPECT_EQ(r.screen(), "18\n19\n20");
}

TEST(Scrollback, LargeScrollbackAcrossManyPages)
{
    Recorder r(80, 24);
    r.terminal.set(vt::Option::scrollbackLimit, std::uint64_t{3000});
    std::string text;
    for (int i = 0; i < 5000; ++i)
        text += "line " + std::to_string(i) + "\r\n";
    r << text;
    EXPECT_EQ(r.terminal.scrollbar().total, 3024u);
    EXPECT_EQ(r.terminal.rowText(PointSpace::screen, vt::Row(0)), "line 1977");
    EXPECT_EQ(r.terminal.rowText(PointSpace::screen, vt::Row(3022)), "line 4999");
}

TEST(Scrollback, PagesOfClustersFillTheirRows)
{
    // Three clusters a line. A page whose cluster table fills before its rows moves the screen's
    // rows to a new page, leaving its own last rows unused; the pages after it must not fill
    // their tables just as early, or every page is cut short and every screenful copied again.
    Recorder r(80, 24);
    r.terminal.set(vt::Option::scrollbackLimit, std::uint64_t{20000});
    // Each letter is followed by a combining mark, so its cell holds two code points and needs
    // room in the page's cluster table.
    const std::string clusters = "e\u0301 a\u0308 o\u0302 ";
    std::string text;
    for (int i = 0; i < 6000; ++i)
        text += clusters + std::to_string(i) + "\r\n";
    r << text;
    EXPECT_EQ(r.terminal.rowText(PointSpace::screen, vt::Row(5999)), clusters + "5999");
    std::size_t cutShort = 0;
    // The loop stops before the last page, which is still being filled and may have unused rows
    // for that reason alone. Each comparison adds 0 or 1 to the count.
    for (const vt::PageNode* node = r.terminal.core().pages().first(); node && node->next; node = node->next)
        cutShort += node->fields().rows() < node->fields().capacity().rows;
    // One short page is allowed, the one whose table first turned out too small.
    EXPECT_LE(cutShort, 1u);
    EXPECT_TRUE(vt::test::screenIsSound(r.terminal));
}

TEST(Scrollback, RegionAtTheTopKeepsWhatScrollsOffAndTheLinesBelowIt)
{
    // A program with a status line below its scroll region; enough lines to cross pages.
    Recorder r(80, 24);
    // Setting the region to rows 1-21 also moves the cursor home, so the numbers start at its top.
    // The region holds 21 of the 1000 lines and 979 scroll off into the history, while rows 22 to
    // 24 must not move.
    r << "\x1b[24;1Hstatus\x1b[23;1Hbelow\x1b[1;21r" << numbered(1, 1000) << "\x1b[r";
    EXPECT_EQ(r.terminal.scrollbar().total, 24u + 979u);
    EXPECT_EQ(r.terminal.rowText(PointSpace::screen, vt::Row(0)), "1");
    EXPECT_EQ(r.terminal.rowText(PointSpace::history, vt::Row(978)), "979");
    EXPECT_EQ(r.row(0), "980");
    EXPECT_EQ(r.row(20), "1000");
    EXPECT_EQ(r.row(21), "");
    EXPECT_EQ(r.row(22), "below");
    EXPECT_EQ(r.row(23), "status");
}

TEST(Scrollback, OtherRegionsKeepNothing)
{
    const char* const setups[] = {
        "\x1b[2;20r",                         // not at the top
        "\x1b[?69h\x1b[1;40s\x1b[1;20r",     // left and right margins
        "\x1b[?1049h\x1b[1;20r",              // the alternate screen
    };
    for (const char* setup : setups) {
        Recorder r(80, 24);
        // The cursor starts on the region's bottom row, so each of the 49 breaks scrolls it. A
        // total equal to the 24 rows of the screen then means that no row went to the history.
        r << setup << "\x1b[20;1H" << numbered(1, 50);
        EXPECT_EQ(r.terminal.scrollbar().total, 24u) << testing::PrintToString(std::string(setup));
    }
}

TEST(Scrollback, TrackedReferencesLoseTheirValueWhenPruned)
{
    Recorder r(10, 3);
    // Four history rows and three active ones allow seven in all. "mark" and 1 to 5 take six, 6
    // takes the seventh, and 7 is the first line that pushes "mark" out.
    r.terminal.set(vt::Option::scrollbackLimit, std::uint64_t{4});
    r << "mark";
    auto ref = r.terminal.track(Point{PointSpace::active, vt::Column(2), vt::Row(0)});
    ASSERT_TRUE(ref.hasValue());
    r << "\r\n" + numbered(1, 5);
    ASSERT_TRUE(ref.hasValue());
    // The marked row is the oldest one kept, so it is row 0 in both screen and history space. It
    // has left the active area, which therefore gives no point although the reference still has a
    // value.
    EXPECT_EQ(ref.point(PointSpace::screen), (Point{PointSpace::screen, vt::Column(2), vt::Row(0)}));
    EXPECT_EQ(ref.point(PointSpace::history), (Point{PointSpace::history, vt::Column(2), vt::Row(0)}));
    EXPECT_FALSE(ref.point(PointSpace::active));
    // The scrollback is now exactly full; reaching the limit must not yet drop a row.
    r << "\r\n6";
    EXPECT_TRUE(ref.hasValue());
    r << "\r\n7";
    EXPECT_FALSE(ref.hasValue());
    EXPECT_FALSE(ref.point(PointSpace::screen));
}

TEST(Scrollback, TrackedReferencesFollowScrolling)
{
    Recorder r(10, 3);
    r << "a\r\nb\r\nc";
    auto ref = r.terminal.track(Point{PointSpace::active, vt::Column(0), vt::Row(1)});
    r << "\r\nd\r\ne";
    // After d and e the active area holds c, d and e, and b is one row above it, at screen row 1.
    EXPECT_FALSE(ref.point(PointSpace::active));
    EXPECT_EQ(ref.point(PointSpace::screen), (Point{PointSpace::screen, vt::Column(0), vt::Row(1)}));
    const auto grid = ref.gridRef();
    ASSERT_TRUE(grid);
    // Reading the cell checks that the reference is still tied to the text, not just to
    // coordinates that happen to match.
    EXPECT_EQ(r.terminal.graphemes(*grid), U"b");
}

TEST(Scrollback, ClearScrollbackDropsReferencesInIt)
{
    Recorder r(10, 2);
    r << numbered(1, 6);
    // Six lines on two rows leave 1 to 4 in the history. This reference is on "1" and the next on
    // "6", one on each side of what the clear removes.
    auto old = r.terminal.track(Point{PointSpace::screen, vt::Column(0), vt::Row(0)});
    auto current = r.terminal.track(Point{PointSpace::active, vt::Column(0), vt::Row(1)});
    r << "\x1b[3J";
    EXPECT_FALSE(old.hasValue());
    EXPECT_TRUE(current.hasValue());
    EXPECT_EQ(r.terminal.scrollbar().total, 2u);
}

TEST(Scrollback, ReferencesOutliveNothing)
{
    // Declared outside the block so that it outlives the terminal it refers to. Destroying the
    // terminal must leave it without a value.
    vt::TrackedRef ref;
    {
        vt::Terminal t(10, 2);
        t.write("x");
        ref = t.track(Point{PointSpace::active, vt::Column(0), vt::Row(0)});
        EXPECT_TRUE(ref.hasValue());
    }
    EXPECT_FALSE(ref.hasValue());
}

TEST(Viewport, ScrollsAndStaysOnItsRowsWhileOutputArrives)
{
    Recorder r(10, 3);
    r << numbered(1, 10);
    // Ten lines on three rows put the bottom at offset 7, so two rows up is offset 5, which shows
    // 6 to 8.
    r.terminal.scrollViewport(vt::ScrollRequest::delta, -2);
    EXPECT_EQ(r.terminal.scrollbar().offset, 5u);
    EXPECT_EQ(r.terminal.viewportText(), "6\n7\n8");
    // New rows move the bottom to offset 9, but a viewport that was scrolled away keeps its offset
    // and its text.
    r << "\r\n11\r\n12";
    EXPECT_EQ(r.terminal.viewportText(), "6\n7\n8");
    r.terminal.scrollViewport(vt::ScrollRequest::top);
    EXPECT_EQ(r.terminal.scrollbar().offset, 0u);
    r.terminal.scrollViewport(vt::Row(4));
    EXPECT_EQ(r.terminal.viewportText(), "5\n6\n7");
    // A delta past the end stops at the bottom, offset 9, where 10 to 12 are shown.
    r.terminal.scrollViewport(vt::ScrollRequest::delta, 1000);
    EXPECT_EQ(r.terminal.viewportText(), "10\n11\n12");
    r.terminal.scrollViewport(vt::Row(2));
    // Going back to the bottom also makes the viewport follow output again, so the next line moves
    // it on to 11 to 13.
    r.terminal.scrollViewport(vt::ScrollRequest::bottom);
    r << "\r\n13";
    EXPECT_EQ(r.terminal.viewportText(), "11\n12\n13");
}

TEST(Viewport, PointsAndGridReferences)
{
    Recorder r(10, 3);
    r << numbered(1, 6);
    r.terminal.scrollViewport(vt::ScrollRequest::top);
    const auto ref = r.terminal.gridRef(Point{PointSpace::viewport, vt::Column(0), vt::Row(1)});
    ASSERT_TRUE(ref);
    EXPECT_EQ(r.terminal.graphemes(*ref), U"2");
    EXPECT_EQ(r.terminal.pointFromGridRef(*ref, PointSpace::screen), (Point{PointSpace::screen, vt::Column(0), vt::Row(1)}));
    // The viewport is at the top, so "2" lies in the history: the active area holds 4 to 6 and has
    // no point for it.
    EXPECT_FALSE(r.terminal.pointFromGridRef(*ref, PointSpace::active));
    // Both points are one past the end: columns run from 0 to 9 and screen rows from 0 to 5.
    EXPECT_FALSE(r.terminal.gridRef(Point{PointSpace::viewport, vt::Column(10), vt::Row(0)}));
    EXPECT_FALSE(r.terminal.gridRef(Point{PointSpace::screen, vt::Column(0), vt::Row(6)}));
}

// One resize: the input is written at the first size, the screen and cursor are compared after the
// change to the new size, and the screen again after the follow-up bytes.
struct ReflowCase {
    const char* name;
    std::uint16_t columns;
    std::uint16_t rows;
    std::string input;
    std::uint16_t newColumns;
    std::uint16_t newRows;
    std::string screen;
    // Zero-based column, then row. A cursor waiting to wrap is given on the last column, so this
    // pair cannot tell it from one that simply stands there.
    std::pair<int, int> cursor;
    // Written after the resize: the next character lands where the cursor's text says it should.
    std::string then;
    std::string screenThen;
};
// GoogleTest finds this by argument lookup and prints the case's name in place of the raw bytes of
// the struct.
void PrintTo(const ReflowCase& c, std::ostream* os) { *os << c.name; }
class ReflowTable : public testing::TestWithParam<ReflowCase> {};

TEST_P(ReflowTable, KeepsTextAndCursor)
{
    const auto& c = GetParam();
    Recorder r(c.columns, c.rows);
    r << c.input;
    r.terminal.resize(vt::ColumnCount(c.newColumns), vt::RowCount(c.newRows));
    EXPECT_EQ(r.screen(), c.screen) << c.name;
    EXPECT_EQ(r.cursor(), c.cursor) << c.name;
    EXPECT_TRUE(vt::test::screenIsSound(r.terminal)) << c.name;
    // The follow-up shows a pending wrap that the cursor hides. In "full row, taller" the cursor
    // is {9, 0}, yet X lands on the next row; had the wait been lost, X would replace the 9.
    r << c.then;
    EXPECT_EQ(r.screen(), c.screenThen) << c.name;
}

// In "prompt line, wider" the 16 characters take four rows at 5 columns, with the cursor three
// rows below the prompt's first. At 20 columns they fit on row 1, but the cursor stays at row 4,
// so that the shell's "up 3" still reaches the prompt and the redraw leaves no copy behind.
const ReflowCase reflows[] = {
    {"narrower wraps", 10, 4, "abcdefgh\r\n$ ", 4, 4, "abcd\nefgh\n$", {2, 2}, "X", "abcd\nefgh\n$ X"},
    {"wider unwraps", 4, 4, "abcdefgh\r\n$ ", 10, 4, "abcdefgh\n$", {2, 1}, "X", "abcdefgh\n$ X"},
    {"cursor inside wrapped line", 6, 3, "abcdefghij\x1b[1;3H", 4, 4, "abcd\nefgh\nij", {2, 0}, "X", "abXd\nefgh\nij"},
    {"shrinking rows keeps cursor", 10, 4, "1\r\n2\r\n3\r\n4", 10, 2, "3\n4", {1, 1}, "X", "3\n4X"},
    {"shrinking drops blank rows first", 10, 4, "1\r\n2", 10, 2, "1\n2", {1, 1}, "X", "1\n2X"},
    {"growing adds rows below", 10, 2, "1\r\n2", 10, 4, "1\n2", {1, 1}, "X", "1\n2X"},
    {"growing pulls history when full", 10, 2, "1\r\n2\r\n3", 10, 3, "1\n2\n3", {1, 2}, "X", "1\n2\n3X"},
    {"wide char moves whole", 5, 3, "abc\xe4\xb8\xad", 4, 3, "abc\n\xe4\xb8\xad", {2, 1}, "X", "abc\n\xe4\xb8\xadX"},
    {"hard line breaks stay", 10, 3, "ab\r\ncd", 3, 3, "ab\ncd", {2, 1}, "X", "ab\ncdX"},
    // A full row leaves the cursor waiting to wrap after its last character.
    {"full row, wider", 10, 3, "0123456789", 12, 3, "0123456789", {10, 0}, "X", "0123456789X"},
    {"full row, narrower", 10, 3, "0123456789", 6, 3, "012345\n6789", {4, 1}, "X", "012345\n6789X"},
    {"full row, narrower to a row end", 10, 3, "0123456789", 5, 3, "01234\n56789", {4, 1}, "X", "01234\n56789\nX"},
    {"full row, taller", 10, 3, "0123456789", 10, 5, "0123456789", {9, 0}, "X", "0123456789\nX"},
    {"wide char at the edge, wider", 5, 3, "abc\xe4\xb8\xad", 7, 3, "abc\xe4\xb8\xad", {5, 0}, "X", "abc\xe4\xb8\xadX"},
    {"wrapped full row, wider", 4, 3, "abcdefgh", 10, 3, "abcdefgh", {8, 0}, "X", "abcdefghX"},
    {"alternate full row, wider", 10, 3, "\x1b[?1049h0123456789", 12, 3, "0123456789", {10, 0}, "X", "0123456789X"},
    {"alternate full row, narrower", 10, 3, "\x1b[?1049h0123456789", 6, 3, "012345", {5, 0}, "X", "012345\nX"},
    {"saved cursor after a full row, wider", 10, 3, "0123456789\x1b" "7\r\n", 12, 3, "0123456789", {0, 1}, "\x1b" "8X", "0123456789X"},
    // A line typed at a shell's prompt: the shell draws it again from as many rows above the
    // cursor as it took before (zsh's bytes after SIGWINCH), so the cursor keeps that distance.
    {"prompt line, narrower", 10, 6, "out\r\n\x1b]133;A\a% \x1b]133;B\aabcdefghijklmn", 5, 6,
     "out\n% abc\ndefgh\nijklm\nn", {1, 2}, "\x1b[A\r\x1b[J% abcdefghijklmn", "out\n% abc\ndefgh\nijklm\nn"},
    {"prompt line, wider", 5, 6, "out\r\n\x1b]133;A\a% \x1b]133;B\aabcdefghijklmn", 20, 6,
     "out\n% abcdefghijklmn", {16, 4}, "\x1b[3A\r\x1b[J% abcdefghijklmn", "out\n% abcdefghijklmn"},
    {"prompt line on the last row, wider", 5, 2, "1\r\n2\r\nout\r\n\x1b]133;A\a% \x1b]133;B\aabcdefg", 20, 2,
     "% abcdefg", {9, 1}, "\x1b[A\r\x1b[J% abcdefg", "% abcdefg"},
    // The shell's own line starts below a line break the terminal cannot place: plain reflow.
    {"continuation line", 10, 6, "out\r\n\x1b]133;A\a% \x1b]133;B\aabcdefghijkl\r\n> xy", 20, 6,
     "out\n% abcdefghijkl\n> xy", {4, 2}, "X", "out\n% abcdefghijkl\n> xyX"},
    {"prompt erased", 10, 6, "out\r\n\x1b]133;A\a% \x1b]133;B\ax\x1b[H\x1b[2J% abcdefghijklmn", 5, 6,
     "% abc\ndefgh\nijklm\nn", {1, 3}, "X", "% abc\ndefgh\nijklm\nnX"},
    {"command running", 10, 6, "out\r\n\x1b]133;A\a% \x1b]133;B\aabc\x1b]133;C\a\r\nabcdefghijklmn", 5, 6,
     "out\n% abc\nabcde\nfghij\nklmn", {4, 4}, "X", "out\n% abc\nabcde\nfghij\nklmnX"},
};
INSTANTIATE_TEST_SUITE_P(Reflow, ReflowTable, testing::ValuesIn(reflows));

TEST(Reflow, TrackedReferencesFollowTheirCells)
{
    Recorder r(10, 4);
    r << "0123456789abcdef\r\nnext";
    // The 16 characters wrap after ten, so e, at index 14, is at column 4 of row 1. At 4 columns
    // it moves to row 14 / 4 = 3, column 14 % 4 = 2, and at 20 columns to row 0, column 14.
    auto onE = r.terminal.track(Point{PointSpace::active, vt::Column(4), vt::Row(1)}); // 'e'
    auto onNext = r.terminal.track(Point{PointSpace::active, vt::Column(0), vt::Row(2)});
    r.terminal.resize(vt::ColumnCount(4), vt::RowCount(6));
    ASSERT_TRUE(onE.hasValue());
    EXPECT_EQ(r.terminal.graphemes(*onE.gridRef()), U"e");
    EXPECT_EQ(onE.point(PointSpace::active), (Point{PointSpace::active, vt::Column(2), vt::Row(3)}));
    EXPECT_EQ(r.terminal.graphemes(*onNext.gridRef()), U"n");
    r.terminal.resize(vt::ColumnCount(20), vt::RowCount(3));
    EXPECT_EQ(r.terminal.graphemes(*onE.gridRef()), U"e");
    EXPECT_EQ(onE.point(PointSpace::active), (Point{PointSpace::active, vt::Column(14), vt::Row(0)}));
    EXPECT_EQ(r.screen(), "0123456789abcdef\nnext");
}

TEST(Reflow, AlternateScreenIsCutNotReflowed)
{
    Recorder r(10, 3);
    // The digits fill the first row and the cursor goes to column 4 of row 2. The resize drops the
    // digits past column 5 and moves the cursor up into the last remaining row, {4, 1}.
    r << "\x1b[?1049h0123456789\x1b[3;5H";
    r.terminal.resize(vt::ColumnCount(5), vt::RowCount(2));
    EXPECT_EQ(r.screen(), "01234");
    EXPECT_EQ(r.cursor(), (std::pair{4, 1}));
    r << "\x1b[?1049l";
    // The primary screen was never written to, so text here would have leaked over from the
    // alternate one.
    EXPECT_EQ(r.screen(), "");
}

TEST(Reflow, StylesAndLinksSurvive)
{
    Recorder r(6, 3);
    // Seven characters on six columns are already wrapped before the resize, so the link has to
    // survive being joined and split again.
    r << "\x1b[31mred\x1b]8;;http://x\x07link\x1b]8;;\x07\x1b[0m";
    r.terminal.resize(vt::ColumnCount(3), vt::RowCount(5));
    EXPECT_EQ(r.screen(), "red\nlin\nk");
    EXPECT_EQ(r.style(0, 0).foreground, vt::Color::fromPalette(1));
    // The k is alone on the last row, so this asks for the link on a cell that changed rows.
    EXPECT_EQ(r.terminal.hyperlinkUri(*r.terminal.gridRef({PointSpace::active, vt::Column(0), vt::Row(2)})), "http://x");
}

} // namespace

namespace {

// Every line of the primary screen as written, joined across soft wraps: each cell's text with its
// foreground colour and link, blanks as spaces, without the blanks that end a line.
std::vector<std::string> logicalLines(const vt::Terminal& t)
{
    // Reads the primary screen's pages directly, history included, whichever screen is showing.
    const vt::PageList& list = *t.core().primary.pages;
    std::vector<std::string> lines;
    std::string line;
    for (std::uint64_t y = 0; y < list.totalRows(); ++y) {
        const auto r = list.rowAt(y);
        const vt::Cell* cells = r->cells();
        for (std::size_t x = 0; x < list.columns(); ++x) {
            const vt::Cell c = cells[x];
            const auto w = vt::cell::width(c);
            // Spacer cells hold no text of their own, and where they fall can depend on the width,
            // so they must leave no trace in the line.
            if (w == vt::WidthKind::spacerTail || w == vt::WidthKind::spacerHead)
                continue;
            if (!vt::cell::hasText(c)) {
                line += ' ';
                continue;
            }
            // Code points are written as numbers: e with U+0301 becomes "101+769 ".
            line += std::to_string(vt::cell::codepoint(c));
            for (char32_t extra : r->page().graphemes(&cells[x]))
                line += "+" + std::to_string(extra);
            // Style and link ids belong to a page and reflow may move a cell to another one, so
            // the values behind the ids are compared, not the ids. Id 0 is the default style and
            // adds nothing.
            if (const auto id = vt::cell::styleId(c))
                line += "/" + std::to_string(r->page().style(id).foreground.a);
            if (c & vt::cell::hyperlinkBit)
                line += "@" + std::string(r->page().hyperlink(r->page().cellHyperlink(&cells[x])).uri);
            line += ' ';
        }
        // A row with the wrap flag goes on into the next, so its text stays in the buffer. Blanks
        // are cut only where the line really ends, since those inside a wrapped line are part of
        // it.
        if (!(r->word() & vt::row::wrap)) {
            while (!line.empty() && line.back() == ' ')
                line.pop_back();
            lines.push_back(line);
            line.clear();
        }
    }
    // Empty rows below the text depend on the height, so they are dropped.
    while (!lines.empty() && lines.back().empty())
        lines.pop_back();
    return lines;
}

// Lines of text, colours, links, wide characters and clusters, wrapped to other widths and back:
// the rows change, the lines do not.
TEST(Reflow, LinesSurviveEveryWidth)
{
    // The fixed seed gives the same rounds on every run, so the traced round number is enough to
    // repeat a failure.
    std::mt19937 rng(11);
    const char* pieces[] = {"abc ", "\xe6\xbc\xa2", "e\xcc\x81", "\xf0\x9f\x91\x8d\xf0\x9f\x8f\xbd", "\x1b[31m", "\x1b[1;38;5;120m", "\x1b[0m",
        "\x1b]8;;http://h/\x1b\\", "\x1b]8;;\x1b\\", "\r\n", "0123456789", "   "};
    for (int round = 0; round < 40; ++round) {
        SCOPED_TRACE(round);
        const auto columns = static_cast<std::uint16_t>(6 + rng() % 40);
        Recorder r(columns, static_cast<std::uint16_t>(3 + rng() % 8));
        std::string text;
        for (int i = 0; i < 300; ++i)
            text += pieces[rng() % std::size(pieces)];
        // Resets the pen and closes the link, then breaks the line: the reader above stores a line
        // only at a row that does not wrap, and this makes sure that the last text ends in one.
        r << text << "\x1b[0m\x1b]8;;\x1b\\\r\n";
        const auto before = logicalLines(r.terminal);
        for (int step = 0; step < 3; ++step) {
            // Widths run from 2 to 61, as a wide character needs two columns. The steps build on
            // each other, so a loss in one shows in those after it.
            r.terminal.resize(vt::ColumnCount(static_cast<std::uint16_t>(2 + rng() % 60)), vt::RowCount(static_cast<std::uint16_t>(2 + rng() % 8)));
            ASSERT_TRUE(vt::test::screenIsSound(r.terminal, true));
            EXPECT_EQ(logicalLines(r.terminal), before);
        }
        r.terminal.resize(vt::ColumnCount(columns), vt::RowCount(5));
        EXPECT_EQ(logicalLines(r.terminal), before);
    }
}

// A resize that changes only the height leaves the scrollback where it is: no page is rebuilt.
TEST(Reflow, HeightAloneKeepsTheScrollbackInPlace)
{
    Recorder r(40, 10);
    r.terminal.set(vt::Option::scrollbackLimit, std::uint64_t{5000});
    r << numbered(1, 3000);
    const vt::PageList& list = *r.terminal.core().primary.pages;
    const vt::PageNode* first = list.first();
    // The address alone could match a new page put in the same place, so the serial number is
    // compared with it.
    const std::uint64_t serial = first->serial;
    auto tracked = r.terminal.track(Point{PointSpace::screen, vt::Column(0), vt::Row(5)}); // "6"
    // Shrinks, grows and goes down to a single row. In each case the last line must stay at the
    // bottom, so rows pass between history and screen while the oldest page is left alone.
    for (const std::uint16_t rows : {4, 20, 10, 1}) {
        r.terminal.resize(vt::ColumnCount(40), vt::RowCount(rows));
        EXPECT_EQ(list.first(), first);
        EXPECT_EQ(list.first()->serial, serial);
        EXPECT_EQ(r.terminal.rowText(PointSpace::screen, vt::Row(5)), "6");
        EXPECT_EQ(r.row(static_cast<std::uint32_t>(rows - 1)), "3000");
    }
    ASSERT_TRUE(tracked.hasValue());
    EXPECT_EQ(tracked.point(PointSpace::screen), (Point{PointSpace::screen, vt::Column(0), vt::Row(5)}));
}

} // namespace
