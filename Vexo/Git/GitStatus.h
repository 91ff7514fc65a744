#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace korvel {

// What the prompt shows of a repository: the branch, three change flags, ahead and behind.
struct GitStatus {
    std::string branch;
    bool hasModified = false;
    bool hasStaged = false;
    bool hasUntracked = false;
    int ahead = 0;
    int behind = 0;

    // Reads `git status --porcelain=v2 --branch` (without -z); nothing without a branch header.
    static std::optional<GitStatus> parse(std::string_view output);
    // "!" modified, "+" staged, "?" untracked, "⇡n" ahead, "⇣n" behind; empty when clean.
    std::string marks() const;

    bool operator==(const GitStatus&) const = default;
};

} // namespace korvel
