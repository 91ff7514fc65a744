#include "Vexo/Controls/PanelFrame.h"

#include "Vexo/Controls/Bevel.h"
#include "Vexo/Controls/ThemeStyle.h"

namespace korvel {

namespace {

// The outline is drawn over the content but must not take its clicks: a stroked shape hits over
// its whole rectangle.
ui::View outline(ui::View shape) { return shape.allowsHitTesting(false); }

} // namespace

ui::View PanelFrame(ui::View content, const Theme& theme)
{
    if (theme.isCRT) {
        return content.overlay(outline(ui::Rectangle().strokeBorder(uiColor(theme.tabText))))
            .background(ui::Rectangle().fill(uiColor(theme.border)).offset(6, 6));
    }
    if (theme.name == Theme::Name::minimal) {
        return content.clipShape(ui::RoundedRectangle(12))
            .overlay(outline(ui::RoundedRectangle(12).strokeBorder(uiColor(theme.borderStrong))));
    }
    return content.overlay(outline(Bevel(theme, false, 0)))
        .overlay(outline(ui::Rectangle().strokeBorder(uiColor(theme.border))))
        .padding(4)
        .background(uiColor(theme.windowBackground))
        .overlay(outline(ui::Rectangle().strokeBorder(uiColor(theme.border))))
        .background(ui::Rectangle().fill(ui::Color::black().withOpacity(0.35)).offset(8, 8));
}

} // namespace korvel
