#include "Vexo/Configuration/Theme.h"

#include "Vexo/Configuration/Tests/TableText.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>

#include <functional>
#include <map>
#include <sstream>
#include <unordered_set>

namespace korvel {
namespace {

using Appearance = Theme::Appearance;
using Phosphor = Configuration::Phosphor;

// The looks' tables, transcribed as they are published, and read back by this test; the themes
// must give exactly these values.

// Role | classic light | classic dark | minimal light | minimal dark
const char* baseTable = R"(
| windowBackground | #DDDDDD | #3A3A3C | #F6F7F9 | #15161A |
| terminalBackground | #FFFFFF | #1E1E1F | #F6F7F9 | #15161A |
| terminalText | #111111 | #EEEEEE | #1E2026 | #D9DCE3 |
| terminalTextMuted | #4D4D4D | #B5B5B8 | #5A5F6B | #8B909C |
| terminalOutput | #4D4D4D | #B5B5B8 | #474B56 | #A9ADB8 |
| terminalCursor | #111111 | #EEEEEE | #33363F | #C9CCD4 |
| terminalSelection | #4A47C4/0.25 | #4A47C4/0.25 | #7E3FAE/0.3 | #C38BE0/0.3 |
| surface | #DDDDDD | #3A3A3C | #E7E9EE | #23252C |
| surfaceRaised | #DDDDDD | #3A3A3C | #FFFFFF | #1C1E24 |
| border | #222222 | #000000 | #E1E3E9 | #2A2D35 |
| borderStrong | #222222 | #000000 | #CDD0D8 | #353943 |
| sectionRule | #E4E4E4 | #333335 | #E1E3E9 | #2A2D35 |
| tabText | #111111 | #EEEEEE | #1E2026 | #E6E8EE |
| tabTextMuted | #111111 | #EEEEEE | #5A5F6B | #8B909C |
| surfacePressed | #CCCCCC | #2E2E30 | #E7E9EE | #23252C |
| bevelHighlight | #FFFFFF | #5C5C60 | #FFFFFF | #2A2D35 |
| bevelShadow | #888888 | #19191A | #CDD0D8 | #0E0F12 |
| controlText | #111111 | #EEEEEE | #33363F | #C9CCD4 |
| controlTextDisabled | #888888 | #7A7A7E | #7C8291 | #6F7686 |
| folderFill | #E9C454 | #E9C454 | #E9C454 | #E9C454 |
| listHover | #EEEEEE | #2A2A2C | #EFF0F4 | #191B20 |
| chipFill | #DDDDDD | #3A3A3C | #E1E3E9 | #2A2D35 |
| statusError | #A1261A | #F29385 | #BF3226 | #F07A6E |
| statusErrorFill | #C8281B | #C8281B | #BF3226 | #F07A6E |
| onStatusError | #FFFFFF | #FFFFFF | #FFFFFF | #15161A |
| statusSuccess | #3DBB5E | #3DBB5E | #22703A | #86C991 |
| chartBar | #4D4D4D | #B5B5B8 | #7C8291 | #6F7686 |
| chartBarLatest | none | none | none | none |
| chartGuide | #888888 | #5C5C60 | #B4B8C2 | #4A4F5A |
| blockGutter | #B9B5AA | #B9B5AA | #CDD0D8 | #2F333B |
| blockGutterFailed | #C8281B | #F29385 | #BF3226 | #F07A6E |
| blockGutterJumpTarget | #4A47C4 | #4A47C4 | #7E3FAE | #C38BE0 |
| blockJumpBackground | #EEEEEE | #2A2A2C | #EDEEF3 | #1C1E24 |
| blockHoverBackground | #EEEEEE | #2A2A2C | #EDEEF3 | #1C1E24 |
| searchMatch | #F59A23/0.25 | #F59A23/0.25 | #D4A800/0.25 | #D6BF6C/0.2 |
| searchMatchSelected | #F59A23/0.5 | #F59A23/0.5 | #D4A800/0.5 | #D6BF6C/0.4 |
| promptPath | #111111 | #EEEEEE | #7E3FAE | #C38BE0 |
| promptBranch | #111111 | #EEEEEE | #7A5F00 | #D6BF6C |
| promptPlaceholder | #E4E4E4 | #333335 | #E7E9EE | #23252C |
| gitModified | #F59A23 | #F59A23 | #B85F0A | #F0A35E |
| gitStaged | #3DBB5E | #3DBB5E | #2A8044 | #86C991 |
| gitUntracked | #B9B5AA | #B9B5AA | #6F7686 | #8B909C |
| gitAhead | #111111 | #EEEEEE | #2C62B4 | #7FB0F0 |
| onGitBadge | #141414 | #141414 | #1E2026 | #15161A |
| tintFill | #4A47C4 | #4A47C4 | #7E3FAE | #C38BE0 |
| onTint | #FFFFFF | #FFFFFF | #FFFFFF | #15161A |
| textMuted | #4D4D4D | #B5B5B8 | #5A5F6B | #8B909C |
| statusWarning | #7A4F00 | #F5C25E | #9A5200 | #F0A35E |
)";

// Role | minimal-zero light | minimal-zero dark
const char* minimalZeroTable = R"(
| windowBackground | #FBFBFC | #0F1013 |
| terminalBackground | #FBFBFC | #0F1013 |
| terminalText | #2A2C33 | #CFD1D8 |
| terminalTextMuted | #70727A | #7C7F88 |
| terminalOutput | #70727A | #7C7F88 |
| terminalCursor | #7B46C4 | #C08CE0 |
| terminalSelection | #7B46C4/0.3 | #C08CE0/0.3 |
| statusError | #C93D30 | as minimal |
| blockGutterFailed | #C93D30 | as minimal |
| blockGutterJumpTarget | #7B46C4 | #C08CE0 |
| promptPath | #70727A | #7C7F88 |
| promptBranch | #70727A | #7C7F88 |
| tintFill | #7B46C4 | #C08CE0 |
| onTint | #FBFBFC | #0F1013 |
| textMuted | #70727A | #7C7F88 |
)";

// Role | Win95 light | Win95 dark
const char* win95Table = R"(
| windowBackground | #C0C0C0 | #2B2B30 |
| terminalBackground | #000000 | #000000 |
| terminalText | #C0C0C0 | #C0C0C0 |
| terminalTextMuted | #808080 | #808080 |
| terminalOutput | #C0C0C0 | #C0C0C0 |
| terminalCursor | #C0C0C0 | #C0C0C0 |
| terminalSelection | #C0C0C0/0.35 | #C0C0C0/0.35 |
| surface | #C0C0C0 | #2B2B30 |
| surfaceRaised | #C0C0C0 | #2B2B30 |
| border | #0A0A0A | as classic |
| borderStrong | #0A0A0A | as classic |
| sectionRule | #808080 | #141416 |
| tabText | #000000 | #D9D9DE |
| tabTextMuted | #000000 | #D9D9DE |
| surfacePressed | #B0B0B0 | #232327 |
| bevelHighlight | as classic | #5E5E66 |
| bevelShadow | #808080 | #141416 |
| controlText | #000000 | #D9D9DE |
| controlTextDisabled | #808080 | #7A7A80 |
| listHover | #D4D4D4 | #36363C |
| chipFill | #C0C0C0 | #2B2B30 |
| statusError | #FF5555 | #FF5555 |
| chartBar | #808080 | #808080 |
| blockGutterFailed | #FF5555 | #FF5555 |
| blockGutterJumpTarget | #FFFF55 | #FFFF55 |
| blockJumpBackground | #000050 | #000050 |
| blockHoverBackground | #262626 | #262626 |
| searchMatch | #000080 | #000080 |
| searchMatchSelected | #0000C0 | #0000C0 |
| promptPath | #FFFFFF | #FFFFFF |
| promptBranch | #FFFF55 | #FFFF55 |
| textMuted | #404040 | #B5B5BA |
| statusWarning | #5C3B00 | as classic |
)";

// Phosphor slot: the roles it colours (role/opacity where the opacity is not 1).
const char* crtSlotTable = R"(
| 0 | windowBackground terminalBackground surface surfaceRaised folderFill onStatusError promptPath promptBranch onGitBadge onTint promptPlaceholder/0.45 |
| 1 | terminalText terminalCursor tabText controlText statusError statusErrorFill statusSuccess blockGutterFailed blockGutterJumpTarget gitModified gitStaged gitAhead tintFill statusWarning terminalSelection/0.3 searchMatchSelected/0.3 searchMatch/0.2 |
| 2 | terminalTextMuted terminalOutput borderStrong tabTextMuted controlTextDisabled chartBar gitUntracked textMuted |
| 3 | border sectionRule bevelHighlight bevelShadow chartGuide blockGutter |
| 5 | surfacePressed listHover chipFill blockJumpBackground blockHoverBackground |
| 6 | chartBarLatest |
)";

// Slot | role | amber light | amber dark | green light | green dark
const char* phosphorTable = R"(
| 0 | background | #F7F1E3 | #0C0A06 | #F2F5EC | #050C07 |
| 1 | phosphor (main text) | #4A2E00 | #FFB000 | #0B3D1C | #33FF66 |
| 2 | dim text | #7A5200 | #C08400 | #2E6B3F | #22B348 |
| 3 | edge | #CDB27A | #7A5400 | #8FB59A | #157A30 |
| 4 | faint | #EADBB6 | #3A2A00 | #D3E2CC | #0D3A18 |
| 5 | raised surface | #EFE5CC | #1C1607 | #E3EBD9 | #0B1F10 |
| 6 | flare | #1E1200 | #FFE7B0 | #000F05 | #D2FFDD |
)";

// Look | appearance | colours 0-7 | colours 8-15
const char* ansiTable = R"(
| classic | light | #111111 #A1261A #1B6427 #8A5A00 #2459D6 #6B3FA0 #0F6B75 #757575 | #4D4D4D #C8281B #298638 #9C6C00 #4A47C4 #8A5CC4 #13808B #D0D0D0 |
| classic | dark | #3A3A3C #F29385 #86D691 #F5C25E #7F9FF0 #C7A0F0 #7FD6D6 #EEEEEE | #87878C #F7B3A8 #A8E4B0 #F8D68F #A6BDF5 #DBC2F5 #A6E4E4 #FFFFFF |
| minimal | light | #1E2026 #BF3226 #22703A #7A5F00 #2C62B4 #7E3FAE #0F6B72 #5A5F6B | #474B56 #A82A1F #1C6232 #6B5300 #24559E #6E3599 #0C5E64 #E9EAEF |
| minimal | dark | #2A2D35 #F07A6E #86C991 #D6BF6C #7FB0F0 #C38BE0 #7FCFCF #D9DCE3 | #798191 #F59A8F #A3DBAB #E6D38F #A3C8F5 #D6AEEF #A3E0E0 #F2F3F6 |
| Win95 | both | #808080 #FF5555 #55FF55 #FFFF55 #8080FF #FF55FF #55FFFF #C0C0C0 | #808080 #FF8888 #88FF88 #FFFFAA #A0A0FF #FF88FF #88FFFF #FFFFFF |
)";

// The CRT ANSI colours as phosphor slots, colours 0 to 15.
const int crtAnsiDark[16] = {4, 2, 2, 2, 2, 2, 2, 1, 2, 1, 1, 1, 1, 1, 1, 6};
const int crtAnsiLight[16] = {1, 2, 2, 2, 2, 2, 2, 2, 2, 1, 1, 1, 1, 1, 1, 4};

// Field | light | dark
const char* win95PaletteTable = R"(
| lightEdge | #DFDFDF | #46464D |
| darkEdge | #0A0A0A | #000000 |
| titleStart | #000080 | #00005A |
| titleEnd | #1084D0 | #1C5E9C |
| titleText | #FFFFFF | #FFFFFF |
| inactiveTitleStart | #808080 | #141416 |
| inactiveTitleEnd | #C0C0C0 | #46464D |
| inactiveTitleText | #DFDFDF | #D9D9DE |
)";

// The macOS families of the published tables and the families asked for here.
std::string linuxFamily(const std::string& family)
{
    if (family == "Monaco")
        return "DejaVu Sans Mono";
    if (family == "Geneva")
        return "DejaVu Sans";
    return family;
}

using korvel::testing::rowsOf;

// "#RRGGBB" or "#RRGGBB/opacity"; nothing for "none".
std::optional<ThemeColor> colorOf(const std::string& text)
{
    if (text == "none")
        return std::nullopt;
    EXPECT_EQ(text[0], '#') << text;
    auto slash = text.find('/');
    double opacity = slash == std::string::npos ? 1 : std::stod(text.substr(slash + 1));
    return ThemeColor::rgb(static_cast<uint32_t>(std::stoul(text.substr(1, 6), nullptr, 16)), opacity);
}

using Colors = std::map<std::string, std::optional<ThemeColor>>;

const std::map<std::string, std::function<std::optional<ThemeColor>(const Theme&)>>& roleAccess()
{
    static const auto* access = [] {
        auto* map = new std::map<std::string, std::function<std::optional<ThemeColor>(const Theme&)>>;
#define ROLE(name) (*map)[#name] = [](const Theme& theme) -> std::optional<ThemeColor> { return theme.name; }
        ROLE(windowBackground); ROLE(terminalBackground); ROLE(terminalText); ROLE(terminalTextMuted);
        ROLE(terminalOutput); ROLE(terminalCursor); ROLE(terminalSelection); ROLE(surface); ROLE(surfaceRaised);
        ROLE(border); ROLE(borderStrong); ROLE(sectionRule); ROLE(tabText); ROLE(tabTextMuted);
        ROLE(surfacePressed); ROLE(bevelHighlight); ROLE(bevelShadow); ROLE(controlText);
        ROLE(controlTextDisabled); ROLE(folderFill); ROLE(listHover); ROLE(chipFill); ROLE(statusError);
        ROLE(statusErrorFill); ROLE(onStatusError); ROLE(statusSuccess); ROLE(chartBar); ROLE(chartBarLatest);
        ROLE(chartGuide); ROLE(blockGutter); ROLE(blockGutterFailed); ROLE(blockGutterJumpTarget);
        ROLE(blockJumpBackground); ROLE(blockHoverBackground); ROLE(searchMatch); ROLE(searchMatchSelected);
        ROLE(promptPath); ROLE(promptBranch); ROLE(promptPlaceholder); ROLE(gitModified); ROLE(gitStaged);
        ROLE(gitUntracked); ROLE(gitAhead); ROLE(onGitBadge); ROLE(tintFill); ROLE(onTint); ROLE(textMuted);
        ROLE(statusWarning);
#undef ROLE
        return map;
    }();
    return *access;
}

Colors baseColors(int column)
{
    Colors colors;
    for (const auto& row : rowsOf(baseTable))
        colors[row[0]] = colorOf(row[1 + column]);
    return colors;
}

void applyVariant(Colors& colors, const char* table, Appearance appearance)
{
    for (const auto& row : rowsOf(table)) {
        const auto& cell = row[appearance == Appearance::light ? 1 : 2];
        if (cell.rfind("as ", 0) != 0)
            colors[row[0]] = colorOf(cell);
    }
}

std::array<ThemeColor, 7> phosphorColors(Phosphor phosphor, Appearance appearance)
{
    int column = 2 + (phosphor == Phosphor::green ? 2 : 0) + (appearance == Appearance::dark ? 1 : 0);
    std::array<ThemeColor, 7> slots;
    for (const auto& row : rowsOf(phosphorTable))
        slots[std::stoul(row[0])] = *colorOf(row[column]);
    return slots;
}

Colors crtColors(Phosphor phosphor, Appearance appearance)
{
    auto slots = phosphorColors(phosphor, appearance);
    Colors colors;
    for (const auto& row : rowsOf(crtSlotTable)) {
        std::istringstream roles(row[1]);
        std::string role;
        while (roles >> role) {
            auto slash = role.find('/');
            double opacity = slash == std::string::npos ? 1 : std::stod(role.substr(slash + 1));
            colors[role.substr(0, slash)] = slots[std::stoul(row[0])].withOpacity(opacity);
        }
    }
    return colors;
}

std::array<ThemeColor, 16> ansiOf(const std::string& look, Appearance appearance)
{
    for (const auto& row : rowsOf(ansiTable)) {
        if (row[0] != look || (row[1] != "both" && row[1] != (appearance == Appearance::light ? "light" : "dark")))
            continue;
        std::array<ThemeColor, 16> colors;
        std::istringstream words(row[2] + " " + row[3]);
        std::string word;
        for (int i = 0; words >> word; ++i)
            colors[i] = *colorOf(word);
        return colors;
    }
    ADD_FAILURE() << "no ANSI row " << look;
    return {};
}

Theme::Win95 win95PaletteOf(Appearance appearance)
{
    std::map<std::string, ThemeColor> fields;
    for (const auto& row : rowsOf(win95PaletteTable))
        fields[row[0]] = *colorOf(row[appearance == Appearance::light ? 1 : 2]);
    return {fields["lightEdge"], fields["darkEdge"], fields["titleStart"], fields["titleEnd"], fields["titleText"],
            fields["inactiveTitleStart"], fields["inactiveTitleEnd"], fields["inactiveTitleText"]};
}

struct Look {
    std::string name;
    Appearance appearance;
    Theme theme;
    Colors colors;
    Theme::Name base;
    bool isMinimalZero, isCRT;
    Theme::BlockMetrics metrics;
    Theme::TerminalFont font;
    double scale;
    std::array<ThemeColor, 16> ansi;
    std::optional<Theme::Win95> win95;
};

std::vector<Look> allLooks()
{
    std::vector<Look> looks;
    const Theme::BlockMetrics classicMetrics{3, 12, 8, 0, 18, 12};
    const Theme::BlockMetrics minimalMetrics{2, 12, 10, 8, 15, 14};
    const Theme::BlockMetrics crtMetrics{2, 12, 10, 0, 15, 14};
    for (auto appearance : {Appearance::light, Appearance::dark}) {
        int offset = appearance == Appearance::light ? 0 : 1;
        std::string suffix = appearance == Appearance::light ? " light" : " dark";
        looks.push_back({"classic" + suffix, appearance, Theme::classic(appearance), baseColors(offset),
                         Theme::Name::classic, false, false, classicMetrics, {linuxFamily("Monaco"), 13, 21}, 1,
                         ansiOf("classic", appearance), std::nullopt});
        looks.push_back({"minimal" + suffix, appearance, Theme::minimal(appearance), baseColors(2 + offset),
                         Theme::Name::minimal, false, false, minimalMetrics, {"JetBrains Mono", 13, 20}, 1,
                         ansiOf("minimal", appearance), std::nullopt});

        Colors zero = baseColors(2 + offset);
        applyVariant(zero, minimalZeroTable, appearance);
        auto zeroAnsi = ansiOf("minimal", appearance);
        if (appearance == Appearance::light)
            zeroAnsi[1] = ThemeColor::rgb(0xC93D30);
        looks.push_back({"minimal-zero" + suffix, appearance, Theme::minimalZero(appearance), zero,
                         Theme::Name::minimal, true, false, minimalMetrics, {"JetBrains Mono", 13, 20}, 1, zeroAnsi,
                         std::nullopt});

        Colors win95 = baseColors(offset);
        applyVariant(win95, win95Table, appearance);
        looks.push_back({"win95" + suffix, appearance, Theme::win95Theme(appearance), win95, Theme::Name::classic,
                         false, false, classicMetrics, {"VT323", 20, 21}, 20.0 / 13, ansiOf("Win95", appearance),
                         win95PaletteOf(appearance)});

        for (auto phosphor : {Phosphor::amber, Phosphor::green}) {
            auto slots = phosphorColors(phosphor, appearance);
            std::array<ThemeColor, 16> ansi;
            for (int i = 0; i < 16; ++i)
                ansi[i] = slots[(appearance == Appearance::dark ? crtAnsiDark : crtAnsiLight)[i]];
            looks.push_back({std::string("crt ") + (phosphor == Phosphor::amber ? "amber" : "green") + suffix,
                             appearance, Theme::crt(appearance, phosphor), crtColors(phosphor, appearance),
                             Theme::Name::minimal, false, true, crtMetrics, {"VT323", 18, 19}, 18.0 / 13, ansi,
                             std::nullopt});
        }
    }
    return looks;
}

TEST(ThemePresets, everyLookGivesThePublishedValues)
{
    for (const auto& look : allLooks()) {
        SCOPED_TRACE(look.name);
        const Theme& theme = look.theme;
        EXPECT_EQ(look.colors.size(), 48u) << "every role has a published colour";
        for (const auto& [role, get] : roleAccess()) {
            ASSERT_TRUE(look.colors.contains(role)) << role;
            EXPECT_EQ(get(theme), look.colors.at(role)) << role;
        }
        EXPECT_EQ(theme.name, look.base);
        EXPECT_EQ(theme.appearance, look.appearance);
        EXPECT_EQ(theme.isMinimalZero, look.isMinimalZero);
        EXPECT_EQ(theme.isCRT, look.isCRT);
        EXPECT_EQ(theme.effects.has_value(), look.isCRT);
        EXPECT_EQ(theme.win95, look.win95);
        EXPECT_EQ(theme.blockMetrics, look.metrics);
        EXPECT_EQ(theme.terminalFont, look.font);
        EXPECT_DOUBLE_EQ(theme.terminalFontScale, look.scale);
        EXPECT_EQ(theme.ansi, look.ansi);
    }
}

// WCAG contrast of two opaque colours (a translucent band is first laid over the terminal).
double contrast(ThemeColor a, ThemeColor b)
{
    auto luminance = [](const ThemeColor& c) {
        auto linear = [](double v) { return v <= 0.04045 ? v / 12.92 : std::pow((v + 0.055) / 1.055, 2.4); };
        return 0.2126 * linear(c.red) + 0.7152 * linear(c.green) + 0.0722 * linear(c.blue);
    };
    double x = luminance(a), y = luminance(b);
    return (std::max(x, y) + 0.05) / (std::min(x, y) + 0.05);
}

ThemeColor over(const ThemeColor& top, const ThemeColor& bottom)
{
    auto mix = [&](double t, double b) { return t * top.opacity + b * (1 - top.opacity); };
    return {mix(top.red, bottom.red), mix(top.green, bottom.green), mix(top.blue, bottom.blue), 1};
}

// The hover and jump bands lie behind the terminal's text: it must stay readable on them.
TEST(ThemePresets, blockBandsKeepTheTerminalTextReadable)
{
    for (const auto& look : allLooks()) {
        SCOPED_TRACE(look.name);
        const Theme& theme = look.theme;
        for (const auto& band : {theme.blockHoverBackground, theme.blockJumpBackground}) {
            auto behind = over(band, theme.terminalBackground);
            EXPECT_GE(contrast(theme.terminalText, behind), 4.5);
            // Output is muted by design; minimal-zero's, the faintest, keeps 4.1.
            EXPECT_GE(contrast(theme.terminalOutput, behind), 4.0);
        }
    }
}

TEST(ThemePresets, crtEffectsByAppearance)
{
    auto dark = Theme::crt(Appearance::dark, Phosphor::green);
    ASSERT_TRUE(dark.effects);
    EXPECT_EQ(dark.effects->glow, ThemeColor::rgb(0x33FF66, 0.45));
    EXPECT_EQ(dark.effects->glowRadii, (std::vector<double>{2, 9}));
    EXPECT_EQ(dark.effects->scanlineOpacity, 0.3);
    EXPECT_EQ(dark.effects->vignette, ThemeColor::rgb(0x000000, 0.65));
    EXPECT_EQ(dark.effects->vignetteDepth, 140);
    EXPECT_EQ(dark.effects->barGlowRadius, 14);
    EXPECT_EQ(dark.effects->flareColor, ThemeColor::rgb(0xD2FFDD));
    EXPECT_EQ(dark.effects->flareDuration, 1);

    for (auto phosphor : {Phosphor::amber, Phosphor::green}) {
        auto light = Theme::crt(Appearance::light, phosphor);
        ASSERT_TRUE(light.effects);
        EXPECT_EQ(light.effects->glow, light.terminalText.withOpacity(0.3));
        EXPECT_EQ(light.effects->glowRadii, std::vector<double>{1});
        EXPECT_EQ(light.effects->scanlineOpacity, 0.035);
        EXPECT_EQ(light.effects->vignette, ThemeColor::rgb(0x5A4614, 0.1));
        EXPECT_EQ(light.effects->vignetteDepth, 140);
        EXPECT_FALSE(light.effects->barGlowRadius);
        EXPECT_EQ(light.effects->flareColor, *light.chartBarLatest);
        EXPECT_EQ(light.effects->flareDuration, 1);
    }
    EXPECT_EQ(Theme::crt(Appearance::dark, Phosphor::amber).effects->glow, ThemeColor::rgb(0xFFB000, 0.45));
}

TEST(ThemeColor, componentsAreBytesOver255)
{
    auto gray = ThemeColor::rgb(0x808080);
    EXPECT_DOUBLE_EQ(gray.red, 128.0 / 255.0);
    EXPECT_NE(gray.red, 0.5);
    EXPECT_EQ(gray.opacity, 1);
    EXPECT_EQ(ThemeColor({0.0, 0, 0, 1}), ThemeColor({-0.0, 0, 0, 1}));
    EXPECT_EQ(std::hash<ThemeColor>{}({0.0, 0, 0, 1}), std::hash<ThemeColor>{}({-0.0, 0, 0, 1}));
}

TEST(TerminalPalette, comesFromTheThemeRoles)
{
    auto zero = Theme::minimalZero(Appearance::dark);
    auto palette = zero.terminalPalette();
    EXPECT_EQ(palette.background, zero.terminalBackground);
    EXPECT_EQ(palette.foreground, zero.terminalText);
    EXPECT_EQ(palette.cursor, zero.terminalCursor);
    EXPECT_EQ(palette.selection, zero.terminalSelection);
    EXPECT_EQ(palette.ansi, zero.ansi);
    EXPECT_EQ(palette.promptMark, ThemeColor::rgb(0xC08CE0));
    for (const auto& theme : {Theme::classic(Appearance::dark), Theme::minimal(Appearance::light),
                              Theme::win95Theme(Appearance::dark), Theme::crt(Appearance::dark, Phosphor::amber),
                              Theme::minimalZero(Appearance::light)})
        EXPECT_EQ(theme.terminalPalette().promptMark.has_value(), theme.isMinimalZero);

    auto crt = Theme::crt(Appearance::dark, Phosphor::green);
    EXPECT_EQ(crt.ansi[7], crt.terminalText);
    EXPECT_EQ(crt.ansi[0], ThemeColor::rgb(0x0D3A18));

    auto changed = palette;
    changed.ansi[5] = ThemeColor::rgb(0x123456);
    EXPECT_NE(changed, palette);
    // Equal colours make equal palettes, whatever else differs between the themes.
    auto other = zero;
    other.windowBackground = ThemeColor::rgb(0xFF0000);
    other.blockMetrics.gutterGap = 99;
    EXPECT_EQ(other.terminalPalette(), palette);
    EXPECT_EQ(std::hash<TerminalPalette>{}(other.terminalPalette()), std::hash<TerminalPalette>{}(palette));
}

TEST(Theme, terminalFontFollowsTheConfiguration)
{
    struct Case {
        const char* name;
        Theme theme;
        std::optional<std::string> family;
        double size;
        Theme::TerminalFont font;
        double scale;
    };
    const Case cases[] = {
        {"minimal default", Theme::minimal(Appearance::dark), std::nullopt, 13, {"JetBrains Mono", 13, 20}, 1},
        {"minimal 16", Theme::minimal(Appearance::dark), std::nullopt, 16, {"JetBrains Mono", 16, 25}, 1},
        {"crt 16", Theme::crt(Appearance::dark, Phosphor::green), std::nullopt, 16, {"VT323", 16 * 18.0 / 13, 23}, 18.0 / 13},
        {"crt 16 Menlo", Theme::crt(Appearance::dark, Phosphor::green), "Menlo", 16, {"Menlo", 16, 23}, 1},
        {"win95 13", Theme::win95Theme(Appearance::light), std::nullopt, 13, {"VT323", 20, 21}, 20.0 / 13},
        {"classic 12", Theme::classic(Appearance::light), std::nullopt, 12, {"DejaVu Sans Mono", 12, 19}, 1},
        {"classic 6.5 rounds half away from zero", Theme::classic(Appearance::light), std::nullopt, 6.5, {"DejaVu Sans Mono", 6.5, 11}, 1},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        auto theme = c.theme.withTerminalFont(c.family, c.size);
        EXPECT_EQ(theme.terminalFont.family, c.font.family);
        EXPECT_DOUBLE_EQ(theme.terminalFont.size, c.font.size);
        EXPECT_EQ(theme.terminalFont.lineHeight, c.font.lineHeight);
        EXPECT_DOUBLE_EQ(theme.terminalFontScale, c.scale);
        // Applying the same font twice changes nothing more.
        EXPECT_EQ(theme.withTerminalFont(c.family, c.size), theme);
    }
}

TEST(Theme, cornerRadii)
{
    EXPECT_EQ(Theme::minimal(Appearance::dark).controlCornerRadius(), 7);
    EXPECT_EQ(Theme::minimalZero(Appearance::dark).controlCornerRadius(), 7);
    EXPECT_EQ(Theme::classic(Appearance::dark).controlCornerRadius(), 5);
    EXPECT_EQ(Theme::crt(Appearance::dark, Phosphor::amber).controlCornerRadius(), 0);
    EXPECT_EQ(Theme::win95Theme(Appearance::light).controlCornerRadius(), 0);
    EXPECT_EQ(Theme::minimal(Appearance::light).tabCornerRadius(), 7);
    EXPECT_EQ(Theme::classic(Appearance::light).tabCornerRadius(), 6);
    EXPECT_EQ(Theme::crt(Appearance::light, Phosphor::green).tabCornerRadius(), 0);
    EXPECT_EQ(Theme::win95Theme(Appearance::dark).tabCornerRadius(), 0);
}

TEST(Theme, equalityAndHashingCoverEveryLook)
{
    std::unordered_set<Theme> themes;
    for (const auto& look : allLooks()) {
        EXPECT_EQ(look.theme, look.theme);
        themes.insert(look.theme);
    }
    EXPECT_EQ(themes.size(), 12u);
    EXPECT_EQ(Theme::crt(Appearance::dark, Phosphor::green), Theme::crt(Appearance::dark, Phosphor::green));
    auto changed = Theme::minimal(Appearance::dark);
    changed.terminalFont.lineHeight = 21;
    EXPECT_NE(changed, Theme::minimal(Appearance::dark));
}

} // namespace
} // namespace korvel
