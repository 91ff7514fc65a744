#include "Vexo/Git/GitClient.h"

#include "Platform/Processes/Environment.h"
#include "Platform/Processes/ProcessRunner.h"
#include "Platform/Text/Text.h"
#include "Vexo/Git/GitError.h"
#include "Vexo/Git/GitText.h"

#include <fstream>
#include <mutex>
#include <set>
#include <sys/stat.h>
#include <unordered_map>
#include <system_error>

namespace korvel {

namespace {

// Configuration that would make a read run a program: an fsmonitor hook (or daemon) and the
// signature check that log.showSignature asks of gpg.
const std::vector<std::string> safeOptions{"-c", "core.fsmonitor=false", "-c", "log.showSignature=false"};

// Variables kept from the inherited GIT_* set: where the user's own configuration lives. All other
// GIT_* variables (GIT_DIR, GIT_WORK_TREE, GIT_INDEX_FILE, GIT_OBJECT_DIRECTORY, GIT_CONFIG_COUNT,
// GIT_EXTERNAL_DIFF, ...) could point git at another repository or make it run something.
bool keptGitVariable(std::string_view entry)
{
    for (std::string_view name : {"GIT_CONFIG_GLOBAL=", "GIT_CONFIG_SYSTEM=", "GIT_CONFIG_NOSYSTEM="})
        if (entry.starts_with(name))
            return true;
    return false;
}

std::string rootText(const std::filesystem::path& root)
{
    std::string text = root.string();
    if (text.size() > 1 && text.ends_with('/'))
        text.pop_back();
    return text;
}

// What identifies one version of a file: a rewrite by git (a lock file renamed into place) gives a
// new inode, an edit in place a new time or size.
struct FileStamp {
    bool exists = false;
    dev_t device = 0;
    ino_t inode = 0;
    off_t size = 0;
    long long seconds = 0;
    long nanoseconds = 0;
    bool operator==(const FileStamp&) const = default;
};

FileStamp stampOf(const std::filesystem::path& file)
{
    struct stat status {};
    if (::stat(file.c_str(), &status) != 0)
        return {};
    return {true, status.st_dev, status.st_ino, status.st_size, status.st_mtim.tv_sec, status.st_mtim.tv_nsec};
}

std::string firstLine(const std::filesystem::path& file)
{
    std::ifstream stream(file);
    std::string line;
    std::getline(stream, line);
    return line;
}

// The files that hold a repository's own configuration: .git (a linked worktree's pointer), the
// common config and the worktree's config.worktree.
std::vector<FileStamp> configurationStamps(const std::filesystem::path& root)
{
    auto dotGit = root / ".git";
    auto gitDir = dotGit;
    std::error_code error;
    if (std::filesystem::is_regular_file(dotGit, error)) {
        auto line = firstLine(dotGit);
        if (line.starts_with("gitdir: "))
            gitDir = root / line.substr(8); // an absolute gitdir replaces root
    }
    auto commonDir = gitDir;
    if (auto common = firstLine(gitDir / "commondir"); !common.empty())
        commonDir = gitDir / common;
    return {stampOf(dotGit), stampOf(commonDir / "config"), stampOf(gitDir / "config.worktree")};
}

} // namespace

struct GitClient::FilterCache {
    struct Entry {
        std::vector<FileStamp> stamps;
        std::vector<std::string> overrides;
    };
    std::mutex mutex;
    std::unordered_map<std::string, Entry> entries;
};

GitClient::GitClient(std::chrono::milliseconds timeout, std::filesystem::path executable, std::size_t outputLimit)
    : timeout(timeout), executable_(std::move(executable)), outputLimit_(outputLimit),
      environment_(gitEnvironment(currentEnvironment())), filterCache_(std::make_shared<FilterCache>())
{
}

std::vector<std::string> GitClient::gitEnvironment(std::vector<std::string> inherited)
{
    std::erase_if(inherited, [](const std::string& entry) { return entry.starts_with("GIT_") && !keptGitVariable(entry); });
    settingVariable(inherited, "GIT_OPTIONAL_LOCKS", "0");
    return inherited;
}

std::optional<std::filesystem::path> GitClient::findRoot(const std::filesystem::path& folder)
{
    std::error_code error;
    auto current = std::filesystem::absolute(folder, error).lexically_normal();
    if (error)
        return std::nullopt;
    if (current.has_relative_path() && !current.has_filename())
        current = current.parent_path();
    for (;;) {
        if (std::filesystem::exists(current / ".git", error))
            return current;
        auto parent = current.parent_path();
        if (parent == current || current == "/")
            return std::nullopt;
        current = parent;
    }
}

std::string GitClient::relativePath(const std::filesystem::path& item, const std::filesystem::path& root)
{
    auto components = [](const std::filesystem::path& path) {
        std::vector<std::string> parts;
        for (const auto& part : path.lexically_normal())
            if (!part.empty())
                parts.push_back(part.string());
        return parts;
    };
    auto itemParts = components(item);
    auto rootCount = components(root).size();
    std::string relative;
    for (std::size_t index = rootCount; index < itemParts.size(); ++index) {
        if (!relative.empty())
            relative += '/';
        relative += itemParts[index];
    }
    return relative.empty() ? "." : relative;
}

asio::awaitable<std::vector<std::string>> GitClient::localFilterOverrides(const std::filesystem::path& root)
{
    // Stamped before the read, so a change made while git reads is seen by the next run.
    auto stamps = configurationStamps(root);
    const auto key = rootText(root);
    {
        std::lock_guard lock(filterCache_->mutex);
        auto cached = filterCache_->entries.find(key);
        if (cached != filterCache_->entries.end() && cached->second.stamps == stamps)
            co_return cached->second.overrides;
    }
    auto overrides = co_await readFilterOverrides(root);
    std::lock_guard lock(filterCache_->mutex);
    filterCache_->entries[key] = {std::move(stamps), overrides};
    co_return overrides;
}

asio::awaitable<std::vector<std::string>> GitClient::readFilterOverrides(const std::filesystem::path& root)
{
    // Filter drivers that the repository's own configuration defines would run on a status read
    // (the clean filter re-hashes changed files). Drivers from the user's global or system
    // configuration are the user's and stay.
    ProcessRequest request;
    request.executable = executable_;
    request.arguments = safeOptions;
    for (auto argument : {"config", "-z", "--show-scope", "--name-only", "--get-regexp", "^filter\\."})
        request.arguments.emplace_back(argument);
    request.workingDirectory = root;
    request.environment = environment_;
    request.timeout = timeout;
    request.outputLimit = outputLimit_;
    auto result = co_await ProcessRunner::run(std::move(request));
    if (result.ending == ProcessEnding::launchFailed)
        throw GitError(GitErrorCase::launching);
    if (result.ending == ProcessEnding::timedOut)
        throw GitError(GitErrorCase::timedOut);
    if (result.ending != ProcessEnding::finished)
        throw GitError::failed(result.status());
    if (result.exitCode == 1) // no filter configured anywhere
        co_return std::vector<std::string>{};
    if (result.exitCode != 0)
        throw GitError::failed(result.status());

    std::set<std::string> drivers;
    auto fields = gittext::split(result.output, '\0', true);
    for (std::size_t index = 0; index + 1 < fields.size(); index += 2) {
        auto scope = fields[index];
        auto name = fields[index + 1];
        if (scope == "global" || scope == "system")
            continue;
        auto dot = name.rfind('.');
        if (name.starts_with("filter.") && dot > 7)
            drivers.insert(std::string(name.substr(7, dot - 7)));
    }
    std::vector<std::string> environment;
    int count = 0;
    auto add = [&](const std::string& key, const char* value) {
        environment.push_back("GIT_CONFIG_KEY_" + std::to_string(count) + "=" + key);
        environment.push_back("GIT_CONFIG_VALUE_" + std::to_string(count) + "=" + value);
        ++count;
    };
    for (const auto& driver : drivers) {
        add("filter." + driver + ".clean", "");
        add("filter." + driver + ".smudge", "");
        add("filter." + driver + ".process", "");
        add("filter." + driver + ".required", "false");
    }
    if (count > 0)
        environment.push_back("GIT_CONFIG_COUNT=" + std::to_string(count));
    co_return environment;
}

asio::awaitable<std::string> GitClient::run(std::vector<std::string> arguments, const std::filesystem::path& root, Reads reads)
{
    ProcessRequest request;
    request.executable = executable_;
    request.arguments = safeOptions;
    request.arguments.insert(request.arguments.end(), arguments.begin(), arguments.end());
    request.workingDirectory = root;
    request.environment = environment_;
    if (reads == Reads::workingTree) {
        auto overrides = co_await localFilterOverrides(root);
        request.environment.insert(request.environment.end(), overrides.begin(), overrides.end());
    }
    request.timeout = timeout;
    request.outputLimit = outputLimit_;

    auto result = co_await ProcessRunner::run(std::move(request));
    switch (result.ending) {
    case ProcessEnding::launchFailed:
        throw GitError(GitErrorCase::launching);
    case ProcessEnding::timedOut:
        throw GitError(GitErrorCase::timedOut);
    case ProcessEnding::outputTooLarge:
        throw GitError(GitErrorCase::readingOutput);
    case ProcessEnding::cancelled:
    case ProcessEnding::readFailed:
        throw GitError::failed(result.status());
    case ProcessEnding::finished:
        break;
    }
    if (result.exitCode != 0)
        throw GitError::failed(result.status());
    // A byte that is not UTF-8 (a file name in another encoding, an old commit message) becomes
    // U+FFFD, so the rest of the output stays readable.
    if (!text::isValidUtf8(result.output))
        co_return text::repairingUtf8(result.output);
    co_return std::move(result.output);
}

asio::awaitable<std::optional<std::filesystem::path>> GitClient::repositoryRoot(std::filesystem::path folder)
{
    co_return findRoot(folder);
}

asio::awaitable<GitStatus> GitClient::status(std::filesystem::path root)
{
    std::vector<std::string> arguments{"--no-optional-locks", "status", "--porcelain=v2", "--branch"};
    auto output = co_await run(std::move(arguments), root, Reads::workingTree);
    auto status = GitStatus::parse(output);
    if (!status)
        throw GitError(GitErrorCase::readingOutput);
    co_return *status;
}

asio::awaitable<GitRepository> GitClient::repository(std::filesystem::path root)
{
    std::vector<std::string> arguments{"--no-optional-locks", "status", "--porcelain=v2", "--branch", "-z"};
    auto output = co_await run(std::move(arguments), root, Reads::workingTree);
    auto repository = GitRepository::parse(rootText(root), output);
    if (!repository)
        throw GitError(GitErrorCase::readingOutput);
    co_return *repository;
}

asio::awaitable<std::vector<GitCommit>> GitClient::commits(std::filesystem::path root, int skip, int count)
{
    std::vector<std::string> arguments{"--no-optional-locks", "log", "-z", "--format=%h%x00%an%x00%ct%x00%s",
                                   "--skip=" + std::to_string(skip), "-n", std::to_string(count)};
    auto output = co_await run(std::move(arguments), root, Reads::history);
    co_return GitCommit::parse(output);
}

asio::awaitable<GitBranches> GitClient::branches(std::filesystem::path root)
{
    std::vector<std::string> arguments{"--no-optional-locks", "for-each-ref", "--sort=-committerdate",
                                   "--format=%(HEAD)%00%(refname)%00%(refname:short)%00%(symref)", "refs/heads",
                                   "refs/remotes"};
    auto output = co_await run(std::move(arguments), root, Reads::history);
    co_return GitBranches::parse(output);
}

asio::awaitable<std::vector<GitWorktree>> GitClient::worktrees(std::filesystem::path root)
{
    std::vector<std::string> arguments{"--no-optional-locks", "worktree", "list", "--porcelain", "-z"};
    auto output = co_await run(std::move(arguments), root, Reads::history);
    co_return GitWorktree::parse(output);
}

asio::awaitable<std::vector<GitStash>> GitClient::stashes(std::filesystem::path root)
{
    std::vector<std::string> arguments{"--no-optional-locks", "stash", "list", "-z", "--format=%gd%x00%ct%x00%gs"};
    auto output = co_await run(std::move(arguments), root, Reads::history);
    co_return GitStash::parse(output);
}

asio::awaitable<GitPaths> GitClient::paths(std::filesystem::path root)
{
    std::vector<std::string> arguments{"--no-optional-locks", "status", "--porcelain=v2", "-z", "--untracked-files=normal",
                                   "--ignored=matching"};
    auto output = co_await run(std::move(arguments), root, Reads::workingTree);
    co_return GitPaths::parse(output);
}

asio::awaitable<std::vector<std::filesystem::path>> GitClient::ignoredFolders(std::filesystem::path root)
{
    // With --directory an ignored folder is one entry ("node_modules/"); git does not look inside.
    std::vector<std::string> arguments{"--no-optional-locks", "ls-files", "-z", "--others", "--ignored",
                                   "--exclude-standard", "--directory"};
    auto output = co_await run(std::move(arguments), root, Reads::history);
    std::vector<std::filesystem::path> folders;
    for (auto entry : gittext::split(output, '\0', true)) {
        if (entry.ends_with('/') && entry.size() > 1)
            folders.push_back(root / std::filesystem::path(entry.substr(0, entry.size() - 1)));
    }
    co_return folders;
}

asio::awaitable<ItemGit> GitClient::itemGit(std::filesystem::path item, std::filesystem::path root)
{
    auto relative = relativePath(item, root);
    std::vector<std::string> arguments{"--literal-pathspecs", "--no-optional-locks", "status", "--porcelain=v2", "--branch",
                                   "--untracked-files=all", "--", relative};
    auto status = co_await run(std::move(arguments), root, Reads::workingTree);
    std::string commit;
    try {
        std::vector<std::string> logArguments{"--literal-pathspecs", "--no-optional-locks", "log", "-1", "--format=%h%x00%ct%x00%s",
                                  "--", relative};
        commit = co_await run(std::move(logArguments), root, Reads::history);
    } catch (const GitError&) {
        // A file never committed, or a failed log, reads as no last commit.
    }
    auto parsed = ItemGit::parse(status, commit);
    if (!parsed)
        throw GitError(GitErrorCase::readingOutput);
    co_return *parsed;
}

} // namespace korvel
