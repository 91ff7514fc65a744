/*
 * Draws the scanlines and the vignette as one overlay from the theme's effects.
 */
#include "Vexo/Controls/ScreenEffects.h"

#include "Vexo/Controls/ThemeStyle.h"

namespace korvel {

ui::Path scanlinePath(ui::Size size)
{
    ui::Path path;
    if (size.height <= 0) {
        return path;
    }
    for (int n = 1;; ++n) {
        // A height of 7 gives rows at 0, 3 and 6; a height of 6 gives 0 and 3, as 3 * 2 already
        // reaches it.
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
        return nothing();
    }
    const auto& effects = *theme.effects;
    double opacity = effects.scanlineOpacity;
    ui::View scanlines = ui::Canvas([opacity](ui::GraphicsContext& context, ui::Size size) {
        context.fill(scanlinePath(size), ui::Color::black().withOpacity(opacity));
    });
    double depth = effects.vignetteDepth;
    // Negative padding moves the stroked edge out by the depth, so the band lies just outside the
    // view; the blur bleeds it inwards and the clip removes the rest.
    ui::View vignette = ui::Rectangle().stroke(uiColor(effects.vignette), ui::StrokeStyle(2 * depth))
                            .padding(-depth)
                            .blur(depth * 0.5)
                            .clipped();
    if (depth <= 0) {
        vignette = vignette.hidden();
    }
    return ui::ZStack({scanlines, vignette}).allowsHitTesting(false).accessibilityHidden();
}

ui::View ScreenEffects()
{
    return themed([](const Theme& theme) { return ScreenEffects(theme); });
}

} // namespace korvel
