#pragma once

#include "Platform/Log/Error.h"
#include "Platform/Runtime/Actor.h"
#include "Vexo/Workspace/SavedTabs.h"
#include "Platform/Runtime/UUID.h"

#include <asio/awaitable.hpp>

#include <filesystem>
#include <optional>
#include <string_view>
#include <utility>
#include <vector>

namespace korvel {

enum class TabStoreError { reading, writing };
std::string_view errorTypeName(TabStoreError);
std::string_view errorCaseName(TabStoreError);

// The saved windows of the running application and the file they are written to. An actor: its
// operations run one at a time on its strand; the file is written atomically.
class TabStore : public Actor {
public:
    explicit TabStore(std::filesystem::path file, asio::any_io_executor executor = poolExecutor());

    // tabs.json in the application's data folder.
    static std::filesystem::path defaultFile();

    const std::filesystem::path& file() const { return file_; }

    // None when there is no file. A file that cannot be parsed is moved aside (kept, never
    // overwritten by a later save) and reported as TypedError<TabStoreError>(reading).
    asio::awaitable<std::optional<std::vector<SavedTabs>>> load();
    asio::awaitable<void> save(SavedTabs tabs, UUID window);
    asio::awaitable<void> remove(UUID window);
    // Forgets every window and deletes the file; never fails.
    asio::awaitable<void> clear();

    // The work itself, on the strand.
    std::optional<std::vector<SavedTabs>> loadNow();
    void saveNow(SavedTabs tabs, const UUID& window);
    void removeNow(const UUID& window);
    void clearNow();
    void writeNow();

    // The path a corrupt file was moved to by the last load, if any.
    const std::optional<std::filesystem::path>& keptAside() const { return keptAside_; }

private:
    std::filesystem::path file_;
    std::vector<std::pair<UUID, SavedTabs>> windows_;
    std::optional<std::filesystem::path> keptAside_;
};

} // namespace korvel
