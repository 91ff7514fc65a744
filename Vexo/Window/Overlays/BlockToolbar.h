#pragma once

#include "Vexo/Configuration/Theme.h"

#include "Platform/UI/Views.h"

#include <functional>
#include <string>

namespace korvel {

// The copy-output and run-again buttons at the top right of the block under the pointer.
struct BlockToolbar {
    bool canRunAgain = true;
    std::function<void()> onCopyOutput;
    std::function<void()> onRunAgain;

    ui::View body(const Theme& theme) const;
    // The view with the theme read from the environment.
    ui::View view() const;
};

// The toolbar's own button look (standard builds).
ui::ButtonStyle BlockToolbarButtonStyle(const Theme& theme);

// A one-line label chip (the jump chip beside the block a jump reached).
struct ShortcutChip {
    std::string title;
    bool isMuted = false;

    ui::View body(const Theme& theme) const;
    ui::View view() const;
};

} // namespace korvel
