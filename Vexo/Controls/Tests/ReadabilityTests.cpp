// The contrast rule every view picks its text colours by, and the shared controls held to it in
// every look.
#include "Vexo/Controls/Tests/ControlsTestSupport.h"

#include "Vexo/Controls/ButtonStyles.h"
#include "Vexo/Controls/ThemeStyle.h"

#include <gtest/gtest.h>

namespace korvel {
namespace {

using namespace controlstest;

TEST(Readability, ContrastRatioFollowsTheWcagFormula)
{
    struct Case {
        uint32_t foreground;
        double opacity;
        uint32_t background;
        double ratio;
    };
    for (auto c : {Case{0x000000, 1, 0xFFFFFF, 21}, Case{0xFFFFFF, 1, 0x000000, 21}, Case{0xC0C0C0, 1, 0xC0C0C0, 1},
                   Case{0x808080, 1, 0xC0C0C0, 2.17}, Case{0x767676, 1, 0xFFFFFF, 4.54},
                   // A translucent colour is seen laid over the background: half black on white is mid grey.
                   Case{0x000000, 0.5, 0xFFFFFF, 3.98}, Case{0x000000, 0, 0xFFFFFF, 1}}) {
        EXPECT_NEAR(contrastRatio(ThemeColor::rgb(c.foreground, c.opacity), ThemeColor::rgb(c.background)), c.ratio, 0.01)
            << std::hex << c.foreground << " on " << c.background;
    }
}

TEST(Readability, AColourKeepsItselfWhereItReadsAndFallsBackWhereItDoesNot)
{
    auto win95 = Theme::win95Theme(Theme::Appearance::light);
    // Light grey on the light grey surface gives way to the controls' black text.
    EXPECT_EQ(readableColour(win95.terminalText, win95.surface, win95), win95.controlText);
    // The same grey on the black terminal reads and stays.
    EXPECT_EQ(readableColour(win95.terminalText, win95.terminalBackground, win95), win95.terminalText);
    // Another fallback where a muted text should stay muted.
    EXPECT_EQ(readableColour(win95.terminalTextMuted, win95.surface, win95.textMuted), win95.textMuted);
    // A fallback that reads no better leaves the colour as it was.
    auto grey = ThemeColor::rgb(0x7F7F7F);
    EXPECT_EQ(readableColour(grey, ThemeColor::rgb(0x808080), ThemeColor::rgb(0x818181)), grey);
}

TEST(Readability, AFieldsPlaceholderReadsAndStaysDimmerThanItsTextInEveryLook)
{
    // Win95 dark's muted grey is nearly its text's grey: a placeholder in it looked typed.
    for (const auto& [name, theme] : allThemes()) {
        for (const auto& background : {theme.surfaceRaised, theme.surface}) {
            const ui::FieldColors colors = fieldColors(theme, background);
            auto themeColor = [](const ui::Color& c) { return ThemeColor{c.red, c.green, c.blue, c.opacity}; };
            const double text = contrastRatio(themeColor(colors.text), background);
            const double placeholder = contrastRatio(themeColor(colors.placeholder), background);
            EXPECT_GE(placeholder, readableContrast) << name;
            EXPECT_GE(text / placeholder, 1.25) << name << ": text " << text << ", placeholder " << placeholder;
        }
    }
}

TEST(Readability, PanePickerLabelsReadOnTheirButtonsInEveryLook)
{
    // The git panel's pane buttons once drew Win95 light's light grey terminal text on its light
    // grey buttons. A text label stands for the icon: the style colours either alike.
    for (const auto& [name, theme] : allThemes()) {
        for (bool selected : {false, true}) {
            for (auto style : {GitPaneButtonStyle(theme, selected), SidebarPaneButtonStyle(theme, selected)}) {
                auto list = drawn(ui::Button(ui::Text("x"), [] {}).buttonStyle(style), theme, {40, 30});
                EXPECT_EQ(unreadableTexts(list, theme.windowBackground), std::vector<std::string>{}) << name << (selected ? ", selected" : "");
            }
        }
    }
}

} // namespace
} // namespace korvel
