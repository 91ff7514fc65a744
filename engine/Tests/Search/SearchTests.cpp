// Search over screen and scrollback: the matching rule (case folding, clusters, wide characters,
// soft wraps, trailing blanks), the order and the selected match, the visible matches, and the
// incremental runs staying right while output scrolls matches into and out of the scrollback.

#include "engine/Format/Formatter.h"
#include "engine/Search/Search.h"
#include "engine/Terminal.h"
#include "engine/Tests/ScreenIntegrity.h"

#include <gtest/gtest.h>

#include <random>

namespace {

using namespace vt;

// The result reads "row:column-row:column" with the end cell included, so "0:2-0:7" is six cells.
// An end with no position in the asked space, such as one outside the viewport, turns the whole
// answer into "?".
std::string describe(const Terminal& t, const Selection& s, PointSpace space = PointSpace::screen)
{
    const auto a = t.pointFromGridRef(s.start, space);
    const auto b = t.pointFromGridRef(s.end, space);
    if (!a || !b)
        return "?";
    return std::to_string(a->row) + ":" + std::to_string(a->column) + "-" + std::to_string(b->row) + ":" +
        std::to_string(b->column);
}

std::string textOf(const Terminal& t, const Selection& s)
{
    std::string out;
    // Soft wraps are joined but blanks are not trimmed, so a match that ends in a space, like "abc
    // ", keeps it in the text compared here.
    formatSelection(t, FormatOptions{FormatKind::plain, true, false}, s, out);
    return out;
}

// Every match, by index (0 = newest), as screen positions.
std::vector<std::string> allMatches(Search& search, const Terminal& t)
{
    // The count sizes the list below, so it has to be current before anything is selected.
    search.run();
    std::vector<std::string> out(search.matchCount());
    for (std::size_t i = 0; i < out.size(); ++i) {
        // Stepping wraps from the oldest match to the newest, so as many steps as there are
        // matches reach each one once, whatever was selected at the start.
        search.selectNext();
        const auto index = search.selectedIndex();
        const auto match = search.selectedMatch();
        // A step that selects nothing, or an index outside the count, gives one marker text that
        // cannot equal a list of positions.
        if (!index || !match || *index >= out.size())
            return {"selection lost"};
        // Placing the match by its own index, not by the loop counter, keeps the list newest first
        // even when the search came in with a match already selected.
        out[*index] = describe(t, *match);
    }
    return out;
}

// ------------------------------------------------------------------------------------ matching rule

struct RuleCase {
    const char* name;
    // A small width forces soft wraps: at 10 columns "0123456 needle" breaks into "0123456 ne" and
    // "edle".
    std::uint16_t columns;
    std::string output;
    std::string needle;
    std::vector<std::string> texts; // matched texts, newest first
};

// googletest finds this by argument-dependent lookup and shows the case name on failure instead of
// the raw bytes of the struct.
void PrintTo(const RuleCase& c, std::ostream* os) { *os << c.name; }

class SearchRule : public testing::TestWithParam<RuleCase> {};

TEST_P(SearchRule, FindsExactlyTheseMatches)
{
    const auto& c = GetParam();
    Terminal t(c.columns, 4);
    t.write(c.output);
    Search search(t);
    search.setNeedle(c.needle);
    search.run();
    // A wrong count ends the test here, because stepping through a different number of matches
    // would wrap or select nothing and only blur the failure.
    ASSERT_EQ(search.matchCount(), c.texts.size());
    std::vector<std::string> texts;
    for (std::size_t i = 0; i < c.texts.size(); ++i) {
        // With nothing selected yet the first step takes the newest match, so the texts come out
        // in the order the table lists them.
        search.selectNext();
        texts.push_back(textOf(t, search.selectedMatch().value_or(Selection{})));
    }
    EXPECT_EQ(texts, c.texts);
}

// Some literals are split, as in "\x9f" "e", because a hex escape swallows every hex digit after
// it and the letter would become part of the byte. Matches are counted without overlap: "aaaaa"
// holds "aa" at columns 0-1 and 2-3 or a similar pair, so two and not four. In the wrapping wide
// case, "ab ne" fills all 5 columns and the wide character starts the next row, yet the match runs
// on.
const RuleCase rules[] = {
    {"ascii ignores case", 20, "Hello hello HELLO", "hello", {"HELLO", "hello", "Hello"}},
    {"needle case ignored", 20, "hello", "HeLLo", {"hello"}},
    {"full case folding", 20, "STRASSE stra\xc3\x9f" "e", "strasse", {"stra\xc3\x9f" "e", "STRASSE"}},
    {"sharp s needle", 20, "STRASSE", "stra\xc3\x9f" "e", {"STRASSE"}},
    {"precomposed needle finds decomposed text", 20, "cafe\xcc\x81!", "caf\xc3\xa9", {"cafe\xcc\x81"}},
    {"decomposed needle finds precomposed text", 20, "CAF\xc3\x89", "cafe\xcc\x81", {"CAF\xc3\x89"}},
    {"a base letter does not match inside a cluster", 20, "cafe\xcc\x81", "cafe", {}},
    {"wide characters", 20, "\xe6\xbc\xa2\xe5\xad\x97\xe3\x83\x86 \xe6\xbc\xa2\xe5\xad\x97", "\xe6\xbc\xa2\xe5\xad\x97",
        {"\xe6\xbc\xa2\xe5\xad\x97", "\xe6\xbc\xa2\xe5\xad\x97"}},
    {"emoji sequence as a whole", 20, "a\xf0\x9f\x91\xa9\xe2\x80\x8d\xf0\x9f\x92\xbb" "b",
        "\xf0\x9f\x91\xa9\xe2\x80\x8d\xf0\x9f\x92\xbb", {"\xf0\x9f\x91\xa9\xe2\x80\x8d\xf0\x9f\x92\xbb"}},
    {"part of an emoji sequence is no match", 20, "a\xf0\x9f\x91\xa9\xe2\x80\x8d\xf0\x9f\x92\xbb" "b",
        "\xf0\x9f\x91\xa9", {}},
    {"across a soft wrap", 10, "0123456 needle", "needle", {"needle"}},
    {"wide character moved to the next row", 5, "ab ne\xe6\xbc\xa2x", "ne\xe6\xbc\xa2", {"ne\xe6\xbc\xa2"}},
    {"not across a hard line end", 20, "nee\r\ndle", "needle", {}},
    {"trailing blanks are not text", 20, "abc   \r\nabc d", "abc ", {"abc "}},
    {"matches do not overlap", 20, "aaaaa", "aa", {"aa", "aa"}},
    {"empty needle", 20, "abc", "", {}},
};
INSTANTIATE_TEST_SUITE_P(Rules, SearchRule, testing::ValuesIn(rules));

// ------------------------------------------------------------------------------- order and selection

TEST(Search, StartsAtTheNewestMatchAndStepsBothWays)
{
    Terminal t(20, 5);
    // The matches are on rows 0, 2 and 3, so index 0 is row 3, index 1 is row 2 and index 2 is row
    // 0.
    t.write("foo 1\r\nbar\r\nfoo 2\r\nFOO 3");
    Search search(t);
    EXPECT_EQ(search.set(SearchOption::needle, "foo"), result::success);
    search.run();
    EXPECT_EQ(std::get<std::uint64_t>(search.get(SearchData::matchCount)), 3u);
    // A run only finds matches. Until the first step both selection queries answer with the empty
    // alternative of the variant.
    EXPECT_TRUE(std::holds_alternative<std::monostate>(search.get(SearchData::selectedIndex)));
    EXPECT_TRUE(std::holds_alternative<std::monostate>(search.get(SearchData::selectedMatch)));

    // This dereferences the selected match without a check, so it may be called only while one is
    // selected.
    const auto selectedRow = [&] { return t.pointFromGridRef(search.selectedMatch()->start, PointSpace::active)->row; };
    search.set(SearchOption::selectNext);
    EXPECT_EQ(search.selectedIndex(), 0u);
    EXPECT_EQ(selectedRow(), 3u);
    search.selectNext();
    EXPECT_EQ(search.selectedIndex(), 1u);
    EXPECT_EQ(selectedRow(), 2u);
    search.selectNext();
    // From index 1 the two steps go to 2, the oldest, and then back to 0.
    search.selectNext();
    EXPECT_EQ(search.selectedIndex(), 0u) << "wraps around";
    // Stepping back from 0 lands on the oldest match, index 2 on row 0.
    search.set(SearchOption::selectPrevious);
    EXPECT_EQ(search.selectedIndex(), 2u);
    EXPECT_EQ(selectedRow(), 0u);
    EXPECT_EQ(std::get<Selection>(search.get(SearchData::selectedMatch)), *search.selectedMatch());

    Search other(t);
    other.setNeedle("foo");
    // There is no run() before this step, yet a match gets selected, so a caller may step straight
    // after setting the needle.
    other.selectPrevious();
    EXPECT_EQ(other.selectedIndex(), 0u) << "either step selects the first match";

    search.setNeedle("bar");
    EXPECT_FALSE(search.selectedIndex().has_value()) << "a new needle forgets the selected match";
    search.run();
    EXPECT_EQ(search.matchCount(), 1u);
    search.setNeedle("");
    search.run();
    EXPECT_EQ(search.matchCount(), 0u);
    // With no matches a step must leave the selection empty rather than point at a stale one.
    search.selectNext();
    EXPECT_FALSE(search.selectedMatch().has_value());
}

TEST(Search, NoMatchesSelectsNothing)
{
    Terminal t(20, 3);
    t.write("something");
    Search search(t);
    search.setNeedle("absent");
    // Stepping without a match, and without a run() first, has to be harmless.
    search.selectNext();
    EXPECT_EQ(search.matchCount(), 0u);
    EXPECT_FALSE(search.selectedIndex().has_value());
}

TEST(Search, SelectedMatchFollowsOutputUntilItLeavesTheScrollback)
{
    Terminal t(20, 3);
    // Ten kept rows are few enough that the loop further down pushes the first needle out while
    // the second stays.
    t.set(Option::scrollbackLimit, std::uint64_t{10});
    t.write("x needle A\r\n");
    Search search(t);
    search.setNeedle("needle");
    search.selectNext();
    ASSERT_EQ(search.selectedIndex(), 0u);

    // A newer match arrives below and the selected one scrolls into the scrollback.
    t.write("filler\r\nneedle B\r\nfiller\r\nfiller\r\n");
    search.run();
    EXPECT_EQ(search.matchCount(), 2u);
    // The index counts from the newest match, so the same selected match moves from 0 to 1 when
    // another appears below it. Its screen position stays row 0, columns 2 to 7.
    EXPECT_EQ(search.selectedIndex(), 1u);
    EXPECT_EQ(describe(t, *search.selectedMatch()), "0:2-0:7");

    // Six rows exist before the loop and 15 after it. Three are on screen and ten are kept, so the
    // two oldest go, which removes needle A on row 0 but not needle B on row 2.
    for (int i = 0; i < 9; ++i)
        t.write("filler\r\n");
    search.run();
    EXPECT_EQ(search.matchCount(), 1u) << "needle A left the scrollback";
    EXPECT_FALSE(search.selectedIndex().has_value());
    // After the selected match is lost, stepping starts over at the newest match left, here needle
    // B.
    search.selectNext();
    EXPECT_EQ(textOf(t, *search.selectedMatch()), "needle");
}

// ----------------------------------------------------------------------------------- visible matches

TEST(SearchVisible, AMatchOverThreeRowsAndCutToTheViewport)
{
    Terminal t(5, 4);
    t.write("xxxabcdefghijk"); // xxxab / cdefg / hijk
    Search search(t);
    search.setNeedle("bcdefgh");
    search.run();
    auto visible = search.visibleMatches();
    ASSERT_EQ(visible.size(), 1u);
    // The match starts at the last column of row 0, fills row 1 and ends in the first cell of row
    // 2. It is one selection, not one per row.
    EXPECT_EQ(describe(t, visible[0], PointSpace::viewport), "0:4-2:0");
    EXPECT_EQ(std::get<std::vector<Selection>>(search.get(SearchData::visibleMatches)), visible);

    // Scroll the match half out of the top of the viewport.
    t.write("\r\n\r\n\r\n\r\n");
    // The four line ends make 7 rows, so 3 are scrollback. With the viewport starting at row 1 the
    // "b" is above it, and the visible part begins at its top left cell.
    t.scrollViewport(Row(1));
    search.run();
    visible = search.visibleMatches();
    ASSERT_EQ(visible.size(), 1u);
    EXPECT_EQ(describe(t, visible[0], PointSpace::viewport), "0:0-1:0");

    // And half out of the bottom.
    t.scrollViewport(ScrollRequest::top);
    t.resize(vt::ColumnCount(5), vt::RowCount(2));
    // The resize may move the viewport, so it is put back at the top. Two rows then show "xxxab"
    // and "cdefg", and the match is cut at the last visible cell, 1:4.
    t.scrollViewport(ScrollRequest::top);
    search.run();
    visible = search.visibleMatches();
    ASSERT_EQ(visible.size(), 1u);
    EXPECT_EQ(describe(t, visible[0], PointSpace::viewport), "0:4-1:4");

    t.scrollViewport(ScrollRequest::bottom);
    search.run();
    EXPECT_TRUE(search.visibleMatches().empty());
}

// ------------------------------------------------------------------------------ incremental runs

TEST(SearchIncremental, ReRunsScanOnlyTheActiveAreaAndNewRows)
{
    Terminal t(80, 24);
    std::string text;
    // Every tenth line holds the word, which makes 100 matches, nearly all of them in the
    // scrollback.
    for (int i = 0; i < 1000; ++i)
        text += (i % 10 == 0 ? "line with word\r\n" : "plain line\r\n");
    t.write(text);
    Search search(t);
    search.setNeedle("word");
    search.run();
    EXPECT_EQ(search.matchCount(), 100u);
    EXPECT_GE(search.rowsScannedByLastRun(), 1000u);
    search.run();
    // Nothing was written, but rows of the active area can still change, so all 24 are scanned
    // again and the scrollback is not.
    EXPECT_EQ(search.rowsScannedByLastRun(), 24u);
    t.write("one more word\r\n");
    search.run();
    // The new line pushed one row into the scrollback: that row plus the 24 active ones make 25.
    EXPECT_EQ(search.rowsScannedByLastRun(), 25u);
    EXPECT_EQ(search.matchCount(), 101u);
}

TEST(SearchIncremental, ALongWrappedLineIsNotRescannedEveryRun)
{
    Terminal t(10, 3);
    Search search(t);
    search.setNeedle("ab");
    std::size_t expected = 0;
    for (int i = 0; i < 200; ++i) {
        // Ten characters fill the row exactly and no line end follows, so all 200 rows form one
        // soft-wrapped line.
        t.write("ab-xy-zzz-"); // one row of a line that never ends
        ++expected;
        search.run();
        // The bound is the 3 active rows and two more, however long the line has grown. Going back
        // to the start of the line would take up to 200 rows by the end.
        EXPECT_LE(search.rowsScannedByLastRun(), 5u) << i;
    }
    EXPECT_EQ(search.matchCount(), expected);
}

TEST(SearchIncremental, StaysRightWhileOutputScrollsMatchesInAndOut)
{
    // Random output on a small screen with a short scrollback; after every chunk the incremental
    // search must agree with a search made from scratch.
    std::mt19937 random(20261214);
    const std::vector<std::string> pieces = {
        "needle\r\n",
        "xx needle yy NEEDLE\r\n",
        "a long line that wraps needle around needle again\r\n",
        "\xe6\xbc\xa2\xe5\xad\x97needle\xe6\xbc\xa2\r\n",
        "nothing here\r\n",
        "nee",        // a match split over two writes
        "dle\r\n",
        "   needle   \r\n",
        "need",
        "\x1b[2;1Hneedle", // overwrite inside the active area
        "\x1b[1;3H\x1b[K", // erase part of a row
        "\r\n",
        "ne\xcc\x81" "edle\r\n", // a cluster that breaks the word
    };
    Terminal t(12, 5);
    // With 5 rows on screen and 30 kept, matches soon start leaving the scrollback for good.
    t.set(Option::scrollbackLimit, std::uint64_t{30});
    Search search(t);
    search.setNeedle("needle");
    for (int step = 0; step < 400; ++step) {
        // Of 100 values, two each erase the scrollback, clear the screen, resize to 9-14 columns,
        // enter the alternate screen and leave it. The other 90 write a random piece.
        const int what = static_cast<int>(random() % 100);
        if (what < 2)
            t.write("\x1b[3J"); // erase the scrollback
        else if (what < 4)
            t.write("\x1b[2J");
        else if (what < 6)
            t.resize(vt::ColumnCount(static_cast<std::uint16_t>(9 + random() % 6)), vt::RowCount(5));
        else if (what < 8)
            t.write("\x1b[?1049h" + pieces[random() % pieces.size()]);
        else if (what < 10)
            t.write("\x1b[?1049l");
        else
            t.write(pieces[random() % pieces.size()]);

        // The screen is checked first, so a damaged row is reported as such and not as a search
        // mismatch.
        ASSERT_TRUE(vt::test::screenIsSound(t)) << "step " << step;
        search.run();
        // This search has no earlier runs to build on, so its answer depends only on the screen as
        // it is now.
        Search fresh(t);
        fresh.setNeedle("needle");
        const auto expected = allMatches(fresh, t);
        // The long-lived search keeps a selection from step to step while the fresh one starts
        // with none. Both lists are ordered by match index, so they still compare.
        ASSERT_EQ(allMatches(search, t), expected) << "step " << step;
    }
}

TEST(SearchIncremental, FollowsTheScreenBeingShown)
{
    Terminal t(20, 3);
    t.write("needle one\r\nneedle two\r\n");
    Search search(t);
    search.setNeedle("needle");
    search.run();
    EXPECT_EQ(search.matchCount(), 2u);
    // The same search object now covers the alternate screen alone: one match, and the two on the
    // primary screen do not count.
    t.write("\x1b[?1049hneedle on the alternate screen");
    search.run();
    EXPECT_EQ(search.matchCount(), 1u);
    t.write("\x1b[?1049l");
    search.run();
    // Back on the primary screen its two matches must return although nothing was written there.
    EXPECT_EQ(search.matchCount(), 2u);
    // Erasing both scrollback and screen must also drop matches found by earlier runs.
    t.write("\x1b[3J\x1b[2J");
    search.run();
    EXPECT_EQ(search.matchCount(), 0u);
}

} // namespace
