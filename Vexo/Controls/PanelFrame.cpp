#include "Vexo/Controls/PanelFrame.h"

#include "Vexo/Controls/Bevel.h"
#include "Vexo/Controls/ThemeStyle.h"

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

} // namespace korvel
