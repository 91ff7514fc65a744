#pragma once

#include <asio/any_io_executor.hpp>

#include <chrono>
#include <cstddef>
#include <filesystem>
#include <functional>
#include <memory>
#include <system_error>
#include <vector>

namespace korvel {

// Watches a folder and everything below it with inotify: one watch per folder, new folders are
// watched as they appear. Within the budget, a repository's ".git" folder is watched first (it
// decides what git answers), then the rest of the tree breadth-first, so a large tree deep down
// never starves the folders near the root. Only changes are listened for (creations, deletions, writes, attribute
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
        // Folders (absolute) left out with everything below them: what git ignores.
        std::vector<std::filesystem::path> excluded;
        // More folders to leave out come through exclude(); until then a shortfall is not reported.
        bool exclusionsFollow = false;
        // The end of the first walk is reported as a change: a reader that read the tree before
        // the watches were in place reads it again, so nothing changed meanwhile is missed.
        bool reportWhenReady = false;
    };
    // Why a watch misses folders: its budget is spent, or the system's inotify limit is reached.
    enum class Shortfall { budget, systemLimit };
    using IncompleteHandler = std::function<void(Shortfall)>;
    // Why a watch ended by itself: the root is missing or no folder, the system refused inotify,
    // or the root was removed.
    using EndHandler = std::function<void(std::error_code)>;

    // Returns at once; the tree is walked on the watches' thread. A watch that cannot start, or
    // that ends later, calls onEnd once on the executor and reports nothing more.
    static std::shared_ptr<FolderWatch> start(asio::any_io_executor executor, const std::filesystem::path& root,
        Options options, std::function<void()> onChange, EndHandler onEnd = {}, IncompleteHandler onIncomplete = {});

    ~FolderWatch();
    FolderWatch(const FolderWatch&) = delete;
    FolderWatch& operator=(const FolderWatch&) = delete;

    // Stops the watch: no onChange or onEnd call starts after it returns (one already running may
    // end). Any thread, also from inside onChange.
    void stop();

    // Leaves out more folders (absolute) with everything below them; the room they free goes to
    // folders the budget had left out. Any thread.
    void exclude(std::vector<std::filesystem::path> folders);

    // The first walk of the tree is done (or the watch has ended): every change from now on is
    // reported.
    bool isReady() const;
    std::size_t watchCount() const;
    // True when a folder could not be watched because the budget or the system's limit was reached;
    // onIncomplete is then called once, on the executor.
    bool isIncomplete() const;

    struct State;

private:
    explicit FolderWatch(std::shared_ptr<State> state) : state_(std::move(state)) {}
    std::shared_ptr<State> state_;
};

} // namespace korvel
