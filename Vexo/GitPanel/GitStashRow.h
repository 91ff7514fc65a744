#pragma once

#include "Vexo/Configuration/Theme.h"
#include "Vexo/Git/GitStash.h"

#include "Platform/UI/Views.h"

#include <functional>

namespace korvel {

// One stash of the stashes pane: its ref, its message, and a byline with the branch it was made on
// (when known) and its age.
struct GitStashRow {
    GitStash stash;
    std::function<void()> onCopy;

    // Reads the theme and the current minute from the environment.
    ui::View view() const;
};

} // namespace korvel
