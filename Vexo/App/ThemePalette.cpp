/*
 * Turns a theme's colours into Qt palettes, one for ordinary widgets and one for menus. Both
 * functions take a palette by value, overwrite the roles they name in the active, inactive and
 * disabled groups, and return it, so a role they leave out keeps the caller's colour. The widget
 * palette passes theme colours on with their opacity, while the menu palette first flattens each
 * one against the window background.
 */
#include "Vexo/App/ThemePalette.h"

#include "Vexo/Controls/ThemeStyle.h"

namespace korvel {

namespace {

// Opacity becomes the alpha channel, so a translucent theme colour is still translucent in the
// QColor.
QColor qcolor(const ThemeColor& c)
{
    return QColor::fromRgbF(float(c.red), float(c.green), float(c.blue), float(c.opacity));
}

} // namespace

QPalette themePalette(const Theme& theme, QPalette palette)
{
    // Text is worked out separately for each ground it lies on: the window here, fields on the
    // next line, tooltips in the loop.
    const ThemeColor text = readableColour(theme.terminalText, theme.windowBackground, theme);
    const ThemeColor fieldText = readableColour(theme.terminalText, theme.surface, theme);
    for (auto group : {QPalette::Active, QPalette::Inactive, QPalette::Disabled}) {
        palette.setColor(group, QPalette::Window, qcolor(theme.windowBackground));
        palette.setColor(group, QPalette::WindowText, qcolor(group == QPalette::Disabled ? theme.controlTextDisabled : text));
        palette.setColor(group, QPalette::Base, qcolor(theme.surface));
        palette.setColor(group, QPalette::AlternateBase, qcolor(theme.surfaceRaised));
        palette.setColor(group, QPalette::Text, qcolor(group == QPalette::Disabled ? theme.controlTextDisabled : fieldText));
        palette.setColor(group, QPalette::PlaceholderText, qcolor(mutedText(theme.surface, theme)));
        palette.setColor(group, QPalette::Button, qcolor(theme.surface));
        palette.setColor(group, QPalette::ButtonText, qcolor(group == QPalette::Disabled ? theme.controlTextDisabled : theme.controlText));
        palette.setColor(group, QPalette::Highlight, qcolor(theme.terminalSelection));
        palette.setColor(group, QPalette::HighlightedText, qcolor(fieldText));
        palette.setColor(group, QPalette::ToolTipBase, qcolor(theme.surfaceRaised));
        palette.setColor(group, QPalette::ToolTipText, qcolor(readableColour(theme.terminalText, theme.surfaceRaised, theme)));
        palette.setColor(group, QPalette::Light, qcolor(theme.bevelHighlight));
        palette.setColor(group, QPalette::Dark, qcolor(theme.bevelShadow));
        palette.setColor(group, QPalette::Mid, qcolor(theme.border));
    }
    return palette;
}

QPalette themeMenuPalette(const Theme& theme, const ThemeColor& background, QPalette palette)
{
    // Blends a colour over the window background by its own alpha and returns it opaque, since the
    // three-argument fromRgbF leaves alpha at 1. White at opacity 0.25 over a black window gives
    // 0.25 in each channel; a colour at opacity 1 comes out unchanged.
    auto solid = [&](const ThemeColor& c) {
        const QColor under = qcolor(theme.windowBackground);
        const QColor over = qcolor(c);
        const float a = over.alphaF();
        return QColor::fromRgbF(over.redF() * a + under.redF() * (1 - a), over.greenF() * a + under.greenF() * (1 - a),
                                over.blueF() * a + under.blueF() * (1 - a));
    };
    const QColor back = solid(background), text = solid(theme.controlText), disabled = solid(theme.controlTextDisabled);
    for (auto group : {QPalette::Active, QPalette::Inactive, QPalette::Disabled}) {
        for (auto role : {QPalette::Window, QPalette::Base, QPalette::Button, QPalette::AlternateBase})
            palette.setColor(group, role, back);
        // Only the ink differs in the disabled group; backgrounds, highlight and edges are the
        // same in all three.
        const QColor ink = group == QPalette::Disabled ? disabled : text;
        for (auto role : {QPalette::WindowText, QPalette::Text, QPalette::ButtonText})
            palette.setColor(group, role, ink);
        palette.setColor(group, QPalette::Highlight, solid(theme.tintFill));
        palette.setColor(group, QPalette::HighlightedText, solid(theme.onTint));
        // Separators and edges.
        for (auto role : {QPalette::Mid, QPalette::Dark, QPalette::Shadow})
            palette.setColor(group, role, solid(theme.border));
        // A factor of 110 makes the edge 10% brighter than the menu's background; pure black stays
        // black, because the factor multiplies its brightness.
        palette.setColor(group, QPalette::Light, back.lighter(110));
        palette.setColor(group, QPalette::Midlight, back);
    }
    return palette;
}

} // namespace korvel
