#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace korvel {

struct GitWorktree {
    std::string path;
    std::string branch; // the branch, else the abbreviated head, else empty

    // Reads `git worktree list --porcelain`; a bare repository's own entry is left out.
    static std::vector<GitWorktree> parse(std::string_view output);

    bool operator==(const GitWorktree&) const = default;
};

} // namespace korvel
