#include "Vexo/TerminalView/Overlays/ScreenEffects.h"

#include "Vexo/TerminalView/Overlays/OverlayStyle.h"

namespace korvel {

ui::Path scanlinePath(ui::Size size)
{
    ui::Path path;
    if (size.height <= 0) {
        return path;
    }
    for (int n = 1;; ++n) {
        path.addRect({0, 3.0 * (n - 1), size.width, 1});
        if (3.0 * n >= size.height) {
            break;
        }
    }
    return path;
}

ui::View ScreenEffects(const Theme& theme)
{
    if (!theme.effects) {
        return ui::ZStack({}).frame(0, 0).hidden();
    }
    const auto& effects = *theme.effects;
    double opacity = effects.scanlineOpacity;
    ui::View scanlines = ui::Canvas([opacity](ui::GraphicsContext& context, ui::Size size) {
        context.fill(scanlinePath(size), ui::Color::black().withOpacity(opacity));
    });
    double depth = effects.vignetteDepth;
    ui::View vignette = ui::Rectangle().stroke(uiColor(effects.vignette), ui::StrokeStyle(2 * depth))
                            .padding(-depth)
                            .blur(depth * 0.5)
                            .clipped();
    if (depth <= 0) {
        vignette = vignette.hidden();
    }
    return ui::ZStack({scanlines, vignette}).allowsHitTesting(false).accessibilityHidden();
}

} // namespace korvel
