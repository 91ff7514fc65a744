#pragma once

#include <array>
#include <optional>
#include <string_view>

namespace korvel {

// The git panel's panes, in the order they are listed; raw texts are the case names.
enum class GitPane { status, commits, branches, worktrees, stashes };

inline constexpr std::array<GitPane, 5> allGitPanes{
    GitPane::status, GitPane::commits, GitPane::branches, GitPane::worktrees, GitPane::stashes};

std::string_view rawText(GitPane pane);
std::optional<GitPane> gitPane(std::string_view rawText);

} // namespace korvel
