#pragma once

#include "Vexo/Configuration/Theme.h"
#include "Vexo/Session/TerminalFrame.h"

#include <cstdint>
#include <optional>

namespace korvel {

// The terminal's overlay scroller: a thin knob over the right edge of the view, in the look's
// colours, shown while the user scrolls or points at it. Geometry in view points, y downward.
struct OverlayScroller {
    static constexpr double stripWidth = 14; // the area at the right edge that belongs to it
    static constexpr double knobWidth = 6;
    static constexpr double activeKnobWidth = 9; // while pointed at or dragged
    static constexpr double inset = 2;           // from the view's edges
    static constexpr double minimumKnob = 24;

    struct Rect {
        double x = 0, y = 0, width = 0, height = 0;
        bool contains(double px, double py) const { return px >= x && px < x + width && py >= y && py < y + height; }
    };

    // Whether there is scrollback to move through.
    static bool isScrollable(const TerminalFrame::Scrollbar& bar) { return bar.total > bar.length && bar.total - bar.length >= 1; }
    // The knob for a view of the given size; none without scrollback.
    static std::optional<Rect> knob(const TerminalFrame::Scrollbar& bar, double viewWidth, double viewHeight, bool isActive);
    // The track behind the knob (drawn while the scroller is pointed at).
    static Rect track(double viewWidth, double viewHeight, bool isActive);
    // The first viewport row when the knob's top is dragged to `knobTop`.
    static int64_t rowForKnobTop(const TerminalFrame::Scrollbar& bar, double viewHeight, double knobTop);
    // Whether the viewport moved by the user's doing: a change of offset other than output
    // growing while the viewport follows the bottom.
    static bool isUserScroll(const std::optional<TerminalFrame::Scrollbar>& before, const TerminalFrame::Scrollbar& after);
    // Knob and track colours of a look.
    static ThemeColor knobColor(const Theme& theme, bool isActive);
    static ThemeColor trackColor(const Theme& theme);
};

} // namespace korvel
