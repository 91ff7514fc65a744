#include "Vexo/Configuration/Theme.h"

#include <cmath>

namespace korvel {

Theme Theme::withTerminalFont(const std::optional<std::string>& family, double size) const
{
    double baseSize = terminalFont.size / terminalFontScale;
    Theme theme = *this;
    if (family) {
        theme.terminalFont.family = *family;
        theme.terminalFontScale = 1;
    }
    theme.terminalFont.size = size * theme.terminalFontScale;
    // std::round rounds halves away from zero.
    theme.terminalFont.lineHeight = std::round(size * terminalFont.lineHeight / baseSize);
    return theme;
}

double Theme::controlCornerRadius() const
{
    if (win95 || isCRT)
        return 0;
    return name == Name::minimal ? 7 : 5;
}

double Theme::tabCornerRadius() const
{
    if (win95 || isCRT)
        return 0;
    return name == Name::minimal ? 7 : 6;
}

TerminalPalette Theme::terminalPalette() const
{
    return {
        terminalBackground,
        terminalText,
        terminalCursor,
        terminalSelection,
        ansi,
        isMinimalZero ? std::optional<ThemeColor>(tintFill) : std::nullopt,
    };
}

} // namespace korvel

namespace {

void add(size_t& seed, const korvel::Theme::Effects& effects);
void add(size_t& seed, const korvel::Theme::Win95& palette);
template<class T>
void add(size_t& seed, const std::optional<T>& value);

void add(size_t& seed, const korvel::ThemeColor& color)
{
    korvel::hashCombine(seed, std::hash<korvel::ThemeColor>{}(color));
}

void add(size_t& seed, double value)
{
    korvel::hashCombine(seed, std::hash<double>{}(value + 0.0));
}

void add(size_t& seed, const korvel::Theme::Effects& effects)
{
    add(seed, effects.glow);
    for (double radius : effects.glowRadii)
        add(seed, radius);
    add(seed, effects.scanlineOpacity);
    add(seed, effects.vignette);
    add(seed, effects.vignetteDepth);
    add(seed, effects.barGlowRadius);
    add(seed, effects.flareColor);
    add(seed, effects.flareDuration);
}

void add(size_t& seed, const korvel::Theme::Win95& palette)
{
    for (const auto* color : {&palette.lightEdge, &palette.darkEdge, &palette.titleStart, &palette.titleEnd,
                              &palette.titleText, &palette.inactiveTitleStart, &palette.inactiveTitleEnd,
                              &palette.inactiveTitleText})
        add(seed, *color);
}

template<class T>
void add(size_t& seed, const std::optional<T>& value)
{
    korvel::hashCombine(seed, value.has_value());
    if (value)
        add(seed, *value);
}

} // namespace

size_t std::hash<korvel::TerminalPalette>::operator()(const korvel::TerminalPalette& palette) const noexcept
{
    size_t seed = 0;
    add(seed, palette.background);
    add(seed, palette.foreground);
    add(seed, palette.cursor);
    add(seed, palette.selection);
    for (const auto& color : palette.ansi)
        add(seed, color);
    add(seed, palette.promptMark);
    return seed;
}

size_t std::hash<korvel::Theme>::operator()(const korvel::Theme& theme) const noexcept
{
    size_t seed = 0;
    korvel::hashCombine(seed, static_cast<size_t>(theme.name));
    korvel::hashCombine(seed, static_cast<size_t>(theme.appearance));
    korvel::hashCombine(seed, theme.isMinimalZero);
    korvel::hashCombine(seed, theme.isCRT);
    add(seed, theme.effects);
    add(seed, theme.win95);
    for (const auto* color : {
             &theme.windowBackground, &theme.terminalBackground, &theme.terminalText, &theme.terminalTextMuted,
             &theme.terminalOutput, &theme.terminalCursor, &theme.terminalSelection, &theme.surface,
             &theme.surfaceRaised, &theme.border, &theme.borderStrong, &theme.sectionRule, &theme.tabText,
             &theme.tabTextMuted, &theme.surfacePressed, &theme.bevelHighlight, &theme.bevelShadow,
             &theme.controlText, &theme.controlTextDisabled, &theme.folderFill, &theme.listHover, &theme.chipFill,
             &theme.statusError, &theme.statusErrorFill, &theme.onStatusError, &theme.statusSuccess,
             &theme.chartBar})
        add(seed, *color);
    add(seed, theme.chartBarLatest);
    for (const auto* color : {
             &theme.chartGuide, &theme.blockGutter, &theme.blockGutterFailed, &theme.blockGutterJumpTarget,
             &theme.blockJumpBackground, &theme.blockHoverBackground, &theme.searchMatch,
             &theme.searchMatchSelected})
        add(seed, *color);
    const auto& metrics = theme.blockMetrics;
    for (double value : {metrics.gutterWidth, metrics.gutterGap, metrics.horizontalPadding, metrics.cornerRadius,
                         metrics.toolbarRise, metrics.toolbarTrailing})
        add(seed, value);
    for (const auto* color : {
             &theme.promptPath, &theme.promptBranch, &theme.promptPlaceholder, &theme.gitModified,
             &theme.gitStaged, &theme.gitUntracked, &theme.gitAhead, &theme.onGitBadge, &theme.tintFill,
             &theme.onTint, &theme.textMuted, &theme.statusWarning})
        add(seed, *color);
    korvel::hashCombine(seed, std::hash<std::string>{}(theme.terminalFont.family));
    add(seed, theme.terminalFont.size);
    add(seed, theme.terminalFont.lineHeight);
    add(seed, theme.terminalFontScale);
    for (const auto& color : theme.ansi)
        add(seed, color);
    return seed;
}
