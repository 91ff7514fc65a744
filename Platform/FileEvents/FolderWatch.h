#pragma once

#include <asio/any_io_executor.hpp>

#include <chrono>
#include <cstddef>
#include <filesystem>
#include <functional>
#include <memory>

namespace korvel {

// Watches a folder and everything below it with inotify: one watch per folder, new folders are
// watched as they appear. Only changes are listened for (creations, deletions, writes, attribute
// changes, moves), never reads, so a reader of the tree (git status) causes no events. The changes
// of each latency period are reported as one call of onChange, on the executor.
class FolderWatch : public std::enable_shared_from_this<FolderWatch> {
public:
    struct Options {
        std::chrono::milliseconds latency{300};
        // The most folders one watch takes; folders past the budget are not watched.
        std::size_t watchBudget = 8192;
    };

    // Nothing when the root cannot be watched (missing, not a folder, inotify refused).
    static std::shared_ptr<FolderWatch> start(asio::any_io_executor executor, const std::filesystem::path& root,
        Options options, std::function<void()> onChange);

    ~FolderWatch();
    FolderWatch(const FolderWatch&) = delete;
    FolderWatch& operator=(const FolderWatch&) = delete;

    // Stops the watch: no onChange call starts after it returns (one already running may end).
    // Any thread, also from inside onChange.
    void stop();

    std::size_t watchCount() const;
    // True when a folder could not be watched because the budget or the system's limit was reached.
    bool isIncomplete() const;

    struct State;

private:
    explicit FolderWatch(std::shared_ptr<State> state) : state_(std::move(state)) {}
    std::shared_ptr<State> state_;
};

} // namespace korvel
