#pragma once

#include "Vexo/Configuration/Theme.h"

#include "Platform/UI/Views.h"

namespace korvel {

// The raised (or, pressed, sunken) edge of a classic surface: a light sliver along the top and left
// and a dark one along the bottom and right, one point inside the area it is laid over.
ui::View Bevel(const Theme& theme, bool isPressed, double cornerRadius);

// The inset edge of a sunken well: one-point lines along the top and the left, one point inside.
ui::View WellEdge(ui::Color color);

} // namespace korvel
