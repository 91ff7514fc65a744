#include "Vexo/Session/FrameBuilder.h"
#include "Vexo/Session/Tests/SessionTestSupport.h"

#include "engine/Selection/Selection.h"
#include "engine/Terminal.h"

using namespace korvel;
using namespace korvel::testing;

namespace {

struct Fixture {
    vt::Terminal terminal{20, 5};
    FrameBuilder builder;
    Fixture()
    {
        terminal.set(vt::Option::foregroundColor, vt::Rgb{200, 200, 200});
        terminal.set(vt::Option::backgroundColor, vt::Rgb{10, 20, 30});
    }
};

FrameColor rgb(int r, int g, int b, float alpha = 1.0f)
{
    return {r / 255.0f, g / 255.0f, b / 255.0f, alpha};
}

} // namespace

TEST(FrameBuilder, CarriesOnlyChangedRowsUnlessEveryRowIsAsked)
{
    Fixture f;
    auto first = f.builder.build(f.terminal, false);
    ASSERT_TRUE(first);
    EXPECT_EQ(first->changedRows.size(), 5u); // a new terminal is dirty everywhere
    EXPECT_FALSE(f.builder.build(f.terminal, false));

    f.terminal.write("\x1b[4;1Hx\x1b[1;1H");
    auto changed = f.builder.build(f.terminal, false);
    ASSERT_TRUE(changed);
    EXPECT_EQ(changed->changedRows.size(), 1u);
    ASSERT_TRUE(changed->changedRows.contains(3));
    EXPECT_EQ(changed->changedRows[3][0].text, "x");
    EXPECT_EQ(changed->cursor, (TerminalFrame::Cursor{0, 0, TerminalFrame::CursorStyle::block}));

    auto all = f.builder.build(f.terminal, true);
    ASSERT_TRUE(all);
    EXPECT_EQ(all->changedRows.size(), 5u);
    EXPECT_EQ(all->columns, 20);
    EXPECT_EQ(all->rows, 5);
    EXPECT_EQ(all->background, rgb(10, 20, 30));
    EXPECT_EQ(all->scrollbar, (TerminalFrame::Scrollbar{5, 0, 5}));

    // A cursor that only moved gives a frame without rows.
    f.terminal.write("\x1b[2;3H");
    auto moved = f.builder.build(f.terminal, false);
    ASSERT_TRUE(moved);
    EXPECT_TRUE(moved->changedRows.empty());
    EXPECT_EQ(moved->cursor, (TerminalFrame::Cursor{2, 1, TerminalFrame::CursorStyle::block}));

    // Hidden: one frame without a cursor, then nothing.
    f.terminal.write("\x1b[?25l");
    auto hidden = f.builder.build(f.terminal, false);
    ASSERT_TRUE(hidden);
    EXPECT_FALSE(hidden->cursor);
    EXPECT_FALSE(f.builder.build(f.terminal, false));
}

TEST(FrameBuilder, MapsCursorStyles)
{
    struct Case {
        const char* sequence;
        TerminalFrame::CursorStyle style;
    };
    const Case cases[] = {
        {"\x1b[2 q", TerminalFrame::CursorStyle::block},
        {"\x1b[4 q", TerminalFrame::CursorStyle::underline},
        {"\x1b[6 q", TerminalFrame::CursorStyle::bar},
        {"\x1b[1 q", TerminalFrame::CursorStyle::block},
        {"\x1b[3 q", TerminalFrame::CursorStyle::underline},
        {"\x1b[5 q", TerminalFrame::CursorStyle::bar},
    };
    Fixture f;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.sequence);
        f.terminal.write(c.sequence);
        auto frame = f.builder.build(f.terminal, true);
        ASSERT_TRUE(frame);
        ASSERT_TRUE(frame->cursor);
        EXPECT_EQ(frame->cursor->style, c.style);
    }
    // The cursor colour: the palette's when set, else the default foreground.
    auto frame = f.builder.build(f.terminal, true);
    EXPECT_EQ(frame->cursorColor, rgb(200, 200, 200));
    f.terminal.set(vt::Option::cursorColor, vt::Rgb{0, 255, 0});
    frame = f.builder.build(f.terminal, true);
    EXPECT_EQ(frame->cursorColor, rgb(0, 255, 0));
}

TEST(FrameBuilder, ResolvesColoursWithInverseAndFaint)
{
    Fixture f;
    f.terminal.write("\x1b[7mA\x1b[0m\x1b[31;7mB\x1b[0m\x1b[2mC\x1b[0m\x1b[8mD\x1b[0m\x1b[1;3;4;9mE\x1b[0m"
                     "\x1b[2;7mF\x1b[0m界G");
    auto frame = f.builder.build(f.terminal, true);
    ASSERT_TRUE(frame);
    const auto& row = frame->changedRows.at(0);
    const auto defaultForeground = rgb(200, 200, 200);
    const auto defaultBackground = rgb(10, 20, 30);
    const auto red = rgb(0xCD, 0, 0);

    EXPECT_EQ(row[0].text, "A");
    EXPECT_EQ(row[0].foreground, defaultBackground);
    EXPECT_EQ(row[0].background, defaultForeground);

    EXPECT_EQ(row[1].foreground, defaultBackground);
    EXPECT_EQ(row[1].background, red);

    EXPECT_EQ(row[2].foreground, rgb(200, 200, 200, 0.5f));
    EXPECT_FALSE(row[2].background);

    EXPECT_EQ(row[3].text, ""); // invisible
    EXPECT_EQ(row[3].foreground, defaultForeground);

    EXPECT_TRUE(row[4].isBold && row[4].isItalic && row[4].isUnderlined && row[4].isStruckThrough);
    EXPECT_FALSE(row[0].isBold || row[0].isUnderlined);

    // Faint applies after the swap.
    EXPECT_EQ(row[5].foreground, rgb(10, 20, 30, 0.5f));
    EXPECT_EQ(row[5].background, defaultForeground);

    EXPECT_EQ(row[6].text, "界");
    EXPECT_TRUE(row[6].isWide);
    EXPECT_EQ(row[7].text, "");
    EXPECT_FALSE(row[7].isWide);
    EXPECT_EQ(row[8].text, "G");
}

TEST(FrameBuilder, MarksSelectionAndPromptGlyph)
{
    Fixture f;
    f.terminal.write("❯ ❯ abcdefgh");
    auto start = f.terminal.gridRef({vt::PointSpace::viewport, vt::Column(3), vt::Row(0)});
    auto end = f.terminal.gridRef({vt::PointSpace::viewport, vt::Column(5), vt::Row(0)});
    ASSERT_TRUE(start && end);
    ASSERT_EQ(vt::applySelectionOption(f.terminal, vt::Selection{*start, *end, false}), vt::result::success);
    f.builder.promptMark = FrameColor{1, 0, 1, 1};
    auto frame = f.builder.build(f.terminal, true);
    ASSERT_TRUE(frame);
    const auto& row = frame->changedRows.at(0);
    for (int column = 0; column < 8; ++column) {
        EXPECT_EQ(row[column].isSelected, column >= 3 && column <= 5) << column;
    }
    EXPECT_EQ(row[0].foreground, (FrameColor{1, 0, 1, 1}));
    EXPECT_EQ(row[2].text, "❯");
    EXPECT_EQ(row[2].foreground, rgb(200, 200, 200));

    f.builder.promptMark.reset();
    frame = f.builder.build(f.terminal, true);
    EXPECT_EQ(frame->changedRows.at(0)[0].foreground, rgb(200, 200, 200));
}
