#pragma once

#include "Vexo/Configuration/Theme.h"
#include "Vexo/TerminalView/FrameStatistics.h"

#include "Platform/UI/Views.h"

#include <chrono>
#include <optional>
#include <vector>

namespace korvel {

class Workspace;

// The frame-time bars against the frame budget: the newest frames fill the slots from the right.
struct FrameTimeStrip {
    using Duration = std::chrono::steady_clock::duration;
    static constexpr int slotCount = 15;
    static constexpr double gap = 2;

    std::vector<Duration> times; // oldest first
    Duration budget{};

    struct Bar {
        ui::Rect rect;
        bool isNewest = false;
        bool isOverBudget = false;
        bool operator==(const Bar&) const = default;
    };
    // The bars for a canvas of the given size. A zero budget draws every frame as over it rather
    // than dividing by zero.
    std::vector<Bar> bars(ui::Size size) const;
    // Where a frame exactly at the budget ends.
    static double budgetLineY(double height);

    ui::View view(const Theme& theme) const;
};

// The panel of rendering statistics for the terminal in front.
struct DebugOverlay {
    using Duration = std::chrono::steady_clock::duration;
    enum class SpareShell { ready, starting };

    std::vector<Duration> frameTimes;
    Duration budget{};
    int rendersPerSecond = 0;
    int dirtyRows = 0;
    long long bytesPerSecond = 0;
    std::optional<Duration> launch;
    std::optional<Duration> newTab;
    SpareShell spareShell = SpareShell::starting;

    // The six statistic rows: label key (without its look suffix) and value text.
    std::vector<std::pair<std::string, std::string>> rows() const;
    ui::View view(const Theme& theme) const;
};

// A duration in milliseconds with the given number of decimals; "—" when absent.
std::string millisecondsText(std::optional<std::chrono::steady_clock::duration> duration, int decimals);

// The overlay's values from a terminal's statistics and the workspace at `now`.
DebugOverlay debugOverlay(const FrameStatistics& statistics, const Workspace& workspace, FrameStatistics::Clock::time_point now);

} // namespace korvel
