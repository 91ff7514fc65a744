// The CRT window overlay drawn with QPainter: scanline rows, the vignette band, and nothing at all
// without the theme's effects.
#include "Vexo/Controls/ScreenEffects.h"
#include "Platform/Testing/Await.h"
#include "Vexo/Controls/Tests/ControlsTestSupport.h"

#include "Platform/Qt/QtPainter.h"
#include "Platform/Qt/QtTextMeasurer.h"

#include <gtest/gtest.h>

namespace korvel {
namespace {

// The tests read the image's pixels with the view's own coordinates, which the scale of 1 keeps
// the same.
QImage draw(const Theme& theme, ui::Size size)
{
    // Qt needs its application object before fonts can be measured, so this comes before the text
    // measurer is made.
    controlstest::ensureApplication();
    ui::ViewHost host(korvel::test::idleExecutor(), [theme](ui::BuildContext&) { return ScreenEffects(theme); }, qt::qtTextMeasurer());
    return qt::renderToImage(host, size, 1);
}

Theme crtWithEffects()
{
    auto theme = Theme::crt(Theme::Appearance::dark, Configuration::Phosphor::green);
    EXPECT_TRUE(theme.effects.has_value());
    return theme;
}

TEST(ScreenEffects, DarkensEveryThirdRowStartingAtTheTop)
{
    auto theme = crtWithEffects();
    // With the vignette off, the scanlines alone add alpha, so the rows between them can be
    // compared with exactly 0.
    theme.effects->vignetteDepth = 0;
    theme.effects->scanlineOpacity = 0.5;
    QImage image = draw(theme, {40, 10});
    for (int y = 0; y < 10; ++y) {
        int alpha = image.pixelColor(20, y).alpha();
        // Rows 0, 3, 6 and 9 carry a line. An opacity of 0.5 is 127.5 of 255, hence 128 with a
        // little room for rounding.
        if (y % 3 == 0) {
            EXPECT_NEAR(alpha, 128, 3) << "row " << y;
        } else {
            EXPECT_EQ(alpha, 0) << "row " << y;
        }
    }
    // A view 9 high ends with the line at y = 6.
    QImage nine = draw(theme, {40, 9});
    EXPECT_GT(nine.pixelColor(20, 6).alpha(), 0);
    EXPECT_EQ(nine.pixelColor(20, 8).alpha(), 0);
}

TEST(ScreenEffects, VignetteIsDarkestAtTheEdgesAndFadesInwards)
{
    auto theme = crtWithEffects();
    theme.effects->scanlineOpacity = 0;
    theme.effects->vignetteDepth = 20;
    QImage image = draw(theme, {200, 200});
    int edge = image.pixelColor(0, 100).alpha();
    // At a depth of 20, x = 12 is still inside the band, while x = 100 is far beyond it.
    int inside = image.pixelColor(12, 100).alpha();
    int centre = image.pixelColor(100, 100).alpha();
    EXPECT_GT(edge, inside);
    EXPECT_GT(inside, centre);
    EXPECT_EQ(centre, 0);
    // Rows 1 and 198 each lie one row in from their edge, so equal alpha shows that top and bottom
    // match.
    EXPECT_EQ(image.pixelColor(100, 1).alpha(), image.pixelColor(100, 198).alpha());
}

TEST(ScreenEffects, WithoutEffectsNothingIsDrawn)
{
    auto theme = Theme::minimal(Theme::Appearance::dark);
    ASSERT_FALSE(theme.effects.has_value());
    QImage image = draw(theme, {30, 30});
    // Steps of 3 land on the rows where scanlines would fall.
    for (int y = 0; y < 30; y += 3) {
        EXPECT_EQ(image.pixelColor(15, y).alpha(), 0);
    }
}

} // namespace
} // namespace korvel
