#include "Vexo/TerminalView/Overlays/PanelFrame.h"

#include "Vexo/TerminalView/Overlays/Bevel.h"
#include "Vexo/TerminalView/Overlays/OverlayStyle.h"

namespace korvel {

ui::View PanelFrame(ui::View content, const Theme& theme)
{
    if (theme.isCRT) {
        return content.overlay(ui::Rectangle().strokeBorder(uiColor(theme.tabText)))
            .background(ui::Rectangle().fill(uiColor(theme.border)).offset(6, 6));
    }
    if (theme.name == Theme::Name::minimal) {
        return content.clipShape(ui::RoundedRectangle(12))
            .overlay(ui::RoundedRectangle(12).strokeBorder(uiColor(theme.borderStrong)));
    }
    return content.overlay(Bevel(theme, false, 0))
        .overlay(ui::Rectangle().strokeBorder(uiColor(theme.border)))
        .padding(4)
        .background(uiColor(theme.windowBackground))
        .overlay(ui::Rectangle().strokeBorder(uiColor(theme.border)))
        .background(ui::Rectangle().fill(ui::Color::black().withOpacity(0.35)).offset(8, 8));
}

ui::ButtonStyle BracketedButtonStyle(const Theme& theme)
{
    return [theme](const ui::ButtonConfiguration& configuration) {
        auto color = uiColor(configuration.isEnabled ? theme.controlText : theme.controlTextDisabled);
        ui::View row = ui::HStack(ui::VerticalAlignment::center(), 0,
                                  {ui::Text("[").accessibilityHidden(), configuration.label.textCase(ui::TextCase::uppercase),
                                   ui::Text("]").accessibilityHidden()});
        return textRole(row, TextRole::button, theme)
            .foreground(color)
            .lineLimit(1)
            .opacity(configuration.isPressed ? 0.6 : 1)
            .contentShape(ui::Rectangle());
    };
}

} // namespace korvel
