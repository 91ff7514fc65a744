#pragma once

#include "Platform/Log/Logger.h"

#include <chrono>
#include <string>

namespace korvel {

// An interval as two timed log records ("begin <name>", "end <name> (<ms> ms)") carrying the
// journal fields KORVEL_SIGNPOST, KORVEL_SIGNPOST_PHASE and, at the end, KORVEL_ELAPSED_MS.
// The interval ends at end() or on destruction.
class Signpost {
public:
    Signpost(const Logger& logger, std::string name);
    ~Signpost();
    Signpost(const Signpost&) = delete;
    Signpost& operator=(const Signpost&) = delete;

    void end();
    double elapsedMilliseconds() const;

private:
    const Logger& logger_;
    std::string name_;
    std::chrono::steady_clock::time_point start_;
    bool ended_ = false;
};

} // namespace korvel
