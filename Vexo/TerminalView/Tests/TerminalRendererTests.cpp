#include "Vexo/TerminalView/TerminalRenderer.h"
#include "Vexo/TerminalView/Tests/GuiTestSupport.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QFontDatabase>
#include <QOpenGLFunctions_3_3_Core>
#include <QOpenGLVersionFunctionsFactory>
#include <QTemporaryDir>
#include <QFontInfo>

#include <algorithm>
#include <cmath>
#include <set>

using namespace korvel;
using namespace korvel::guitest;
using Quad = TerminalRenderer::Quad;
using Style = TerminalFrame::CursorStyle;

namespace {

class TerminalRendererTests : public ::testing::Test {
protected:
    void SetUp() override { ensureApplication(); }

    static std::unique_ptr<TerminalRenderer> rendererFor(const Theme& theme, double scale = 1)
    {
        const auto& font = theme.terminalFont;
        auto renderer = std::make_unique<TerminalRenderer>(font.family, theme.terminalPalette(), font.size,
                                                           font.lineHeight, scale);
        renderer->effects = theme.effects;
        return renderer;
    }
};

bool hasQuad(const std::vector<Quad>& quads, float x, float y, float width, float height, const FrameColor& color)
{
    return std::any_of(quads.begin(), quads.end(), [&](const Quad& q) {
        return q.isTextured == 0 && q.origin == std::array<float, 2>{x, y}
            && q.size == std::array<float, 2>{width, height} && q.color == color;
    });
}

// Compares the drawn cell with the glyph's coverage in the atlas blended from bg to fg.
// Returns the share of the cell's pixels that differ by more than a rounding step.
double cellMismatch(const QImage& image, TerminalRenderer& renderer, const std::string& text, int column, int row,
                    const FrameColor& fg, const FrameColor& bg, int* inked = nullptr)
{
    GlyphAtlas& atlas = renderer.atlas();
    auto glyph = atlas.glyph(text, false, false, false);
    const QImage& page = atlas.pageImage(glyph.isColor, glyph.page);
    int sx = static_cast<int>(std::lround(glyph.textureRect[0] * page.width())) + atlas.margin();
    int sy = static_cast<int>(std::lround(glyph.textureRect[1] * page.height()));
    auto [cw, ch] = atlas.cellSize();
    int bad = 0;
    int ink = 0;
    for (int y = 0; y < ch; ++y) {
        for (int x = 0; x < cw; ++x) {
            float c = qAlpha(page.pixel(sx + x, sy + y)) / 255.0f;
            FrameColor over{fg[0], fg[1], fg[2], c * fg[3]};
            QColor expected = blend(over, bg);
            QColor actual = image.pixelColor(static_cast<int>(column * cw) + x, static_cast<int>(row * ch) + y);
            if (distance(expected, actual) > 4)
                ++bad;
            if (c > 0.5f)
                ++ink;
        }
    }
    if (inked)
        *inked = ink;
    return double(bad) / (cw * ch);
}

} // namespace

TEST_F(TerminalRendererTests, RowQuadsFollowTheCellGeometry)
{
    TerminalPalette palette = Theme::minimal(Theme::Appearance::dark).terminalPalette();
    TerminalRenderer renderer("JetBrains Mono", palette, 13, 17, 2);
    auto [cw, ch] = renderer.atlas().cellSize();
    ASSERT_EQ(ch, 34);
    FrameColor red{1, 0, 0, 1};
    FrameColor blue{0, 0, 1, 1};
    TerminalFrame frame = textFrame(6, {"", "A  x"}, red, {0, 0, 0, 1});
    auto& cells = frame.changedRows[1];
    cells[0].isUnderlined = true;
    cells[0].isStruckThrough = true;
    cells[1].background = blue;
    cells[1].isSelected = true;
    cells[2].text = "";
    renderer.apply(frame);

    auto quads = renderer.instances();
    float y = ch;
    // Underline at y + ch - 2t, strike at y + round(ch / 2), thickness 2.
    EXPECT_TRUE(hasQuad(quads, 0, y + 30, cw, 2, red));
    EXPECT_TRUE(hasQuad(quads, 0, y + 17, cw, 2, red));
    // A blank with its own background and a selection: two background quads, selection last.
    auto background = std::find_if(quads.begin(), quads.end(), [&](const Quad& q) { return q.color == blue; });
    ASSERT_NE(background, quads.end());
    EXPECT_EQ((background + 1)->color, renderer.selection());
    EXPECT_EQ((background + 1)->origin, (std::array<float, 2>{cw, y}));
    // Glyphs only for "A" and "x".
    EXPECT_EQ(std::count_if(quads.begin(), quads.end(), [](const Quad& q) { return q.isTextured == 1; }), 2);
    EXPECT_EQ(renderer.lastNonBlankColumn(1), 3);
    EXPECT_EQ(renderer.lastNonBlankColumn(0), std::nullopt);
    EXPECT_EQ(renderer.lastNonBlankColumn(5), std::nullopt);

    // More rows than before: every cached row starts empty until reported.
    TerminalFrame taller = textFrame(6, {"", "", "zz"}, red, {0, 0, 0, 1});
    taller.changedRows.erase(1);
    renderer.apply(taller);
    EXPECT_EQ(renderer.rowCount(), 3);
    EXPECT_EQ(renderer.lastNonBlankColumn(1), std::nullopt);
    EXPECT_EQ(renderer.lastNonBlankColumn(2), 1);
}

// Blanks at the end of a row are not kept, unless they draw: a background, a line, a selection,
// or the block cursor over one.
TEST_F(TerminalRendererTests, TrailingBlanksStillDrawWhatTheyCarry)
{
    TerminalPalette palette = Theme::minimal(Theme::Appearance::dark).terminalPalette();
    TerminalRenderer renderer("JetBrains Mono", palette, 13, 17, 2);
    auto [cw, ch] = renderer.atlas().cellSize();
    const float t = std::max(std::round(ch / 20.0f), 1.0f);
    FrameColor red{1, 0, 0, 1};
    FrameColor blue{0, 0, 1, 1};
    TerminalFrame frame = textFrame(8, {"a", "b", "c", ""}, red, {0, 0, 0, 1});
    frame.changedRows[0][5].background = blue;
    frame.changedRows[1][6].isUnderlined = true;
    frame.changedRows[2][7].isSelected = true;
    frame.cursor = TerminalFrame::Cursor{6, 3, Style::block};
    renderer.apply(frame);

    auto quads = renderer.instances();
    EXPECT_TRUE(hasQuad(quads, 5 * cw, 0, cw, ch, blue));
    EXPECT_TRUE(hasQuad(quads, 6 * cw, 2 * ch - 2 * t, cw, t, red));
    EXPECT_TRUE(hasQuad(quads, 7 * cw, 2 * ch, cw, ch, renderer.selection()));
    EXPECT_TRUE(hasQuad(quads, 6 * cw, 3 * ch, cw, ch, red));
    EXPECT_EQ(renderer.lastNonBlankColumn(0), 0);
    EXPECT_EQ(renderer.lastNonBlankColumn(3), std::nullopt);
}

// The first frame uploads the rows of atlas slots its glyphs use, not whole pages.
TEST_F(TerminalRendererTests, TheFirstDrawUploadsOnlyTheAtlasSlotsInUse)
{
    const Theme theme = Theme::minimal(Theme::Appearance::dark);
    RenderHost host(400, 200, rendererFor(theme));
    host.renderer->apply(textFrame(20, {"hello", "$ ls"}, frameColor(theme.terminalText), frameColor(theme.terminalBackground)));
    host.draw();
    const auto& atlas = host.renderer->atlas();
    const std::size_t page = std::size_t(atlas.pageImage(false, 0).width()) * atlas.pageImage(false, 0).height();
    EXPECT_GT(host.renderer->atlasTextures().uploadedBytes, 0u);
    EXPECT_LT(host.renderer->atlasTextures().uploadedBytes, page / 4);
}

// The textures are made only as tall as the slots in use and grow as slots fill: glyphs in the
// new rows and the ones uploaded before both draw.
TEST_F(TerminalRendererTests, AtlasTexturesGrowWithTheSlotsInUse)
{
    const Theme theme = Theme::minimal(Theme::Appearance::dark);
    RenderHost host(400, 200, rendererFor(theme));
    TerminalRenderer& renderer = *host.renderer;
    GlyphAtlas& atlas = renderer.atlas();
    const FrameColor fg = frameColor(theme.terminalText);
    const FrameColor bg = frameColor(theme.terminalBackground);
    renderer.apply(textFrame(20, {"hello"}, fg, bg));
    host.draw();
    const int side = atlas.pageImage(false, 0).height();
    const int first = renderer.atlasTextures().coverage.height;
    EXPECT_GT(first, 0);
    EXPECT_LE(first, side / 8);
    EXPECT_LE(renderer.atlasTextures().color.height, atlas.pageImage(true, 0).height() / 8);

    // Fill slots past the first texture's rows; the last glyph lies below them.
    const int columns = side / atlas.slotSize().width;
    const int needed = (first / atlas.slotSize().height + 1) * columns;
    std::string last;
    for (char32_t c = 0x100; atlas.slotsUsed() <= needed && c < 0x2000; ++c) {
        last = QString::fromUcs4(&c, 1).toStdString();
        atlas.glyph(last, false, false, false);
    }
    ASSERT_GT(atlas.slotsUsed(), needed);
    const std::string drawn = "h" + last;
    renderer.apply(textFrame(20, {drawn}, fg, bg));
    QImage image = host.draw();
    EXPECT_GT(renderer.atlasTextures().coverage.height, first);
    EXPECT_LT(cellMismatch(image, renderer, "h", 0, 0, fg, bg), 0.02);
    int ink = 0;
    EXPECT_LT(cellMismatch(image, renderer, last, 1, 0, fg, bg, &ink), 0.02) << last;
    EXPECT_GT(ink, 0) << last;
}

// Each context builds its own program: the first view's comes from compiling the sources, a later
// view's from the cache of program binaries the first one filled. Both draw the same glyphs.
TEST_F(TerminalRendererTests, AProgramFromTheBinaryCacheDrawsAsACompiledOne)
{
    const Theme theme = Theme::minimal(Theme::Appearance::dark);
    const FrameColor fg = frameColor(theme.terminalText);
    const FrameColor bg = frameColor(theme.terminalBackground);
    for (int view = 0; view < 2; ++view) {
        RenderHost host(200, 100, rendererFor(theme));
        host.renderer->apply(textFrame(10, {"hM"}, fg, bg));
        QImage image = host.draw();
        EXPECT_LT(cellMismatch(image, *host.renderer, "h", 0, 0, fg, bg), 0.02) << view;
        EXPECT_LT(cellMismatch(image, *host.renderer, "M", 1, 0, fg, bg), 0.02) << view;
    }
}

// Renderers of one font and scale share an atlas: a glyph another renderer rasterised reaches this
// one's textures too, and a renderer of another size gets an atlas of its own.
TEST_F(TerminalRendererTests, RenderersOfOneFontShareTheAtlasAndEachUploadsItsGlyphs)
{
    const Theme theme = Theme::minimal(Theme::Appearance::dark);
    const FrameColor fg = frameColor(theme.terminalText);
    const FrameColor bg = frameColor(theme.terminalBackground);
    RenderHost first(400, 200, rendererFor(theme));
    RenderHost second(400, 200, rendererFor(theme));
    EXPECT_EQ(&first.renderer->atlas(), &second.renderer->atlas());
    EXPECT_NE(&rendererFor(theme, 2)->atlas(), &first.renderer->atlas());

    first.renderer->apply(textFrame(20, {"ab"}, fg, bg));
    first.draw();
    second.renderer->apply(textFrame(20, {"abxyz"}, fg, bg));
    QImage image = second.draw();
    EXPECT_LT(cellMismatch(image, *second.renderer, "a", 0, 0, fg, bg), 0.02);

    // "xyz" is in the cache already: the first renderer rasterises nothing, yet draws them.
    const int slotsBefore = first.renderer->atlas().slotsUsed();
    first.renderer->apply(textFrame(20, {"zyx"}, fg, bg));
    image = first.draw();
    EXPECT_EQ(first.renderer->atlas().slotsUsed(), slotsBefore);
    for (auto [text, column] : {std::pair{"z", 0}, std::pair{"y", 1}, std::pair{"x", 2}}) {
        int ink = 0;
        EXPECT_LT(cellMismatch(image, *first.renderer, text, column, 0, fg, bg, &ink), 0.02) << text;
        EXPECT_GT(ink, 0) << text;
    }
}

// The widget's framebuffer comes with a depth and stencil buffer the renderer never uses: a draw
// leaves the framebuffer without one, also the new framebuffer after a resize, and text still draws.
TEST_F(TerminalRendererTests, DrawingLeavesTheViewsFramebufferWithoutDepthAndStencil)
{
    const Theme theme = Theme::minimal(Theme::Appearance::dark);
    const FrameColor fg = frameColor(theme.terminalText);
    const FrameColor bg = frameColor(theme.terminalBackground);
    RenderHost host(400, 200, rendererFor(theme));
    auto attached = [&](GLenum attachment) {
        host.widget.makeCurrent();
        auto* gl = QOpenGLVersionFunctionsFactory::get<QOpenGLFunctions_3_3_Core>(host.widget.context());
        gl->glBindFramebuffer(GL_FRAMEBUFFER, host.widget.defaultFramebufferObject());
        GLint type = GL_NONE;
        gl->glGetFramebufferAttachmentParameteriv(GL_FRAMEBUFFER, attachment, GL_FRAMEBUFFER_ATTACHMENT_OBJECT_TYPE, &type);
        host.widget.doneCurrent();
        return type;
    };
    host.widget.grab();
    ASSERT_EQ(attached(GL_DEPTH_ATTACHMENT), GL_RENDERBUFFER) << "the widget no longer makes a depth buffer";

    host.renderer->apply(textFrame(20, {"hi"}, fg, bg));
    host.draw();
    EXPECT_EQ(attached(GL_DEPTH_ATTACHMENT), GL_NONE);
    EXPECT_EQ(attached(GL_STENCIL_ATTACHMENT), GL_NONE);

    host.widget.setFixedSize(480, 240);
    QApplication::processEvents();
    QImage image = host.draw();
    ASSERT_EQ(image.size(), QSize(480, 240) * host.widget.devicePixelRatio());
    EXPECT_EQ(attached(GL_DEPTH_ATTACHMENT), GL_NONE);
    EXPECT_EQ(attached(GL_STENCIL_ATTACHMENT), GL_NONE);
    for (auto [text, column] : {std::pair{"h", 0}, std::pair{"i", 1}})
        EXPECT_LT(cellMismatch(image, *host.renderer, text, column, 0, fg, bg), 0.02) << text;
}

TEST_F(TerminalRendererTests, CursorQuadsPerStyle)
{
    TerminalPalette palette = Theme::minimal(Theme::Appearance::dark).terminalPalette();
    TerminalRenderer renderer("JetBrains Mono", palette, 13, 17, 2);
    auto [cw, ch] = renderer.atlas().cellSize();
    FrameColor cursor{0, 1, 0, 1};
    FrameColor background{0.1f, 0.1f, 0.1f, 1};
    TerminalFrame frame = textFrame(4, {"A"}, {1, 1, 1, 1}, background);
    frame.cursorColor = cursor;
    struct Case {
        Style style;
        int column;
        std::vector<std::array<float, 4>> rects; // x, y, w, h
    };
    const std::vector<Case> cases = {
        {Style::bar, 2, {{2 * cw, 0, 4, ch}}},
        {Style::underline, 2, {{2 * cw, ch - 4, cw, 4}}},
        {Style::hollowBlock, 2, {{2 * cw, 0, cw, 4}, {2 * cw, ch - 4, cw, 4}, {2 * cw, 0, 4, ch}, {3 * cw - 4, 0, 4, ch}}},
        {Style::block, 2, {{2 * cw, 0, cw, ch}}},
    };
    for (const Case& c : cases) {
        frame.cursor = TerminalFrame::Cursor{c.column, 0, c.style};
        renderer.apply(frame);
        auto quads = renderer.instances();
        for (auto [x, y, w, h] : c.rects)
            EXPECT_TRUE(hasQuad(quads, x, y, w, h, cursor)) << int(c.style);
    }
    // A block on "A" shows the glyph again in the background colour, over the text.
    frame.cursor = TerminalFrame::Cursor{0, 0, Style::block};
    renderer.apply(frame);
    auto quads = renderer.instances();
    EXPECT_TRUE(quads.back().isTextured == 1 && quads.back().color == background);
    // Off phase of blinking and a cursor below the rows draw nothing.
    renderer.isCursorOn = false;
    EXPECT_FALSE(hasQuad(renderer.instances(), 0, 0, cw, ch, cursor));
    renderer.isCursorOn = true;
    frame.cursor = TerminalFrame::Cursor{0, 5, Style::block};
    renderer.apply(frame);
    EXPECT_FALSE(hasQuad(renderer.instances(), 0, 5 * ch, cw, ch, cursor));
}

TEST_F(TerminalRendererTests, CompositionTextOfWideCharacters)
{
    TerminalPalette palette = Theme::minimal(Theme::Appearance::dark).terminalPalette();
    TerminalRenderer renderer("JetBrains Mono", palette, 13, 17, 2);
    auto [cw, ch] = renderer.atlas().cellSize();
    TerminalFrame frame = textFrame(12, {""}, {1, 1, 1, 1}, {0, 0, 0, 1});
    frame.cursor = TerminalFrame::Cursor{5, 0, Style::bar};
    renderer.apply(frame);
    renderer.markedText = "\u65E5\u672C";
    auto quads = renderer.instances();
    for (int column : {5, 7}) {
        EXPECT_TRUE(hasQuad(quads, column * cw, 0, 2 * cw, ch, renderer.background())) << column;
        EXPECT_TRUE(hasQuad(quads, column * cw, ch - 4, 2 * cw, 2, renderer.foreground())) << column;
    }
    EXPECT_EQ(std::count_if(quads.begin(), quads.end(), [](const Quad& q) { return q.isTextured != 0; }), 2);
}

TEST_F(TerminalRendererTests, DrawsGlyphsInTheThemeFontAndColours)
{
    Theme theme = Theme::minimal(Theme::Appearance::dark);
    RenderHost host(400, 120, rendererFor(theme));
    TerminalRenderer& renderer = *host.renderer;
    EXPECT_EQ(QFontInfo(renderer.atlas().font(false, false)).family().toStdString(), theme.terminalFont.family);
    FrameColor fg = frameColor(theme.terminalText);
    FrameColor bg = frameColor(theme.terminalBackground);
    TerminalFrame frame = textFrame(20, {"Hello, gW", "", "    "}, fg, bg);
    renderer.apply(frame);
    QImage image = host.draw();

    std::string text = "Hello,gW";
    int column = 0;
    for (char c : std::string("Hello, gW")) {
        if (c != ' ') {
            int ink = 0;
            EXPECT_LT(cellMismatch(image, renderer, std::string(1, c), column, 0, fg, bg, &ink), 0.02) << c;
            EXPECT_GT(ink, 3) << c;
        }
        ++column;
    }
    // Empty rows show the background only.
    auto [cw, ch] = renderer.atlas().cellSize();
    EXPECT_EQ(distance(image.pixelColor(5, static_cast<int>(ch * 1.5)), qcolor(bg)), 0);
}

TEST_F(TerminalRendererTests, CursorSelectionAndPromptMarkPixels)
{
    Theme theme = Theme::minimalZero(Theme::Appearance::dark);
    TerminalPalette palette = theme.terminalPalette();
    ASSERT_TRUE(palette.promptMark);
    RenderHost host(480, 200, rendererFor(theme));
    TerminalRenderer& renderer = *host.renderer;
    auto [cw, ch] = renderer.atlas().cellSize();
    FrameColor fg = frameColor(palette.foreground);
    FrameColor bg = frameColor(palette.background);
    FrameColor cursor = frameColor(palette.cursor);
    FrameColor mark = frameColor(*palette.promptMark);
    TerminalFrame frame = textFrame(30, {"\u276F ls", "selected", "", ""}, fg, bg);
    frame.cursorColor = cursor;
    frame.changedRows[0][0].foreground = mark;
    for (int column = 0; column < 8; ++column)
        frame.changedRows[1][column].isSelected = true;

    // The prompt mark in its colour, the selection behind the selected text.
    renderer.apply(frame);
    QImage image = host.draw();
    EXPECT_LT(cellMismatch(image, renderer, "\u276F", 0, 0, mark, bg), 0.02);
    QColor selected = blend(renderer.selection(), bg);
    EXPECT_LE(distance(image.pixelColor(static_cast<int>(cw * 10.5), static_cast<int>(ch * 1.5)), qcolor(bg)), 1);
    int selectedPixels = 0;
    for (int x = 0; x < 8 * cw; ++x)
        selectedPixels += distance(image.pixelColor(x, static_cast<int>(ch) + 1), selected) <= 2;
    EXPECT_GT(selectedPixels, 7 * cw);

    // Cursor styles at column 4 of row 2 (a blank cell): sample the centre and the edges.
    struct Case {
        Style style;
        bool centre, left, bottom;
    };
    for (Case c : {Case{Style::block, true, true, true}, Case{Style::bar, false, true, false},
                   Case{Style::hollowBlock, false, true, true}, Case{Style::underline, false, false, true}}) {
        frame.cursor = TerminalFrame::Cursor{4, 2, c.style};
        frame.changedRows.clear();
        renderer.apply(frame);
        QImage drawn = host.draw();
        int x = static_cast<int>(4 * cw);
        int y = static_cast<int>(2 * ch);
        auto isCursor = [&](int px, int py) { return distance(drawn.pixelColor(px, py), qcolor(cursor)) <= 2; };
        EXPECT_EQ(isCursor(x + static_cast<int>(cw / 2), y + static_cast<int>(ch / 2)), c.centre) << int(c.style);
        EXPECT_EQ(isCursor(x, y + static_cast<int>(ch / 2)), c.left) << int(c.style);
        EXPECT_EQ(isCursor(x + static_cast<int>(cw / 2), y + static_cast<int>(ch) - 1), c.bottom) << int(c.style);
    }
}

TEST_F(TerminalRendererTests, CrtGlowSpreadsLightAroundBrightText)
{
    Theme crt = Theme::crt(Theme::Appearance::dark, Configuration::Phosphor::green);
    ASSERT_TRUE(crt.effects);
    FrameColor fg = frameColor(crt.terminalText);
    FrameColor bg = frameColor(crt.terminalBackground);
    TerminalFrame frame = textFrame(20, {"", "", "     \u2588\u2588\u2588", "", ""}, fg, bg);

    auto brightness = [](QColor c) { return c.red() + c.green() + c.blue(); };
    std::array<int, 2> glowAt{};
    for (bool effects : {false, true}) {
        RenderHost host(400, 200, rendererFor(crt));
        if (!effects)
            host.renderer->effects.reset();
        host.renderer->apply(frame);
        QImage image = host.draw();
        auto [cw, ch] = host.renderer->atlas().cellSize();
        // Just above the blocks, three pixels out: only the glow reaches there.
        int x = static_cast<int>(6.5 * cw);
        int y = static_cast<int>(2 * ch) - 3;
        glowAt[effects] = brightness(image.pixelColor(x, y));
        // The glyphs stay sharp and far corners keep the background.
        EXPECT_GE(brightness(image.pixelColor(x, static_cast<int>(2.5 * ch))), brightness(qcolor(fg)) - 6);
        EXPECT_LE(distance(image.pixelColor(2, 2), qcolor(bg)), 1);
    }
    EXPECT_EQ(glowAt[0], brightness(qcolor(bg)));
    EXPECT_GT(glowAt[1], glowAt[0] + 6);
}

TEST_F(TerminalRendererTests, LargeFontScreenOfDistinctGlyphsIsDrawnCompletely)
{
    // At 72 points one atlas page holds fewer glyphs than this screen shows.
    Theme theme = Theme::minimal(Theme::Appearance::dark).withTerminalFont(std::nullopt, 72);
    RenderHost host(1800, 1000, rendererFor(theme));
    TerminalRenderer& renderer = *host.renderer;
    auto [cw, ch] = renderer.atlas().cellSize();
    int columns = static_cast<int>(1800 / cw);
    int rows = static_cast<int>(1000 / ch);
    ASSERT_GT(columns * rows, renderer.atlas().capacity());

    // Fill the atlas nearly full first, so the screen overflows it in the middle of a frame.
    for (int n = 0; n < renderer.atlas().capacity() - 3; ++n)
        renderer.atlas().glyph(std::to_string(n), true, true, false);

    std::vector<std::string> lines;
    std::vector<std::string> glyphs;
    char32_t next = 0x391; // Greek, Cyrillic and onwards: distinct letters
    for (int row = 0; row < rows; ++row) {
        QString line;
        for (int column = 0; column < columns; ++column) {
            if (next == 0x3A2) ++next;
            if (next >= 0x483 && next <= 0x489) next = 0x48A; // combining marks
            line += QString::fromUcs4(&next, 1);
            glyphs.push_back(QString::fromUcs4(&next, 1).toStdString());
            ++next;
        }
        lines.push_back(line.toStdString());
    }
    FrameColor fg{1, 1, 1, 1};
    FrameColor bg{0, 0, 0, 1};
    int generationBefore = renderer.atlas().generation();
    renderer.apply(textFrame(columns, lines, fg, bg));
    QImage image = host.draw();
    EXPECT_EQ(renderer.atlas().generation(), generationBefore + 1);
    EXPECT_GE(renderer.atlas().pageCount(), 2);

    int index = 0;
    for (int row = 0; row < rows; ++row) {
        for (int column = 0; column < columns; ++column, ++index) {
            int ink = 0;
            EXPECT_LT(cellMismatch(image, renderer, glyphs[index], column, row, fg, bg, &ink), 0.02)
                << "cell " << column << "," << row;
            EXPECT_GT(ink, 10) << "cell " << column << "," << row;
        }
    }
    // A second frame of the same screen needs no further drop.
    renderer.apply(textFrame(columns, lines, fg, bg));
    host.draw();
    EXPECT_EQ(renderer.atlas().generation(), generationBefore + 1);
}

TEST_F(TerminalRendererTests, DecorationsUnderAndVeilsOverTheText)
{
    Theme theme = Theme::minimal(Theme::Appearance::dark);
    RenderHost host(300, 100, rendererFor(theme));
    TerminalRenderer& renderer = *host.renderer;
    auto [cw, ch] = renderer.atlas().cellSize();
    FrameColor bg = frameColor(theme.terminalBackground);
    renderer.apply(textFrame(10, {"\u2588\u2588\u2588"}, {1, 1, 1, 1}, bg));
    FrameColor red{1, 0, 0, 1};
    renderer.decorations = {{{0, 0}, {10 * cw, ch}, red, 0}};
    renderer.veils = {{{0, 0}, {cw, ch}, {0, 0, 0, 0.5f}, 0}};
    QImage image = host.draw();
    int y = static_cast<int>(ch / 2);
    EXPECT_LE(distance(image.pixelColor(static_cast<int>(5.5 * cw), y), QColor(255, 0, 0)), 1); // decoration
    EXPECT_LE(distance(image.pixelColor(static_cast<int>(1.5 * cw), y), QColor(255, 255, 255)), 1); // text over it
    EXPECT_LE(distance(image.pixelColor(static_cast<int>(0.5 * cw), y), QColor(128, 128, 128)), 2); // veiled
}

// Pixels of an emoji face's yellow in the first row of cells, from x0 up to x1.
static int yellowPixels(const QImage& image, double x0, double x1, double rowHeight)
{
    int yellow = 0;
    for (int y = 0; y < rowHeight; ++y)
        for (int x = static_cast<int>(x0); x < x1; ++x) {
            QColor c = image.pixelColor(x, y);
            yellow += c.red() > 180 && c.green() > 120 && c.blue() < 90;
        }
    return yellow;
}

// Colour emoji at scale 2 in the minimal look, dark; skipped where no colour emoji font is installed.
class ColourGlyphTests : public TerminalRendererTests {
protected:
    void SetUp() override
    {
        TerminalRendererTests::SetUp();
        if (!QFontDatabase::families().contains("Noto Color Emoji"))
            GTEST_SKIP() << "no colour emoji font installed";
        host = std::make_unique<RenderHost>(300, 100, rendererFor(theme, 2));
    }

    Theme theme = Theme::minimal(Theme::Appearance::dark);
    std::unique_ptr<RenderHost> host;
};

TEST_F(ColourGlyphTests, ColourGlyphsKeepTheirOwnColours)
{
    TerminalRenderer& renderer = *host->renderer;
    auto [cw, ch] = renderer.atlas().cellSize();
    FrameColor fg{1, 1, 1, 1};
    TerminalFrame frame = textFrame(6, {"\U0001F600"}, fg, frameColor(theme.terminalBackground));
    frame.changedRows[0][0].isWide = true;
    renderer.apply(frame);
    QImage image = host->draw();

    auto glyph = renderer.atlas().glyph("\U0001F600", false, false, true);
    EXPECT_TRUE(glyph.isColor);
    EXPECT_EQ(renderer.atlas().colorSlotsUsed(), 1);
    EXPECT_EQ(renderer.atlas().slotsUsed(), 0);
    // The emoji font's glyph is larger than the cells: it is shrunk into its two cells.
    const QImage& page = renderer.atlas().pageImage(true, glyph.page);
    int x0 = static_cast<int>(std::lround(glyph.textureRect[0] * page.width()));
    int y0 = static_cast<int>(std::lround(glyph.textureRect[1] * page.height()));
    int margin = renderer.atlas().margin();
    int outside = 0;
    for (int y = 0; y < ch; ++y)
        for (int x = 0; x < renderer.atlas().slotSize().width; ++x)
            if (x < margin || x >= margin + 2 * cw)
                outside += qAlpha(page.pixel(x0 + x, y0 + y)) != 0;
    EXPECT_EQ(outside, 0);
    // The same text in another style is another key.
    renderer.atlas().glyph("\U0001F600", true, false, true);
    EXPECT_EQ(renderer.atlas().colorSlotsUsed(), 2);

    // The face is yellow, not the white foreground.
    EXPECT_GT(yellowPixels(image, 0, 2 * cw, ch), cw * ch / 4);

    // Whether a face draws in colour is remembered per face, not for the next glyph of another.
    EXPECT_FALSE(renderer.atlas().glyph("A", false, false, false).isColor);
    EXPECT_TRUE(renderer.atlas().glyph("\U0001F680", false, false, true).isColor);
    EXPECT_FALSE(renderer.atlas().glyph("B", false, false, false).isColor);
}

// Until a colour glyph is drawn the colour texture holds nothing; the first one, frames later,
// makes it and shows in its own colours beside the text drawn before.
TEST_F(ColourGlyphTests, AColourGlyphAfterFramesWithoutOneDrawsInItsColours)
{
    TerminalRenderer& renderer = *host->renderer;
    auto [cw, ch] = renderer.atlas().cellSize();
    const FrameColor fg{1, 1, 1, 1};
    const FrameColor bg = frameColor(theme.terminalBackground);
    renderer.apply(textFrame(6, {"ab"}, fg, bg));
    host->draw();
    EXPECT_LE(renderer.atlasTextures().color.height, 1);

    TerminalFrame frame = textFrame(6, {"ab\U0001F600"}, fg, bg);
    frame.changedRows[0][2].isWide = true;
    renderer.apply(frame);
    QImage image = host->draw();
    EXPECT_GT(yellowPixels(image, 2 * cw, 4 * cw, ch), cw * ch / 4);
    EXPECT_LT(cellMismatch(image, renderer, "a", 0, 0, fg, bg), 0.02);
}

TEST_F(TerminalRendererTests, MissingShadersDrawWithoutGlowOrNotAtAll)
{
    // A bundle with the quad shaders only: effects are asked for but the frame shows without glow.
    QTemporaryDir bundle;
    ASSERT_TRUE(bundle.isValid());
    QDir(bundle.path()).mkpath("shaders");
    for (const char* name : {"quadVertex.vert", "quadFragment.frag"})
        ASSERT_TRUE(QFile::copy(QString(KORVEL_SHARE_DIR "/shaders/") + name, bundle.path() + "/shaders/" + name));
    setenv("KORVEL_SHARE_DIR", bundle.filePath("").toLocal8Bit().constData(), 1);

    Theme crt = Theme::crt(Theme::Appearance::dark, Configuration::Phosphor::green);
    FrameColor fg = frameColor(crt.terminalText);
    FrameColor bg = frameColor(crt.terminalBackground);
    {
        RenderHost host(200, 100, rendererFor(crt));
        ASSERT_TRUE(host.renderer->effects);
        host.renderer->apply(textFrame(10, {"", "\u2588"}, fg, bg));
        QImage image = host.draw();
        auto [cw, ch] = host.renderer->atlas().cellSize();
        EXPECT_LE(distance(image.pixelColor(static_cast<int>(cw / 2), static_cast<int>(1.5 * ch)), qcolor(fg)), 1);
        EXPECT_EQ(distance(image.pixelColor(static_cast<int>(cw / 2), static_cast<int>(ch) - 3), qcolor(bg)), 0);
    }
    // No shaders at all: nothing is drawn, nothing crashes.
    QDir(bundle.path() + "/shaders").removeRecursively();
    {
        RenderHost host(200, 100, rendererFor(crt));
        host.renderer->apply(textFrame(10, {"x"}, fg, bg));
        bool drawn = true;
        host.widget.paint = [&](unsigned int framebuffer, int width, int height) {
            drawn = host.renderer->draw(framebuffer, width, height, {0, 0});
        };
        host.widget.grab();
        EXPECT_FALSE(drawn);
    }
    setenv("KORVEL_SHARE_DIR", KORVEL_SHARE_DIR, 1);
}
