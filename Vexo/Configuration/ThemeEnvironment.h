#pragma once

#include "Vexo/Configuration/Theme.h"

#include <chrono>

namespace korvel {

// The values every view inherits from its ancestors, with what a view sees when none set them.
struct ThemeEnvironment {
    Theme theme = Theme::minimal(Theme::Appearance::dark);
    // For relative ages; the reference date (1 January 2001, 00:00:00 UTC) until the window sets it.
    std::chrono::system_clock::time_point now = referenceDate();
    // A view switches the glow off for its content with false.
    bool isGlowing = true;

    static constexpr std::chrono::system_clock::time_point referenceDate()
    {
        return std::chrono::system_clock::time_point(std::chrono::seconds(978307200));
    }
};

// The three values as keys of the view environment (a key names its value type and default).
struct ThemeKey {
    using Value = Theme;
    static Theme defaultValue() { return ThemeEnvironment{}.theme; }
};
struct NowKey {
    using Value = std::chrono::system_clock::time_point;
    static Value defaultValue() { return ThemeEnvironment::referenceDate(); }
};
struct IsGlowingKey {
    using Value = bool;
    static bool defaultValue() { return true; }
};

} // namespace korvel
