#pragma once

#include "Vexo/Git/GitPaths.h"
#include "Vexo/Git/GitRepositoryReading.h"
#include "Vexo/Git/GitStatusReading.h"
#include "Vexo/Git/ItemGit.h"

#include <chrono>
#include <cstddef>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

namespace korvel {

// The one place that runs git. Every run only reads: it keeps git from taking optional locks and
// from running code that the repository's own configuration names (fsmonitor hooks, filter
// drivers, signature checks), and gives git the application's environment without the variables
// that would point it at another repository. Each operation is independent; any number may run at
// once. Cancelling the awaiting operation terminates git.
class GitClient final : public GitStatusReading, public GitRepositoryReading {
public:
    static constexpr std::size_t defaultOutputLimit = std::size_t{128} << 20;

    explicit GitClient(std::chrono::milliseconds timeout,
        std::filesystem::path executable = "/usr/bin/git",
        std::size_t outputLimit = defaultOutputLimit);

    const std::chrono::milliseconds timeout;

    asio::awaitable<std::optional<std::filesystem::path>> repositoryRoot(std::filesystem::path folder) override;
    asio::awaitable<GitStatus> status(std::filesystem::path root) override;
    asio::awaitable<GitRepository> repository(std::filesystem::path root) override;
    asio::awaitable<std::vector<GitCommit>> commits(std::filesystem::path root, int skip, int count) override;
    asio::awaitable<GitBranches> branches(std::filesystem::path root) override;
    asio::awaitable<std::vector<GitWorktree>> worktrees(std::filesystem::path root) override;
    asio::awaitable<std::vector<GitStash>> stashes(std::filesystem::path root) override;
    asio::awaitable<GitPaths> paths(std::filesystem::path root);
    asio::awaitable<ItemGit> itemGit(std::filesystem::path item, std::filesystem::path root);
    // The folders below the root that git ignores (the top ones only), as absolute paths.
    asio::awaitable<std::vector<std::filesystem::path>> ignoredFolders(std::filesystem::path root);

    // The nearest folder at or above `folder` that holds a ".git" entry, found on the file system.
    static std::optional<std::filesystem::path> findRoot(const std::filesystem::path& folder);
    // The item's path relative to the root, "." for the root itself.
    static std::string relativePath(const std::filesystem::path& item, const std::filesystem::path& root);
    // The environment every git run gets, made from the given one.
    static std::vector<std::string> gitEnvironment(std::vector<std::string> inherited);

private:
    enum class Reads { history, workingTree };
    asio::awaitable<std::string> run(std::vector<std::string> arguments, const std::filesystem::path& root, Reads reads);
    asio::awaitable<std::vector<std::string>> localFilterOverrides(const std::filesystem::path& root);
    asio::awaitable<std::vector<std::string>> readFilterOverrides(const std::filesystem::path& root);

    struct FilterCache;
    std::filesystem::path executable_;
    std::size_t outputLimit_;
    std::vector<std::string> environment_;
    // The filter overrides of each repository, kept until its configuration files change.
    std::shared_ptr<FilterCache> filterCache_;
};

} // namespace korvel
