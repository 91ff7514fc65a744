#pragma once

#include <asio/any_io_executor.hpp>

#include <chrono>
#include <cstddef>
#include <filesystem>
#include <functional>
#include <memory>
#include <system_error>

namespace korvel {

// Watches a folder and everything below it with inotify: one watch per folder, new folders are
// watched as they appear. Only changes are listened for (creations, deletions, writes, attribute
// changes, moves), never reads, so a reader of the tree (git status) causes no events. The changes
// of each latency period are reported as one call of onChange, on the executor.
//
// All watches of the process share one inotify instance (the system allows few per user) and one
// thread, "Folder watches", which walks the trees and reads the events: starting a watch never
// blocks its caller on the file system.
class FolderWatch {
public:
    struct Options {
        std::chrono::milliseconds latency{300};
        // The most folders one watch takes; folders past the budget are not watched.
        std::size_t watchBudget = 8192;
    };
    // Why a watch ended by itself: the root is missing or no folder, the system refused inotify,
    // or the root was removed.
    using EndHandler = std::function<void(std::error_code)>;

    // Returns at once; the tree is walked on the watches' thread. A watch that cannot start, or
    // that ends later, calls onEnd once on the executor and reports nothing more.
    static std::shared_ptr<FolderWatch> start(asio::any_io_executor executor, const std::filesystem::path& root,
        Options options, std::function<void()> onChange, EndHandler onEnd = {});

    ~FolderWatch();
    FolderWatch(const FolderWatch&) = delete;
    FolderWatch& operator=(const FolderWatch&) = delete;

    // Stops the watch: no onChange or onEnd call starts after it returns (one already running may
    // end). Any thread, also from inside onChange.
    void stop();

    // The first walk of the tree is done (or the watch has ended): every change from now on is
    // reported.
    bool isReady() const;
    std::size_t watchCount() const;
    // True when a folder could not be watched because the budget or the system's limit was reached.
    bool isIncomplete() const;

    struct State;

private:
    explicit FolderWatch(std::shared_ptr<State> state) : state_(std::move(state)) {}
    std::shared_ptr<State> state_;
};

} // namespace korvel
