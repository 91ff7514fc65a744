// Frames built by the session's frame builder from a real engine terminal, drawn by the renderer.
#include "Vexo/Session/FrameBuilder.h"
#include "Vexo/TerminalView/TerminalRenderer.h"
#include "Vexo/TerminalView/Tests/GuiTestSupport.h"
#include "engine/Terminal.h"

#include <gtest/gtest.h>

using namespace korvel;
using namespace korvel::guitest;

namespace {

// Pixels of the cell that show `color` (within a rounding step).
int pixelsOf(const QImage& image, const TerminalRenderer& renderer, int column, int row, const FrameColor& color)
{
    auto [cw, ch] = renderer.atlas().cellSize();
    int count = 0;
    for (int y = 0; y < ch; ++y)
        for (int x = 0; x < cw; ++x)
            count += distance(image.pixelColor(static_cast<int>(column * cw) + x, static_cast<int>(row * ch) + y),
                              qcolor(color)) <= 3;
    return count;
}

} // namespace

TEST(FrameDrawingTests, MinimalZeroPromptMarkTakesTheTintColour)
{
    ensureApplication();
    Theme theme = Theme::minimalZero(Theme::Appearance::dark);
    TerminalPalette palette = theme.terminalPalette();
    ASSERT_TRUE(palette.promptMark);
    const auto& font = theme.terminalFont;
    RenderHost host(600, 180, std::make_unique<TerminalRenderer>(font.family, palette, font.size, font.lineHeight, 2));

    vt::Terminal terminal(30, 4);
    // The shell's own colour for the mark (red) is replaced; the same glyph later in the row is not.
    terminal.write("\x1b[31m\xe2\x9d\xaf\x1b[0m ls \x1b[31m\xe2\x9d\xaf\x1b[0m\r\nfile\r\n");
    FrameBuilder builder;
    builder.promptMark = frameColor(*palette.promptMark);
    auto frame = builder.build(terminal, true);
    ASSERT_TRUE(frame);
    host.renderer->apply(*frame);
    QImage image = host.draw();

    FrameColor mark = frameColor(*palette.promptMark);
    FrameColor red = frame->changedRows.at(0).at(5).foreground;
    EXPECT_GT(pixelsOf(image, *host.renderer, 0, 0, mark), 10);
    EXPECT_EQ(pixelsOf(image, *host.renderer, 0, 0, red), 0);
    EXPECT_GT(pixelsOf(image, *host.renderer, 5, 0, red), 10);
    EXPECT_EQ(pixelsOf(image, *host.renderer, 5, 0, mark), 0);
    // The engine's cursor (a block at the start of row 2) in the cursor colour.
    ASSERT_TRUE(frame->cursor);
    EXPECT_EQ(frame->cursor->row, 2);
    auto [cw, ch] = host.renderer->atlas().cellSize();
    EXPECT_GT(pixelsOf(image, *host.renderer, 0, 2, frame->cursorColor), cw * ch / 2);
}
