#pragma once

#include "Vexo/Git/RepositoryWatching.h"

#include <asio/any_io_executor.hpp>

#include <cstddef>

namespace korvel {

class GitClient;

// Watches folders with inotify (every folder below the root, within a budget of watches), folding
// the changes of each latency period into one notice. In a repository the folders git ignores are
// left out. A watch that misses folders says so once in the log and with an incomplete notice.
class RepositoryWatcher final : public RepositoryWatching {
public:
    static constexpr std::size_t defaultWatchBudget = 8192;

    // latency in seconds (0.3 for the application's watchers); the watches run on the executor,
    // the shared pool when none is given.
    explicit RepositoryWatcher(double latency, asio::any_io_executor executor = {},
        std::size_t watchBudget = defaultWatchBudget);

    const double latency;

    std::shared_ptr<NewestStream<ChangeNotice>> changes(std::filesystem::path folder) override;

private:
    asio::any_io_executor executor_;
    std::size_t watchBudget_;
    std::shared_ptr<GitClient> git_;
};

} // namespace korvel
