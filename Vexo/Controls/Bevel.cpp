#include "Vexo/Controls/Bevel.h"

#include "Vexo/Controls/ThemeStyle.h"

namespace korvel {

namespace {

// R minus R moved by (dx, dy): a one-point sliver along two edges (even-odd fill of both outlines
// gives the difference where they do not overlap on the far side).
ui::View crescent(double radius, double dx, double dy, ui::Color color)
{
    return ui::Canvas([=](ui::GraphicsContext& context, ui::Size size) {
        if (size.width <= 0 || size.height <= 0) {
            return;
        }
        ui::Rect r{0, 0, size.width, size.height};
        ui::Path outer = ui::RoundedRectangle(radius)(r);
        ui::Path moved = ui::RoundedRectangle(radius)(ui::Rect{r.x + dx, r.y + dy, r.width, r.height});
        context.save();
        context.clip(outer);
        ui::Path both = outer;
        both.addPath(moved);
        context.fill(both, color, ui::FillRule::evenOdd);
        context.restore();
    });
}

} // namespace

ui::View Bevel(const Theme& theme, bool isPressed, double cornerRadius)
{
    double radius = std::max(cornerRadius - 1, 0.0);
    auto light = uiColor(theme.bevelHighlight);
    auto dark = uiColor(theme.bevelShadow);
    return ui::ZStack({crescent(radius, -1, -1, isPressed ? light : dark), crescent(radius, 1, 1, isPressed ? dark : light)})
        .padding(1)
        .allowsHitTesting(false);
}

ui::View WellEdge(ui::Color color)
{
    return ui::Canvas([color](ui::GraphicsContext& context, ui::Size size) {
                   if (size.width <= 0 || size.height <= 0) {
                       return;
                   }
                   context.fill(ui::Rect{0, 0, size.width, 1}, color);
                   context.fill(ui::Rect{0, 0, 1, size.height}, color);
               })
        .padding(1)
        .allowsHitTesting(false);
}

} // namespace korvel
