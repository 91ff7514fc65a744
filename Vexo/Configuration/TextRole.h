#pragma once

#include "Vexo/Configuration/Theme.h"

#include <optional>
#include <string>
#include <vector>

namespace korvel {

// The named text styles of the interface. Text never names a font; it declares its role, and the
// theme decides the font.
enum class TextRole {
    activeTab,
    button,
    caption,
    commandStatus,
    fileName,
    folderName,
    historyCommand,
    historyQuery,
    pairingCode,
    paneButton,
    paneCode,
    paneCodeEmphasized,
    paneGroupLabel,
    panelLabel,
    panelTitle,
    panelValue,
    paneMessage,
    paneMessageEmphasized,
    paneMessageTitle,
    paneNote,
    paneTitle,
    searchField,
    sectionLabel,
    settingsCaption,
    settingsCode,
    settingsLabel,
    sheetCaption,
    sheetText,
    tab,
    title,
    variableGroup,
    variableName,
    widget,
};

enum class FontWeight { regular, medium, semibold };

// A view font: a named family, or the system font when there is none.
struct RoleFont {
    std::optional<std::string> family;
    double size = 13;
    FontWeight weight = FontWeight::regular;
    // Named fonts follow the body text style; the system font and the terminal font at its fixed
    // size do not.
    bool scalesWithBody = false;
    bool operator==(const RoleFont&) const = default;
};

// A font for toolkit widgets that cannot take a view font (text fields, toolkit-drawn labels).
// With a family, the toolkit uses `fallbackWeight` of the system font when the family is missing.
struct PlatformFont {
    std::optional<std::string> family;
    double size = 13;
    FontWeight weight = FontWeight::regular;
    FontWeight fallbackWeight = FontWeight::regular;
    bool operator==(const PlatformFont&) const = default;
};

// One glow shadow: zero offset, the radius in points.
struct GlowShadow {
    ThemeColor color;
    double radius = 0;
    bool operator==(const GlowShadow&) const = default;
};

RoleFont font(TextRole, const Theme&);
PlatformFont platformFont(TextRole, const Theme&);

// The glow a text of any role gets: shadows of half the first two glow radii under a theme with
// effects, while the view is enabled and glowing is on; none otherwise.
std::vector<GlowShadow> textGlow(const Theme&, bool isEnabled, bool isGlowing);

} // namespace korvel
