#pragma once

#include <chrono>
#include <optional>
#include <string>

namespace korvel {

using Timestamp = std::chrono::system_clock::time_point;

// One command the shell ran, as shell integration reported it. Directories are absolute paths.
struct Block {
    int id = 0;
    std::string command;
    std::optional<std::string> directory;
    Timestamp started{};
    std::optional<Timestamp> ended;
    std::optional<int> exitCode;

    bool isRunning() const { return !ended.has_value(); }
    bool operator==(const Block&) const = default;
};

} // namespace korvel
