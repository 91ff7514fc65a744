#include "Vexo/Configuration/DockIcon.h"

#include <gtest/gtest.h>

namespace korvel {
namespace {

using C = Configuration;

TEST(DockIcon, choiceFromATable)
{
    struct Case {
        C::ThemeName theme;
        C::Appearance appearance;
        C::Phosphor phosphor;
        bool systemIsDark;
        std::optional<std::string_view> icon;
    };
    const Case cases[] = {
        {C::ThemeName::minimal, C::Appearance::system, C::Phosphor::green, true, std::nullopt},
        {C::ThemeName::minimal, C::Appearance::system, C::Phosphor::green, false, "AppIcon-minimal-light"},
        {C::ThemeName::minimal, C::Appearance::light, C::Phosphor::green, true, "AppIcon-minimal-light"},
        {C::ThemeName::minimal, C::Appearance::dark, C::Phosphor::green, false, std::nullopt},
        {C::ThemeName::crt, C::Appearance::light, C::Phosphor::amber, true, "AppIcon-crt-amber-light"},
        {C::ThemeName::crt, C::Appearance::light, C::Phosphor::amber, false, "AppIcon-crt-amber-light"},
        {C::ThemeName::crt, C::Appearance::dark, C::Phosphor::amber, false, "AppIcon-crt-amber-dark"},
        {C::ThemeName::crt, C::Appearance::system, C::Phosphor::green, true, "AppIcon-crt-green-dark"},
        {C::ThemeName::crt, C::Appearance::system, C::Phosphor::green, false, "AppIcon-crt-green-light"},
        {C::ThemeName::classic, C::Appearance::light, C::Phosphor::green, true, "AppIcon-classic"},
        {C::ThemeName::classic, C::Appearance::system, C::Phosphor::green, true, "AppIcon-classic-dark"},
        {C::ThemeName::minimalZero, C::Appearance::dark, C::Phosphor::green, false, "AppIcon-zero-dark"},
        {C::ThemeName::minimalZero, C::Appearance::system, C::Phosphor::amber, false, "AppIcon-zero-light"},
        {C::ThemeName::win95, C::Appearance::dark, C::Phosphor::green, false, "AppIcon-win95-dark"},
        {C::ThemeName::win95, C::Appearance::light, C::Phosphor::green, true, "AppIcon-win95-light"},
    };
    for (const auto& c : cases) {
        Configuration configuration;
        configuration.theme = c.theme;
        configuration.appearance = c.appearance;
        configuration.crtPhosphor = c.phosphor;
        auto icon = dockIcon(configuration, c.systemIsDark);
        SCOPED_TRACE(std::string(rawValue(c.theme)) + " " + std::string(rawValue(c.appearance)));
        ASSERT_EQ(icon.has_value(), c.icon.has_value());
        if (icon) {
            EXPECT_EQ(rawValue(*icon), *c.icon);
        }

        // Settings other than theme, appearance and phosphor never change the icon.
        configuration.crtEffects = !configuration.crtEffects;
        configuration.fontSize = 20;
        configuration.fontFamily = "Menlo";
        EXPECT_EQ(dockIcon(configuration, c.systemIsDark), icon);
    }
}

TEST(DockIcon, assetNamesConvertOnlyOnExactMatch)
{
    for (int i = 0; i <= static_cast<int>(DockIcon::zeroLight); ++i) {
        auto icon = static_cast<DockIcon>(i);
        EXPECT_EQ(fromRawValue<DockIcon>(rawValue(icon)), icon);
    }
    EXPECT_FALSE(fromRawValue<DockIcon>("AppIcon-classic-light"));
    EXPECT_FALSE(fromRawValue<DockIcon>("AppIcon-minimal-dark"));
    EXPECT_FALSE(fromRawValue<DockIcon>("appicon-classic"));
}

} // namespace
} // namespace korvel
