// The render state: dirty rows, cursor, colours and cells as a frame builder reads them.

#include "engine/RenderState.h"
#include "engine/Tests/TerminalTestSupport.h"

#include <gtest/gtest.h>

namespace {

std::vector<std::uint16_t> dirtyRows(const vt::RenderState& state)
{
    std::vector<std::uint16_t> rows;
    auto it = state.rowIterator();
    std::uint16_t index = 0;
    while (it.nextDirty(index))
        rows.push_back(index);
    return rows;
}

TEST(RenderState, DirtyLevelsAndRows)
{
    vt::Terminal t(10, 4);
    vt::RenderState state;
    ASSERT_TRUE(state.update(t));
    EXPECT_EQ(state.dirty(), vt::Dirty::full);
    state.clean();
    state.update(t);
    EXPECT_EQ(state.dirty(), vt::Dirty::none);
    EXPECT_TRUE(dirtyRows(state).empty());

    t.write("\x1b[3;1Hx");
    state.update(t);
    EXPECT_EQ(state.dirty(), vt::Dirty::partial);
    EXPECT_EQ(dirtyRows(state), (std::vector<std::uint16_t>{2}));
    state.clean();

    // Scrolling moves every row.
    t.write("\r\n\r\n\r\n");
    state.update(t);
    EXPECT_EQ(dirtyRows(state).size(), 4u);
    state.clean();

    // A colour change or a resize redraws everything.
    t.write("\x1b]11;#101010\x07");
    state.update(t);
    EXPECT_EQ(state.dirty(), vt::Dirty::full);
    state.clean();
    t.resize(vt::ColumnCount(12), vt::RowCount(4));
    state.update(t);
    EXPECT_EQ(state.dirty(), vt::Dirty::full);
    EXPECT_EQ(state.columns(), 12);
}

TEST(RenderState, CursorInAndOutOfTheViewport)
{
    vt::Terminal t(10, 3);
    vt::RenderState state;
    t.write("1\r\n2\r\n3\r\n4\r\n5\x1b[5 q");
    state.update(t);
    EXPECT_TRUE(state.cursor().inViewport);
    EXPECT_EQ(state.cursor().row, 2);
    EXPECT_EQ(state.cursor().column, 1);
    EXPECT_EQ(state.cursor().style, vt::CursorShape::bar);
    EXPECT_TRUE(state.cursor().visible);
    t.scrollViewport(vt::ScrollRequest::top);
    state.update(t);
    EXPECT_FALSE(state.cursor().inViewport);
    t.write("\x1b[?25l");
    state.update(t);
    EXPECT_FALSE(state.cursor().visible);
}

TEST(RenderState, CellsColoursAndGraphemes)
{
    vt::Terminal t(10, 2);
    t.set(vt::Option::foregroundColor, vt::Rgb{200, 200, 200});
    t.set(vt::Option::backgroundColor, vt::Rgb{1, 2, 3});
    t.set(vt::Option::cursorColor, vt::Rgb{9, 9, 9});
    t.write("\x1b[31;44ma\x1b[0m\xe4\xb8\xad" "e\xcc\x81\x1b[7;38;2;1;2;3mz\x1b[0m\x1b[45m\x1b[K");
    vt::RenderState state;
    state.update(t);
    EXPECT_EQ(state.colors().background, (vt::Rgb{1, 2, 3}));
    EXPECT_EQ(state.colors().foreground, (vt::Rgb{200, 200, 200}));
    EXPECT_TRUE(state.colors().hasCursorColor);
    EXPECT_EQ(state.colors().cursor, (vt::Rgb{9, 9, 9}));
    const auto& row = state.row(0);
    EXPECT_EQ(row.foreground(0), vt::defaultPalette()[1]);
    EXPECT_EQ(row.background(0), vt::defaultPalette()[4]);
    EXPECT_EQ(row.foreground(1), (vt::Rgb{200, 200, 200}));
    EXPECT_FALSE(row.background(1));
    EXPECT_EQ(row.cells()[1].width(), vt::WidthKind::wide);
    EXPECT_EQ(row.cells()[2].width(), vt::WidthKind::spacerTail);
    EXPECT_TRUE(row.graphemes(2).empty());
    EXPECT_EQ(std::u32string(row.graphemes(3).begin(), row.graphemes(3).end()), U"e\u0301");
    EXPECT_TRUE(row.cells()[4].style.has(vt::styleFlag::inverse));
    EXPECT_EQ(row.foreground(4), (vt::Rgb{1, 2, 3}));
    // Erased with a background colour: no text, the colour stays.
    EXPECT_TRUE(row.graphemes(7).empty());
    EXPECT_EQ(row.background(7), vt::defaultPalette()[5]);
}

TEST(RenderState, ReverseVideoSwapsDefaults)
{
    vt::Terminal t(4, 1);
    t.set(vt::Option::foregroundColor, vt::Rgb{255, 255, 255});
    t.set(vt::Option::backgroundColor, vt::Rgb{0, 0, 0});
    t.write("\x1b[?5h");
    vt::RenderState state;
    state.update(t);
    EXPECT_EQ(state.colors().background, (vt::Rgb{255, 255, 255}));
}

} // namespace
