/*
 * Dates the launch measurement from the start of the process rather than from the first line of
 * its own code. secondsSinceProcessStart reads the kernel's record and the clock,
 * secondsSinceStart does the arithmetic on plain values, and launchTiming moves the current time
 * back by the result.
 */
#include "Vexo/App/LaunchTiming.h"

#include <charconv>
#include <fstream>
#include <sstream>
#include <string>

#include <time.h>
#include <unistd.h>

namespace korvel {

std::optional<double> secondsSinceStart(std::string_view statText, double secondsSinceBoot, long ticksPerSecond)
{
    // The command name in parentheses may hold blanks: fields are counted after its last ')'.
    auto close = statText.rfind(')');
    if (close == std::string_view::npos || ticksPerSecond <= 0)
        return std::nullopt;
    std::string_view rest = statText.substr(close + 1);
    // The start time is field 22; the fields after the name begin with field 3.
    int field = 2;
    // Each round skips blanks and takes one value; the counter is raised before the test, so the
    // first value counts as field 3.
    while (!rest.empty()) {
        while (!rest.empty() && rest.front() == ' ')
            rest.remove_prefix(1);
        auto end = rest.find(' ');
        std::string_view value = rest.substr(0, end);
        if (++field == 22) {
            unsigned long long ticks = 0;
            auto [pointer, error] = std::from_chars(value.data(), value.data() + value.size(), ticks);
            if (error != std::errc() || pointer != value.data() + value.size())
                return std::nullopt;
            // With 5000 ticks at 100 per second and 52.5 s since boot, the process began at 50 s
            // and has run for 2.5 s. A negative result becomes zero, so the start never lies in
            // the future.
            const double elapsed = secondsSinceBoot - double(ticks) / double(ticksPerSecond);
            return elapsed > 0 ? elapsed : 0.0;
        }
        if (end == std::string_view::npos)
            break;
        rest.remove_prefix(end);
    }
    return std::nullopt;
}

std::optional<double> secondsSinceProcessStart()
{
    std::ifstream file("/proc/self/stat");
    std::stringstream text;
    text << file.rdbuf();
    // The kernel's start time includes time spent suspended, and so does CLOCK_BOOTTIME;
    // CLOCK_MONOTONIC would fall behind after a sleep.
    timespec boot {};
    if (!file || ::clock_gettime(CLOCK_BOOTTIME, &boot) != 0)
        return std::nullopt;
    return secondsSinceStart(text.str(), double(boot.tv_sec) + double(boot.tv_nsec) / 1e9, ::sysconf(_SC_CLK_TCK));
}

FirstFrameTiming launchTiming()
{
    const auto now = std::chrono::steady_clock::now();
    // If the age cannot be found, the launch counts from now.
    const double elapsed = secondsSinceProcessStart().value_or(0.0);
    FirstFrameTiming timing;
    timing.name = "Launch";
    timing.isLaunch = true;
    timing.start = now - std::chrono::duration_cast<std::chrono::steady_clock::duration>(std::chrono::duration<double>(elapsed));
    return timing;
}

} // namespace korvel
