#pragma once
// A glow in a theme's glow colour around what an embedded platform view draws (its text), in the
// looks that have one. The decision lives here; the backend draws it as a shadow without offset
// that may spill outside the view's frame.
#include <optional>
#include <vector>

#include "Platform/UI/Color.h"

namespace korvel::ui {

// The glow of a look: its colour (with opacity) and its radii, innermost first.
struct GlowEffects {
    Color glow;
    std::vector<double> glowRadii;
};

// Which of the look's radii a view uses.
enum class GlowLevel { first, second, last };

// The shadow settings a platform view keeps. Switching the glow off only zeroes the opacity: the
// radius and colour stay, unseen.
struct PlatformGlow {
    Color color = Color::black();  // always opaque; the opacity carries the glow's transparency
    double radius = 0;
    double opacity = 0;
    friend bool operator==(const PlatformGlow&, const PlatformGlow&) = default;
};

// Sets `glow` from the look's effects (none in looks without effects) at `level`.
void applyGlow(PlatformGlow& glow, const std::optional<GlowEffects>& effects, GlowLevel level);

}  // namespace korvel::ui
