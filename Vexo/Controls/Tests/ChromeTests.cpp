// The Win95 chrome, title strip, pinstripes and thumbnails drawn into images: the lines and
// gradients where they belong, nothing for looks without their palette, nothing inverted for
// views too small for the rings.
#include "Vexo/Controls/Tests/ControlsTestSupport.h"
#include "Platform/Testing/Await.h"

#include "Vexo/Controls/ThemeStyle.h"
#include "Vexo/Controls/ThemeThumbnails.h"
#include "Vexo/Controls/TitleStrip.h"
#include "Vexo/Controls/Win95Chrome.h"

#include "Platform/Qt/QtTextMeasurer.h"

#include <QGlyphRun>
#include <QTextLayout>

#include <gtest/gtest.h>

namespace korvel {
namespace {

using namespace controlstest;

const Theme win95 = Theme::win95Theme(Theme::Appearance::light);

void expectColor(const QImage& image, int x, int y, const ThemeColor& color, const char* what)
{
    EXPECT_LE(distance(image.pixelColor(x, y), qcolor(color)), 3) << what << " at " << x << "," << y;
}

QImage drawOn(const ui::View& view, const Theme& theme, ui::Size size)
{
    // Against a background no edge colour has, so untouched pixels are told apart.
    return render(view, theme, size, QColor(255, 0, 255));
}

TEST(Win95Edges, RaisedRingsCoverTheirCornersInOrder)
{
    QImage image = drawOn(Win95Edges(win95, Win95EdgeKind::raised), win95, {20, 20});
    const auto& p = *win95.win95;
    expectColor(image, 0, 0, p.lightEdge, "outer top-left");
    expectColor(image, 18, 0, p.lightEdge, "outer top");
    expectColor(image, 19, 0, p.darkEdge, "outer right repaints the top's end");
    expectColor(image, 0, 19, p.darkEdge, "outer bottom covers the left's end");
    expectColor(image, 1, 1, win95.bevelHighlight, "inner top-left");
    expectColor(image, 18, 18, win95.bevelShadow, "inner bottom-right");
    EXPECT_EQ(image.pixelColor(10, 10), QColor(255, 0, 255)) << "the middle stays clear";
}

TEST(Win95Edges, KindsDrawTheirOwnLines)
{
    // The window frame: no top line, sides from the inset, two bottom lines.
    auto lines = win95EdgeLines(win95, Win95EdgeKind::window, 25, {300, 200});
    for (const auto& line : lines) {
        EXPECT_GE(line.rect.y, 25) << "nothing above the inset";
    }
    QImage window = drawOn(Win95Edges(win95, Win95EdgeKind::window, 25), win95, {300, 200});
    EXPECT_EQ(window.pixelColor(150, 0), QColor(255, 0, 255));
    EXPECT_EQ(window.pixelColor(0, 24), QColor(255, 0, 255));
    expectColor(window, 0, 25, win95.win95->lightEdge, "outer left starts at the inset");
    expectColor(window, 1, 26, win95.bevelHighlight, "inner left one lower");
    expectColor(window, 150, 199, win95.win95->darkEdge, "outer bottom");
    expectColor(window, 150, 198, win95.bevelShadow, "inner bottom");

    // A tab is open at the bottom and ignores the inset.
    QImage tab = drawOn(Win95Edges(win95, Win95EdgeKind::tab, 10), win95, {30, 10});
    expectColor(tab, 15, 0, win95.bevelHighlight, "tab top");
    expectColor(tab, 1, 5, win95.win95->lightEdge, "tab inner left");
    expectColor(tab, 28, 5, win95.bevelShadow, "tab inner right");
    EXPECT_EQ(tab.pixelColor(15, 9), QColor(255, 0, 255)) << "no bottom line";

    // A pressed window button shows the well.
    QImage well = drawOn(Win95Edges(win95, Win95EdgeKind::well), win95, {18, 16});
    expectColor(well, 0, 0, win95.bevelShadow, "well outer top-left");
    expectColor(well, 1, 1, win95.win95->darkEdge, "well inner top-left");
}

TEST(Win95Edges, DegenerateSizesDrawNothingInverted)
{
    struct Case {
        Win95EdgeKind kind;
        double inset;
        ui::Size size;
    };
    for (auto c : {Case{Win95EdgeKind::raised, 0, {0, 0}}, Case{Win95EdgeKind::raised, 0, {3, 3}}, Case{Win95EdgeKind::well, 0, {1, 10}},
             Case{Win95EdgeKind::page, 0, {10, -4}}, Case{Win95EdgeKind::window, 25, {40, 20}}, Case{Win95EdgeKind::tab, 0, {1, 1}}}) {
        for (const auto& line : win95EdgeLines(win95, c.kind, c.inset, c.size)) {
            EXPECT_GT(line.rect.width, 0) << c.size.width << "x" << c.size.height;
            EXPECT_GT(line.rect.height, 0) << c.size.width << "x" << c.size.height;
            EXPECT_LE(line.rect.maxX(), std::max(c.size.width, 0.0));
            EXPECT_LE(line.rect.maxY(), std::max(c.size.height, 0.0));
        }
    }
    // A window shorter than its inset keeps only its bottom lines.
    auto shortWindow = win95EdgeLines(win95, Win95EdgeKind::window, 25, {40, 20});
    for (const auto& line : shortWindow) {
        EXPECT_EQ(line.rect.height, 1);
    }
}

TEST(Win95Chrome, OtherLooksDrawNothingAndTakeNoSpace)
{
    for (const auto& [name, theme] : allThemes()) {
        if (theme.win95) {
            continue;
        }
        ensureApplication();
        ui::View views[] = {Win95Edges(theme, Win95EdgeKind::raised), Win95TitleBar("Title", std::nullopt)};
        for (const auto& view : views) {
            ui::ViewHost host(korvel::test::idleExecutor(), [view](ui::BuildContext&) { return view; });
            host.setEnvironmentValue<ThemeKey>(theme);
            EXPECT_EQ(host.fittingSize({}).width, 0) << name;
            EXPECT_EQ(host.fittingSize({}).height, 0) << name;
        }
    }
}

TEST(Win95TitleBar, GradientRunsLeadingToTrailingAndFollowsTheActiveState)
{
    const auto& p = *win95.win95;
    QImage active = render(Win95TitleBar("", std::nullopt), win95, {400, 25});
    EXPECT_LE(distance(active.pixelColor(0, 12), qcolor(p.titleStart)), 4);
    EXPECT_LE(distance(active.pixelColor(399, 12), qcolor(p.titleEnd)), 4);
    ui::ViewHost host(korvel::test::idleExecutor(), [](ui::BuildContext&) { return Win95TitleBar("Korvel", std::nullopt); });
    host.setEnvironmentValue<ThemeKey>(win95);
    EXPECT_EQ(host.fittingSize({400, std::nullopt}).height, 25);

    QImage inactive = render(Win95TitleBar("", std::nullopt).environment<ui::AppearsActiveKey>(false), win95, {400, 25});
    EXPECT_LE(distance(inactive.pixelColor(0, 12), qcolor(p.inactiveTitleStart)), 4);
    EXPECT_LE(distance(inactive.pixelColor(399, 12), qcolor(p.inactiveTitleEnd)), 4);
}

// Pixelify Sans's ligature tables draw "fi" and "fl" as one wrong glyph: the Win95 title and the
// interface texts in its font are drawn one glyph per character, in Pixelify Sans itself.
TEST(Win95TitleBar, DrawsEveryCharacterOfItsFontWithoutLigatures)
{
    const std::string title = "Config files flow";
    for (const ui::View& view : {Win95TitleBar(title, std::nullopt), textRole(ui::Text(title), TextRole::paneTitle, win95)}) {
        auto list = drawn(view, win95, {400, 25});
        std::optional<ui::TextRun> run;
        for (const auto& item : list.items())
            if (item.kind == ui::DisplayList::Kind::text && item.text.text == title) run = item.text;
        ASSERT_TRUE(run.has_value());
        QTextLayout layout(QString::fromStdString(title), qt::toQFont(run->font));
        layout.beginLayout();
        layout.createLine();
        layout.endLayout();
        int glyphs = 0;
        for (const auto& glyphRun : layout.glyphRuns()) {
            EXPECT_EQ(glyphRun.rawFont().familyName().toStdString(), run->font.family);
            glyphs += int(glyphRun.glyphIndexes().size());
        }
        EXPECT_EQ(glyphs, int(title.size()));
    }
}

TEST(Pinstripes, AlternateHighlightAndShadowFromTheTop)
{
    auto twelve = pinstripeLines({20, 12});
    ASSERT_EQ(twelve.highlights.size(), 6u);
    EXPECT_EQ(twelve.highlights.back().y, 10);
    EXPECT_EQ(twelve.shadows.back().y, 11);
    auto five = pinstripeLines({20, 5});
    ASSERT_EQ(five.shadows.size(), 3u);
    EXPECT_EQ(five.shadows.back().y, 5);  // clipped: outside the view
    EXPECT_TRUE(pinstripeLines({20, 0}).highlights.empty());
    EXPECT_TRUE(pinstripeLines({20, -3}).highlights.empty());

    auto classic = Theme::classic(Theme::Appearance::light);
    QImage image = render(Pinstripes(classic), classic, {20, 12});
    for (int y = 0; y < 12; ++y) {
        expectColor(image, 10, y, y % 2 == 0 ? classic.bevelHighlight : classic.bevelShadow, "stripe");
    }
}

TEST(TitleStrip, InactiveWindowShowsNoStripesAndKeepsItsLines)
{
    auto classic = Theme::classic(Theme::Appearance::light);
    QImage active = render(TitleStrip("", TitleStripKind::window), classic, {300, 32});
    QImage inactive = render(TitleStrip("", TitleStripKind::window).environment<ui::AppearsActiveKey>(false), classic, {300, 32});
    // The stripes are 12 high, centred: rows 10 to 21.
    EXPECT_LE(distance(active.pixelColor(120, 10), qcolor(classic.bevelHighlight)), 3);
    EXPECT_LE(distance(active.pixelColor(120, 11), qcolor(classic.bevelShadow)), 3);
    EXPECT_LE(distance(inactive.pixelColor(120, 11), qcolor(classic.surface)), 3);
    for (const QImage* image : {&active, &inactive}) {
        EXPECT_LE(distance(image->pixelColor(150, 0), qcolor(classic.bevelHighlight)), 3);
        EXPECT_LE(distance(image->pixelColor(150, 31), qcolor(classic.border)), 3);
    }
    ui::ViewHost dialog(korvel::test::idleExecutor(), [](ui::BuildContext&) { return TitleStrip("Debug", TitleStripKind::dialog); });
    EXPECT_EQ(dialog.fittingSize({300, std::nullopt}).height, 24);
}

TEST(ThemeThumbnails, DrawThePresetLooksWhateverTheCurrentTheme)
{
    auto lightClassic = Theme::classic(Theme::Appearance::light);
    // Classic: the light theme even in the dark appearance; the active tab has the terminal's fill.
    QImage classic = render(ClassicThumbnail(lightClassic), Theme::classic(Theme::Appearance::dark), {200, 120});
    EXPECT_LE(distance(classic.pixelColor(100, 80), qcolor(lightClassic.terminalBackground)), 3);
    EXPECT_LE(distance(classic.pixelColor(26, 22), qcolor(lightClassic.terminalBackground)), 3);
    EXPECT_LE(distance(classic.pixelColor(64, 22), qcolor(lightClassic.surfacePressed)), 3);

    // Pairs: light on the left, dark on the right, in both appearances.
    for (auto appearance : {Theme::Appearance::light, Theme::Appearance::dark}) {
        QImage pair = render(MinimalZeroThumbnail(), Theme::minimal(appearance), {200, 120});
        EXPECT_LE(distance(pair.pixelColor(50, 110), qcolor(Theme::minimalZero(Theme::Appearance::light).windowBackground)), 3);
        EXPECT_LE(distance(pair.pixelColor(150, 110), qcolor(Theme::minimalZero(Theme::Appearance::dark).windowBackground)), 3);
    }

    // CRT: green in the current appearance unless a crt look is in use, then its own phosphor.
    auto green = Theme::crt(Theme::Appearance::dark, Configuration::Phosphor::green);
    auto amber = Theme::crt(Theme::Appearance::dark, Configuration::Phosphor::amber);
    QImage fromMinimal = render(CRTThumbnail(), Theme::minimal(Theme::Appearance::dark), {300, 240});
    QImage fromAmber = render(CRTThumbnail(), amber, {300, 240});
    EXPECT_LE(distance(fromMinimal.pixelColor(150, 100), qcolor(green.terminalBackground)), 3);
    EXPECT_LE(distance(fromAmber.pixelColor(150, 100), qcolor(amber.terminalBackground)), 3);
    // The status bar stays at the bottom edge, 12 points in.
    EXPECT_LE(distance(fromAmber.pixelColor(285, 240 - 12 - 8), qcolor(amber.terminalText)), 3);

    // Without a Win95 palette the title bar row is left out: the tab row starts 3 points down.
    auto noPalette = win95;
    noPalette.win95.reset();
    QImage plain = render(Win95ThumbnailWindow(noPalette), noPalette, {120, 80});
    EXPECT_LE(distance(plain.pixelColor(10, 5), qcolor(noPalette.surface)), 3);
    QImage titled = render(Win95ThumbnailWindow(win95), win95, {120, 80});
    EXPECT_LE(distance(titled.pixelColor(10, 5), qcolor(win95.win95->titleStart)), 40);
}

} // namespace
} // namespace korvel
