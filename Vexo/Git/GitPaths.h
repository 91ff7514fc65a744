#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>

namespace korvel {

// The git state of every changed path and of the folders above them, for the sidebar's file list.
struct GitPaths {
    enum class State { ignored, modified, staged, untracked };

    std::unordered_map<std::string, State> states;  // path relative to the root
    std::unordered_map<std::string, State> folders; // worked out from states

    // Reads `git status --porcelain=v2 -z --untracked-files=normal --ignored=matching`.
    static GitPaths parse(std::string_view output);
    // The state of a relative path: its own, its folder's, or that of an ancestor git reported.
    std::optional<State> state(std::string_view path) const;

    bool operator==(const GitPaths&) const = default;
};

} // namespace korvel
