// SGR attributes and colours, erase with background colour, and the style set's reference counts.

#include "engine/Page.h"
#include "engine/Tests/TerminalTestSupport.h"
#include "engine/TerminalCore.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

using vt::Color;
using vt::Style;
using vt::test::Recorder;
namespace styleFlag = vt::styleFlag;

namespace {

struct SgrCase {
    const char* name;
    std::string sgr;
    Style expected;
};

Style with(std::uint8_t flags, Color fg = {}, Color bg = {}, std::uint8_t underline = 0, Color ul = {})
{
    Style s;
    s.flags = flags;
    s.foreground = fg;
    s.background = bg;
    s.underline = underline;
    s.underlineColor = ul;
    return s;
}

const SgrCase sgrCases[] = {
    {"bold", "1", with(styleFlag::bold)},
    {"faint", "2", with(styleFlag::faint)},
    {"italic", "3", with(styleFlag::italic)},
    {"underline", "4", with(0, {}, {}, 1)},
    {"blink", "5", with(styleFlag::blink)},
    {"inverse", "7", with(styleFlag::inverse)},
    {"invisible", "8", with(styleFlag::invisible)},
    {"strikethrough", "9", with(styleFlag::strikethrough)},
    {"overline", "53", with(styleFlag::overline)},
    {"double underline", "21", with(0, {}, {}, 2)},
    {"curly underline", "4:3", with(0, {}, {}, 3)},
    {"dotted underline", "4:4", with(0, {}, {}, 4)},
    {"dashed underline", "4:5", with(0, {}, {}, 5)},
    {"underline off by 4:0", "4;4:0", with(0)},
    {"several then reset", "1;3;4;0", with(0)},
    {"22 clears bold and faint", "1;2;22", with(0)},
    {"23 24 25 27 28 29", "3;4;5;7;8;9;23;24;25;27;28;29", with(0)},
    {"basic colours", "31;42", with(0, Color::fromPalette(1), Color::fromPalette(2))},
    {"bright colours", "91;102", with(0, Color::fromPalette(9), Color::fromPalette(10))},
    {"256 colours", "38;5;123;48;5;45", with(0, Color::fromPalette(123), Color::fromPalette(45))},
    {"direct colours", "38;2;10;20;30;48;2;40;50;60", with(0, Color::fromRgb({10, 20, 30}), Color::fromRgb({40, 50, 60}))},
    {"direct colon form", "38:2::1:2:3", with(0, Color::fromRgb({1, 2, 3}))},
    {"direct colon without space", "38:2:1:2:3", with(0, Color::fromRgb({1, 2, 3}))},
    {"256 colon form", "48:5:200", with(0, {}, Color::fromPalette(200))},
    {"underline colour", "4;58;2;9;8;7", with(0, {}, {}, 1, Color::fromRgb({9, 8, 7}))},
    {"default colours", "31;41;39;49", with(0)},
    {"59 resets underline colour", "58;5;3;59", with(0)},
    {"values clamp", "38;5;999", with(0, Color::fromPalette(255))},
    {"truncated direct colour is ignored", "38;2;1", with(0)},
    {"truncated direct colour takes the rest with it", "1;38;2;1;2", with(styleFlag::bold)},
    {"truncated 256 colour", "1;48;5", with(styleFlag::bold)},
    {"colour without a kind", "3;38", with(styleFlag::italic)},
    {"unknown colour kind", "38;7;1", with(styleFlag::bold)},
    {"empty parameters reset", "1;;3", with(styleFlag::italic)},
    {"leading zeros", "001;038;005;009", with(styleFlag::bold, Color::fromPalette(9))},
    {"empty is reset", "1m\x1b[", with(0)},
};

void PrintTo(const SgrCase& c, std::ostream* os) { *os << c.name; }

class Sgr : public testing::TestWithParam<SgrCase> {};

TEST_P(Sgr, SetsTheCellStyle)
{
    const auto& c = GetParam();
    // Written alone, the sequence goes through the parser's state machine; with more output after
    // it, it is read whole and applied as its numbers are read. Both must give the same pen.
    for (const std::string& after : {std::string(), std::string(40, ' ')}) {
        Recorder r;
        r << "\x1b[" + c.sgr + "mX" + after;
        EXPECT_EQ(r.style(0, 0), c.expected) << c.name << (after.empty() ? "" : ", read whole");
    }
}

INSTANTIATE_TEST_SUITE_P(Attributes, Sgr, testing::ValuesIn(sgrCases));

TEST(Sgr, EraseUsesThePenBackgroundOnly)
{
    Recorder r(10, 2);
    r << "\x1b[1;4;44m\x1b[2J";
    const auto word = r.word(5, 1);
    EXPECT_EQ(vt::cell::kind(word), vt::ContentKind::backgroundPalette);
    EXPECT_EQ(vt::cell::content(word), 4u);
    EXPECT_EQ(vt::cell::styleId(word), 0u);
}

TEST(Sgr, OverwrittenCellsReleaseTheirStyles)
{
    Recorder r(10, 2);
    r << "\x1b[31mAAAA\x1b[32mBB\x1b[H\x1b[0mxxxxxx";
    auto& page = r.terminal.core().primary.pages->active(0).page();
    EXPECT_EQ(page.liveStyles(), 0u);
    r << "\x1b[H\x1b[33mQ";
    EXPECT_EQ(page.liveStyles(), 1u);
}

TEST(Sgr, ManyDistinctStylesGrowThePage)
{
    Recorder r(80, 24);
    std::string bytes;
    for (int i = 0; i < 80 * 24; ++i)
        bytes += "\x1b[38;2;" + std::to_string(i % 256) + ";" + std::to_string(i / 256) + ";7mZ";
    r << bytes;
    // Every cell keeps its own colour.
    for (int i : {0, 700, 1500, 80 * 24 - 1}) {
        const auto s = r.style(static_cast<std::uint16_t>(i % 80), static_cast<std::uint32_t>(i / 80));
        EXPECT_EQ(s.foreground, Color::fromRgb({static_cast<std::uint8_t>(i % 256), static_cast<std::uint8_t>(i / 256), 7})) << i;
    }
}

TEST(Sgr, StylesNoLongerShownGoBackWhileShownOnesKeepTheirColours)
{
    // A screen redrawn with a colour of its own for every cell, part of it erased now and then:
    // printing and erasing leave the style counts to be worked out again at the next sweep, which
    // must give back exactly the styles that no cell shows any more.
    // 80 cells keep under a third of the page's first style set (256) in use, and every sweep
    // finds room; 120 keep more, and the set grows once rather than being swept again and again.
    struct Case {
        std::uint16_t rows;
        std::uint16_t styles;
    };
    for (const Case c : {Case{4, 256}, Case{6, 512}}) {
        const int cells = 20 * c.rows;
        Recorder r(20, c.rows);
        std::vector<Color> shown(cells);
        for (int round = 0; round < 40; ++round) {
            std::string bytes = "\x1b[H";
            for (int i = 0; i < cells; ++i) {
                const int n = round * cells + i;
                bytes += "\x1b[38;2;" + std::to_string(n % 256) + ";" + std::to_string(n / 256) + ";9mZ";
                shown[i] = Color::fromRgb({static_cast<std::uint8_t>(n % 256), static_cast<std::uint8_t>(n / 256), 9});
            }
            if (round % 3 == 0) {
                bytes += "\x1b[3;5H\x1b[K";
                for (int x = 4; x < 20; ++x)
                    shown[2 * 20 + x] = Color{};
            }
            r << bytes;
            for (int i = 0; i < cells; ++i)
                ASSERT_EQ(r.style(static_cast<std::uint16_t>(i % 20), static_cast<std::uint32_t>(i / 20)).foreground, shown[i])
                    << c.rows << " rows, round " << round << ", cell " << i;
        }
        EXPECT_EQ(r.terminal.core().primary.pages->active(0).page().capacity().styles, c.styles) << c.rows << " rows";
        EXPECT_TRUE(vt::test::styleCountsAreExact(r.terminal)) << c.rows << " rows";
    }
}

TEST(CellWord, IsEightBytesWithTheSnapshotLayout)
{
    static_assert(sizeof(vt::Cell) == 8);
    const auto c = vt::cell::make(U'\U0010FFFF', 0xFFFF, vt::WidthKind::spacerHead);
    EXPECT_EQ(vt::cell::codepoint(c), U'\U0010FFFF');
    EXPECT_EQ(vt::cell::styleId(c), 0xFFFF);
    EXPECT_EQ(vt::cell::width(c), vt::WidthKind::spacerHead);
    EXPECT_EQ(c >> 48, 0u);
    EXPECT_EQ((c >> 26) & 0xFFFF, 0xFFFFu);
    EXPECT_EQ((c >> 42) & 3, 3u);
}

TEST(PageLayout, StandardPagesFitTheStandardSize)
{
    for (std::uint16_t columns : {1, 80, 132, 300, 1000}) {
        const auto cap = vt::Page::standardCapacity(columns);
        EXPECT_LE(vt::Page::byteSize(cap), vt::limits::standardPageBytes) << columns;
        EXPECT_EQ(vt::Page::byteSize(cap) % vt::limits::pageAlignment, 0u);
        EXPECT_GE(cap.rows, 1);
    }
    // The cell area starts at rows x 8 rounded up to 128.
    vt::PageCapacity cap{80, 3, 16, 512, 1024, 1024};
    EXPECT_EQ(vt::PageLayout::compute(cap).cellsOffset, 128u);
}

} // namespace
