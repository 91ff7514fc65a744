#pragma once

#include "Vexo/Configuration/Theme.h"

#include "Platform/UI/Views.h"

#include <string>

namespace korvel {

// The placeholder of a pane or file tab with nothing to show: a short title over a message,
// centred in all the space offered. Callers pass localised texts.
struct PaneMessage {
    std::string title;
    std::string message;
    // Shown on the window's background rather than the terminal's (the classic inspector).
    bool isOnWindowBackground = false;

    ui::View body(const Theme& theme) const;
    // Reads the theme from the environment.
    ui::View view() const;
};

} // namespace korvel
