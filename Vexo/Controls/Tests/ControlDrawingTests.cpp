// Bevels, wells, panel frames, button and field styles and icons drawn into images, checked at
// the points that define them; and every gallery picture of every look draws.
#include "Vexo/Controls/Tests/ControlsTestSupport.h"
#include "Platform/Testing/Await.h"
#include "Vexo/Controls/Tests/GallerySamples.h"

#include "Vexo/Controls/Bevel.h"
#include "Vexo/Controls/ButtonStyles.h"
#include "Vexo/Controls/Icons.h"
#include "Vexo/Controls/PaneControls.h"
#include "Vexo/Controls/PanelFrame.h"
#include "Vexo/Controls/SearchField.h"
#include "Vexo/Controls/ThemeStyle.h"

#include "Platform/Qt/QtTextMeasurer.h"

#include <gtest/gtest.h>

namespace korvel {
namespace {

using namespace controlstest;

// The ground behind the drawn views. Exact comparison with it shows that a pixel was left
// unpainted, and translucent fills are expected already blended with it.
const QColor magenta(255, 0, 255);

// Passes when no channel, alpha included, differs by more than the tolerance, which leaves room
// for rounding and edge smoothing. Checks that nothing was painted compare with magenta exactly
// instead.
void expectColor(const QImage& image, int x, int y, QColor color, const std::string& what, int tolerance = 3)
{
    EXPECT_LE(distance(image.pixelColor(x, y), color), tolerance) << what << " at " << x << "," << y;
}

// In a 10 by 10 image the bevel's lines lie on rows and columns 1 and 8, so the outermost ring of
// pixels stays free. Each side is probed at its middle, away from the corners where light and dark
// meet.
TEST(Bevel, LightTopLeftDarkBottomRightOnePointInsideSwappedWhenPressed)
{
    auto theme = Theme::classic(Theme::Appearance::light);
    auto light = qcolor(theme.bevelHighlight);
    auto dark = qcolor(theme.bevelShadow);
    QImage raised = render(Bevel(theme, false, 0), theme, {10, 10}, magenta);
    expectColor(raised, 5, 1, light, "top");
    expectColor(raised, 1, 5, light, "left");
    expectColor(raised, 5, 8, dark, "bottom");
    expectColor(raised, 8, 5, dark, "right");
    // Four points on the outer ring and one in the centre. The centre matters because the bevel
    // must draw lines only: a fill there would cover what it is laid over.
    for (auto [x, y] : {std::pair{5, 0}, {0, 5}, {9, 5}, {5, 9}, {5, 5}}) {
        EXPECT_EQ(raised.pixelColor(x, y), magenta) << "outside the 8 by 8 area or inside it at " << x << "," << y;
    }
    QImage pressed = render(Bevel(theme, true, 0), theme, {10, 10}, magenta);
    expectColor(pressed, 5, 1, dark, "pressed top");
    expectColor(pressed, 5, 8, light, "pressed bottom");
}

// The view is 20 by 12, so the top line runs along y = 1 up to x = 18 and the left line along x =
// 1 down to y = 10, one point short of the edges.
TEST(WellEdge, TwoLinesAlongTopAndLeftOnly)
{
    auto theme = Theme::classic(Theme::Appearance::dark);
    QImage image = render(WellEdge(ui::Color::rgb(0x102030)), theme, {20, 12}, magenta);
    expectColor(image, 1, 1, QColor(0x10, 0x20, 0x30), "corner");
    expectColor(image, 18, 1, QColor(0x10, 0x20, 0x30), "top end");
    expectColor(image, 1, 10, QColor(0x10, 0x20, 0x30), "left end");
    EXPECT_EQ(image.pixelColor(19, 1), magenta);
    EXPECT_EQ(image.pixelColor(1, 11), magenta);
    // This is where a bottom line at y = 10 and a right line at x = 18 would meet, so one probe
    // rules out both.
    EXPECT_EQ(image.pixelColor(18, 10), magenta) << "no bottom or right line";
}

// The padding of 10 puts the panel's top left corner at (10, 10) and leaves room for the shadow,
// which is drawn outside the panel's own size.
TEST(PanelFrame, EachLookHasItsOutlineAndShadow)
{
    auto content = ui::ColorView(ui::Color::white()).frame(40, 20);
    // Classic: 4 points of window colour around the content, two outlines, a shadow 8 beyond.
    auto classic = Theme::classic(Theme::Appearance::light);
    ensureApplication();
    ui::ViewHost host(korvel::test::idleExecutor(), [&](ui::BuildContext&) { return PanelFrame(content, classic); });
    // 40 for the content and 4 on either side. The outlines and the shadow add nothing to the
    // size, so layout around the panel does not depend on them.
    EXPECT_EQ(host.fittingSize({}).width, 48);
    QImage image = render(PanelFrame(content, classic).padding(10).frame(80, 60, ui::Alignment::topLeading()), classic, {80, 60}, magenta);
    expectColor(image, 10, 30, qcolor(classic.border), "outer outline");
    expectColor(image, 12, 30, qcolor(classic.windowBackground), "window-coloured margin");
    // The content starts at x = 10 + 4 = 14, so the inner outline lies on its first column and not
    // in the margin.
    expectColor(image, 14, 30, qcolor(classic.border), "inner outline");
    // The panel is 48 by 28 and ends at x = 58 and y = 38. This point is past both edges, where
    // only the shadow can have painted; the next one is below the panel but near its left edge.
    EXPECT_NE(image.pixelColor(60, 44), magenta) << "shadow below and right";
    EXPECT_EQ(image.pixelColor(12, 48), magenta) << "no shadow on the left";

    auto crt = Theme::crt(Theme::Appearance::dark, Configuration::Phosphor::green);
    QImage crtImage = render(PanelFrame(content, crt).padding(10).frame(80, 60, ui::Alignment::topLeading()), crt, {80, 60}, magenta);
    expectColor(crtImage, 10, 20, qcolor(crt.tabText), "bright outline");
    expectColor(crtImage, 53, 34, qcolor(crt.border), "hard shadow block");

    auto minimal = Theme::minimal(Theme::Appearance::light);
    QImage minimalImage = render(PanelFrame(content, minimal).padding(10).frame(80, 60, ui::Alignment::topLeading()), minimal, {80, 60}, magenta);
    // The corner has to stay unpainted while a point further along the same top row, checked next,
    // carries the outline. Together they tell a rounded outline from a missing one.
    EXPECT_EQ(minimalImage.pixelColor(10, 10), magenta) << "rounded corner";
    expectColor(minimalImage, 30, 10, qcolor(minimal.borderStrong), "outline");
}

// Draws one dialog button for the tests below. The label is clear, so the middle of the image
// shows the button's fill and no text.
QImage drawButton(const Theme& theme, bool isDefault, bool isEnabled, bool pressed = false)
{
    // A label 40 wide: the button is 68 by 28 at (6, 6).
    ui::ButtonConfiguration configuration{ui::ColorView(ui::Color::clear()).frame(40, 10), pressed, false, isEnabled};
    // The style adds 14 beside the label and 9 above and below it, giving 68 by 28. With 6 of
    // padding on each side that fills the 80 by 40 image exactly, and the padding is where a ring
    // around the button shows.
    return render(DialogButtonStyle(theme, isDefault, isEnabled)(configuration).padding(6), theme, {80, 40}, magenta);
}

TEST(DialogButtonStyle, DefaultIsRingedInClassicAndTintedInMinimalLooks)
{
    // One button state and what it must show. The fill is a pointer to a theme member, so the
    // expected colour is read from the case's own theme.
    struct Case {
        const char* name;
        Theme theme;
        bool isDefault, isEnabled;
        ThemeColor Theme::*fill;
        bool ring;
    };
    auto classic = Theme::classic(Theme::Appearance::light);
    auto win95 = Theme::win95Theme(Theme::Appearance::light);
    auto minimal = Theme::minimal(Theme::Appearance::dark);
    auto crt = Theme::crt(Theme::Appearance::dark, Configuration::Phosphor::amber);
    for (const auto& c : {Case{"classic default", classic, true, true, &Theme::surface, true},
             Case{"classic disabled default keeps its ring", classic, true, false, &Theme::surface, true},
             Case{"win95 default", win95, true, true, &Theme::surface, true},
             Case{"minimal default", minimal, true, true, &Theme::tintFill, false},
             Case{"minimal disabled default is not tinted", minimal, true, false, &Theme::surface, false},
             Case{"minimal ordinary", minimal, false, true, &Theme::surface, false},
             Case{"crt default", crt, true, true, &Theme::tintFill, false}}) {
        QImage image = drawButton(c.theme, c.isDefault, c.isEnabled);
        expectColor(image, 40, 20, qcolor(c.theme.*c.fill), std::string(c.name) + ": fill");
        if (c.ring) {
            // The button's top edge is at y = 6, so y = 4 lies outside it, within the padding. The
            // tolerance is wider than for the fill.
            expectColor(image, 40, 4, qcolor(c.theme.border), std::string(c.name) + ": ring 3 outside", 10);
        } else {
            EXPECT_EQ(image.pixelColor(40, 4), magenta) << c.name << ": no ring";
        }
    }
    // Pressed: the pressed fill.
    expectColor(drawButton(minimal, false, true, true), 40, 20, over(minimal.surfacePressed.withOpacity(0.8), magenta), "pressed", 6);
    // The win95 look is square: the corner pixel is the border; minimal's is clear.
    EXPECT_NE(drawButton(win95, false, true).pixelColor(6, 6), magenta) << "square corner";
    EXPECT_EQ(drawButton(minimal, false, true).pixelColor(6, 6), magenta);
}

// A pane or listed action drawn in a state, with a label 40 by 10; the pixel at (30, 13) is fill.
QImage drawAction(const ui::ButtonStyle& style, const Theme& theme, bool hovered, bool pressed, bool enabled = true)
{
    // The same clear label as for dialog buttons. The view is stretched to 120 by 26, so row 13
    // runs through its middle.
    ui::ButtonConfiguration configuration{ui::ColorView(ui::Color::clear()).frame(40, 10), pressed, hovered, enabled};
    return render(style(configuration).frame(120, 26), theme, {120, 26}, magenta);
}

TEST(PaneStyles, HoverAndPressedFillsByLookAndCompactness)
{
    auto minimal = Theme::minimal(Theme::Appearance::light);
    auto classic = Theme::classic(Theme::Appearance::light);
    auto crt = Theme::crt(Theme::Appearance::dark, Configuration::Phosphor::green);
    // One state of a pane action. An empty fill asks for untouched magenta, which is stricter than
    // a colour within a tolerance.
    struct Case {
        const char* name;
        ui::ButtonStyle style;
        Theme theme;
        bool hovered, pressed, enabled;
        std::optional<ThemeColor> fill;  // none: nothing behind the label
    };
    // In the minimal look the compact form gives up its hover fill but keeps the pressed one, and
    // a disabled action shows no fill even when the pointer is over it. Classic keeps its ordinary
    // surface under the pointer.
    for (const auto& c : {Case{"minimal hovered", PaneActionButtonStyle(minimal, false), minimal, true, false, true, minimal.listHover},
             Case{"minimal compact hovered", PaneActionButtonStyle(minimal, true), minimal, true, false, true, std::nullopt},
             Case{"minimal compact pressed", PaneActionButtonStyle(minimal, true), minimal, false, true, true, minimal.surfacePressed},
             Case{"minimal disabled hovered", PaneActionButtonStyle(minimal, false), minimal, true, false, false, std::nullopt},
             Case{"classic hovered has no hover colour", PaneActionButtonStyle(classic, false), classic, true, false, true, classic.surface},
             Case{"classic pressed", PaneActionButtonStyle(classic, false), classic, false, true, true, classic.surfacePressed},
             Case{"crt hovered", PaneActionButtonStyle(crt, false), crt, true, false, true, crt.listHover},
             Case{"listed classic", ListedActionButtonStyle(classic), classic, true, false, true, classic.surface}}) {
        QImage image = drawAction(c.style, c.theme, c.hovered, c.pressed, c.enabled);
        if (c.fill) {
            // Theme colours may be translucent, so the expected pixel is the colour blended with
            // the magenta ground and not the colour itself.
            expectColor(image, 60, 13, over(*c.fill, magenta), c.name, 4);
        } else {
            EXPECT_EQ(image.pixelColor(60, 13), magenta) << c.name;
        }
    }
    // A disabled listed action takes no hover colour (its label is dimmed to half).
    QImage disabled = drawAction(ListedActionButtonStyle(minimal), minimal, true, false, false);
    expectColor(disabled, 30, 13, over(minimal.surface, magenta), "disabled listed", 4);
}

// The host needs a text measurer here because the button's label and brackets are real text that
// has to be laid out.
TEST(BracketedButtonStyle, ShowsTheLabelUpperCasedBetweenBracketsAndReadsAsTheLabel)
{
    ensureApplication();
    auto theme = Theme::minimal(Theme::Appearance::dark);
    ui::ViewHost host(korvel::test::idleExecutor(), [theme](ui::BuildContext&) { return ui::Button("Copy", [] {}).buttonStyle(BracketedButtonStyle(theme)); },
        qt::qtTextMeasurer());
    host.setSize({200, 40});
    host.update();
    auto* label = host.find("Copy");
    ASSERT_NE(label, nullptr);
    // The text itself stays "Copy", which is why it can be found by that name; the capitals come
    // from the text case in the label's environment. Changing the string instead would also change
    // what is read aloud.
    EXPECT_EQ(label->environment.get<ui::TextStyleKey>().textCase, ui::TextCase::uppercase);
    EXPECT_NE(host.find("["), nullptr);
    std::vector<std::string> read;
    // Collects the non-empty labels of the whole accessibility tree, parents before children. It
    // is a std::function because the lambda has to call itself.
    std::function<void(const ui::AccessibilityNode&)> visit = [&](const ui::AccessibilityNode& n) {
        if (!n.label.empty()) read.push_back(n.label);
        for (const auto& child : n.children) visit(child);
    };
    visit(host.accessibilityTree());
    // Comparing the whole list also proves that the brackets, found as views above, are hidden
    // from accessibility.
    EXPECT_EQ(read, std::vector<std::string>{"Copy"});
}

TEST(PaneStyles, SizesFollowRoleFontAndLook)
{
    ensureApplication();
    // Measures a view with no size proposed. The theme also goes into the environment, since views
    // such as the failed-command mark are not given one as an argument.
    auto size = [](ui::View view, const Theme& theme) {
        ui::ViewHost host(korvel::test::idleExecutor(), [view](ui::BuildContext&) { return view; }, qt::qtTextMeasurer());
        host.setEnvironmentValue<ThemeKey>(theme);
        return host.fittingSize({});
    };
    auto minimal = Theme::minimal(Theme::Appearance::light);
    // Only a lower bound is checked, as the measured text may make the field taller than its
    // minimum.
    EXPECT_GE(size(PaneFieldStyle(ui::Text("a"), minimal, TextRole::paneMessage, false, false), minimal).height, 24);
    EXPECT_GE(size(PaneFieldStyle(ui::Text("a"), minimal, TextRole::paneCode, false, false), minimal).height, 22);
    // The width is fixed and the height left open, so the 1 is the height the rule itself asks
    // for.
    EXPECT_EQ(size(DashedRule().frame(100, std::nullopt), minimal).height, 1);

    // Icon columns follow the terminal font size relative to 13.
    auto big = minimal.withTerminalFont(std::nullopt, 26);
    EXPECT_EQ(paneActionIconWidth(minimal), 16);
    EXPECT_EQ(paneActionMarkerWidth(minimal), 12);
    EXPECT_EQ(paneActionIconWidth(big), 32);
    EXPECT_EQ(paneActionMarkerWidth(big), 24);

    // The failed-command mark: a 6-point dot in minimal-named looks, an 8-point square otherwise.
    EXPECT_EQ(size(FailedDot(), Theme::win95Theme(Theme::Appearance::dark)).width, 8);
    EXPECT_EQ(size(FailedDot(), Theme::crt(Theme::Appearance::dark, Configuration::Phosphor::green)).width, 6);

    // Pickers have exact frames by look.
    auto picker = [&](ui::ButtonStyle style, const Theme& theme) { return size(ui::Button("x", [] {}).buttonStyle(style), theme); };
    auto classic = Theme::classic(Theme::Appearance::dark);
    EXPECT_EQ(picker(GitPaneButtonStyle(classic, false), classic).width, 34);
    EXPECT_EQ(picker(GitPaneButtonStyle(minimal, false), minimal).width, 32);
    EXPECT_EQ(picker(SidebarPaneButtonStyle(classic, true), classic).width, 30);
}

TEST(Icons, OutlinesScaleAsDesigned)
{
    // The git icons scale by the width alone; the save icon each axis by its own ratio.
    auto git = gitPaneOutline(GitPaneSymbol::commits, {0, 0, 32, 16}).boundingRect();
    EXPECT_NEAR(git.width, 28, 0.01);
    EXPECT_NEAR(git.height, 12, 0.01);
    auto save = saveOutline({0, 0, 28, 14}).boundingRect();
    EXPECT_NEAR(save.x, 4, 0.01);
    EXPECT_NEAR(save.width, 20, 0.01);
    EXPECT_NEAR(save.y, 1.5, 0.01);

    // A dimmed folder keeps its colours at 0.55 opacity; a page ignores the theme's colours.
    auto theme = Theme::classic(Theme::Appearance::light);
    // The folder is given black but must show the theme's folder fill. The page further down is
    // given red and must use it.
    QImage folder = render(FileIcon(true, false, ui::Color::black()), theme, {16, 16}, Qt::white);
    QImage dimmed = render(FileIcon(true, true, ui::Color::black()), theme, {16, 16}, Qt::white);
    expectColor(folder, 8, 9, qcolor(theme.folderFill), "folder fill");
    // A channel of 0 at 0.55 opacity over white gives 0.45 × 255, about 115. The expected colour
    // is worked out this way for each channel.
    expectColor(dimmed, 8, 9, over(theme.folderFill.withOpacity(0.55), Qt::white), "dimmed fill", 4);
    QImage page = render(FileIcon(false, false, ui::Color::rgb(0xff0000)), theme, {16, 16}, Qt::white);
    expectColor(page, 3, 8, QColor(255, 0, 0), "page outline in the given colour", 4);
}

// Looks at the native field's handle instead of pixels: the placeholder colour and the glow are
// handed over to it as properties.
TEST(SearchField, PlainFieldGlowsOnlyInTheCrtLookWithAPlaceholderInTheTextColour)
{
    ensureApplication();
    for (const auto& [name, theme] : allThemes()) {
        SearchField field{ui::Binding<std::string>::constant(""), "Find", ui::Font::system(13)};
        field.isPlain = true;
        field.textColor = ui::Color::rgb(0x20a040);
        ui::ViewHost host(korvel::test::idleExecutor(), [field](ui::BuildContext&) { return field.view(); });
        host.setEnvironmentValue<ThemeKey>(theme);
        host.setSize({200, 30});
        host.update();
        auto views = host.platformViews();
        // Must stop the test on failure, because the first element is read next and its handle is
        // cast without a check of its type.
        ASSERT_EQ(views.size(), 1u) << name;
        auto handle = std::static_pointer_cast<ui::TextFieldHandle>(views[0].handle);
        EXPECT_EQ(handle->placeholderColor, ui::Color::rgb(0x20a040, 0.5)) << "text colour at half opacity";
        if (theme.effects) {
            EXPECT_DOUBLE_EQ(views[0].handle->glow.opacity, theme.effects->glow.opacity) << name;
            // The field glows with the theme's full glow opacity but with half of the last radius
            // in its list.
            EXPECT_DOUBLE_EQ(views[0].handle->glow.radius, theme.effects->glowRadii.back() * 0.5) << name;
        } else {
            EXPECT_EQ(views[0].handle->glow.opacity, 0) << name;
        }
    }
}

// Asks only whether a sample paints at all in each look, not whether it looks right, so a new
// gallery sample is covered without a test of its own.
TEST(Gallery, EveryControlDrawsInEveryLook)
{
    for (const auto& [name, theme] : allThemes()) {
        for (const auto& sample : gallerySamples(theme)) {
            QImage image = render(sample.view, theme, sample.size, magenta);
            bool drew = false;
            // Reads every second pixel in both directions, a quarter of the image, and stops at
            // the first painted one. A mark lying only on odd rows or columns would not be
            // noticed.
            for (int y = 0; y < image.height() && !drew; y += 2) {
                for (int x = 0; x < image.width() && !drew; x += 2) {
                    drew = image.pixelColor(x, y) != magenta;
                }
            }
            // Works both ways: a sample meant only for win95 must draw where the theme has win95
            // settings and must leave the image untouched elsewhere, while other samples must draw
            // everywhere.
            EXPECT_EQ(drew, !sample.win95Only || theme.win95.has_value()) << sample.name << " in " << name;
        }
    }
}

} // namespace
} // namespace korvel
