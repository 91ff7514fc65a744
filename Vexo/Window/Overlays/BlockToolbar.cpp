/*
 * Builds two small overlays in the terminal's looks: a two-button toolbar and a one-line chip.
 * Each view() hands themed() a closure holding a copy of the struct, and that closure calls body()
 * with the theme it receives. Both bodies test isCRT first and return early, then use isMinimal to
 * choose between the minimal and the classic measurements. BlockToolbarButtonStyle serves the
 * toolbar outside the CRT look, while the CRT branch takes BracketedButtonStyle instead.
 */
#include "Vexo/Window/Overlays/BlockToolbar.h"

#include "Vexo/Controls/Bevel.h"
#include "Vexo/Controls/ThemeStyle.h"
#include "Vexo/Controls/PanelFrame.h"
#include "Vexo/Controls/ButtonStyles.h"

#include "Resources/Localized.h"

namespace korvel {

namespace {

bool isMinimal(const Theme& theme) { return theme.name == Theme::Name::minimal; }

// Appends the look's suffix to a string key, so "blockToolbar.runAgain" becomes
// "blockToolbar.runAgain.minimal" or "blockToolbar.runAgain.classic". Both variants must exist for
// each key passed in.
std::string variantKey(std::string_view key, const Theme& theme)
{
    return std::string(key) + (isMinimal(theme) ? ".minimal" : ".classic");
}

} // namespace

ui::ButtonStyle BlockToolbarButtonStyle(const Theme& theme)
{
    // The theme is captured by value because the returned style outlives the reference parameter.
    return [theme](const ui::ButtonConfiguration& configuration) {
        const bool minimal = isMinimal(theme);
        const double radius = minimal ? 6 : 4;
        ui::View label = textRole(configuration.label, TextRole::button, theme)
                             .foreground(uiColor(theme.controlText))
                             .lineLimit(1)
                             .padding(ui::horizontalEdges, 10)
                             .frame(ui::FlexFrame().minHeight(minimal ? 26 : 22));
        ui::View background;
        // At rest a minimal button has a clear fill, so the toolbar's own surface shows through
        // until it is pressed.
        if (minimal) {
            background = ui::RoundedRectangle(radius).fill(configuration.isPressed ? uiColor(theme.surfacePressed)
                                                                                   : ui::Color::clear());
        } else {
            std::vector<ui::View> layers{
                ui::RoundedRectangle(radius).fill(uiColor(configuration.isPressed ? theme.surfacePressed : theme.surface))};
            // A pressed classic button loses its bevel as well as changing its fill; the border
            // stays in both states. The bevel's 4 matches the classic radius above.
            if (!configuration.isPressed) {
                layers.push_back(Bevel(theme, false, 4));
            }
            layers.push_back(ui::RoundedRectangle(radius).strokeBorder(uiColor(theme.border)));
            background = ui::ZStack(std::move(layers));
        }
        return label.background(background)
            .contentShape(ui::RoundedRectangle(radius))
            .opacity(configuration.isEnabled ? 1 : 0.4);
    };
}

ui::View BlockToolbar::body(const Theme& theme) const
{
    const bool minimal = isMinimal(theme);
    ui::Button copy(ui::Text(localized(variantKey("blockToolbar.copyOutput", theme))), onCopyOutput);
    ui::Button runAgain(ui::Text(localized(variantKey("blockToolbar.runAgain", theme))), onRunAgain);
    // Disabling happens before either style is applied, so it holds in both branches; copy has no
    // such condition.
    ui::View again = runAgain.disabled(!canRunAgain);
    // The labels were already chosen by theme name, so a CRT theme named minimal still gets the
    // ".minimal" strings here.
    if (theme.isCRT) {
        auto style = BracketedButtonStyle(theme);
        ui::View row = ui::HStack(ui::VerticalAlignment::center(), 14, {copy.buttonStyle(style), again.buttonStyle(style)});
        return PanelFrame(row.padding(ui::verticalEdges, 2)
                              .padding(ui::horizontalEdges, 10)
                              .background(uiColor(theme.surfaceRaised)),
                          theme)
            .fixedSize();
    }
    auto style = BlockToolbarButtonStyle(theme);
    ui::View row = ui::HStack(ui::VerticalAlignment::center(), minimal ? 2 : 4,
                              {copy.buttonStyle(style), again.buttonStyle(style)})
                       .padding(minimal ? 3 : 4);
    // The outer radius of 9 is the button radius of 6 plus the padding of 3, which keeps the
    // corners concentric. Change the three together.
    if (minimal) {
        row = row.background(ui::ZStack({ui::RoundedRectangle(9).fill(uiColor(theme.surface)),
                                         ui::RoundedRectangle(9).stroke(uiColor(theme.borderStrong))})
                                 .shadow(uiColor(theme.bevelShadow).withOpacity(0.35), 9, 0, 6));
    } else {
        // The second background is a plain rectangle shifted by 3 points both ways, which gives a
        // hard-edged shadow instead of a blurred one.
        row = row.background(ui::ZStack({ui::Rectangle().fill(uiColor(theme.surface)), Bevel(theme, false, 0),
                                         ui::Rectangle().strokeBorder(uiColor(theme.border))}))
                  .background(ui::Rectangle().fill(uiColor(theme.border).withOpacity(0.35)).offset(3, 3));
    }
    return row.fixedSize();
}

ui::View BlockToolbar::view() const
{
    auto self = *this;
    return themed([self](const Theme& theme) { return self.body(theme); });
}

ui::View ShortcutChip::body(const Theme& theme) const
{
    // This branch does not look at isMuted: a muted chip and a normal one come out the same.
    if (theme.isCRT) {
        return textRole(ui::Text(title), TextRole::tab, theme)
            .textCase(ui::TextCase::uppercase)
            .tracking(1.1)
            .foreground(uiColor(theme.terminalTextMuted))
            .lineLimit(1)
            .fixedSize()
            .padding(ui::horizontalEdges, 8)
            .overlay(ui::Rectangle().strokeBorder(uiColor(theme.borderStrong)));
    }
    const bool minimal = isMinimal(theme);
    const double radius = minimal ? 10 : 3;
    // Muting changes only the minimal chip; a classic chip keeps controlText and chipFill whatever
    // isMuted says.
    const bool quiet = minimal && isMuted;
    ui::View chip = textRole(ui::Text(title), TextRole::caption, theme)
                        .foreground(uiColor(quiet ? theme.tabTextMuted : theme.controlText))
                        .lineLimit(1)
                        .fixedSize()
                        .padding(ui::horizontalEdges, minimal ? 8 : 6)
                        .padding(ui::verticalEdges, 1)
                        .background(ui::RoundedRectangle(radius).fill(uiColor(quiet ? theme.surfaceRaised : theme.chipFill)));
    if (!minimal) {
        chip = chip.overlay(ui::RoundedRectangle(radius).stroke(uiColor(theme.border)));
    }
    return chip;
}

ui::View ShortcutChip::view() const
{
    auto self = *this;
    return themed([self](const Theme& theme) { return self.body(theme); });
}

} // namespace korvel
