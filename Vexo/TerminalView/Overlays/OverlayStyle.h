#pragma once

#include "Vexo/Configuration/TextRole.h"
#include "Vexo/Configuration/Theme.h"
#include "Vexo/Configuration/ThemeEnvironment.h"

#include "Platform/UI/ViewHost.h"

#include <functional>

namespace korvel {

ui::Color uiColor(const ThemeColor& color);

// A text role applied to content: the theme's font for the role and, under a theme with effects,
// the text glow while the content is enabled and glowing is on in its environment.
ui::View textRole(ui::View content, TextRole role, const Theme& theme);

// A view whose body is built from the theme in its environment.
ui::View themed(std::function<ui::View(const Theme&)> body);

} // namespace korvel
