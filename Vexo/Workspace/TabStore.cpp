/*
 * Keeps each window's saved tabs in memory and writes the whole list to one file after a change.
 * The coroutines hand their work to the actor through call, and the matching Now methods do it,
 * sharing windows_ without a lock; they must therefore run on the strand. Loading returns the
 * decoded windows but does not put them into windows_, so a later save writes just the windows
 * saved through this object.
 */
#include "Vexo/Workspace/TabStore.h"

#include "Platform/Files/FileSystem.h"
#include "Platform/Log/Logger.h"
#include "Platform/Paths/Paths.h"

#include <chrono>
#include <fstream>
#include <sstream>
#include <system_error>

namespace korvel {

namespace {

const Logger log{"TabStore"};
using Failure = TypedError<TabStoreError>;

} // namespace

std::string_view errorTypeName(TabStoreError) { return "TabStoreError"; }
std::string_view errorCaseName(TabStoreError error) { return error == TabStoreError::reading ? "reading" : "writing"; }

TabStore::TabStore(std::filesystem::path file, asio::any_io_executor executor)
    : Actor(std::move(executor)), file_(std::move(file)) {}

std::filesystem::path TabStore::defaultFile() { return paths::applicationSupport() / "tabs.json"; }

asio::awaitable<std::optional<std::vector<SavedTabs>>> TabStore::load()
{
    co_return co_await call([this] { return loadNow(); });
}

asio::awaitable<void> TabStore::save(SavedTabs tabs, UUID window)
{
    // The closure is mutable so that it can move its tabs into saveNow; it is good for one run, as
    // a second would pass on moved-from tabs.
    auto work = [this, tabs = std::move(tabs), window]() mutable { saveNow(std::move(tabs), window); };
    co_await call(work);
}

asio::awaitable<void> TabStore::remove(UUID window)
{
    co_await call([this, window] { removeNow(window); });
}

asio::awaitable<void> TabStore::clear()
{
    co_await call([this] { clearNow(); });
}

std::optional<std::vector<SavedTabs>> TabStore::loadNow()
{
    std::error_code error;
    if (!std::filesystem::exists(file_, error)) {
        if (error) {
            log.error("Could not read the saved tabs");
            throw Failure(TabStoreError::reading);
        }
        return std::nullopt;
    }
    // Only a regular file is read (and, when it cannot be parsed, kept aside).
    std::ifstream stream(file_, std::ios::binary);
    std::stringstream buffer;
    // An empty file gets past the checks below, because inserting no characters marks buffer as
    // failed and not stream; decode then receives an empty text.
    if (std::filesystem::is_regular_file(file_, error) && stream) buffer << stream.rdbuf();
    if (error || !std::filesystem::is_regular_file(file_, error) || !stream || stream.bad()) {
        log.error("Could not read the saved tabs");
        throw Failure(TabStoreError::reading);
    }
    try {
        return SavedTabsDTO::decode(buffer.str());
    } catch (const std::exception&) {
        log.error("Could not read the saved tabs");
        // Kept aside, so that the next save does not destroy what the user may want back.
        auto stamp = std::chrono::duration_cast<std::chrono::seconds>(
                         std::chrono::system_clock::now().time_since_epoch()).count();
        for (int attempt = 0; attempt < 100; ++attempt) {
            auto aside = file_;
            aside += ".corrupt-" + std::to_string(stamp) + (attempt ? "-" + std::to_string(attempt) : "");
            // An existing file is not replaced: if the name is taken, the next attempt adds "-1",
            // then "-2". Any other error ends the attempts, and the load throws in each case.
            auto renamed = files::renameWithoutReplacing(file_.string(), aside.string());
            if (!renamed) {
                keptAside_ = aside;
                log.notice("Kept the unreadable saved tabs as {}", aside.filename().string());
                break;
            }
            if (renamed != std::errc::file_exists) {
                log.error("Could not keep the unreadable saved tabs: {}", errorLogText(renamed));
                break;
            }
        }
        throw Failure(TabStoreError::reading);
    }
}

void TabStore::saveNow(SavedTabs tabs, const UUID& window)
{
    // A known window is replaced in its place, so the file keeps the order in which windows were
    // first saved. Memory changes before the write, so after a failed write the next one still
    // includes these tabs.
    for (auto& entry : windows_) {
        if (entry.first == window) {
            entry.second = std::move(tabs);
            writeNow();
            return;
        }
    }
    windows_.emplace_back(window, std::move(tabs));
    writeNow();
}

void TabStore::removeNow(const UUID& window)
{
    auto before = windows_.size();
    std::erase_if(windows_, [&](const auto& entry) { return entry.first == window; });
    // An unknown window causes no write. Removing the last one writes an empty list and leaves the
    // file in place.
    if (windows_.size() != before) writeNow();
}

void TabStore::clearNow()
{
    windows_.clear();
    std::error_code ignored;
    std::filesystem::remove(file_, ignored);
}

void TabStore::writeNow()
{
    std::vector<SavedTabs> all;
    for (const auto& entry : windows_) all.push_back(entry.second);
    auto text = SavedTabsDTO::encode(all);
    // The folder and the file are created for their owner alone (0700 and 0600). If the folder
    // cannot be made, the file is not attempted and its error is the one reported.
    std::error_code error = files::createFolders(file_.parent_path().string(), 0700);
    if (!error) error = files::writeFileAtomically(file_.string(), text, 0600, true);
    if (error) {
        log.error("Could not write the saved tabs");
        throw Failure(TabStoreError::writing);
    }
}

} // namespace korvel
