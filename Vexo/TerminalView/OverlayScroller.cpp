#include "Vexo/TerminalView/OverlayScroller.h"

#include <algorithm>
#include <cmath>

namespace korvel {

OverlayScroller::Rect OverlayScroller::track(double viewWidth, double viewHeight, bool isActive)
{
    const double width = isActive ? activeKnobWidth : knobWidth;
    return {viewWidth - inset - width, inset, width, std::max(viewHeight - 2 * inset, 0.0)};
}

std::optional<OverlayScroller::Rect> OverlayScroller::knob(const TerminalFrame::Scrollbar& bar, double viewWidth,
                                                           double viewHeight, bool isActive)
{
    if (!isScrollable(bar)) {
        return std::nullopt;
    }
    Rect area = track(viewWidth, viewHeight, isActive);
    const double hidden = static_cast<double>(bar.total - bar.length);
    const double height = std::min(area.height, std::max(minimumKnob, area.height * double(bar.length) / double(bar.total)));
    const double position = std::clamp(double(bar.offset) / hidden, 0.0, 1.0);
    return Rect{area.x, area.y + (area.height - height) * position, area.width, height};
}

int64_t OverlayScroller::rowForKnobTop(const TerminalFrame::Scrollbar& bar, double viewHeight, double knobTop)
{
    if (!isScrollable(bar)) {
        return 0;
    }
    auto current = knob(bar, 0, viewHeight, false);
    const double room = track(0, viewHeight, false).height - current->height;
    const double hidden = static_cast<double>(bar.total - bar.length);
    const double position = room > 0 ? std::clamp((knobTop - inset) / room, 0.0, 1.0) : 0.0;
    return static_cast<int64_t>(std::lround(position * hidden));
}

bool OverlayScroller::isUserScroll(const std::optional<TerminalFrame::Scrollbar>& before, const TerminalFrame::Scrollbar& after)
{
    auto atBottom = [](const TerminalFrame::Scrollbar& bar) { return bar.offset + bar.length >= bar.total; };
    if (!before) {
        return !atBottom(after);
    }
    if (before->offset == after.offset) {
        return false;
    }
    return !(atBottom(*before) && atBottom(after));
}

ThemeColor OverlayScroller::knobColor(const Theme& theme, bool isActive)
{
    // The Win95 look has a solid grey thumb; the others a translucent one in the text colour.
    if (theme.win95) {
        return isActive ? theme.terminalText : theme.terminalTextMuted;
    }
    return theme.terminalText.withOpacity(isActive ? 0.55 : 0.35);
}

ThemeColor OverlayScroller::trackColor(const Theme& theme)
{
    return theme.terminalText.withOpacity(0.08);
}

} // namespace korvel
