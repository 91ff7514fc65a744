#pragma once

#include "Vexo/Files/FileContents.h"
#include "Vexo/Files/FileItem.h"
#include "Vexo/Files/InspectedItem.h"
#include "Vexo/Git/GitPaths.h"
#include "Vexo/Git/ItemGit.h"

#include "Platform/Runtime/CancellationToken.h"

#include <asio/awaitable.hpp>

#include <cstdint>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace korvel {

// A repository root (without a trailing "/") with the states of its paths.
struct RepositoryPaths {
    std::string root;
    GitPaths paths;
    bool operator==(const RepositoryPaths&) const = default;
};

// How a window reads the file system for its sidebar, inspector and file tabs. Every operation
// reads again (nothing is cached) and may be called from any task.
class ItemReading {
public:
    virtual ~ItemReading() = default;

    // The facts of a file or folder; nothing when the item or its attributes cannot be read.
    virtual asio::awaitable<std::optional<InspectedItem>> inspect(std::string path) = 0;
    // The git facts of an item; nothing outside a repository or when git fails.
    virtual asio::awaitable<std::optional<ItemGit>> gitInfo(InspectedItem item) = 0;
    // The repository holding a folder, with its path states; nothing outside a repository.
    virtual asio::awaitable<std::optional<RepositoryPaths>> repositoryRoot(std::string folder) = 0;
    // A folder's entries in listing order; throws std::system_error when it cannot be listed.
    virtual asio::awaitable<std::vector<FileItem>> items(std::string folder) = 0;
    // A file's text for a file tab; never fails.
    virtual asio::awaitable<FileContents> contents(std::string path) = 0;
    // PNG data of a thumbnail; nothing when there is none.
    virtual asio::awaitable<std::optional<std::string>> thumbnail(std::string path) = 0;
    // The total size of the files below a folder; nothing when it cannot be walked or the task
    // (or cancel) is cancelled during the walk.
    virtual asio::awaitable<std::optional<int64_t>> folderSize(std::string path, CancellationToken cancel = {}) = 0;
};

} // namespace korvel
