#pragma once

#include "Vexo/Git/GitStatus.h"

#include <asio/awaitable.hpp>

#include <filesystem>
#include <optional>

namespace korvel {

// What the prompt status cache needs of git: a folder's repository root and a root's status.
class GitStatusReading {
public:
    virtual ~GitStatusReading() = default;
    // Never fails; nothing outside a repository.
    virtual asio::awaitable<std::optional<std::filesystem::path>> repositoryRoot(std::filesystem::path folder) = 0;
    // Throws GitError.
    virtual asio::awaitable<GitStatus> status(std::filesystem::path root) = 0;
};

} // namespace korvel
