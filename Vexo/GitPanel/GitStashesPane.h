#pragma once

#include "Vexo/Git/GitStash.h"

#include "Platform/UI/Views.h"

#include <functional>
#include <vector>

namespace korvel {

// The stashes pane: the repository's stashes, newest first.
struct GitStashesPane {
    struct Content {
        std::vector<GitStash> stashes;
        std::function<void(const GitStash&)> onCopy;
    };

    Content content;

    // Reads the theme from the environment.
    ui::View view() const;
};

} // namespace korvel
