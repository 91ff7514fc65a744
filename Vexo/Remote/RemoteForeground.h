#pragma once

#include <optional>
#include <string>

namespace korvel {

// The program in the foreground of a remote tab's shell, for the close and quit questions.
struct RemoteForeground {
    std::optional<std::string> name;
    bool isRunningProgram = false;
    std::optional<std::string> host;
    bool operator==(const RemoteForeground&) const = default;
};

} // namespace korvel
