#pragma once

#include <chrono>
#include <cstddef>
#include <filesystem>
#include <string>
#include <vector>

namespace korvel {

// One child process to run: standard input and error go to the null device, standard output is
// collected. The child gets exactly `environment`, nothing inherited.
struct ProcessRequest {
    std::filesystem::path executable;
    std::vector<std::string> arguments; // after argv[0], which is the executable's path
    std::filesystem::path workingDirectory; // empty: the caller's
    std::vector<std::string> environment; // "NAME=value" entries
    std::chrono::milliseconds timeout{0}; // 0: none
    std::size_t outputLimit = std::size_t{64} << 20;
    // How long a terminated process group gets between the termination signal and SIGKILL.
    std::chrono::milliseconds killGrace{2000};
};

} // namespace korvel
