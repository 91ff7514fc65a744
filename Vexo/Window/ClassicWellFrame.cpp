#include "Vexo/Window/ClassicWellFrame.h"

#include "Vexo/TerminalView/Overlays/Bevel.h"
#include "Vexo/TerminalView/Overlays/OverlayStyle.h"

namespace korvel {

namespace {

// A 1-point line along the inner top and one along the inner left edge.
ui::View SunkenEdges(ui::Color color)
{
    return ui::ZStack({ui::Rectangle().fill(color).frame(ui::FlexFrame().maxWidth(INFINITY).minHeight(1).maxHeight(1)),
                       ui::Rectangle().fill(color).frame(ui::FlexFrame().minWidth(1).maxWidth(1).maxHeight(INFINITY))},
                      ui::Alignment::topLeading())
        .frame(ui::FlexFrame().maxWidth(INFINITY).maxHeight(INFINITY).alignment(ui::Alignment::topLeading()))
        .padding(1);
}

} // namespace

ui::View ClassicWellFrame(ui::View content, const Theme& theme)
{
    if (theme.win95) {
        // Sunken edges on the row, raised page edges on the surface frame around it.
        return content.overlay(Bevel(theme, true, 0))
            .padding(8)
            .background(uiColor(theme.surface))
            .overlay(Bevel(theme, false, 0))
            .padding(ui::Edge::leading | ui::Edge::trailing | ui::Edge::bottom, 3);
    }
    return content.overlay(SunkenEdges(uiColor(theme.bevelShadow)), ui::Alignment::topLeading())
        .overlay(ui::Rectangle().stroke(uiColor(theme.border), ui::StrokeStyle(1)))
        .padding(ui::Edge::leading | ui::Edge::trailing | ui::Edge::bottom, 12);
}

} // namespace korvel
