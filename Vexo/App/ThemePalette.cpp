#include "Vexo/App/ThemePalette.h"

#include "Vexo/Controls/ThemeStyle.h"

namespace korvel {

namespace {

QColor qcolor(const ThemeColor& c)
{
    return QColor::fromRgbF(float(c.red), float(c.green), float(c.blue), float(c.opacity));
}

} // namespace

QPalette themePalette(const Theme& theme, QPalette palette)
{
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

} // namespace korvel
