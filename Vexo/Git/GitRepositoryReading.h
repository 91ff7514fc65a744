#pragma once

#include "Vexo/Git/GitBranches.h"
#include "Vexo/Git/GitCommit.h"
#include "Vexo/Git/GitRepository.h"
#include "Vexo/Git/GitStash.h"
#include "Vexo/Git/GitWorktree.h"

#include <asio/awaitable.hpp>

#include <filesystem>
#include <optional>
#include <vector>

namespace korvel {

// What the git panel model reads of a repository. All but repositoryRoot throw GitError.
class GitRepositoryReading {
public:
    virtual ~GitRepositoryReading() = default;
    virtual asio::awaitable<std::optional<std::filesystem::path>> repositoryRoot(std::filesystem::path folder) = 0;
    virtual asio::awaitable<GitRepository> repository(std::filesystem::path root) = 0;
    // Newest first, as git prints them.
    virtual asio::awaitable<std::vector<GitCommit>> commits(std::filesystem::path root, int skip, int count) = 0;
    virtual asio::awaitable<GitBranches> branches(std::filesystem::path root) = 0;
    virtual asio::awaitable<std::vector<GitWorktree>> worktrees(std::filesystem::path root) = 0;
    virtual asio::awaitable<std::vector<GitStash>> stashes(std::filesystem::path root) = 0;
};

} // namespace korvel
