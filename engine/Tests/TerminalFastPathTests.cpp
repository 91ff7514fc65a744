// Output the parser reads whole (SGR applied as its numbers are read, cursor positioning, runs of
// text) must leave the same terminal as the same bytes written one at a time, which go through the
// state machine and the general dispatch.

#include "engine/Tests/ScreenIntegrity.h"
#include "engine/Tests/TerminalTestSupport.h"
#include "engine/TerminalCore.h"

#include <gtest/gtest.h>

#include <cstring>
#include <random>
#include <string>

namespace {

using vt::Column;
using vt::PointSpace;
using vt::Row;
using vt::Terminal;

// Every cell (its word without the page-local style id, its style and cluster), the cursor and
// the pen, as text for a readable difference.
std::string state(const Terminal& t)
{
    std::string out;
    for (std::uint32_t y = 0; y < t.rows(); ++y) {
        for (std::uint16_t x = 0; x < t.columns(); ++x) {
            const auto ref = t.gridRef({PointSpace::active, Column(x), Row(y)});
            const auto word = t.cellWord(*ref).value_or(0) & ~vt::cell::styleMask;
            const auto style = t.cellStyle(*ref).value_or(vt::Style{});
            std::uint64_t a;
            std::uint64_t b;
            std::memcpy(&a, &style, 8);
            std::memcpy(&b, reinterpret_cast<const char*>(&style) + 8, 8);
            out += std::to_string(word) + "/" + std::to_string(a) + "/" + std::to_string(b);
            for (char32_t cp : t.graphemes(*ref))
                out += "+" + std::to_string(cp);
            out += ' ';
        }
        out += '\n';
    }
    const auto& pen = t.core().screen().cursor.style;
    out += "cursor " + std::to_string(t.cursor().column) + "," + std::to_string(t.cursor().row)
        + (t.cursorPendingWrap() ? " wrap" : "") + " pen " + std::to_string(pen.flags) + ":" + std::to_string(pen.underline)
        + ":" + std::to_string(static_cast<int>(pen.foreground.kind)) + "." + std::to_string(pen.foreground.a) + "."
        + std::to_string(pen.foreground.b) + "." + std::to_string(pen.foreground.c) + ":"
        + std::to_string(static_cast<int>(pen.background.kind)) + "." + std::to_string(pen.background.a) + "."
        + std::to_string(pen.background.b) + "." + std::to_string(pen.background.c) + ":"
        + std::to_string(static_cast<int>(pen.underlineColor.kind)) + "." + std::to_string(pen.underlineColor.a);
    return out;
}

void expectWholeAgreesWithBytewise(const std::string& bytes, std::uint16_t columns, std::uint16_t rows)
{
    Terminal whole(columns, rows);
    whole.write(bytes);
    Terminal bytewise(columns, rows);
    for (char c : bytes)
        bytewise.write(std::string_view(&c, 1));
    ASSERT_EQ(state(whole), state(bytewise)) << testing::PrintToString(bytes);
    EXPECT_TRUE(vt::test::screenIsSound(whole));
    EXPECT_TRUE(vt::test::styleCountsAreExact(whole));
    EXPECT_TRUE(vt::test::styleCountsAreExact(bytewise));
}

std::string number(std::mt19937& rng)
{
    switch (rng() % 8) {
    case 0: return "";
    case 1: return std::to_string(rng() % 10);
    case 2: return std::to_string(rng() % 110);
    case 3: return std::to_string(rng() % 1000);
    case 4: return "0" + std::to_string(rng() % 10);
    case 5: return std::to_string(1000 + rng() % 90000); // too long for the whole read
    default: return std::to_string(rng() % 256);
    }
}

// An SGR sequence: attributes, extended colours whole, cut short or in the colon form, empty
// parameters, unknown codes and long lists.
std::string sgr(std::mt19937& rng)
{
    static const char* attributes[] = {"0", "1", "2", "3", "4", "5", "7", "8", "9", "21", "22", "23", "24", "27", "29",
        "31", "39", "44", "49", "53", "55", "59", "93", "104", "", "66", "4:3", "38", "48", "58"};
    std::string params;
    const int count = static_cast<int>(rng() % 12);
    for (int i = 0; i < count; ++i) {
        if (i)
            params += rng() % 20 == 0 ? ":" : ";";
        switch (rng() % 6) {
        case 0: params += std::string(rng() % 2 ? "38" : rng() % 2 ? "48" : "58") + ";5;" + number(rng); break;
        case 1:
            params += std::string(rng() % 2 ? "38" : "48") + ";2;" + number(rng) + ";" + number(rng) + ";" + number(rng);
            break;
        case 2: params += attributes[rng() % std::size(attributes)]; break;
        case 3: params += number(rng); break;
        default: params += attributes[rng() % std::size(attributes)]; break;
        }
    }
    return "\x1b[" + params + "m";
}

std::string motion(std::mt19937& rng, std::uint16_t columns, std::uint16_t rows)
{
    const auto at = [&](std::uint32_t bound) { return std::to_string(rng() % (bound + 3)); };
    switch (rng() % 12) {
    case 0: return "\x1b[H";
    case 1: return "\x1b[" + at(rows) + "H";
    case 2: return "\x1b[;" + at(columns) + "H";
    case 3: return "\x1b[" + at(rows) + ";" + at(columns) + ";" + at(9) + "H";
    case 4: return "\x1b[" + at(rows) + ";" + at(columns) + "f";
    case 5: return "\x1b[" + at(columns) + "G";
    case 6: return "\x1b[" + at(rows) + "d";
    case 7: return "\x1b[" + std::to_string(rng() % 3) + "K";
    case 8: return "\x1b[" + at(columns) + "X";
    case 9: return "\x1b[?" + at(rows) + ";" + at(columns) + "H"; // a private marker: not a cursor position
    case 10: return "\r\n";
    default: return "\x1b[" + at(rows) + ";" + at(columns) + "H";
    }
}

std::string text(std::mt19937& rng)
{
    static const char* pieces[] = {"ok", "ERR", "load 12.5%", "x", "[#####     ]", "\xe4\xb8\xad\xe6\x96\x87", "e\xcc\x81",
        "\xf0\x9f\x98\x80", "\xe2\x9d\xa4\xef\xb8\x8f", "a b c d e f g h i j k l m n o p", "\t"};
    return pieces[rng() % std::size(pieces)];
}

TEST(FastPaths, DenseStylesAndCursorMotionMatchTheStateMachine)
{
    for (const auto [columns, rows] : {std::pair<std::uint16_t, std::uint16_t>{80, 24}, {13, 4}}) {
        std::mt19937 rng(columns * 31u + rows);
        for (int round = 0; round < 150; ++round) {
            std::string bytes;
            for (int i = 0; i < 80; ++i) {
                switch (rng() % 4) {
                case 0: bytes += sgr(rng); break;
                case 1: bytes += motion(rng, columns, rows); break;
                default: bytes += text(rng); break;
                }
            }
            expectWholeAgreesWithBytewise(bytes, columns, rows);
            if (HasFatalFailure())
                return;
        }
    }
}

TEST(FastPaths, MixedScriptsMatchTheStateMachine)
{
    // Runs of UTF-8 mixing ASCII, CJK, Hangul and kana (written a run at a time) with marks,
    // joiners, selectors, flags and emoji (joined one by one), over cells that hold styles, wide
    // characters and clusters already, wrapping at the right edge.
    static const char* pieces[] = {" ", "ab", "\xe4\xb8\xad", "\xe6\x96\x87", "\xea\xb0\x80", "\xe3\x82\xab",
        "\xcc\x81", "\xcc\x88\xcc\xa3", "\xe2\x80\x8d", "\xef\xb8\x8f", "\xf0\x9f\x98\x80", "\xf0\x9f\x87\xa9\xf0\x9f\x87\xaa",
        "\xf0\x9f\x91\x8d\xf0\x9f\x8f\xbd", "\xe0\xa4\x95\xe0\xa5\x8d\xe0\xa4\xb7", "\xe1\x84\x80", "\xe1\x85\xa1", "\xc3\xa9",
        "\xe2\x9d\xa4", "\xe0\xb8\x81\xe0\xb8\xb4"};
    for (const auto [columns, rows] : {std::pair<std::uint16_t, std::uint16_t>{80, 6}, {13, 4}, {2, 3}}) {
        std::mt19937 rng(columns * 7u + rows);
        for (int round = 0; round < 60; ++round) {
            std::string bytes;
            for (int i = 0; i < 200; ++i) {
                switch (rng() % 10) {
                case 0: bytes += sgr(rng); break;
                case 1: bytes += motion(rng, columns, rows); break;
                default: bytes += pieces[rng() % std::size(pieces)]; break;
                }
            }
            expectWholeAgreesWithBytewise(bytes, columns, rows);
            if (HasFatalFailure())
                return;
        }
    }
}

TEST(FastPaths, PenChangesBetweenEveryCell)
{
    // The dense case: every cell its own style, thousands of distinct styles on one screen, then
    // the same screen redrawn over itself.
    std::mt19937 rng(5);
    std::string bytes;
    for (int pass = 0; pass < 2; ++pass) {
        bytes += "\x1b[H";
        for (int i = 0; i < 80 * 24; ++i) {
            bytes += "\x1b[0;" + std::string(rng() % 2 ? "1;" : "") + "38;2;" + std::to_string(rng() % 256) + ";"
                + std::to_string(rng() % 256) + ";" + std::to_string(rng() % 256) + ";48;5;" + std::to_string(rng() % 256) + "m";
            bytes += static_cast<char>('!' + rng() % 90);
        }
    }
    expectWholeAgreesWithBytewise(bytes, 80, 24);
}

TEST(FastPaths, OneAttributePensKeepTheirStylesAsIdsChange)
{
    // "ESC[31m" after "ESC[m" takes the id its pen had last time in the cursor row's page. That
    // id must not outlive the page it was found in: styles swept from a full set, rows in other
    // pages as the screen scrolls into its scrollback, a resize and the other screen.
    std::mt19937 rng(11);
    Terminal whole(250, 4);
    Terminal bytewise(250, 4);
    for (int round = 0; round < 60; ++round) {
        std::string bytes;
        for (int i = 0; i < 40; ++i) {
            bytes += "\x1b[" + std::to_string(1 + rng() % 4) + ";" + std::to_string(1 + rng() % 250) + "H";
            switch (rng() % 5) {
            case 0: // a style of its own: the set fills and is swept
                bytes += "\x1b[38;2;" + std::to_string(rng() % 256) + ";" + std::to_string(rng() % 256) + ";"
                    + std::to_string(rng() % 256) + "mx\x1b[m";
                break;
            case 1: bytes += "\x1b[3" + std::to_string(rng() % 8) + "mab\x1b[m"; break;
            case 2: bytes += "\x1b[7mc\x1b[1m\x1b[md"; break;
            case 3: bytes += "\x1b[4;1H" + std::string(rng() % 12, '\n'); break; // rows into the scrollback
            default: bytes += "\x1b[9" + std::to_string(rng() % 8) + "m" + std::string(rng() % 250, '=') + "\x1b[m"; break;
            }
        }
        if (round % 20 == 9)
            bytes += "\x1b[?1049h\x1b[32m";
        if (round % 20 == 15)
            bytes += "\x1b[?1049l";
        whole.write(bytes);
        for (char c : bytes)
            bytewise.write(std::string_view(&c, 1));
        if (round % 25 == 12) {
            whole.resize(vt::ColumnCount(200), vt::RowCount(5));
            bytewise.resize(vt::ColumnCount(200), vt::RowCount(5));
        }
        ASSERT_EQ(state(whole), state(bytewise)) << "round " << round;
        EXPECT_TRUE(vt::test::styleCountsAreExact(whole));
    }
}

// What a styled row may hold where text or an erase lands: blank cells, one style throughout,
// styles with no pattern, styled and plain cells in turn.
const char* const styledRowLayouts[] = {
    "",
    "\x1b[31mrrrrrrrrrrrrrrrrrrrrrrrrrrrrrrrrrrrrrrrrrrrrrrrr\x1b[m",
    "\x1b[31mr\x1b[m.\x1b[32mg\x1b[m.\x1b[33my\x1b[m..\x1b[31mr\x1b[34mb\x1b[35mm\x1b[m...\x1b[36mc\x1b[m.\x1b[31mr",
    "\x1b[1mB\x1b[m \x1b[1mB\x1b[m \x1b[1mB\x1b[m \x1b[1mB\x1b[m \x1b[1mB\x1b[m \x1b[1mB\x1b[m \x1b[1mB\x1b[m \x1b[1mB\x1b[m "
    "\x1b[1mB\x1b[m \x1b[1mB\x1b[m \x1b[1mB\x1b[m \x1b[1mB\x1b[m",
};

TEST(FastPaths, TextOverCellsWithAndWithoutStylesGivesBackTheirReferences)
{
    // Short pieces of text give back the styles of the cells they cover without a branch per
    // cell, long ones with one: each length either side of the line between them, over cells
    // laid out in each way, under the default pen and a coloured one. A style whose last cell is
    // covered must lose its last reference, and no other count may move.
    const char* const pens[] = {"\x1b[m", "\x1b[4;38;5;200m"};
    for (const char* under : styledRowLayouts) {
        for (const char* pen : pens) {
            for (const int length : {1, 2, 7, 15, 16, 17, 40}) {
                for (const int column : {1, 3}) {
                    // A styled first cell keeps the row marked as holding styles.
                    std::string bytes = "\x1b[7m#\x1b[m" + std::string(under) + "\x1b[1;" + std::to_string(column) + "H";
                    bytes += pen + std::string(static_cast<std::size_t>(length), 'x') + "\x1b[m";
                    SCOPED_TRACE(testing::Message() << testing::PrintToString(bytes));
                    expectWholeAgreesWithBytewise(bytes, 60, 3);
                }
            }
        }
    }
}

TEST(FastPaths, TextRunsOfEveryShortLengthLandInOrder)
{
    // Short runs are written in overlapping groups of cells rather than one cell at a time: every
    // length up to past sixteen, from the row's start, its middle and so that it ends in the last
    // column, must put each character in its own cell.
    const std::string letters = "abcdefghijklmnopqrstuvwxyz";
    for (std::size_t length = 1; length <= 20; ++length) {
        for (const std::size_t column : {std::size_t{1}, std::size_t{7}, 40 - length + 1}) {
            const std::string bytes = "\x1b[31m\x1b[2;" + std::to_string(column) + "H" + letters.substr(0, length) + "\x1b[m";
            SCOPED_TRACE(testing::Message() << testing::PrintToString(bytes));
            expectWholeAgreesWithBytewise(bytes, 40, 3);
        }
    }
}

TEST(FastPaths, ErasingPartOfAStyledRowGivesBackTheStylesItCovers)
{
    // Erasing a part of a row (to its end, from its start, a few characters) counts the styles
    // of the cells it blanks in one way, the whole row in another: each over cells laid out in
    // each way, from its first column, inside it and near its end, under the default pen and one
    // with a background.
    const char* const erases[] = {"K", "1K", "2K", "5X", "30X"};
    const char* const pens[] = {"\x1b[m", "\x1b[44m"};
    for (const char* under : styledRowLayouts) {
        for (const char* erase : erases) {
            for (const char* pen : pens) {
                for (const int column : {1, 3, 30, 59}) {
                    std::string bytes = "\x1b[7m#\x1b[m" + std::string(under) + "\x1b[1;" + std::to_string(column) + "H";
                    bytes += pen + std::string("\x1b[") + erase + "\x1b[m";
                    SCOPED_TRACE(testing::Message() << testing::PrintToString(bytes));
                    expectWholeAgreesWithBytewise(bytes, 60, 3);
                }
            }
        }
    }
}

} // namespace
