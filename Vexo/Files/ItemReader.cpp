#include "Vexo/Files/ItemReader.h"

#include "Vexo/Files/BackgroundWork.h"
#include "Vexo/Files/LocalizedOrder.h"
#include "Vexo/Git/GitClient.h"

#include "Platform/Files/FileSystem.h"
#include "Platform/Files/MimeDatabase.h"
#include "Platform/Files/Thumbnails.h"

#include <exception>

namespace korvel {

namespace {

std::string parentFolder(const std::string& path) {
    const auto slash = path.find_last_of('/');
    if (slash == std::string::npos) return ".";
    if (slash == 0) return "/";
    return path.substr(0, slash);
}

} // namespace

std::optional<InspectedItem> ItemReader::readItem(const std::string& path) {
    const auto resolved = files::resolvingSymlinks(path);
    const auto status = files::status(resolved);
    if (!status) return std::nullopt;

    InspectedItem item;
    item.path = path;
    item.isFolder = status->type == files::ItemStatus::Type::folder;
    const auto& mime = MimeDatabase::shared();
    item.kind = mime.description(mime.typeOfFile(resolved));
    item.permissions = permissionsText(status->mode);
    item.owner = files::ownerName(status->owner);
    item.created = status->created;
    item.modified = status->modified;
    if (item.isFolder) {
        std::vector<std::string> names;
        try {
            names = files::folderNames(resolved);
        } catch (const std::system_error&) {
        }
        sortLocalized(names);
        item.itemCount = static_cast<int64_t>(names.size());
        if (names.size() > previewItems) names.resize(previewItems);
        item.preview = InspectedItem::Preview::makeItems(std::move(names));
    } else {
        item.size = status->size;
        if (status->type == files::ItemStatus::Type::regular) {
            if (auto head = files::readPrefix(resolved, previewBytes)) {
                if (auto text = textPreview(*head)) item.preview = InspectedItem::Preview::makeText(std::move(*text));
            }
        }
    }
    return item;
}

std::vector<FileItem> ItemReader::readItems(const std::string& folder) {
    const auto entries = files::folderEntries(folder); // throws when the folder cannot be listed
    const std::string prefix = folder.ends_with('/') ? folder : folder + "/";
    std::vector<FileItem> items;
    items.reserve(entries.size());
    for (const auto& entry : entries) items.push_back(FileItem{prefix + entry.name, entry.isFolder});
    return items;
}

FileContents ItemReader::readContents(const std::string& path) {
    using Reason = FileContents::Reason;
    const auto resolved = files::resolvingSymlinks(path);
    const auto status = files::status(resolved);
    if (!status) return FileContents::unreadable(Reason::gone);
    if (status->type != files::ItemStatus::Type::regular) return FileContents::unreadable(Reason::notText);
    // Readability comes before the size limit, so an unreadable large file says noPermission.
    if (!files::isReadable(resolved)) return FileContents::unreadable(Reason::noPermission, status->size);
    if (status->size > contentsLimit) return FileContents::unreadable(Reason::tooLarge, status->size);
    const auto read = files::readRegularFile(resolved, contentsLimit);
    switch (read.outcome) {
    case files::ReadResult::Outcome::read: return FileContents(read.bytes);
    case files::ReadResult::Outcome::tooLarge: return FileContents::unreadable(Reason::tooLarge, read.size);
    case files::ReadResult::Outcome::notRegular: return FileContents::unreadable(Reason::notText);
    case files::ReadResult::Outcome::failed: break;
    }
    return FileContents::unreadable(Reason::noPermission, status->size);
}

asio::awaitable<std::optional<InspectedItem>> ItemReader::inspect(std::string path) {
    // Temporaries inside a co_await expression are destroyed twice by g++ 12: name them.
    auto work = [path = std::move(path)] { return readItem(path); };
    auto item = co_await onSharedPool(std::move(work));
    co_return item;
}

namespace {

asio::awaitable<std::optional<ItemGit>> readGitInfo(std::shared_ptr<GitClient> gitClient, InspectedItem item) {
    const auto resolved = files::resolvingSymlinks(item.path);
    std::filesystem::path start(item.isFolder ? resolved : parentFolder(resolved));
    const auto root = co_await gitClient->repositoryRoot(std::move(start));
    if (!root) co_return std::nullopt;
    std::optional<ItemGit> result;
    try {
        std::filesystem::path itemPath(resolved);
        std::filesystem::path rootPath(*root);
        result = co_await gitClient->itemGit(std::move(itemPath), std::move(rootPath));
    } catch (const std::exception&) {
        result.reset();
    }
    co_return result;
}

asio::awaitable<std::optional<RepositoryPaths>> readRepositoryRoot(std::shared_ptr<GitClient> gitClient, std::string folder) {
    std::filesystem::path folderPath(folder);
    const auto root = co_await gitClient->repositoryRoot(std::move(folderPath));
    if (!root) co_return std::nullopt;
    std::optional<GitPaths> paths;
    try {
        std::filesystem::path rootPath(*root);
        paths = co_await gitClient->paths(std::move(rootPath));
    } catch (const std::exception&) {
        paths.reset();
    }
    // The root is never given without its path states.
    if (!paths) co_return std::nullopt;
    auto text = root->string();
    if (text.size() > 1 && text.ends_with('/')) text.pop_back();
    co_return RepositoryPaths{std::move(text), std::move(*paths)};
}

} // namespace

// The repository look-ups walk the file system and run git: the whole operation runs on the pool.
asio::awaitable<std::optional<ItemGit>> ItemReader::gitInfo(InspectedItem item) {
    if (!gitClient_) co_return std::nullopt;
    auto operation = readGitInfo(gitClient_, std::move(item));
    auto result = co_await operationOnSharedPool(std::move(operation));
    co_return result;
}

asio::awaitable<std::optional<RepositoryPaths>> ItemReader::repositoryRoot(std::string folder) {
    if (!gitClient_) co_return std::nullopt;
    auto operation = readRepositoryRoot(gitClient_, std::move(folder));
    auto result = co_await operationOnSharedPool(std::move(operation));
    co_return result;
}

asio::awaitable<std::vector<FileItem>> ItemReader::items(std::string folder) {
    auto work = [folder = std::move(folder)] { return readItems(folder); };
    auto items = co_await onSharedPool(std::move(work));
    co_return items;
}

asio::awaitable<FileContents> ItemReader::contents(std::string path) {
    auto work = [path = std::move(path)] { return readContents(path); };
    auto contents = co_await onSharedPool(std::move(work));
    co_return contents;
}

asio::awaitable<std::optional<std::string>> ItemReader::thumbnail(std::string path) {
    auto work = [path = std::move(path)] { return files::thumbnailPNG(path); };
    auto png = co_await onSharedPool(std::move(work));
    co_return png;
}

asio::awaitable<std::optional<int64_t>> ItemReader::folderSize(std::string path, CancellationToken cancel) {
    auto work = [path = std::move(path)](CancellationToken token) {
        return files::folderSize(files::resolvingSymlinks(path), token);
    };
    auto size = co_await onSharedPoolCancellable(std::move(cancel), std::move(work));
    co_return size;
}

} // namespace korvel
