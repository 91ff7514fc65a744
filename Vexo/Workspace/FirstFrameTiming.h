#pragma once

#include <chrono>
#include <string>

namespace korvel {

// One named interval from a start to the first frame of a tab.
struct FirstFrameTiming {
    std::string name;
    bool isLaunch = false;
    std::chrono::steady_clock::time_point start = std::chrono::steady_clock::now();

    // Logs the interval and gives its length.
    std::chrono::steady_clock::duration end() const;
};

} // namespace korvel
