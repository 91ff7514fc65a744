#pragma once

#include "Vexo/Git/GitChange.h"

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace korvel {

// The git panel's status pane: branch, upstream and the changes in three lists.
struct GitRepository {
    std::string root; // without a trailing "/"
    std::string branch;
    std::optional<std::string> upstream;
    bool hasCommits = true;
    std::vector<GitChange> staged;
    std::vector<GitChange> unstaged;
    std::vector<GitChange> untracked;

    // Reads `git status --porcelain=v2 --branch -z`; nothing without a branch header.
    static std::optional<GitRepository> parse(std::string root, std::string_view output);

    bool operator==(const GitRepository&) const = default;
};

} // namespace korvel
