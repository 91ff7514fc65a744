#pragma once

#include "Vexo/Configuration/Theme.h"
#include "Vexo/Git/GitCommit.h"

#include "Platform/UI/Views.h"

#include <functional>

namespace korvel {

// One commit of the commits pane: short hash, subject, and a byline with the author and the age
// against the window's current minute (the environment's `now`).
struct GitCommitRow {
    GitCommit commit;
    std::function<void()> onCopy;

    // Reads the theme and the current minute from the environment.
    ui::View view() const;
};

} // namespace korvel
