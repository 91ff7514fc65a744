#include "Vexo/TerminalView/GlyphAtlas.h"
#include "Vexo/TerminalView/BundledFonts.h"
#include "Vexo/Configuration/Theme.h"
#include "Platform/Paths/Paths.h"
#include "Vexo/TerminalView/Tests/GuiTestSupport.h"

#include <QDir>
#include <QFontInfo>
#include <QRawFont>
#include <QFontDatabase>
#include <QGlyphRun>
#include <QTextLayout>

#include <gtest/gtest.h>

#include <cmath>

using namespace korvel;

namespace {

class GlyphAtlasTests : public ::testing::Test {
protected:
    void SetUp() override { guitest::ensureApplication(); }
};

std::string nthGlyphText(int n)
{
    // Distinct printable code points from Latin, Latin-1, Greek and Cyrillic.
    static const std::vector<char32_t> points = [] {
        std::vector<char32_t> list;
        for (char32_t c = 0x21; c < 0x7F; ++c) list.push_back(c);
        for (char32_t c = 0xC0; c < 0x180; ++c) list.push_back(c);
        for (char32_t c = 0x391; c < 0x3CA; ++c) if (c != 0x3A2) list.push_back(c);
        for (char32_t c = 0x410; c < 0x450; ++c) list.push_back(c);
        return list;
    }();
    char32_t c = points.at(n % points.size());
    std::string text = QString::fromUcs4(&c, 1).toStdString();
    // Beyond the table, keys stay distinct through the style bits the caller varies.
    return text;
}

} // namespace

TEST_F(GlyphAtlasTests, MetricsFollowTheFontAndLineHeight)
{
    GlyphAtlas atlas("JetBrains Mono", 13, 17, 2);
    EXPECT_EQ(QFontInfo(atlas.font(false, false)).family(), "JetBrains Mono");
    auto [width, height] = atlas.cellSize();
    EXPECT_EQ(height, 34);
    EXPECT_EQ(width, std::ceil(width));
    EXPECT_GT(width, 10);
    EXPECT_EQ(atlas.margin(), static_cast<int>(width / 2));
    EXPECT_EQ(atlas.slotSize().width, 2 * static_cast<int>(width) + 2 * atlas.margin());
    EXPECT_EQ(atlas.slotSize().height, 34);
    EXPECT_EQ(atlas.capacity(), (2048 / atlas.slotSize().width) * (2048 / 34));
    EXPECT_EQ(atlas.colorCapacity(), (1024 / atlas.slotSize().width) * (1024 / 34));

    // Slot n of a page: column n mod columns, row n / columns.
    int columns = 2048 / atlas.slotSize().width;
    GlyphAtlas::Glyph glyph;
    for (int n = 0; n <= columns; ++n)
        glyph = atlas.glyph(nthGlyphText(n), false, false, false);
    EXPECT_FLOAT_EQ(glyph.textureRect[0], 0);
    EXPECT_FLOAT_EQ(glyph.textureRect[1], 34.0f / 2048);
    EXPECT_FLOAT_EQ(glyph.size[0], atlas.slotSize().width);
    EXPECT_FLOAT_EQ(glyph.offset[0], -atlas.margin());
}

TEST_F(GlyphAtlasTests, FacesFallBackToRegularAndToTheSystemFixedFont)
{
    GlyphAtlas vt323("VT323", 20, 21, 1);
    ASSERT_EQ(QFontInfo(vt323.font(false, false)).family(), "VT323") << "bundled fonts missing";
    // VT323 has no bold face: the bold styles use the regular one.
    EXPECT_FALSE(vt323.font(true, false).bold());
    EXPECT_EQ(vt323.font(true, false).family(), vt323.font(false, false).family());

    GlyphAtlas jetbrains("JetBrains Mono", 13, 20, 1);
    EXPECT_TRUE(jetbrains.font(true, false).bold());
    EXPECT_TRUE(jetbrains.font(false, true).italic());

    GlyphAtlas unknown("No Such Family 9000", 13, 20, 1);
    QString fixed = QFontDatabase::systemFont(QFontDatabase::FixedFont).family();
    for (bool bold : {false, true})
        for (bool italic : {false, true})
            EXPECT_EQ(unknown.font(bold, italic).family(), fixed);
}

TEST_F(GlyphAtlasTests, CachesPerKeyAndSeparatesStyles)
{
    GlyphAtlas atlas("JetBrains Mono", 13, 20, 2);
    auto a = atlas.glyph("A", false, false, false);
    auto again = atlas.glyph("A", false, false, false);
    auto bold = atlas.glyph("A", true, false, false);
    EXPECT_EQ(a.textureRect, again.textureRect);
    EXPECT_NE(a.textureRect, bold.textureRect);
    EXPECT_EQ(atlas.slotsUsed(), 2);
    EXPECT_EQ(atlas.cachedGlyphCount(), 2u);
}

TEST_F(GlyphAtlasTests, AFullAtlasDropsOncePerFrameThenGrows)
{
    GlyphAtlas atlas("JetBrains Mono", 72, 111, 2);
    int capacity = atlas.capacity();
    ASSERT_LT(capacity, 200);
    for (int n = 0; n < capacity; ++n)
        atlas.glyph(nthGlyphText(n), false, false, false);
    EXPECT_EQ(atlas.slotsUsed(), capacity);
    EXPECT_EQ(atlas.generation(), 0);

    // The next new glyph drops everything and lands in slot 0.
    atlas.beginFrame();
    auto first = atlas.glyph(nthGlyphText(capacity), false, false, false);
    EXPECT_EQ(atlas.generation(), 1);
    EXPECT_EQ(atlas.slotsUsed(), 1);
    EXPECT_EQ(atlas.colorSlotsUsed(), 0);
    EXPECT_FLOAT_EQ(first.textureRect[0], 0);
    EXPECT_FLOAT_EQ(first.textureRect[1], 0);

    // Filling it again in the same frame adds a page instead of dropping what the frame uses.
    for (int n = 1; n <= capacity; ++n)
        atlas.glyph(nthGlyphText(capacity + n), false, false, false);
    EXPECT_EQ(atlas.generation(), 1);
    EXPECT_EQ(atlas.pageCount(), 2);
    EXPECT_EQ(atlas.glyph(nthGlyphText(2 * capacity), false, false, false).page, 1);

    // Pages are kept: the next frame's drop leaves room for two pages' worth again.
    atlas.beginFrame();
    for (int n = 0; n < capacity - 2; ++n)
        atlas.glyph(nthGlyphText(n), true, false, false);
    EXPECT_EQ(atlas.generation(), 1);
    EXPECT_EQ(atlas.slotsUsed(), 2 * capacity - 1);
}

TEST_F(GlyphAtlasTests, BoxDrawingFillsTheCell)
{
    // Every edge pixel of a full block is covered, so neighbouring cells join without seams.
    for (const char* family : {"JetBrains Mono", "VT323", "DejaVu Sans Mono"}) {
        GlyphAtlas atlas(family, 13, 20, 2);
        auto [cwf, chf] = atlas.cellSize();
        int cw = static_cast<int>(cwf);
        int ch = static_cast<int>(chf);
        auto coverage = [&](const char* text, int x, int y) {
            auto glyph = atlas.glyph(text, false, false, false);
            const QImage& page = atlas.pageImage(false, glyph.page);
            int x0 = static_cast<int>(std::lround(glyph.textureRect[0] * page.width())) + atlas.margin();
            int y0 = static_cast<int>(std::lround(glyph.textureRect[1] * page.height()));
            return qAlpha(page.pixel(x0 + x, y0 + y));
        };
        for (auto [x, y] : std::vector<std::pair<int, int>>{{0, 0}, {cw - 1, 0}, {0, ch - 1}, {cw - 1, ch - 1},
                                                            {cw / 2, ch / 2}})
            EXPECT_GE(coverage("\u2588", x, y), 250) << family << " " << x << "," << y;
        // Nothing spills into the margins.
        EXPECT_EQ(coverage("\u2588", -2, ch / 2), 0) << family;
        EXPECT_EQ(coverage("\u2588", cw + 1, ch / 2), 0) << family;
        // A light vertical line runs the full height.
        int column = -1;
        for (int x = 0; x < cw && column < 0; ++x)
            if (coverage("\u2502", x, ch / 2) > 200)
                column = x;
        ASSERT_GE(column, 0) << family;
        EXPECT_GT(coverage("\u2502", column, 0), 200) << family;
        EXPECT_GT(coverage("\u2502", column, ch - 1), 200) << family;
    }
}

// Marks stacked on one character stay over it in every face, also in faces that give a mark a
// cell's advance and draw it to the left of its origin: none of the ink reaches the next cell.
TEST_F(GlyphAtlasTests, StackedMarksStayInTheirCell)
{
    for (const char* family : {"JetBrains Mono", "DejaVu Sans Mono"}) {
        GlyphAtlas atlas(family, 13, 20, 2);
        const int cw = static_cast<int>(atlas.cellSize()[0]);
        const int ch = static_cast<int>(atlas.cellSize()[1]);
        for (const char* text : {"e\u0301\u0301", "a\u0308\u0323", "o\u0302\u0303\u0301"}) {
            auto glyph = atlas.glyph(text, false, false, false);
            const QImage& page = atlas.pageImage(false, glyph.page);
            const int x0 = static_cast<int>(std::lround(glyph.textureRect[0] * page.width())) + atlas.margin();
            const int y0 = static_cast<int>(std::lround(glyph.textureRect[1] * page.height()));
            int inkPast = 0, ink = 0;
            for (int y = 0; y < ch; ++y) {
                for (int x = -atlas.margin(); x < cw + atlas.margin(); ++x) {
                    if (qAlpha(page.pixel(x0 + x, y0 + y)) > 64) {
                        ++ink;
                        inkPast += x >= cw + 1 ? 1 : 0;
                    }
                }
            }
            EXPECT_GT(ink, 0) << family << " " << text;
            EXPECT_EQ(inkPast, 0) << family << " " << text;
        }
    }
}

// The cell is as wide as the "M" of the face that draws the text, in every look: a bundled family
// registered as several subset files is measured in its file with Latin letters, not in whatever
// the toolkit picks for the family name.
TEST_F(GlyphAtlasTests, TheCellIsTheDrawingFacesAdvanceInEveryLook)
{
    const Theme themes[] = {Theme::classic(Theme::Appearance::dark), Theme::minimal(Theme::Appearance::dark),
                            Theme::minimalZero(Theme::Appearance::dark), Theme::win95Theme(Theme::Appearance::dark),
                            Theme::crt(Theme::Appearance::dark, Configuration::Phosphor::green)};
    for (const auto& theme : themes) {
        const auto& font = theme.terminalFont;
        SCOPED_TRACE(font.family);
        GlyphAtlas atlas(font.family, font.size, font.lineHeight, 1);
        const QString family = atlas.familyOf("M", false, false);
        // That family's face with an "M", read from its own file where the family is bundled.
        std::optional<double> advance;
        const QDir bundled(QString::fromStdString((paths::shareDir() / "fonts").string()));
        for (const QString& file : bundled.entryList({"*.woff", "*.woff2", "*.ttf", "*.otf"})) {
            QRawFont raw(bundled.filePath(file), font.size);
            if (advance || !raw.isValid() || raw.familyName() != family || raw.weight() != QFont::Normal || raw.style() != QFont::StyleNormal ||
                !raw.supportsCharacter(U'M'))
                continue;
            advance = raw.advancesForGlyphIndexes(raw.glyphIndexesForString("M")).value(0).x();
        }
        if (!advance) {
            QRawFont raw = QRawFont::fromFont(atlas.font(false, false));
            raw.setPixelSize(font.size);
            ASSERT_TRUE(raw.supportsCharacter(U'M'));
            advance = raw.advancesForGlyphIndexes(raw.glyphIndexesForString("M")).value(0).x();
        }
        EXPECT_EQ(atlas.cellSize()[0], std::ceil(*advance)) << family.toStdString();
    }
}

// Letters of Latin Extended come from the bundled family itself, not from a fallback font; the
// face the toolkit gives each style is the one with basic Latin, never a symbols subset.
TEST_F(GlyphAtlasTests, ExtendedLatinComesFromTheBundledFamily)
{
    for (const char* family : {"VT323", "Pixelify Sans", "IBM Plex Mono"}) {
        SCOPED_TRACE(family);
        GlyphAtlas atlas(family, 20, 21, 1);
        ASSERT_EQ(QFontInfo(atlas.font(false, false)).family(), family) << "bundled fonts missing";
        for (bool bold : {false, true}) {
            for (bool italic : {false, true})
                EXPECT_TRUE(QRawFont::fromFont(atlas.font(bold, italic)).supportsCharacter(U'M')) << bold << italic;
        }
        for (const char* letter : {"\u0142", "\u0151", "\u0159", "\u015F"}) {
            EXPECT_EQ(atlas.familyOf(letter, false, false), family) << letter;
        }
        // Only the family's own subset files were opened, not every bundled family's.
        EXPECT_GT(atlas.fallbackFilesOpened(), 0u);
        EXPECT_LT(atlas.fallbackFilesOpened(), bundledSubsetFiles().size() / 2);
    }
}

// A character the look's font lacks comes from an installed font that has it (a CJK font is one
// of the test dependencies), centred in its two cells, in every look.
TEST_F(GlyphAtlasTests, MissingGlyphsFallBackToASystemFontCentredInTheirCells)
{
    const Theme looks[] = {Theme::classic(Theme::Appearance::light), Theme::minimal(Theme::Appearance::dark),
                           Theme::minimalZero(Theme::Appearance::dark), Theme::win95Theme(Theme::Appearance::light),
                           Theme::crt(Theme::Appearance::dark, Configuration::Phosphor::green)};
    for (const Theme& look : looks) {
        const auto& font = look.terminalFont;
        SCOPED_TRACE(font.family);
        GlyphAtlas atlas(font.family, font.size, font.lineHeight, 1);
        const QString primary = atlas.familyOf("A", false, false);
        EXPECT_NE(atlas.familyOf("\u4E2D", false, false), primary);
        GlyphAtlas::Glyph glyph = atlas.glyph("\u4E2D", false, false, true);
        const QImage& page = atlas.pageImage(glyph.isColor, glyph.page);
        const int x0 = int(std::lround(glyph.textureRect[0] * page.width()));
        const int y0 = int(std::lround(glyph.textureRect[1] * page.height()));
        int left = INT32_MAX, right = -1, ink = 0;
        for (int y = 0; y < atlas.slotSize().height; ++y) {
            for (int x = 0; x < atlas.slotSize().width; ++x) {
                if (qAlpha(page.pixel(x0 + x, y0 + y)) > 128) {
                    ++ink;
                    left = std::min(left, x);
                    right = std::max(right, x);
                }
            }
        }
        ASSERT_GT(ink, 20) << "the glyph is drawn";
        // Ink centred on the middle of the two cells (the slot's margin lies left of the cell).
        const double middle = atlas.margin() + atlas.cellSize()[0];
        EXPECT_NEAR((left + right + 1) / 2.0, middle, atlas.cellSize()[0] * 0.25);
        EXPECT_LE(right, atlas.margin() + 2 * atlas.cellSize()[0]);
        EXPECT_EQ(atlas.familyOf("\u4E2D", false, false), atlas.familyOf("\u4E2D", false, false)) << "cached";

        // Bold and italic text falls back to the same files, opened once: opening one reads it
        // whole, and a CJK collection is megabytes long.
        const std::size_t opened = atlas.fallbackFilesOpened();
        for (const auto& [bold, italic] : {std::pair{true, false}, std::pair{false, true}, std::pair{true, true}})
            atlas.glyph("\u4E2D", bold, italic, true);
        EXPECT_EQ(atlas.fallbackFilesOpened(), opened);
    }
}

TEST_F(GlyphAtlasTests, ScriptsWithoutAnInstalledFontAreDrawnAsTheToolkitDrawsThem)
{
    // A vowel sign on a consonant: text that needs shaping. Where no font covers a script the
    // toolkit lays it out in a stand-in face without tables or family; a terminal showing such
    // text must draw it, not ask that face for what it lacks.
    const char* const samples[] = {"\u0939\u093F", "\u0E01\u0E34", "\u0995\u09BF", "\u0B95\u0BBF",
                                   "\u1780\u17B7", "\u1000\u102D", "\u0F40\u0F72", "\u0D9A\u0DD2"};
    GlyphAtlas atlas("JetBrains Mono", 13, 17, 1);
    int standIns = 0;
    for (const char* sample : samples) {
        QTextLayout layout(QString::fromUtf8(sample), atlas.font(false, false));
        layout.beginLayout();
        layout.createLine();
        layout.endLayout();
        for (const QGlyphRun& run : layout.glyphRuns())
            standIns += run.rawFont().fontTable("head").isEmpty();
    }
    for (const char* sample : samples) {
        SCOPED_TRACE(sample);
        for (const bool wide : {false, true}) {
            const GlyphAtlas::Glyph glyph = atlas.glyph(sample, false, false, wide);
            EXPECT_GT(glyph.textureRect[2], 0);
        }
        atlas.familyOf(sample, false, false);
    }
    if (standIns == 0)
        GTEST_SKIP() << "every script here has a font, so the stand-in face was not reached";
}

// Quads cover only a glyph's ink: its ink rectangle holds every pixel of the slot with coverage, is
// touched by ink on each of its edges, and maps to the page as the slot does. A glyph without ink
// has an empty one.
TEST_F(GlyphAtlasTests, TheInkRectangleIsTheSmallestHoldingAllTheInk)
{
    GlyphAtlas atlas("JetBrains Mono", 13, 17, 2);
    const std::pair<std::string, bool> texts[] = {{".", false}, {"M", false}, {"g", false}, {"_", false},
                                                  {"\u2588", false}, {"\u6570", true}};
    for (const auto& [text, wide] : texts) {
        const auto glyph = atlas.glyph(text, false, false, wide);
        const QImage& page = atlas.pageImage(glyph.isColor, glyph.page);
        const int sx = int(std::lround(glyph.textureRect[0] * page.width()));
        const int sy = int(std::lround(glyph.textureRect[1] * page.height()));
        const int left = int(std::lround(glyph.inkTextureRect[0] * page.width())) - sx;
        const int top = int(std::lround(glyph.inkTextureRect[1] * page.height())) - sy;
        const int right = int(std::lround(glyph.inkTextureRect[2] * page.width())) - sx;
        const int bottom = int(std::lround(glyph.inkTextureRect[3] * page.height())) - sy;
        ASSERT_LT(left, right) << text;
        ASSERT_LT(top, bottom) << text;
        EXPECT_EQ(glyph.inkSize, (std::array<float, 2>{float(right - left), float(bottom - top)})) << text;
        EXPECT_EQ(glyph.inkOffset, (std::array<float, 2>{glyph.offset[0] + left, glyph.offset[1] + top})) << text;
        int outside = 0;
        bool leftEdge = false, rightEdge = false, topEdge = false, bottomEdge = false;
        for (int y = 0; y < atlas.slotSize().height; ++y) {
            for (int x = 0; x < atlas.slotSize().width; ++x) {
                if (qAlpha(page.pixel(sx + x, sy + y)) == 0)
                    continue;
                outside += x < left || x >= right || y < top || y >= bottom;
                leftEdge |= x == left;
                rightEdge |= x == right - 1;
                topEdge |= y == top;
                bottomEdge |= y == bottom - 1;
            }
        }
        EXPECT_EQ(outside, 0) << text;
        EXPECT_TRUE(leftEdge && rightEdge && topEdge && bottomEdge) << text;
    }
    EXPECT_EQ(atlas.glyph(" ", false, false, false).inkSize, (std::array<float, 2>{0, 0}));
}
