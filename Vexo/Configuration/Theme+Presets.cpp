// The preset looks as one data table: base colours of classic and minimal, the colours the
// minimal-zero and Win95 variants replace, the phosphor slot of every CRT role, the fixed colour
// tables, metrics, fonts and effects. The factories below only assemble these rows.

#include "Vexo/Configuration/Theme.h"

namespace korvel {
namespace {

using Appearance = Theme::Appearance;
using Phosphor = Configuration::Phosphor;
using Role = ThemeColor Theme::*;

struct C {
    uint32_t rgb;
    double opacity = 1;
    constexpr ThemeColor color() const { return ThemeColor::rgb(rgb, opacity); }
};
// "As the base look" in a variant row.
constexpr C same{0xFFFFFFFF};

// The macOS design's "Monaco" and "Geneva" are DejaVu Sans Mono and DejaVu Sans here.
constexpr const char* classicTerminalFamily = "DejaVu Sans Mono";
constexpr const char* minimalTerminalFamily = "JetBrains Mono";
constexpr const char* pixelTerminalFamily = "VT323";

struct BaseRow {
    Role role;
    C classicLight, classicDark, minimalLight, minimalDark;
};

constexpr BaseRow baseRows[] = {
    {&Theme::windowBackground, {0xDDDDDD}, {0x3A3A3C}, {0xF6F7F9}, {0x15161A}},
    {&Theme::terminalBackground, {0xFFFFFF}, {0x1E1E1F}, {0xF6F7F9}, {0x15161A}},
    {&Theme::terminalText, {0x111111}, {0xEEEEEE}, {0x1E2026}, {0xD9DCE3}},
    {&Theme::terminalTextMuted, {0x4D4D4D}, {0xB5B5B8}, {0x5A5F6B}, {0x8B909C}},
    {&Theme::terminalOutput, {0x4D4D4D}, {0xB5B5B8}, {0x474B56}, {0xA9ADB8}},
    {&Theme::terminalCursor, {0x111111}, {0xEEEEEE}, {0x33363F}, {0xC9CCD4}},
    {&Theme::terminalSelection, {0x4A47C4, 0.25}, {0x4A47C4, 0.25}, {0x7E3FAE, 0.3}, {0xC38BE0, 0.3}},
    {&Theme::surface, {0xDDDDDD}, {0x3A3A3C}, {0xE7E9EE}, {0x23252C}},
    {&Theme::surfaceRaised, {0xDDDDDD}, {0x3A3A3C}, {0xFFFFFF}, {0x1C1E24}},
    {&Theme::border, {0x222222}, {0x000000}, {0xE1E3E9}, {0x2A2D35}},
    {&Theme::borderStrong, {0x222222}, {0x000000}, {0xCDD0D8}, {0x353943}},
    {&Theme::sectionRule, {0xE4E4E4}, {0x333335}, {0xE1E3E9}, {0x2A2D35}},
    {&Theme::tabText, {0x111111}, {0xEEEEEE}, {0x1E2026}, {0xE6E8EE}},
    {&Theme::tabTextMuted, {0x111111}, {0xEEEEEE}, {0x5A5F6B}, {0x8B909C}},
    {&Theme::surfacePressed, {0xCCCCCC}, {0x2E2E30}, {0xE7E9EE}, {0x23252C}},
    {&Theme::bevelHighlight, {0xFFFFFF}, {0x5C5C60}, {0xFFFFFF}, {0x2A2D35}},
    {&Theme::bevelShadow, {0x888888}, {0x19191A}, {0xCDD0D8}, {0x0E0F12}},
    {&Theme::controlText, {0x111111}, {0xEEEEEE}, {0x33363F}, {0xC9CCD4}},
    {&Theme::controlTextDisabled, {0x888888}, {0x7A7A7E}, {0x7C8291}, {0x6F7686}},
    {&Theme::folderFill, {0xE9C454}, {0xE9C454}, {0xE9C454}, {0xE9C454}},
    {&Theme::listHover, {0xEEEEEE}, {0x2A2A2C}, {0xEFF0F4}, {0x191B20}},
    {&Theme::chipFill, {0xDDDDDD}, {0x3A3A3C}, {0xE1E3E9}, {0x2A2D35}},
    {&Theme::statusError, {0xA1261A}, {0xF29385}, {0xBF3226}, {0xF07A6E}},
    {&Theme::statusErrorFill, {0xC8281B}, {0xC8281B}, {0xBF3226}, {0xF07A6E}},
    {&Theme::onStatusError, {0xFFFFFF}, {0xFFFFFF}, {0xFFFFFF}, {0x15161A}},
    {&Theme::statusSuccess, {0x3DBB5E}, {0x3DBB5E}, {0x22703A}, {0x86C991}},
    {&Theme::chartBar, {0x4D4D4D}, {0xB5B5B8}, {0x7C8291}, {0x6F7686}},
    {&Theme::chartGuide, {0x888888}, {0x5C5C60}, {0xB4B8C2}, {0x4A4F5A}},
    {&Theme::blockGutter, {0xB9B5AA}, {0xB9B5AA}, {0xCDD0D8}, {0x2F333B}},
    {&Theme::blockGutterFailed, {0xC8281B}, {0xF29385}, {0xBF3226}, {0xF07A6E}},
    {&Theme::blockGutterJumpTarget, {0x4A47C4}, {0x4A47C4}, {0x7E3FAE}, {0xC38BE0}},
    {&Theme::blockJumpBackground, {0xEEEEEE}, {0x2A2A2C}, {0xEDEEF3}, {0x1C1E24}},
    {&Theme::blockHoverBackground, {0xEEEEEE}, {0x2A2A2C}, {0xEDEEF3}, {0x1C1E24}},
    {&Theme::searchMatch, {0xF59A23, 0.25}, {0xF59A23, 0.25}, {0xD4A800, 0.25}, {0xD6BF6C, 0.2}},
    {&Theme::searchMatchSelected, {0xF59A23, 0.5}, {0xF59A23, 0.5}, {0xD4A800, 0.5}, {0xD6BF6C, 0.4}},
    {&Theme::promptPath, {0x111111}, {0xEEEEEE}, {0x7E3FAE}, {0xC38BE0}},
    {&Theme::promptBranch, {0x111111}, {0xEEEEEE}, {0x7A5F00}, {0xD6BF6C}},
    {&Theme::promptPlaceholder, {0xE4E4E4}, {0x333335}, {0xE7E9EE}, {0x23252C}},
    {&Theme::gitModified, {0xF59A23}, {0xF59A23}, {0xB85F0A}, {0xF0A35E}},
    {&Theme::gitStaged, {0x3DBB5E}, {0x3DBB5E}, {0x2A8044}, {0x86C991}},
    {&Theme::gitUntracked, {0xB9B5AA}, {0xB9B5AA}, {0x6F7686}, {0x8B909C}},
    {&Theme::gitAhead, {0x111111}, {0xEEEEEE}, {0x2C62B4}, {0x7FB0F0}},
    {&Theme::onGitBadge, {0x141414}, {0x141414}, {0x1E2026}, {0x15161A}},
    {&Theme::tintFill, {0x4A47C4}, {0x4A47C4}, {0x7E3FAE}, {0xC38BE0}},
    {&Theme::onTint, {0xFFFFFF}, {0xFFFFFF}, {0xFFFFFF}, {0x15161A}},
    {&Theme::textMuted, {0x4D4D4D}, {0xB5B5B8}, {0x5A5F6B}, {0x8B909C}},
    {&Theme::statusWarning, {0x7A4F00}, {0xF5C25E}, {0x9A5200}, {0xF0A35E}},
};

struct VariantRow {
    Role role;
    C light, dark;
};

constexpr VariantRow minimalZeroRows[] = {
    {&Theme::windowBackground, {0xFBFBFC}, {0x0F1013}},
    {&Theme::terminalBackground, {0xFBFBFC}, {0x0F1013}},
    {&Theme::terminalText, {0x2A2C33}, {0xCFD1D8}},
    {&Theme::terminalTextMuted, {0x70727A}, {0x7C7F88}},
    {&Theme::terminalOutput, {0x70727A}, {0x7C7F88}},
    {&Theme::terminalCursor, {0x7B46C4}, {0xC08CE0}},
    {&Theme::terminalSelection, {0x7B46C4, 0.3}, {0xC08CE0, 0.3}},
    {&Theme::statusError, {0xC93D30}, same},
    {&Theme::blockGutterFailed, {0xC93D30}, same},
    {&Theme::blockGutterJumpTarget, {0x7B46C4}, {0xC08CE0}},
    {&Theme::promptPath, {0x70727A}, {0x7C7F88}},
    {&Theme::promptBranch, {0x70727A}, {0x7C7F88}},
    {&Theme::tintFill, {0x7B46C4}, {0xC08CE0}},
    {&Theme::onTint, {0xFBFBFC}, {0x0F1013}},
    {&Theme::textMuted, {0x70727A}, {0x7C7F88}},
};

constexpr VariantRow win95Rows[] = {
    {&Theme::windowBackground, {0xC0C0C0}, {0x2B2B30}},
    {&Theme::terminalBackground, {0x000000}, {0x000000}},
    {&Theme::terminalText, {0xC0C0C0}, {0xC0C0C0}},
    {&Theme::terminalTextMuted, {0x808080}, {0x808080}},
    {&Theme::terminalOutput, {0xC0C0C0}, {0xC0C0C0}},
    {&Theme::terminalCursor, {0xC0C0C0}, {0xC0C0C0}},
    {&Theme::terminalSelection, {0xC0C0C0, 0.35}, {0xC0C0C0, 0.35}},
    {&Theme::surface, {0xC0C0C0}, {0x2B2B30}},
    {&Theme::surfaceRaised, {0xC0C0C0}, {0x2B2B30}},
    {&Theme::border, {0x0A0A0A}, same},
    {&Theme::borderStrong, {0x0A0A0A}, same},
    {&Theme::sectionRule, {0x808080}, {0x141416}},
    {&Theme::tabText, {0x000000}, {0xD9D9DE}},
    {&Theme::tabTextMuted, {0x000000}, {0xD9D9DE}},
    {&Theme::surfacePressed, {0xB0B0B0}, {0x232327}},
    {&Theme::bevelHighlight, same, {0x5E5E66}},
    {&Theme::bevelShadow, {0x808080}, {0x141416}},
    {&Theme::controlText, {0x000000}, {0xD9D9DE}},
    {&Theme::controlTextDisabled, {0x808080}, {0x7A7A80}},
    {&Theme::listHover, {0xD4D4D4}, {0x36363C}},
    {&Theme::chipFill, {0xC0C0C0}, {0x2B2B30}},
    {&Theme::statusError, {0xFF5555}, {0xFF5555}},
    {&Theme::chartBar, {0x808080}, {0x808080}},
    {&Theme::blockGutterFailed, {0xFF5555}, {0xFF5555}},
    {&Theme::blockGutterJumpTarget, {0xFFFF55}, {0xFFFF55}},
    // The terminal is black in both appearances: classic light's near-white bands would wash out
    // its light-grey text.
    {&Theme::blockJumpBackground, {0x000050}, {0x000050}},
    {&Theme::blockHoverBackground, {0x262626}, {0x262626}},
    {&Theme::searchMatch, {0x000080}, {0x000080}},
    {&Theme::searchMatchSelected, {0x0000C0}, {0x0000C0}},
    {&Theme::promptPath, {0xFFFFFF}, {0xFFFFFF}},
    {&Theme::promptBranch, {0xFFFF55}, {0xFFFF55}},
    {&Theme::textMuted, {0x404040}, {0xB5B5BA}},
    {&Theme::statusWarning, {0x5C3B00}, same},
};

// Phosphor palette slots.
enum Slot { background, phosphor, dimText, edge, faint, raisedSurface, flare };

struct CRTRow {
    Role role;
    Slot slot;
    double opacity = 1;
};

// Every colour role of the CRT look (chartBarLatest, slot 6, is set by the factory).
constexpr CRTRow crtRows[] = {
    {&Theme::windowBackground, background},
    {&Theme::terminalBackground, background},
    {&Theme::surface, background},
    {&Theme::surfaceRaised, background},
    {&Theme::folderFill, background},
    {&Theme::onStatusError, background},
    {&Theme::promptPath, background},
    {&Theme::promptBranch, background},
    {&Theme::onGitBadge, background},
    {&Theme::onTint, background},
    {&Theme::promptPlaceholder, background, 0.45},
    {&Theme::terminalText, phosphor},
    {&Theme::terminalCursor, phosphor},
    {&Theme::tabText, phosphor},
    {&Theme::controlText, phosphor},
    {&Theme::statusError, phosphor},
    {&Theme::statusErrorFill, phosphor},
    {&Theme::statusSuccess, phosphor},
    {&Theme::blockGutterFailed, phosphor},
    {&Theme::blockGutterJumpTarget, phosphor},
    {&Theme::gitModified, phosphor},
    {&Theme::gitStaged, phosphor},
    {&Theme::gitAhead, phosphor},
    {&Theme::tintFill, phosphor},
    {&Theme::statusWarning, phosphor},
    {&Theme::terminalSelection, phosphor, 0.3},
    {&Theme::searchMatchSelected, phosphor, 0.3},
    {&Theme::searchMatch, phosphor, 0.2},
    {&Theme::terminalTextMuted, dimText},
    {&Theme::terminalOutput, dimText},
    {&Theme::borderStrong, dimText},
    {&Theme::tabTextMuted, dimText},
    {&Theme::controlTextDisabled, dimText},
    {&Theme::chartBar, dimText},
    {&Theme::gitUntracked, dimText},
    {&Theme::textMuted, dimText},
    {&Theme::border, edge},
    {&Theme::sectionRule, edge},
    {&Theme::bevelHighlight, edge},
    {&Theme::bevelShadow, edge},
    {&Theme::chartGuide, edge},
    {&Theme::blockGutter, edge},
    {&Theme::surfacePressed, raisedSurface},
    {&Theme::listHover, raisedSurface},
    {&Theme::chipFill, raisedSurface},
    {&Theme::blockJumpBackground, raisedSurface},
    {&Theme::blockHoverBackground, raisedSurface},
};

// Background, phosphor, dim text, edge, faint, raised surface, flare.
constexpr uint32_t amberLight[] = {0xF7F1E3, 0x4A2E00, 0x7A5200, 0xCDB27A, 0xEADBB6, 0xEFE5CC, 0x1E1200};
constexpr uint32_t amberDark[] = {0x0C0A06, 0xFFB000, 0xC08400, 0x7A5400, 0x3A2A00, 0x1C1607, 0xFFE7B0};
constexpr uint32_t greenLight[] = {0xF2F5EC, 0x0B3D1C, 0x2E6B3F, 0x8FB59A, 0xD3E2CC, 0xE3EBD9, 0x000F05};
constexpr uint32_t greenDark[] = {0x050C07, 0x33FF66, 0x22B348, 0x157A30, 0x0D3A18, 0x0B1F10, 0xD2FFDD};

// The CRT ANSI colours as phosphor slots, colours 0 to 15.
constexpr Slot crtAnsiDark[] = {faint, dimText, dimText, dimText, dimText, dimText, dimText, phosphor,
                                dimText, phosphor, phosphor, phosphor, phosphor, phosphor, phosphor, flare};
constexpr Slot crtAnsiLight[] = {phosphor, dimText, dimText, dimText, dimText, dimText, dimText, dimText,
                                 dimText, phosphor, phosphor, phosphor, phosphor, phosphor, phosphor, faint};

constexpr uint32_t classicAnsiLight[] = {
    0x111111, 0xA1261A, 0x1B6427, 0x8A5A00, 0x2459D6, 0x6B3FA0, 0x0F6B75, 0x757575,
    0x4D4D4D, 0xC8281B, 0x298638, 0x9C6C00, 0x4A47C4, 0x8A5CC4, 0x13808B, 0xD0D0D0};
constexpr uint32_t classicAnsiDark[] = {
    0x3A3A3C, 0xF29385, 0x86D691, 0xF5C25E, 0x7F9FF0, 0xC7A0F0, 0x7FD6D6, 0xEEEEEE,
    0x87878C, 0xF7B3A8, 0xA8E4B0, 0xF8D68F, 0xA6BDF5, 0xDBC2F5, 0xA6E4E4, 0xFFFFFF};
constexpr uint32_t minimalAnsiLight[] = {
    0x1E2026, 0xBF3226, 0x22703A, 0x7A5F00, 0x2C62B4, 0x7E3FAE, 0x0F6B72, 0x5A5F6B,
    0x474B56, 0xA82A1F, 0x1C6232, 0x6B5300, 0x24559E, 0x6E3599, 0x0C5E64, 0xE9EAEF};
constexpr uint32_t minimalAnsiDark[] = {
    0x2A2D35, 0xF07A6E, 0x86C991, 0xD6BF6C, 0x7FB0F0, 0xC38BE0, 0x7FCFCF, 0xD9DCE3,
    0x798191, 0xF59A8F, 0xA3DBAB, 0xE6D38F, 0xA3C8F5, 0xD6AEEF, 0xA3E0E0, 0xF2F3F6};
constexpr uint32_t minimalZeroLightRed = 0xC93D30;
constexpr uint32_t win95Ansi[] = {
    0x808080, 0xFF5555, 0x55FF55, 0xFFFF55, 0x8080FF, 0xFF55FF, 0x55FFFF, 0xC0C0C0,
    0x808080, 0xFF8888, 0x88FF88, 0xFFFFAA, 0xA0A0FF, 0xFF88FF, 0x88FFFF, 0xFFFFFF};

// Light edge, dark edge, title start, title end, title text, and the three inactive title colours.
constexpr uint32_t win95ChromeLight[] = {0xDFDFDF, 0x0A0A0A, 0x000080, 0x1084D0, 0xFFFFFF, 0x808080, 0xC0C0C0, 0xDFDFDF};
constexpr uint32_t win95ChromeDark[] = {0x46464D, 0x000000, 0x00005A, 0x1C5E9C, 0xFFFFFF, 0x141416, 0x46464D, 0xD9D9DE};

constexpr Theme::BlockMetrics classicMetrics{3, 12, 8, 0, 18, 12};
constexpr Theme::BlockMetrics minimalMetrics{2, 12, 10, 8, 15, 14};
constexpr Theme::BlockMetrics crtMetrics{2, 12, 10, 0, 15, 14};

struct EffectsRow {
    double glowOpacity;
    std::vector<double> glowRadii;
    double scanlineOpacity;
    C vignette;
    double vignetteDepth;
    std::optional<double> barGlowRadius;
    double flareDuration;
};

const EffectsRow crtEffectsDark{0.45, {2, 9}, 0.3, {0x000000, 0.65}, 140, 14, 1};
const EffectsRow crtEffectsLight{0.3, {1}, 0.035, {0x5A4614, 0.1}, 140, std::nullopt, 1};

std::array<ThemeColor, 16> colorsOf(const uint32_t (&words)[16])
{
    std::array<ThemeColor, 16> colors;
    for (size_t i = 0; i < 16; ++i)
        colors[i] = ThemeColor::rgb(words[i]);
    return colors;
}

Theme baseTheme(Theme::Name name, Appearance appearance)
{
    Theme theme;
    theme.name = name;
    theme.appearance = appearance;
    bool light = appearance == Appearance::light;
    for (const auto& row : baseRows) {
        const C& entry = name == Theme::Name::classic ? (light ? row.classicLight : row.classicDark)
                                                      : (light ? row.minimalLight : row.minimalDark);
        theme.*row.role = entry.color();
    }
    theme.chartBarLatest = std::nullopt;
    if (name == Theme::Name::classic) {
        theme.blockMetrics = classicMetrics;
        theme.terminalFont = {classicTerminalFamily, 13, 21};
        theme.ansi = ansiColors(AnsiLook::classic, appearance);
    } else {
        theme.blockMetrics = minimalMetrics;
        theme.terminalFont = {minimalTerminalFamily, 13, 20};
        theme.ansi = ansiColors(AnsiLook::minimal, appearance);
    }
    theme.terminalFontScale = 1;
    return theme;
}

template<size_t N>
void applyVariant(Theme& theme, const VariantRow (&rows)[N])
{
    bool light = theme.appearance == Appearance::light;
    for (const auto& row : rows) {
        const C& entry = light ? row.light : row.dark;
        if (entry.rgb != same.rgb)
            theme.*row.role = entry.color();
    }
}

} // namespace

std::array<ThemeColor, 16> ansiColors(AnsiLook look, Appearance appearance)
{
    bool light = appearance == Appearance::light;
    switch (look) {
    case AnsiLook::classic: return colorsOf(light ? classicAnsiLight : classicAnsiDark);
    case AnsiLook::minimal: return colorsOf(light ? minimalAnsiLight : minimalAnsiDark);
    case AnsiLook::minimalZero: {
        auto colors = colorsOf(light ? minimalAnsiLight : minimalAnsiDark);
        if (light)
            colors[1] = ThemeColor::rgb(minimalZeroLightRed);
        return colors;
    }
    case AnsiLook::win95: return colorsOf(win95Ansi);
    }
    return {};
}

std::array<ThemeColor, 7> phosphorPalette(Phosphor phosphor, Appearance appearance)
{
    bool light = appearance == Appearance::light;
    const auto& words = phosphor == Phosphor::amber ? (light ? amberLight : amberDark) : (light ? greenLight : greenDark);
    std::array<ThemeColor, 7> palette;
    for (size_t i = 0; i < 7; ++i)
        palette[i] = ThemeColor::rgb(words[i]);
    return palette;
}

std::array<ThemeColor, 16> crtAnsiColors(Phosphor phosphor, Appearance appearance)
{
    auto palette = phosphorPalette(phosphor, appearance);
    const auto& slots = appearance == Appearance::light ? crtAnsiLight : crtAnsiDark;
    std::array<ThemeColor, 16> colors;
    for (size_t i = 0; i < 16; ++i)
        colors[i] = palette[slots[i]];
    return colors;
}

Theme::Win95 win95Palette(Appearance appearance)
{
    const auto& words = appearance == Appearance::light ? win95ChromeLight : win95ChromeDark;
    auto c = [&](int i) { return ThemeColor::rgb(words[i]); };
    return {c(0), c(1), c(2), c(3), c(4), c(5), c(6), c(7)};
}

Theme Theme::classic(Appearance appearance)
{
    return baseTheme(Name::classic, appearance);
}

Theme Theme::minimal(Appearance appearance)
{
    return baseTheme(Name::minimal, appearance);
}

Theme Theme::minimalZero(Appearance appearance)
{
    Theme theme = baseTheme(Name::minimal, appearance);
    theme.isMinimalZero = true;
    applyVariant(theme, minimalZeroRows);
    theme.ansi = ansiColors(AnsiLook::minimalZero, appearance);
    return theme;
}

Theme Theme::win95Theme(Appearance appearance)
{
    Theme theme = baseTheme(Name::classic, appearance);
    theme.win95 = win95Palette(appearance);
    applyVariant(theme, win95Rows);
    theme.ansi = ansiColors(AnsiLook::win95, appearance);
    theme.terminalFont = {pixelTerminalFamily, 20, 21};
    theme.terminalFontScale = 20.0 / 13.0;
    return theme;
}

Theme Theme::crt(Appearance appearance, Phosphor phosphor)
{
    Theme theme = baseTheme(Name::minimal, appearance);
    theme.isCRT = true;
    auto palette = phosphorPalette(phosphor, appearance);
    for (const auto& row : crtRows)
        theme.*row.role = palette[row.slot].withOpacity(row.opacity);
    theme.chartBarLatest = palette[flare];
    theme.blockMetrics = crtMetrics;
    theme.terminalFont = {pixelTerminalFamily, 18, 19};
    theme.terminalFontScale = 18.0 / 13.0;
    theme.ansi = crtAnsiColors(phosphor, appearance);

    const EffectsRow& row = appearance == Appearance::dark ? crtEffectsDark : crtEffectsLight;
    theme.effects = Effects{
        palette[Slot::phosphor].withOpacity(row.glowOpacity),
        row.glowRadii,
        row.scanlineOpacity,
        row.vignette.color(),
        row.vignetteDepth,
        row.barGlowRadius,
        palette[flare],
        row.flareDuration,
    };
    return theme;
}

} // namespace korvel
