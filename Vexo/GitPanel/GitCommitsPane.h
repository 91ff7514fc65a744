#pragma once

#include "Vexo/Git/GitCommit.h"

#include "Platform/UI/Views.h"

#include <functional>
#include <memory>
#include <vector>

namespace korvel {

// The commits pane: the history loaded so far, newest first, built lazily; the last loaded row
// coming into view asks for the next page while more may exist.
struct GitCommitsPane {
    struct Content {
        std::vector<GitCommit> commits;
        bool hasMore = false;
        std::function<void()> onReachEnd;
        std::function<void(const GitCommit&)> onCopy;
    };

    std::shared_ptr<const Content> content;

    // Reads the theme from the environment.
    ui::View view() const;
};

} // namespace korvel
