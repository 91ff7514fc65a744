#pragma once

#include "Vexo/Configuration/Theme.h"

#include "Platform/UI/Views.h"

#include <chrono>
#include <optional>
#include <string>

namespace korvel {

using CommandDuration = std::chrono::duration<double>;

// A duration as the command chips tell it: hours, minutes and seconds in narrow units, at most
// two units, zero units left out, the last one with one fractional digit (ties to even), the
// numbers written in the user's locale.
std::string formattedDuration(CommandDuration duration);

// The one-line chip that tells how the last command ended: its exit code and how long it ran.
struct CommandStatus {
    enum class Look { crt, minimal, win95, classic };

    std::optional<int> exitCode;
    std::optional<CommandDuration> duration;

    static Look look(const Theme& theme);
    std::string accessibilityLabel() const;
    ui::View body(const Theme& theme) const;
    ui::View view() const;
};

} // namespace korvel
