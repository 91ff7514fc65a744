// Selection (option 21, word, line, all), the render state's selected columns, and the plain-text
// formatters, on screens with wide characters, graphemes, soft wraps, trailing blanks and
// scrollback.

#include "engine/Format/Formatter.h"
#include "engine/RenderState.h"
#include "engine/Selection/Selection.h"
#include "engine/Terminal.h"

#include <gtest/gtest.h>

#include <map>

namespace {

using namespace vt;

// Gives the reference of one cell, counted from 0. The check is an EXPECT because an ASSERT cannot
// be used in a function that returns a value. After a failure the caller gets a default reference.
GridRef ref(const Terminal& t, std::uint16_t column, std::uint32_t row, PointSpace space = PointSpace::active)
{
    const auto r = t.gridRef(Point{space, Column(column), Row(row)});
    EXPECT_TRUE(r.has_value()) << "no cell at " << column << "," << row;
    return r.value_or(GridRef{});
}

// The selection's text with soft wraps joined and blanks trimmed (what Copy gives).
std::optional<std::string> textOf(const Terminal& t, const std::optional<Selection>& selection, bool unwrap = true)
{
    std::string out;
    // An empty selection argument means the terminal's own current selection. If there is none,
    // formatting fails and the result is nullopt, which tests use to tell "nothing selected" from
    // empty text.
    if (formatSelection(t, FormatOptions{FormatKind::plain, unwrap, true}, selection, out) != result::success)
        return std::nullopt;
    return out;
}

std::string plainText(const Terminal& t)
{
    std::string out;
    // Here soft-wrapped rows stay on separate lines, unlike the default of textOf, while trailing
    // blanks are still trimmed.
    EXPECT_EQ(TerminalFormatter(t, FormatOptions{FormatKind::plain, false, true}).format(out), result::success);
    return out;
}

// ------------------------------------------------------------------------------------- option 21

TEST(SelectionOption, SetsReadsAndClears)
{
    Terminal t(10, 4);
    t.write("alpha\r\nbeta gamma");
    // Both ends are included: from column 1 of row 0 to the end of that row, then columns 0 to 3
    // of row 1, which gives "lpha" and "beta".
    const Selection s{ref(t, 1, 0), ref(t, 3, 1), false};
    ASSERT_EQ(t.set(Option::selection, s), result::success);
    ASSERT_TRUE(currentSelection(t).has_value());
    EXPECT_EQ(*currentSelection(t), s);
    EXPECT_EQ(textOf(t, std::nullopt), "lpha\nbeta");

    // Ends given in reverse order select the same span.
    ASSERT_EQ(t.set(Option::selection, Selection{ref(t, 3, 1), ref(t, 1, 0), false}), result::success);
    EXPECT_EQ(textOf(t, std::nullopt), "lpha\nbeta");

    // The empty alternative of the option value is how a selection is cleared. Formatting the
    // current selection then fails instead of giving empty text.
    EXPECT_EQ(t.set(Option::selection, std::monostate{}), result::success);
    EXPECT_FALSE(currentSelection(t).has_value());
    EXPECT_FALSE(textOf(t, std::nullopt).has_value());
}

TEST(SelectionOption, RejectsBadValuesAndKeepsTheOldSelection)
{
    Terminal t(10, 4);
    t.write("alpha");
    const Selection s{ref(t, 0, 0), ref(t, 4, 0), false};
    ASSERT_EQ(t.set(Option::selection, s), result::success);
    // Three kinds of bad value follow: the wrong type, a default reference as one end, and a
    // reference that has gone stale. Each must be refused without touching the selection already
    // set.
    EXPECT_EQ(t.set(Option::selection, std::uint64_t{3}), result::invalidValue);
    EXPECT_EQ(t.set(Option::selection, Selection{GridRef{}, ref(t, 1, 0), false}), result::invalidValue);
    // A reference from before a resize names a page that is gone.
    const GridRef stale = ref(t, 0, 0);
    t.resize(vt::ColumnCount(12), vt::RowCount(4));
    EXPECT_EQ(t.set(Option::selection, Selection{stale, stale, false}), result::invalidValue);
    // The stored selection survived the resize that made the plain reference stale, so its ends
    // are carried along with their cells.
    EXPECT_EQ(textOf(t, std::nullopt), "alpha");
}

TEST(SelectionOption, FollowsItsCellsIntoTheScrollbackAndEndsWhenTheyLeaveIt)
{
    Terminal t(10, 3);
    t.set(Option::scrollbackLimit, std::uint64_t{4});
    t.write("one\r\ntwo\r\nthree");
    ASSERT_EQ(t.set(Option::selection, Selection{ref(t, 0, 1), ref(t, 2, 1), false}), result::success);
    // Six rows now exist and three are on screen, so "two" has moved from active row 1 into the
    // scrollback.
    t.write("\r\nfour\r\nfive\r\nsix");
    EXPECT_EQ(textOf(t, std::nullopt), "two");
    // Through a reflow as well.
    t.resize(vt::ColumnCount(6), vt::RowCount(3));
    EXPECT_EQ(textOf(t, std::nullopt), "two");
    // Eight more rows make 14, of which 3 are active and 4 kept. The row with "two" is gone, and
    // the selection has to end with it rather than slide onto other text.
    for (int i = 0; i < 8; ++i)
        t.write("\r\nmore");
    EXPECT_FALSE(currentSelection(t).has_value());
}

TEST(SelectionOption, BelongsToItsScreen)
{
    Terminal t(10, 3);
    t.write("primary");
    ASSERT_EQ(t.set(Option::selection, Selection{ref(t, 0, 0), ref(t, 6, 0), false}), result::success);
    // Entering the alternate screen hides the primary screen's selection without clearing it, as
    // the return below shows.
    t.write("\x1b[?1049h");
    EXPECT_FALSE(currentSelection(t).has_value());
    t.write("\x1b[?1049l");
    EXPECT_EQ(textOf(t, std::nullopt), "primary");
}

// An erase that blanks any selected cell drops the selection, so it never covers what is written
// there next; one that misses it leaves it alone.
TEST(SelectionOption, ErasingSelectedCellsDropsTheSelection)
{
    struct Case {
        const char* name;
        std::uint16_t x0, y0, x1, y1; // selected cells, active area
        bool rectangle;
        const char* erase;            // the cursor is placed first, then the erase
        // Whether a selection must still exist after the erase.
        bool kept;
    };
    // Selected cells count from 0, cursor positions in the escapes from 1. "\x1b[1;5H" is
    // therefore column 4, just past a selection of columns 0 to 3, while "\x1b[1;3H" is column 2,
    // inside it. Erasing above includes the cursor cell, so column 4 hits a start at 4 and column
    // 3 does not. For a rectangle only its own columns matter: from column 8 of row 1 downward,
    // row 2 is blanked whole, so a rectangle reaching row 2 is hit and one ending on row 1 is
    // missed. Erasing a line keeps the selection.
    const Case cases[] = {
        {"clear as zsh sends it", 0, 1, 3, 1, false, "\x1b[H\x1b[2J\x1b[3J", false},
        {"erase display", 2, 0, 4, 2, false, "\x1b[2J", false},
        {"selective erase display", 2, 0, 4, 2, false, "\x1b[?2J", false},
        {"below, from inside", 0, 0, 3, 0, false, "\x1b[1;3H\x1b[J", false},
        {"below, after its end", 0, 0, 3, 0, false, "\x1b[1;5H\x1b[J", true},
        {"below, rows under it", 0, 0, 9, 1, false, "\x1b[3;1H\x1b[J", true},
        {"above, up to its start", 4, 1, 6, 2, false, "\x1b[2;5H\x1b[1J", false},
        {"above, before its start", 4, 1, 6, 2, false, "\x1b[2;4H\x1b[1J", true},
        {"rectangle, below reaches its columns", 5, 0, 7, 2, true, "\x1b[2;9H\x1b[J", false},
        {"rectangle, below misses its columns", 5, 0, 7, 1, true, "\x1b[2;9H\x1b[J", true},
        {"rectangle, above misses its columns", 5, 1, 7, 2, true, "\x1b[2;5H\x1b[1J", true},
        {"rectangle, above covers a row of it", 5, 0, 7, 1, true, "\x1b[2;5H\x1b[1J", false},
        {"erase line leaves it", 0, 0, 3, 0, false, "\x1b[1;1H\x1b[K", true},
        {"full reset", 0, 0, 3, 0, false, "\x1b" "c", false},
    };
    for (const auto& c : cases) {
        // Each case gets its own terminal with all 40 cells filled, so whatever an erase touches
        // held text before.
        Terminal t(10, 4);
        t.write("aaaaaaaaaa\r\nbbbbbbbbbb\r\ncccccccccc\r\ndddddddddd");
        ASSERT_EQ(t.set(Option::selection, Selection{ref(t, c.x0, c.y0), ref(t, c.x1, c.y1), c.rectangle}),
            result::success) << c.name;
        t.write(c.erase);
        // New text goes to the top left after the erase. A selection that wrongly survived would
        // now cover and copy it.
        t.write("\x1b[HSECRET-token-xyz");
        EXPECT_EQ(currentSelection(t).has_value(), c.kept) << c.name;
        // Only dropped selections have their text checked, because the new text may have
        // overwritten the cells of a kept one.
        if (!c.kept)
            EXPECT_EQ(textOf(t, std::nullopt), std::nullopt) << c.name;
    }
}

TEST(SelectionOption, ErasingTheScrollbackDropsASelectionInIt)
{
    Terminal t(10, 2);
    t.write("old\r\nolder\r\nnew\r\nnewer");
    // In the scrollback: erasing the screen leaves it, erasing the scrollback drops it.
    ASSERT_EQ(t.set(Option::selection,
                  Selection{ref(t, 0, 0, PointSpace::screen), ref(t, 2, 0, PointSpace::screen), false}),
        result::success);
    // Two rows are on screen, so "old" and "older" are scrollback, which this erase must not
    // affect.
    t.write("\x1b[2J");
    EXPECT_EQ(textOf(t, std::nullopt), "old");
    t.write("\x1b[3J");
    EXPECT_FALSE(currentSelection(t).has_value());

    // Select All on a screen that has not scrolled, then the shell's clear.
    t.write("\x1b[H\x1b[2Jone\r\ntwo");
    // Select All has a value here because the screen holds text; on an empty terminal it gives
    // nothing and could not be dereferenced.
    ASSERT_EQ(t.set(Option::selection, *selectAll(t)), result::success);
    t.write("\x1b[H\x1b[2J\x1b[3Jfresh");
    EXPECT_FALSE(currentSelection(t).has_value());

    // The alternate screen's erases leave the primary screen's selection alone.
    t.write("\r\nkept");
    ASSERT_EQ(t.set(Option::selection, Selection{ref(t, 0, 1), ref(t, 3, 1), false}), result::success);
    // The erases run between entering and leaving the alternate screen, so the selection of "kept"
    // on the primary screen must come back intact.
    t.write("\x1b[?1049h\x1b[2J\x1b[3J\x1b[?1049l");
    EXPECT_EQ(textOf(t, std::nullopt), "kept");
}

// ------------------------------------------------------------------------------ render state rows

std::map<int, std::pair<int, int>> selectedRows(const RenderState& state)
{
    // Maps each row with a selection to its first and last selected column, both included. Rows
    // without one are left out, so an empty map means nothing is highlighted.
    std::map<int, std::pair<int, int>> out;
    for (std::size_t y = 0; y < state.rows(); ++y) {
        if (const auto s = state.row(y).selection())
            out[static_cast<int>(y)] = {s->first, s->second};
    }
    return out;
}

TEST(SelectionRows, RenderStateReportsEachRowsColumns)
{
    Terminal t(10, 4);
    t.write("aaaaaaaaaa\r\nbbbbbbbbbb\r\ncccccccccc");
    RenderState state;
    ASSERT_EQ(t.set(Option::selection, Selection{ref(t, 3, 0), ref(t, 5, 2), false}), result::success);
    ASSERT_TRUE(state.update(t));
    // A linear selection runs to the last column on every row but its last, so row 0 gives 3-9,
    // row 1 gives 0-9 and row 2 gives 0-5.
    EXPECT_EQ(selectedRows(state), (std::map<int, std::pair<int, int>>{{0, {3, 9}}, {1, {0, 9}}, {2, {0, 5}}}));

    // The corners are given as top right and bottom left. The columns are put in order, so each
    // row reports 2-5.
    ASSERT_EQ(t.set(Option::selection, Selection{ref(t, 5, 0), ref(t, 2, 2), true}), result::success);
    ASSERT_TRUE(state.update(t));
    EXPECT_EQ(selectedRows(state), (std::map<int, std::pair<int, int>>{{0, {2, 5}}, {1, {2, 5}}, {2, {2, 5}}}));
}

TEST(SelectionRows, ChangingTheSelectionMarksOnlyTheRowsItTouchesDirty)
{
    Terminal t(10, 4);
    t.write("aaaa\r\nbbbb\r\ncccc\r\ndddd");
    RenderState state;
    ASSERT_TRUE(state.update(t));
    state.clean();
    // A second update with no change must come out clean; only then can the dirty rows further
    // down be blamed on the selection alone.
    ASSERT_TRUE(state.update(t));
    EXPECT_EQ(state.dirty(), Dirty::none);

    ASSERT_EQ(t.set(Option::selection, Selection{ref(t, 0, 1), ref(t, 1, 2), false}), result::success);
    ASSERT_TRUE(state.update(t));
    std::vector<int> dirty;
    auto rows = state.rowIterator();
    std::uint16_t index = 0;
    // Each call moves on to the next dirty row and stores its number in index; false means there
    // are no more.
    while (rows.nextDirty(index))
        dirty.push_back(index);
    EXPECT_EQ(dirty, (std::vector<int>{1, 2}));
    state.clean();

    // Clearing must mark the same two rows again, or their highlight would stay on display.
    ASSERT_EQ(t.set(Option::selection, std::monostate{}), result::success);
    ASSERT_TRUE(state.update(t));
    dirty.clear();
    // The first iterator has run to its end, so a new one is needed to start from the top.
    rows = state.rowIterator();
    while (rows.nextDirty(index))
        dirty.push_back(index);
    EXPECT_EQ(dirty, (std::vector<int>{1, 2}));
    EXPECT_TRUE(selectedRows(state).empty());
}

TEST(SelectionRows, ScrollbackSelectionShowsWhenScrolledBack)
{
    Terminal t(10, 2);
    t.write("old\r\nolder\r\nnew\r\nnewer");
    // Screen rows 0-1 are scrollback now.
    ASSERT_EQ(t.set(Option::selection,
                  Selection{ref(t, 1, 0, PointSpace::screen), ref(t, 2, 1, PointSpace::screen), false}),
        result::success);
    RenderState state;
    ASSERT_TRUE(state.update(t));
    // The viewport is at the bottom and shows only "new" and "newer". The selection exists but has
    // no visible row.
    EXPECT_TRUE(selectedRows(state).empty());
    t.scrollViewport(ScrollRequest::top);
    ASSERT_TRUE(state.update(t));
    // Scrolled to the top, the viewport rows match screen rows 0 and 1. The text checked next is
    // "older" cut after column 2 and "old" without its first letter.
    EXPECT_EQ(selectedRows(state), (std::map<int, std::pair<int, int>>{{0, {1, 9}}, {1, {0, 2}}}));
    EXPECT_EQ(textOf(t, std::nullopt), "ld\nold");
}

TEST(SelectionRows, HalfOfAWideCharacterSelectsAllOfIt)
{
    Terminal t(10, 2);
    t.write("a\xe6\xbc\xa2\xe5\xad\x97z"); // a 漢 字 z: 漢 at 1-2, 字 at 3-4
    RenderState state;
    // From the right half of 漢 to the left half of 字.
    ASSERT_EQ(t.set(Option::selection, Selection{ref(t, 2, 0), ref(t, 3, 0), false}), result::success);
    ASSERT_TRUE(state.update(t));
    // Both ends move outward to whole characters: the start goes from the right half at 2 back to
    // 1, the end from the left half at 3 on to 4.
    EXPECT_EQ(selectedRows(state), (std::map<int, std::pair<int, int>>{{0, {1, 4}}}));
    EXPECT_EQ(textOf(t, std::nullopt), "\xe6\xbc\xa2\xe5\xad\x97");
}

// ------------------------------------------------------------------------------------- word, line

struct WordCase {
    const char* name;
    std::string output;    // written to a 10 x 4 terminal
    std::uint16_t column;  // clicked cell (active area)
    std::uint32_t row;
    // No value means the click must select nothing, which is not the same as an empty word.
    std::optional<std::string> word;
};

void PrintTo(const WordCase& c, std::ostream* os) { *os << c.name; }

class SelectWordTable : public testing::TestWithParam<WordCase> {};

TEST_P(SelectWordTable, SelectsTheWordUnderTheCell)
{
    const auto& c = GetParam();
    Terminal t(10, 4);
    t.write(c.output);
    const auto selection = selectWord(t, ref(t, c.column, c.row));
    // Cases that expect no selection end here, since there is no text to compare.
    if (!c.word) {
        EXPECT_FALSE(selection.has_value());
        return;
    }
    ASSERT_TRUE(selection.has_value());
    EXPECT_EQ(textOf(t, selection), c.word);
}

// Columns count cells, not characters. In the wide cases the two characters take cells 3-4 and
// 5-6, so a click on 6 hits the right half of the second. "12345 wrapped" breaks after "wrap",
// which puts "ped" at the start of row 1, and a click on either part gives the whole word. A
// boundary character under the click is selected by itself, so column 1 of "f(x)" gives "(".
const WordCase words[] = {
    {"middle of a word", "cat dog", 5, 0, "dog"},
    {"first letter", "cat dog", 4, 0, "dog"},
    {"stops at brackets and quotes", "f(\"arg\")", 4, 0, "arg"},
    {"path characters stay in", "~/a/b.txt x", 3, 0, "~/a/b.txt"},
    {"a boundary alone", "f(x)", 1, 0, "("},
    {"blank selects nothing", "cat   dog", 4, 0, std::nullopt},
    {"past the text selects nothing", "cat", 8, 0, std::nullopt},
    {"across a soft wrap", "12345 wrapped", 8, 0, "wrapped"},
    {"from the wrapped part", "12345 wrapped", 1, 1, "wrapped"},
    {"wide characters", "ab \xe6\xbc\xa2\xe5\xad\x97 c", 3, 0, "\xe6\xbc\xa2\xe5\xad\x97"},
    {"right half of a wide character", "ab \xe6\xbc\xa2\xe5\xad\x97 c", 6, 0, "\xe6\xbc\xa2\xe5\xad\x97"},
    {"combining mark joins the word", "caf" "e\xcc\x81s bar", 1, 0, "cafe\xcc\x81s"},
    {"emoji sequence is a word character", "hi \xf0\x9f\x91\xa9\xe2\x80\x8d\xf0\x9f\x92\xbb! x", 3, 0,
        "\xf0\x9f\x91\xa9\xe2\x80\x8d\xf0\x9f\x92\xbb!"},
};
INSTANTIATE_TEST_SUITE_P(Words, SelectWordTable, testing::ValuesIn(words));

TEST(SelectWord, CustomBoundaries)
{
    Terminal t(20, 2);
    t.write("key=value;next");
    // The same click on column 6 gives two answers. By default ";" ends a word but "=" does not;
    // with the set passed in below both do, leaving "value".
    EXPECT_EQ(textOf(t, selectWord(t, ref(t, 6, 0))), "key=value");
    EXPECT_EQ(textOf(t, selectWord(t, ref(t, 6, 0), U"=;")), "value");
}

TEST(SelectLine, ASoftWrappedLineIsOneLine)
{
    Terminal t(10, 5);
    // The line breaks into "this line ", "wraps twic" and "e!   " on rows 1 to 3, with "last" on
    // row 4.
    t.write("first\r\nthis line wraps twice!   \r\nlast");
    // Rows 1-3 hold the wrapped line; clicking any of them gives all of it, trailing blanks cut.
    for (std::uint32_t row : {1u, 2u, 3u}) {
        const auto line = selectLine(t, ref(t, 2, row));
        ASSERT_TRUE(line.has_value()) << row;
        // Joined, the blank at the end of row 1 lies inside the line and is kept. Split, as in the
        // next check, each row is trimmed by itself and loses it.
        EXPECT_EQ(textOf(t, line), "this line wraps twice!") << row;
        EXPECT_EQ(textOf(t, line, false), "this line\nwraps twic\ne!") << row;
    }
    // The click is past the end of "first". A line is still found there, while a word would not
    // be.
    EXPECT_EQ(textOf(t, selectLine(t, ref(t, 9, 0))), "first");
    EXPECT_EQ(textOf(t, selectLine(t, ref(t, 0, 4))), "last");
}

TEST(SelectLine, BlankLineSelectsNothingAndScrollbackLinesWork)
{
    Terminal t(10, 3);
    t.write("old line\r\n\r\n\r\n\r\nnew");
    // Five rows were written and three are on screen, so active row 0 is one of the blank ones.
    EXPECT_FALSE(selectLine(t, ref(t, 0, 0)).has_value());
    // "old line" is now in the scrollback (screen row 0).
    EXPECT_EQ(textOf(t, selectLine(t, ref(t, 4, 0, PointSpace::screen))), "old line");
}

TEST(SelectAll, CoversScrollbackAndScreen)
{
    Terminal t(10, 3);
    // With no text at all there is no selection, rather than one over blank cells.
    EXPECT_FALSE(selectAll(t).has_value());
    t.write("\r\n  one\r\ntwo \xe6\xbc\xa2\r\nthree\r\nfour is long\r\n");
    const auto all = selectAll(t);
    ASSERT_TRUE(all.has_value());
    // The blank first row and the empty last one are left out, but the indent before "one" stays.
    // "four is long" takes two rows and comes back as one line.
    EXPECT_EQ(textOf(t, all), "  one\ntwo \xe6\xbc\xa2\nthree\nfour is long");
    ASSERT_EQ(t.set(Option::selection, *all), result::success);
    EXPECT_EQ(textOf(t, std::nullopt), "  one\ntwo \xe6\xbc\xa2\nthree\nfour is long");
}

// ------------------------------------------------------------------------------------- formatting

TEST(FormatSelection, TrimsUnwrapsAndKeepsClusters)
{
    Terminal t(10, 6);
    // Row 0: trailing blanks; rows 1-2: a soft-wrapped line; row 3: wide characters and a
    // combining mark; row 4: a blank line; row 5: flag emoji (a regional-indicator pair).
    t.write("trail   \r\n0123456789abc\r\n\xe6\xbc\xa2\xe5\xad\x97 e\xcc\x81 \r\n\r\n\xf0\x9f\x87\xa9\xf0\x9f\x87\xaa!");
    const Selection all{ref(t, 0, 0), ref(t, 9, 5), false};
    // The end lies at column 9 of the last row, past its text, and adds nothing. The blank row in
    // the middle is kept as an empty line.
    EXPECT_EQ(textOf(t, all), "trail\n0123456789abc\n\xe6\xbc\xa2\xe5\xad\x97 e\xcc\x81\n\n\xf0\x9f\x87\xa9\xf0\x9f\x87\xaa!");
    EXPECT_EQ(textOf(t, all, false),
        "trail\n0123456789\nabc\n\xe6\xbc\xa2\xe5\xad\x97 e\xcc\x81\n\n\xf0\x9f\x87\xa9\xf0\x9f\x87\xaa!");

    std::string untrimmed;
    ASSERT_EQ(formatSelection(t, FormatOptions{FormatKind::plain, true, false}, Selection{ref(t, 0, 0), ref(t, 9, 0), false},
                  untrimmed),
        result::success);
    // Without trimming the row gives all 10 columns: five letters and five spaces, although only
    // three blanks were written. Cells never written also come out as spaces.
    EXPECT_EQ(untrimmed, "trail     ");
}

TEST(FormatSelection, RectangleTakesTheSameColumnsOfEveryRow)
{
    Terminal t(10, 3);
    t.write("abcdefghij\r\nklmnopqrst\r\nuv");
    // The last row has text in columns 0 and 1 only, so nothing of it falls within columns 2 to 4,
    // and no empty line is added at the end.
    EXPECT_EQ(textOf(t, Selection{ref(t, 2, 0), ref(t, 4, 2), true}), "cde\nmno");
    EXPECT_EQ(textOf(t, Selection{ref(t, 4, 2), ref(t, 2, 0), true}), "cde\nmno");
}

TEST(FormatSelection, RejectsOtherFormats)
{
    Terminal t(10, 3);
    t.write("abc");
    std::string out = "left over";
    EXPECT_EQ(formatSelection(t, FormatOptions{static_cast<FormatKind>(1), true, true},
                  Selection{ref(t, 0, 0), ref(t, 2, 0), false}, out),
        result::invalidValue);
    // The output is emptied even when the call fails, so text left from an earlier call cannot be
    // taken for a result.
    EXPECT_TRUE(out.empty());
    EXPECT_EQ(TerminalFormatter(t, FormatOptions{static_cast<FormatKind>(2), false, true}).format(out), result::invalidValue);
}

TEST(TerminalFormatter, PlainTextKeepsWrappedRowsApartAndIncludesScrollback)
{
    Terminal t(10, 3);
    // Seven rows come of this and three are on screen, so more than half of the expected text has
    // to be read from the scrollback. The empty cursor row at the end adds no line.
    t.write("first   \r\nthis line wraps\r\n\xe6\xbc\xa2\xe5\xad\x97\xe3\x83\x86\xe3\x82\xb9\xe3\x83\x88!!\r\nlast\r\n");
    // 漢字テスト!! is 12 columns: the ! that does not fit goes to the next row.
    EXPECT_EQ(plainText(t),
        "first\nthis line\nwraps\n\xe6\xbc\xa2\xe5\xad\x97\xe3\x83\x86\xe3\x82\xb9\xe3\x83\x88\n!!\nlast");

    std::string joined;
    // With unwrapping on, the blank after "this line" is inside the line and stays, and "!!"
    // rejoins the wide characters before it.
    ASSERT_EQ(TerminalFormatter(t, FormatOptions{FormatKind::plain, true, true}).format(joined), result::success);
    EXPECT_EQ(joined, "first\nthis line wraps\n\xe6\xbc\xa2\xe5\xad\x97\xe3\x83\x86\xe3\x82\xb9\xe3\x83\x88!!\nlast");
}

TEST(TerminalFormatter, WideCharacterPushedToTheNextRowLeavesNoGap)
{
    Terminal t(5, 3);
    t.write("abcd\xe6\xbc\xa2x"); // 漢 does not fit in column 4 and moves to the next row
    std::string joined;
    ASSERT_EQ(TerminalFormatter(t, FormatOptions{FormatKind::plain, true, true}).format(joined), result::success);
    // The unused cell in column 4 is blank only because the wide character did not fit, so joining
    // the rows must not turn it into a space.
    EXPECT_EQ(joined, "abcd\xe6\xbc\xa2x");
    EXPECT_EQ(plainText(t), "abcd\n\xe6\xbc\xa2x");
}

TEST(TerminalFormatter, EmptyTerminalGivesEmptyText)
{
    Terminal t(10, 3);
    EXPECT_EQ(plainText(t), "");
    t.write("\r\n\r\n   x");
    // Only blank rows at the end are dropped. Those before the text stay as empty lines and the
    // indent is kept.
    EXPECT_EQ(plainText(t), "\n\n   x");
}

} // namespace
