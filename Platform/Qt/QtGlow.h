#pragma once
// Draws a platform view's glow: a drop shadow without offset around what the widget paints.
#include "Platform/UI/Glow.h"

class QWidget;

namespace korvel::qt {

// Widgets drawn by OpenGL take no widget effects and keep their own glow.
void applyGlowEffect(QWidget* widget, const ui::PlatformGlow& glow);

}  // namespace korvel::qt
