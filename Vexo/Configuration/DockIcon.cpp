#include "Vexo/Configuration/DockIcon.h"

#include <utility>

namespace korvel {
namespace {

constexpr std::pair<DockIcon, std::string_view> assetNames[] = {
    {DockIcon::classicDark, "AppIcon-classic-dark"},
    {DockIcon::classicLight, "AppIcon-classic"},
    {DockIcon::crtAmberDark, "AppIcon-crt-amber-dark"},
    {DockIcon::crtAmberLight, "AppIcon-crt-amber-light"},
    {DockIcon::crtGreenDark, "AppIcon-crt-green-dark"},
    {DockIcon::crtGreenLight, "AppIcon-crt-green-light"},
    {DockIcon::minimalLight, "AppIcon-minimal-light"},
    {DockIcon::win95Dark, "AppIcon-win95-dark"},
    {DockIcon::win95Light, "AppIcon-win95-light"},
    {DockIcon::zeroDark, "AppIcon-zero-dark"},
    {DockIcon::zeroLight, "AppIcon-zero-light"},
};

} // namespace

std::string_view rawValue(DockIcon icon)
{
    for (const auto& [candidate, name] : assetNames)
        if (candidate == icon)
            return name;
    return {};
}

template<> std::optional<DockIcon> fromRawValue(std::string_view assetName)
{
    for (const auto& [icon, name] : assetNames)
        if (name == assetName)
            return icon;
    return std::nullopt;
}

std::optional<DockIcon> dockIcon(const Configuration& configuration, bool systemIsDark)
{
    bool dark = false;
    switch (configuration.appearance) {
    case Configuration::Appearance::dark: dark = true; break;
    case Configuration::Appearance::light: dark = false; break;
    case Configuration::Appearance::system: dark = systemIsDark; break;
    }
    switch (configuration.theme) {
    case Configuration::ThemeName::classic:
        return dark ? DockIcon::classicDark : DockIcon::classicLight;
    case Configuration::ThemeName::crt:
        if (configuration.crtPhosphor == Configuration::Phosphor::amber)
            return dark ? DockIcon::crtAmberDark : DockIcon::crtAmberLight;
        return dark ? DockIcon::crtGreenDark : DockIcon::crtGreenLight;
    case Configuration::ThemeName::minimal:
        if (dark)
            return std::nullopt;
        return DockIcon::minimalLight;
    case Configuration::ThemeName::minimalZero:
        return dark ? DockIcon::zeroDark : DockIcon::zeroLight;
    case Configuration::ThemeName::win95:
        return dark ? DockIcon::win95Dark : DockIcon::win95Light;
    }
    return std::nullopt;
}

} // namespace korvel
