#pragma once

#include "Vexo/Window/Overlays/CommandStatus.h"
#include "Vexo/Window/Overlays/WidgetRow.h"

#include <chrono>
#include <optional>
#include <string>
#include <vector>

namespace korvel {

// The CRT look's status bar along the bottom of a terminal: folder, git state, the last command
// and the time of day, with a glow that flares up with the prompt flare.
struct WidgetRowBar {
    using Clock = std::chrono::system_clock;

    struct LastCommand {
        std::optional<int> exitCode;
        std::optional<CommandDuration> duration;
        bool operator==(const LastCommand&) const = default;
    };

    std::string path;
    std::optional<WidgetRow::Git> git;
    std::optional<LastCommand> lastCommand;
    std::optional<Clock::time_point> flareStart;

    // The bar as it looks at `now` (the clock and the flare follow it).
    ui::View body(const Theme& theme, Clock::time_point now) const;
    ui::View view() const;

    // The 61 moments at which a flare is redrawn.
    static std::vector<Clock::time_point> flareTimelineDates(Clock::time_point start, double duration);
    // Flare strength squared at `now` (0 without a flare or effects).
    static double flareStrength(const Theme& theme, std::optional<Clock::time_point> start, Clock::time_point now);
    // The time of day as two-digit hour and minute, without AM or PM.
    static std::string clockText(Clock::time_point now);
};

} // namespace korvel
