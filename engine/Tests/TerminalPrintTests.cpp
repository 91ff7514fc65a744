// Printing, wrapping, wide characters, graphemes, cursor motion, erasing and editing.

#include "engine/Tests/TerminalTestSupport.h"

#include <gtest/gtest.h>

using vt::test::Recorder;
using vt::test::ScreenCase;

namespace {

// Drives a terminal with strings of text and escape sequences and compares the screen and cursor
// it ends with against a table row. A row gives a label, the bytes to write, the expected screen
// text and the expected cursor as zero-based column and row. Two fixtures take rows of this one
// type and differ in the size of terminal they build: one covers ordinary printing, motion and
// erasing, the other edits that cut through wide characters. Both hand the terminal and the row to
// the same check, so a new case normally needs just a new row.
class ScreenTable : public testing::TestWithParam<ScreenCase> {};

// Each row runs on a new Recorder. Some inputs leave modes changed behind them: the "no autowrap"
// row, for one, never turns wrapping back on.
TEST_P(ScreenTable, GivesScreenAndCursor)
{
    const auto& c = GetParam();
    // The expected values depend on this size. In "cup clamps" the request for 99;99 lands on the
    // last cell, {9, 3}, and in "scroll at bottom" the fifth line pushes "1" off the top of the
    // four rows.
    Recorder r(10, 4);
    vt::test::expectScreen(r, c);
}

// Screens are 10 columns by 4 rows.
const ScreenCase printing[] = {
    {"plain", "hello", "hello", {5, 0}},
    {"crlf", "ab\r\ncd", "ab\ncd", {2, 1}},
    {"lf keeps column", "ab\ncd", "ab\n  cd", {4, 1}},
    {"pending wrap at margin", "0123456789", "0123456789", {9, 0}},
    {"wrap on next char", "0123456789a", "0123456789\na", {1, 1}},
    {"cr clears pending wrap", "0123456789\rX", "X123456789", {1, 0}},
    {"no autowrap overwrites last", "\x1b[?7l0123456789abc", "012345678c", {9, 0}},
    {"scroll at bottom", "1\r\n2\r\n3\r\n4\r\n5", "2\n3\n4\n5", {1, 3}},
    {"tab stops", "a\tb", "a       b", {9, 0}},
    {"tab past last stop", "\t\t\tx", "         x", {9, 0}},
    {"backspace", "abc\b\bX", "aXc", {2, 0}},
    {"backspace at col 0", "\bX", "X", {1, 0}},
    // A pending wrap leaves the cursor on the last column, for erase-line and backspace alike.
    {"backspace from a pending wrap", "0123456789\bX", "01234567X9", {9, 0}},
    {"erase line from a pending wrap", "0123456789\x1b[K", "012345678", {9, 0}},
    {"wide char", "a\xe4\xb8\xad" "b", "a\xe4\xb8\xad" "b", {4, 0}},
    {"wide at margin wraps", "012345678\xe4\xb8\xad", "012345678\n\xe4\xb8\xad", {2, 1}},
    {"overwrite wide half", "\xe4\xb8\xad\x1b[2Gx", " x", {2, 0}},
    {"combining joins", "e\xcc\x81x", "e\xcc\x81x", {2, 0}},
    {"zero-width space and word joiner ride along", "a\u200Bb\u2060c\uFEFF", "a\u200Bb\u2060c\uFEFF", {3, 0}},
    {"emoji vs16 widens", "\xe2\x9d\xa4\xef\xb8\x8fx", "\xe2\x9d\xa4\xef\xb8\x8fx", {3, 0}},
    {"zwj family is one wide cell", "\xf0\x9f\x91\xa8\xe2\x80\x8d\xf0\x9f\x91\xa9x", "\xf0\x9f\x91\xa8\xe2\x80\x8d\xf0\x9f\x91\xa9x", {3, 0}},
    {"flag", "\xf0\x9f\x87\xa9\xf0\x9f\x87\xaaz", "\xf0\x9f\x87\xa9\xf0\x9f\x87\xaaz", {3, 0}},
    {"invalid utf8", "a\xff" "b\xc3(", "a\xef\xbf\xbd" "b\xef\xbf\xbd(", {5, 0}},
    {"cup", "\x1b[2;3Hx", "\n  x", {3, 1}},
    {"cup clamps", "\x1b[99;99Hx", "\n\n\n         x", {9, 3}},
    {"cuu cud cuf cub", "\x1b[3;3H\x1b[A\x1b[2C\x1b[B\x1b[3Dx", "\n\n x", {2, 2}},
    {"cha vpa", "\x1b[5G\x1b[3dx", "\n\n    x", {5, 2}},
    {"cnl cpl", "\x1b[3;5H\x1b[Ex\x1b[2Fy", "\ny\n\nx", {1, 1}},
    {"el 0", "abcdef\x1b[3G\x1b[K", "ab", {2, 0}},
    {"el 1", "abcdef\x1b[3G\x1b[1K", "   def", {2, 0}},
    {"el 2", "abcdef\x1b[2K", "", {6, 0}},
    {"ed 0", "aaa\r\nbbb\r\nccc\x1b[2;2H\x1b[J", "aaa\nb", {1, 1}},
    {"ed 1", "aaa\r\nbbb\r\nccc\x1b[2;2H\x1b[1J", "\n  b\nccc", {1, 1}},
    {"ed 2", "aaa\r\nbbb\x1b[2J", "", {3, 1}},
    {"ech", "abcdef\x1b[2G\x1b[3X", "a   ef", {1, 0}},
    {"ich", "abcdef\x1b[2G\x1b[2@", "a  bcdef", {1, 0}},
    {"ich pushes off", "0123456789\x1b[1G\x1b[2@", "  01234567", {0, 0}},
    {"dch", "abcdef\x1b[2G\x1b[2P", "adef", {1, 0}},
    {"il", "a\r\nb\r\nc\x1b[2H\x1b[L", "a\n\nb\nc", {0, 1}},
    {"dl", "a\r\nb\r\nc\x1b[1H\x1b[M", "b\nc", {0, 0}},
    {"rep", "ab\x1b[3b", "abbbb", {5, 0}},
    {"ri at top scrolls down", "a\r\nb\x1b[H\x1bMx", "x\na\nb", {1, 0}},
    {"decsc decrc", "ab\x1b" "7\x1b[3;3Hx\x1b" "8y", "aby\n\n  x", {3, 0}},
    {"insert mode", "abc\x1b[1G\x1b[4hX\x1b[4l", "Xabc", {1, 0}},
    {"decaln", "\x1b#8", "EEEEEEEEEE\nEEEEEEEEEE\nEEEEEEEEEE\nEEEEEEEEEE", {0, 0}},
    {"dec special graphics", "\x1b(0qx\x1b(Bq", "\xe2\x94\x80\xe2\x94\x82q", {3, 0}},
    {"shift out g1", "\x1b)0a\x0eq\x0fq", "a\xe2\x94\x80q", {3, 0}},
    {"tbc and hts", "\x1b[3g\x1b[4G\x1bH\r\tx", "   x", {4, 0}},
    {"cbt", "\x1b[10G\x1b[Zx", "        x", {9, 0}},
    {"c1 8-bit csi", "\x9b" "2Cx", "  x", {3, 0}},
};

// The generated test names carry the row's index, so a row put in the middle of the table
// renumbers those after it.
INSTANTIATE_TEST_SUITE_P(Printing, ScreenTable, testing::ValuesIn(printing));

// Edits next to and across wide characters (中 and 文 take two columns): a wide character cut by
// an edge of the edit is erased, both halves, and the screen stays sound.
class WideEditTable : public testing::TestWithParam<ScreenCase> {};

TEST_P(WideEditTable, ErasesCutCharactersWhole)
{
    const auto& c = GetParam();
    // Twelve columns let ten digits and one wide character fill a row exactly. One inserted blank
    // then pushes the character's right half over the edge, and the left half has to go with it.
    Recorder r(12, 2);
    vt::test::expectScreen(r, c);
}

// In the first row 中 takes columns 1-2, 文 3-4 and xyz 5-7. The cursor goes to column 4, the right
// half of 文, so the insertion erases 文 and leaves columns 3 to 5 blank with x moved to 6. Q and Z
// then fill 4 and 5, giving "中 QZxyz".
const ScreenCase wideEdits[] = {
    {"ich on a right half", "中文xyz\x1b[1;4H\x1b[@\x1b[1;4HQ\x1b[1;5HZ", "中 QZxyz", {5, 0}},
    {"insert mode on a right half", "中文xyz\x1b[4h\x1b[1;4HQ\x1b[4l\x1b[1;5HZ", "中 QZxyz", {5, 0}},
    {"decic on a right half", "中文xyz\x1b[1;4H\x1b['}\x1b[1;4HQ\x1b[1;5HZ", "中 QZxyz", {5, 0}},
    {"dch on a right half", "中文xyz\x1b[1;4H\x1b[P", "中 xyz", {3, 0}},
    {"ich pushes a wide character off", "0123456789中\x1b[1;1H\x1b[@", " 0123456789", {0, 0}},
    {"wide character at the last column over a wide one", "0123456789中\x1b[1;12H文\x1b[1;12HQ",
        "0123456789 Q\n文", {11, 0}},
    {"dch with a margin through a wide character", "abc中中中\x1b[?69h\x1b[1;8s\x1b[1;1H\x1b[P", "bc中中", {0, 0}},
    {"ich with a margin through a wide character", "abc中中中\x1b[?69h\x1b[1;8s\x1b[1;1H\x1b[@", " abc中中", {0, 0}},
    {"sl with a margin through a wide character", "abc中中中\x1b[?69h\x1b[1;8s\x1b[1;3H\x1b[ @", "bc中中", {2, 0}},
    {"sr with a margin through a wide character", "abc中中中\x1b[?69h\x1b[1;8s\x1b[1;3H\x1b[ A", " abc中中", {2, 0}},
    {"scroll with a margin through a wide character", "\x1b[2;1H中中中\x1b[?69h\x1b[1;3s\x1b[1;2r\x1b[S",
        "中\n    中", {0, 0}},
    {"a selector widening a character over half of a wide one", "\x1b[1;2H中\x1b[1;1H\u2764\uFE0F", "\u2764\uFE0F", {2, 0}},
    {"selective erase keeps a protected character widened by its selector whole",
        "\x1b[1\"q5\uFE0F\x1b[0\"q\x1b[?2J", "5\uFE0F", {2, 0}},
};
// The prefix is the same as the other table's; the fixture name keeps the two sets of tests apart.
INSTANTIATE_TEST_SUITE_P(Printing, WideEditTable, testing::ValuesIn(wideEdits));

} // namespace
