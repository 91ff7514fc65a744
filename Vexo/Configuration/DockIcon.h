#pragma once

#include "Vexo/Configuration/Configuration.h"

#include <optional>
#include <string_view>

namespace korvel {

// The application icon that follows the chosen look. Its raw value is the icon's asset name.
enum class DockIcon {
    classicDark,
    classicLight,
    crtAmberDark,
    crtAmberLight,
    crtGreenDark,
    crtGreenLight,
    minimalLight,
    win95Dark,
    win95Light,
    zeroDark,
    zeroLight,
};

std::string_view rawValue(DockIcon);
template<> std::optional<DockIcon> fromRawValue(std::string_view assetName);

// The icon for the configuration; nothing means the application's own icon (minimal, dark).
// `systemIsDark` matters only for the appearance "system".
std::optional<DockIcon> dockIcon(const Configuration& configuration, bool systemIsDark);

} // namespace korvel
