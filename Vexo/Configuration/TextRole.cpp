#include "Vexo/Configuration/TextRole.h"

#include <cmath>

namespace korvel {
namespace {

// System font; "Geneva" (DejaVu Sans here, Pixelify Sans under Win95); Pixelify Sans; the
// theme's terminal family; VT323; IBM Plex Mono; the terminal font at its own fixed size; and,
// in the CRT column, "use the minimal entry".
enum class Face { S, G, P, T, V, I, fixed, asMinimal };

constexpr const char* genevaFamily = "DejaVu Sans";
constexpr const char* pixelifyFamily = "Pixelify Sans";
constexpr const char* vt323Family = "VT323";
constexpr const char* plexFamily = "IBM Plex Mono";

struct Entry {
    Face face;
    double size = 0;
    bool followsFontSize = false; // the size is n·k
    FontWeight weight = FontWeight::regular;
};

struct Row {
    Entry classic, minimal, crt;
};

using W = FontWeight;
constexpr bool k = true;
constexpr Entry asMinimal{Face::asMinimal};
constexpr Entry fixedSize{Face::fixed};

// Indexed by TextRole.
constexpr Row roles[] = {
    /* activeTab */ {{Face::G, 12, false, W::semibold}, {Face::S, 12, false, W::medium}, {Face::V, 18}},
    /* button */ {{Face::P, 14, false, W::medium}, {Face::S, 12}, {Face::V, 19}},
    /* caption */ {{Face::G, 11, false, W::semibold}, {Face::S, 11}, asMinimal},
    /* commandStatus */ {{Face::G, 12}, fixedSize, asMinimal},
    /* fileName */ {{Face::G, 13, k}, {Face::T, 12, k}, {Face::I, 13, k}},
    /* folderName */ {{Face::G, 13, k}, {Face::T, 12, k, W::semibold}, {Face::I, 13, k}},
    /* historyCommand */ {{Face::T, 12}, {Face::T, 13}, {Face::V, 19}},
    /* historyQuery */ {{Face::G, 13}, {Face::S, 15}, {Face::V, 22}},
    /* pairingCode */ {{Face::G, 15, false, W::semibold}, {Face::S, 14, false, W::semibold}, {Face::V, 40}},
    /* paneButton */ {{Face::P, 13, k, W::medium}, {Face::S, 12, k}, {Face::I, 13, k}},
    /* paneCode */ {{Face::T, 11, k}, {Face::T, 11, k}, {Face::I, 12, k}},
    /* paneCodeEmphasized */ {{Face::T, 11, k, W::semibold}, {Face::T, 11, k, W::semibold}, {Face::I, 12, k}},
    /* paneGroupLabel */ {{Face::P, 12, k, W::semibold}, {Face::S, 12, k}, {Face::V, 19, k}},
    /* panelLabel */ {{Face::G, 12}, {Face::T, 12}, {Face::I, 12}},
    /* panelTitle */ {{Face::G, 12, false, W::semibold}, {Face::S, 12, false, W::semibold}, {Face::V, 19}},
    /* panelValue */ {{Face::T, 11, false, W::semibold}, {Face::T, 12}, {Face::I, 12}},
    /* paneMessage */ {{Face::G, 12, k}, {Face::S, 12, k}, {Face::I, 13, k}},
    /* paneMessageEmphasized */ {{Face::G, 12, k, W::semibold}, {Face::S, 12, k, W::semibold}, {Face::I, 12, k}},
    /* paneMessageTitle */ {{Face::G, 13, k}, {Face::S, 13, k, W::semibold}, {Face::I, 12, k}},
    /* paneNote */ {{Face::G, 11, k}, {Face::S, 11, k}, {Face::I, 12, k}},
    /* paneTitle */ {{Face::P, 15, k, W::semibold}, {Face::S, 14, k, W::semibold}, {Face::V, 26, k}},
    /* searchField */ {{Face::G, 12}, {Face::S, 12}, {Face::I, 12}},
    /* sectionLabel */ {{Face::G, 12, false, W::semibold}, {Face::S, 12}, {Face::V, 20}},
    /* settingsCaption */ {{Face::G, 12}, {Face::S, 12}, {Face::I, 12}},
    /* settingsCode */ {{Face::T, 12}, {Face::T, 13}, {Face::I, 13}},
    /* settingsLabel */ {{Face::G, 13}, {Face::S, 13}, {Face::I, 14}},
    /* sheetCaption */ {{Face::T, 11}, {Face::T, 12}, {Face::I, 12}},
    /* sheetText */ {{Face::G, 13}, {Face::S, 13}, asMinimal},
    /* tab */ {{Face::G, 12}, {Face::S, 12}, {Face::V, 18}},
    /* title */ {{Face::P, 15, false, W::semibold}, {Face::S, 13, false, W::semibold}, {Face::V, 24}},
    /* variableGroup */ {{Face::P, 12, k, W::semibold}, {Face::S, 11, k, W::semibold}, {Face::V, 19, k}},
    /* variableName */ {{Face::T, 11, k, W::semibold}, {Face::T, 12, k, W::semibold}, {Face::I, 12, k}},
    /* widget */ {fixedSize, fixedSize, asMinimal},
};
static_assert(std::size(roles) == static_cast<size_t>(TextRole::widget) + 1);

// Platform font sizes of the roles whose view font is neither the system font nor G or P.
struct PlatformSizes {
    TextRole role;
    Entry classic, minimal;
};

constexpr PlatformSizes platformSizes[] = {
    {TextRole::commandStatus, {Face::S, 12}, {Face::S, 12}},
    {TextRole::fileName, {Face::S, 13}, {Face::S, 12}},
    {TextRole::folderName, {Face::S, 13}, {Face::S, 12}},
    {TextRole::historyCommand, {Face::S, 12}, {Face::S, 13}},
    {TextRole::paneCode, {Face::S, 12}, {Face::S, 12}},
    {TextRole::paneCodeEmphasized, {Face::S, 12}, {Face::S, 12}},
    {TextRole::panelLabel, {Face::S, 12}, {Face::S, 12}},
    {TextRole::panelValue, {Face::S, 12}, {Face::S, 12}},
    {TextRole::settingsCode, {Face::S, 13}, {Face::S, 14}},
    {TextRole::sheetCaption, {Face::S, 13}, {Face::S, 13}},
    {TextRole::variableName, {Face::S, 11, false, W::semibold}, {Face::S, 12, false, W::semibold}},
    {TextRole::widget, {Face::S, 12}, {Face::S, 12}},
};

const Row& rowOf(TextRole role)
{
    return roles[static_cast<size_t>(role)];
}

// The entry of the theme's look: classic (and Win95), minimal (and minimal-zero), or CRT.
const Entry& entryFor(TextRole role, const Theme& theme)
{
    const Row& row = rowOf(role);
    if (theme.isCRT && row.crt.face != Face::asMinimal)
        return row.crt;
    return theme.name == Theme::Name::classic ? row.classic : row.minimal;
}

} // namespace

RoleFont font(TextRole role, const Theme& theme)
{
    const Entry& entry = entryFor(role, theme);
    if (entry.face == Face::fixed)
        return {theme.terminalFont.family, theme.terminalFont.size, FontWeight::regular, false};

    // k: the configured font size over 13 points (1 by default).
    double k = theme.terminalFont.size / theme.terminalFontScale / 13;
    double size = entry.followsFontSize ? std::round(entry.size * k) : entry.size;
    // The terminal family of a look that brings its own (VT323 in Win95) is drawn at its own scale,
    // as the terminal is: at an ordinary font's size its small letters are four pixels tall.
    if (entry.face == Face::T)
        size = std::round(size * theme.terminalFontScale);
    std::optional<std::string> family;
    switch (entry.face) {
    case Face::S: return {std::nullopt, size, entry.weight, false};
    case Face::G: family = theme.win95 ? pixelifyFamily : genevaFamily; break;
    case Face::P: family = pixelifyFamily; break;
    case Face::T: family = theme.terminalFont.family; break;
    case Face::V: family = vt323Family; break;
    case Face::I: family = plexFamily; break;
    case Face::fixed:
    case Face::asMinimal: break;
    }
    return {family, size, entry.weight, true};
}

PlatformFont platformFont(TextRole role, const Theme& theme)
{
    if (theme.isCRT) {
        switch (role) {
        case TextRole::activeTab:
        case TextRole::tab: return {vt323Family, 18};
        case TextRole::historyQuery: return {vt323Family, 22};
        case TextRole::searchField: return {plexFamily, 12};
        default: break;
        }
    }

    bool classic = theme.name == Theme::Name::classic;
    const Row& row = rowOf(role);
    Entry sizes = classic ? row.classic : row.minimal;
    for (const auto& special : platformSizes)
        if (special.role == role)
            sizes = classic ? special.classic : special.minimal;
    // Medium becomes regular: the platform font is regular or semibold.
    FontWeight weight = sizes.weight == FontWeight::semibold ? FontWeight::semibold : FontWeight::regular;

    if (!classic)
        return {std::nullopt, sizes.size, weight, weight};
    const char* family = theme.win95 || row.classic.face == Face::P ? pixelifyFamily : genevaFamily;
    return {family, sizes.size, FontWeight::regular, weight};
}

std::vector<GlowShadow> textGlow(const Theme& theme, bool isEnabled, bool isGlowing)
{
    std::vector<GlowShadow> shadows;
    if (!theme.effects || !isEnabled || !isGlowing)
        return shadows;
    const auto& radii = theme.effects->glowRadii;
    for (size_t i = 0; i < radii.size() && i < 2; ++i)
        shadows.push_back({theme.effects->glow, radii[i] / 2});
    return shadows;
}

} // namespace korvel
