#pragma once

#include "Vexo/Workspace/FirstFrameTiming.h"

#include <optional>
#include <string_view>

namespace korvel {

// Seconds since the process started, from the kernel's process table; none when unreadable.
std::optional<double> secondsSinceProcessStart();
// The seconds a /proc/<pid>/stat text says the process ran, given the seconds since boot now.
std::optional<double> secondsSinceStart(std::string_view statText, double secondsSinceBoot, long ticksPerSecond);

// The launch's first-frame timing, set back to the process start ("Launch").
FirstFrameTiming launchTiming();

} // namespace korvel
