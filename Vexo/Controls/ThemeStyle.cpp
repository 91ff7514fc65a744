/*
 * Turns a Theme into what views need: fonts, text glow, field colours, the focus mark and text
 * colours that read on a given background. The colour choices rest on `contrastRatio`, which is
 * compared with `readableContrast` before a colour is accepted or replaced. `lookRoot` puts the
 * theme, the field colours and the focus mark into the environment at a window's root, and
 * `themed` takes the theme from there when a view is built.
 */
#include "Vexo/Controls/ThemeStyle.h"

#include <algorithm>
#include <cmath>

namespace korvel {

ui::Color uiColor(const ThemeColor& color)
{
    return {color.red, color.green, color.blue, color.opacity};
}

ui::Font uiFont(const std::optional<std::string>& family, double size, FontWeight weight)
{
    ui::FontWeight uiWeight = ui::FontWeight::regular;
    switch (weight) {
    case FontWeight::regular: uiWeight = ui::FontWeight::regular; break;
    case FontWeight::medium: uiWeight = ui::FontWeight::medium; break;
    case FontWeight::semibold: uiWeight = ui::FontWeight::semibold; break;
    }
    ui::Font font{family.value_or(""), size, uiWeight};
    // A missing family compares unequal to the name, so the default font keeps its ligatures.
    font.ligatures = family != "Pixelify Sans";
    return font;
}

ui::View textRole(ui::View content, TextRole role, const Theme& theme)
{
    auto roleFont = font(role, theme);
    ui::View styled = content.font(uiFont(roleFont.family, roleFont.size, roleFont.weight));
    if (!theme.effects) {
        return styled;
    }
    // Whether the text is enabled and glowing is known only where it ends up in the tree, so the
    // shadows are added at build time. The theme is captured by value because the closure outlives
    // this call.
    return ui::Dynamic([styled, theme](ui::BuildContext& context) {
        ui::View glowing = styled;
        for (const auto& shadow : textGlow(theme, context.environment<ui::IsEnabledKey>(), context.environment<IsGlowingKey>())) {
            glowing = glowing.shadow(uiColor(shadow.color), shadow.radius);
        }
        return glowing;
    });
}

namespace {

// Relative luminance of an sRGB colour, 0 for black and 1 for white; opacity is ignored, so
// callers blend first.
double luminance(const ThemeColor& c)
{
    // Undoes the sRGB curve, since luminance adds up only in linear light: 0.5 becomes about 0.21.
    // Values near black use the curve's straight part.
    auto channel = [](double v) { return v <= 0.04045 ? v / 12.92 : std::pow((v + 0.055) / 1.055, 2.4); };
    return 0.2126 * channel(c.red) + 0.7152 * channel(c.green) + 0.0722 * channel(c.blue);
}

} // namespace

// The background counts as opaque whatever its own opacity. White on black gives 1.05 / 0.05 = 21,
// and a fully transparent foreground gives 1. Taking the larger luminance first makes light on
// dark and dark on light score alike.
double contrastRatio(const ThemeColor& foreground, const ThemeColor& background)
{
    double a = std::clamp(foreground.opacity, 0.0, 1.0);
    auto over = [a](double f, double b) { return f * a + b * (1 - a); };
    ThemeColor seen{over(foreground.red, background.red), over(foreground.green, background.green), over(foreground.blue, background.blue)};
    double l1 = luminance(seen), l2 = luminance(background);
    return (std::max(l1, l2) + 0.05) / (std::min(l1, l2) + 0.05);
}

// The result can still be below `readableContrast`: with 2.0 for the colour and 1.5 for the
// fallback, the colour stays.
ThemeColor readableColour(const ThemeColor& colour, const ThemeColor& background, const ThemeColor& fallback)
{
    double own = contrastRatio(colour, background);
    if (own >= readableContrast) return colour;
    // Keep the colour should the fallback read no better.
    return contrastRatio(fallback, background) > own ? fallback : colour;
}

ThemeColor readableColour(const ThemeColor& colour, const ThemeColor& background, const Theme& theme)
{
    return readableColour(colour, background, theme.controlText);
}

ThemeColor mutedText(const ThemeColor& background, const Theme& theme)
{
    return readableColour(theme.textMuted, background, theme.terminalTextMuted);
}

// Tries mixes from 0 to 90 percent of the way to `controlText` and returns the first that reads,
// so the text stays as dim as it can. If 0, 10 and 20 percent fall short and 30 reads, 30 is used.
// When none reads, `controlText` itself is returned unchecked.
ThemeColor disabledText(const ThemeColor& background, const Theme& theme)
{
    const ThemeColor& from = theme.controlTextDisabled;
    const ThemeColor& to = theme.controlText;
    for (int step = 0; step < 10; ++step) {
        const double t = step / 10.0;
        auto mix = [t](double a, double b) { return a + (b - a) * t; };
        const ThemeColor mixed{mix(from.red, to.red), mix(from.green, to.green), mix(from.blue, to.blue), mix(from.opacity, to.opacity)};
        if (contrastRatio(mixed, background) >= readableContrast) return mixed;
    }
    return to;
}

ThemeColor terminalRowHover(const Theme& theme)
{
    return contrastRatio(theme.terminalText, theme.listHover) >= readableContrast ? theme.listHover : theme.blockHoverBackground;
}

// Waits for a build context, so the view takes the theme of the place where it is shown and not of
// the place where it was made.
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

ui::FieldColors fieldColors(const Theme& theme, const ThemeColor& background)
{
    const ThemeColor text = readableColour(theme.terminalText, background, theme);
    // The selection as it shows on the field's background, and a text that reads on it.
    const auto& s = theme.terminalSelection;
    const double a = s.opacity;
    // Flattened to an opaque colour, because `contrastRatio` does not count a background's opacity
    // when the selected text is checked against it. White at 0.25 over black becomes a grey of
    // 0.25.
    const ThemeColor selection{s.red * a + background.red * (1 - a), s.green * a + background.green * (1 - a), s.blue * a + background.blue * (1 - a), 1};
    // A placeholder nearly as strong as the text would read as typed (win95 dark's muted grey is
    // almost its text's): it is then the text taken toward the background, as far as it reads.
    ThemeColor placeholder = mutedText(background, theme);
    const double textContrast = contrastRatio(text, background);
    // With a text contrast of 10 and a placeholder at 9, 10 is below 11.25, so the text is dimmed
    // step by step until its contrast is 6.67 or less.
    if (textContrast < 1.25 * contrastRatio(placeholder, background)) {
        for (int step = 1; step <= 9; ++step) {
            const double t = step / 10.0;
            auto mix = [t](double a, double b) { return a + (b - a) * t; };
            const ThemeColor dimmed{mix(text.red, background.red), mix(text.green, background.green), mix(text.blue, background.blue), text.opacity};
            const double contrast = contrastRatio(dimmed, background);
            // Further steps would only read worse, so the search ends and the muted placeholder
            // stays. This is the outcome for a text contrast under 3.75, where 2.5 and the factor
            // of 1.5 cannot both be met.
            if (contrast < readableContrast) break;
            if (textContrast >= 1.5 * contrast) {
                placeholder = dimmed;
                break;
            }
        }
    }
    return {uiColor(text), uiColor(placeholder), uiColor(selection), uiColor(readableColour(theme.terminalText, selection, theme))};
}

ui::FocusMark focusMark(const Theme& theme, const ThemeColor& background)
{
    ui::FocusMark mark;
    if (theme.isCRT) {
        mark.paint = uiColor(theme.tabText);
        mark.outset = 3;
        mark.cornerRadius = 0;
    } else if (theme.win95) {
        // The fallback is given explicitly: the overload that takes a theme falls back to
        // `controlText`, which is the colour being tested here.
        mark.paint = uiColor(readableColour(theme.controlText, background, theme.terminalText));
        mark.width = 1;
        mark.dash = {1, 1};
        mark.outset = 4;
        mark.cornerRadius = 0;
    } else {
        // Outside a classic default button's ring, which reaches 3 points beyond it.
        mark.paint = uiColor(readableColour(theme.tintFill, background, theme));
        mark.outset = isClassicNamed(theme) ? 4 : 2;
        // Adding the outset keeps the ring parallel to the control's corner: a radius of 6 with an
        // outset of 2 gives 8.
        mark.cornerRadius = theme.controlCornerRadius() + mark.outset;
    }
    return mark;
}

// Field colours are worked out for `surfaceRaised`, but the plain text and the focus mark for
// `windowBackground`. A field on another surface needs its own `fieldColors`.
ui::View lookRoot(ui::View root, const Theme& theme)
{
    // Texts and fields whose views set no colour read on the window rather than in black.
    return root.foreground(uiColor(readableColour(theme.terminalText, theme.windowBackground, theme)))
        .environment<ui::FieldColorsKey>(fieldColors(theme, theme.surfaceRaised))
        .environment<ui::FocusMarkKey>(focusMark(theme, theme.windowBackground))
        .environment<ThemeKey>(theme);
}

} // namespace korvel
