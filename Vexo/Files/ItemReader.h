#pragma once

#include "Vexo/Files/ItemReading.h"

#include <memory>

namespace korvel {

class GitClient;

// The item reader of a window: the file system through Platform/Files, git through the window's
// GitClient. Holds no state of its own.
class ItemReader final : public ItemReading {
public:
    // A file tab reads a whole file into memory; larger files are refused.
    static constexpr int64_t contentsLimit = 10'000'000;
    static constexpr size_t previewBytes = 4096;
    static constexpr size_t previewItems = 12;

    explicit ItemReader(std::shared_ptr<GitClient> gitClient) : gitClient_(std::move(gitClient)) {}

    asio::awaitable<std::optional<InspectedItem>> inspect(std::string path) override;
    asio::awaitable<std::optional<ItemGit>> gitInfo(InspectedItem item) override;
    asio::awaitable<std::optional<RepositoryPaths>> repositoryRoot(std::string folder) override;
    asio::awaitable<std::vector<FileItem>> items(std::string folder) override;
    asio::awaitable<FileContents> contents(std::string path) override;
    asio::awaitable<std::optional<std::string>> thumbnail(std::string path) override;
    asio::awaitable<std::optional<int64_t>> folderSize(std::string path, CancellationToken cancel = {}) override;

    // The blocking work behind the operations above.
    static std::optional<InspectedItem> readItem(const std::string& path);
    static std::vector<FileItem> readItems(const std::string& folder);
    static FileContents readContents(const std::string& path);

private:
    std::shared_ptr<GitClient> gitClient_;
};

} // namespace korvel
