#pragma once

#include "Platform/Runtime/Actor.h"
#include "Platform/Runtime/Stream.h"
#include "Platform/Runtime/Task.h"
#include "Vexo/Git/GitStatusReading.h"
#include "Vexo/Git/GitWidget.h"
#include "Vexo/Git/PromptClock.h"
#include "Vexo/Git/RepositoryWatching.h"

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <future>
#include <map>
#include <memory>
#include <optional>
#include <vector>

namespace korvel {

struct PromptStateOptions {
    // A failing read is tried again after retryDelay, doubling up to longestRetryDelay.
    std::chrono::milliseconds retryDelay{5000};
    std::chrono::milliseconds longestRetryDelay{80000};
    // A root nobody follows keeps its watch and cached status this long, so the next prompt of
    // the same repository is answered from the cache.
    std::chrono::milliseconds releaseDelay{30000};
};

// The prompt's git status cache, one per window: one cached status per repository root, at most
// one status read per root at a time however many tabs show it, a watch per followed root, and a
// new read only after the repository changed. All state lives on the actor's strand.
class PromptState : public Actor, public std::enable_shared_from_this<PromptState> {
public:
    using WidgetStream = Stream<std::optional<GitWidget>>;

    using Options = PromptStateOptions;

    static std::shared_ptr<PromptState> make(std::shared_ptr<GitStatusReading> git,
        std::shared_ptr<RepositoryWatching> watcher, std::shared_ptr<PromptClock> clock = PromptClock::continuous(),
        Options options = {}, asio::any_io_executor executor = {});

    // Publishes the git widget of the folder's repository: none (and the end of the stream)
    // outside a repository; else placeholder, loading and gave-up while the first read runs, then a
    // status now and after every change. Ending the stream ends the publication.
    std::shared_ptr<WidgetStream> follow(std::filesystem::path folder);
    void follow(std::filesystem::path folder, std::shared_ptr<WidgetStream> widgets);

    // The roots watched now (for tests and diagnostics). Not to be waited for on the strand.
    std::future<std::vector<std::filesystem::path>> watchedRoots();

private:
    using Root = std::filesystem::path;
    struct Load;
    struct Watch {
        std::uint64_t id;
        Task task;
        bool incomplete = false; // it misses folders: every prompt reads the status again
    };
    struct Release {
        std::uint64_t id;
        Task task;
    };

    PromptState(std::shared_ptr<GitStatusReading> git, std::shared_ptr<RepositoryWatching> watcher,
        std::shared_ptr<PromptClock> clock, Options options, asio::any_io_executor executor);

    asio::awaitable<void> publishWidgets(std::shared_ptr<PromptState> self, std::filesystem::path folder,
                                         std::shared_ptr<WidgetStream> widgets);
    asio::awaitable<std::optional<GitStatus>> status(Root root, std::shared_ptr<WidgetStream> widgets);
    std::shared_ptr<Load> load(const Root& root);
    asio::awaitable<void> loadingIndicator(std::shared_ptr<WidgetStream> widgets, std::shared_ptr<bool> stopped);
    void watch(const Root& root);
    void invalidate(const Root& root);
    void scheduleRelease(const Root& root);
    void release(const Root& root);

    std::shared_ptr<GitStatusReading> git_;
    std::shared_ptr<RepositoryWatching> watcher_;
    std::shared_ptr<PromptClock> clock_;
    Options options_;

    std::map<Root, GitStatus> statuses_;
    std::map<Root, std::shared_ptr<Load>> loads_;
    std::map<Root, Watch> watches_;
    std::map<Root, std::map<std::uint64_t, std::shared_ptr<NewestStream<ChangeNotice>>>> listeners_;
    std::map<Root, Release> releases_;
    std::uint64_t lastId_ = 0;
};

} // namespace korvel
