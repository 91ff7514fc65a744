#pragma once

#include "Vexo/Configuration/Theme.h"

#include "Platform/UI/Views.h"

#include <functional>
#include <optional>
#include <string>

namespace korvel {

// The line between a side panel and the terminal column, and the handle that resizes the panel.
// It reports the width asked for; its owner stores and fits it.
struct PanelEdge {
    enum class Side { leading, trailing };

    double width = 0;
    Side side = Side::leading;
    std::string label; // catalog key of the handle's accessibility label
    std::function<void(double)> onResize;

    // The width to report for a drag that began at `start` and moved `dx` points to the right:
    // dragging toward the terminal column widens the panel on either side.
    static double draggedWidth(Side side, double start, double dx) { return side == Side::leading ? start + dx : start - dx; }

    ui::View view(const Theme& theme) const;
};

} // namespace korvel
