#pragma once

#include <string>

namespace korvel {

// One changed path of the status pane: the path relative to the root, as git prints it, and its
// mark (git's status letter, "U" unmerged, "?" untracked).
struct GitChange {
    std::string path;
    std::string mark;

    bool operator==(const GitChange&) const = default;
};

} // namespace korvel
