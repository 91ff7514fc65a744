#include "Vexo/Controls/ThemeStyle.h"

#include <cmath>

namespace korvel {

ui::Color uiColor(const ThemeColor& color)
{
    return {color.red, color.green, color.blue, color.opacity};
}

ui::View textRole(ui::View content, TextRole role, const Theme& theme)
{
    auto roleFont = font(role, theme);
    ui::FontWeight weight = ui::FontWeight::regular;
    switch (roleFont.weight) {
    case FontWeight::regular: weight = ui::FontWeight::regular; break;
    case FontWeight::medium: weight = ui::FontWeight::medium; break;
    case FontWeight::semibold: weight = ui::FontWeight::semibold; break;
    }
    ui::View styled = content.font(ui::Font{roleFont.family.value_or(""), roleFont.size, weight});
    if (!theme.effects) {
        return styled;
    }
    return ui::Dynamic([styled, theme](ui::BuildContext& context) {
        ui::View glowing = styled;
        for (const auto& shadow : textGlow(theme, context.environment<ui::IsEnabledKey>(), context.environment<IsGlowingKey>())) {
            glowing = glowing.shadow(uiColor(shadow.color), shadow.radius);
        }
        return glowing;
    });
}

ui::View themed(std::function<ui::View(const Theme&)> body)
{
    return ui::Dynamic([body](ui::BuildContext& context) { return body(context.environment<ThemeKey>()); });
}

} // namespace korvel

namespace korvel {

std::optional<ui::GlowEffects> glowEffects(const Theme& theme)
{
    if (!theme.effects) {
        return std::nullopt;
    }
    return ui::GlowEffects{uiColor(theme.effects->glow), theme.effects->glowRadii};
}

double roundPoint(double value)
{
    return std::round(value);
}

ui::View nothing()
{
    return ui::View();
}

} // namespace korvel
