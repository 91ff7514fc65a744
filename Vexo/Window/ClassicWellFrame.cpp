#include "Vexo/Window/ClassicWellFrame.h"

#include "Vexo/Controls/Bevel.h"
#include "Vexo/Controls/Win95Chrome.h"
#include "Vexo/Controls/ButtonStyles.h"
#include "Vexo/Controls/ThemeStyle.h"

namespace korvel {

ui::View ClassicWellFrame(ui::View content, const Theme& theme)
{
    if (theme.win95) {
        // Sunken edges on the row, raised page edges on the surface frame around it.
        return content.overlay(Win95Edges(theme, Win95EdgeKind::well))
            .padding(8)
            .background(uiColor(theme.surface))
            .overlay(Win95Edges(theme, Win95EdgeKind::page))
            .padding(ui::Edge::leading | ui::Edge::trailing | ui::Edge::bottom, 3);
    }
    return content.overlay(WellEdge(uiColor(theme.bevelShadow)), ui::Alignment::topLeading())
        // Drawn over the terminal: presses go through to it.
        .overlay(ui::Rectangle().stroke(uiColor(theme.border), ui::StrokeStyle(1)).allowsHitTesting(false))
        .padding(ui::Edge::leading | ui::Edge::trailing | ui::Edge::bottom, 12);
}

} // namespace korvel
