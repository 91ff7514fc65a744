#include "Vexo/Git/PromptState.h"

#include <asio/co_spawn.hpp>
#include <asio/experimental/as_tuple.hpp>
#include <asio/steady_timer.hpp>
#include <asio/this_coro.hpp>
#include <asio/use_awaitable.hpp>

#include <system_error>

namespace korvel {

namespace {

bool isCancelled(const asio::cancellation_state& state)
{
    return state.cancelled() != asio::cancellation_type::none;
}

} // namespace

// One status read of a root, shared by everyone who waits for it. Touched on the strand only.
struct PromptState::Load {
    std::uint64_t id;
    std::optional<std::optional<GitStatus>> result;
    std::vector<std::shared_ptr<asio::steady_timer>> waiters;

    // The read's result (none when it failed); throws when the waiting task is cancelled.
    asio::awaitable<std::optional<GitStatus>> wait()
    {
        while (!result) {
            auto waiter = std::make_shared<asio::steady_timer>(co_await asio::this_coro::executor,
                asio::steady_timer::time_point::max());
            waiters.push_back(waiter);
            co_await waiter->async_wait(asio::experimental::as_tuple(asio::use_awaitable));
            std::erase(waiters, waiter);
            if (!result && isCancelled(co_await asio::this_coro::cancellation_state))
                throw std::system_error(asio::error::operation_aborted);
        }
        co_return *result;
    }

    void complete(std::optional<GitStatus> value)
    {
        result = std::move(value);
        for (auto& waiter : waiters)
            waiter->cancel();
    }
};

std::shared_ptr<PromptState> PromptState::make(std::shared_ptr<GitStatusReading> git,
    std::shared_ptr<RepositoryWatching> watcher, std::shared_ptr<PromptClock> clock, Options options,
    asio::any_io_executor executor)
{
    return std::shared_ptr<PromptState>(
        new PromptState(std::move(git), std::move(watcher), std::move(clock), options, std::move(executor)));
}

PromptState::PromptState(std::shared_ptr<GitStatusReading> git, std::shared_ptr<RepositoryWatching> watcher,
    std::shared_ptr<PromptClock> clock, Options options, asio::any_io_executor executor)
    : Actor(executor ? executor : poolExecutor()), git_(std::move(git)), watcher_(std::move(watcher)),
      clock_(std::move(clock)), options_(options)
{
}

std::shared_ptr<PromptState::WidgetStream> PromptState::follow(std::filesystem::path folder)
{
    auto widgets = WidgetStream::make();
    follow(std::move(folder), widgets);
    return widgets;
}

void PromptState::follow(std::filesystem::path folder, std::shared_ptr<WidgetStream> widgets)
{
    // The coroutine holds its owner from the start: it first runs later, on the strand, when the
    // last other holder may have let go.
    auto task = spawnTask(strand(), publishWidgets(shared_from_this(), std::move(folder), widgets), "PromptState");
    widgets->onTermination([task] { task.cancel(); });
}

std::future<std::vector<std::filesystem::path>> PromptState::watchedRoots()
{
    auto promise = std::make_shared<std::promise<std::vector<std::filesystem::path>>>();
    asio::post(strand(), [self = shared_from_this(), promise] {
        std::vector<std::filesystem::path> roots;
        for (const auto& [root, watch] : self->watches_)
            roots.push_back(root);
        promise->set_value(std::move(roots));
    });
    return promise->get_future();
}

asio::awaitable<void> PromptState::publishWidgets([[maybe_unused]] std::shared_ptr<PromptState> self, std::filesystem::path folder,
                                                  std::shared_ptr<WidgetStream> widgets)
{
    auto root = co_await git_->repositoryRoot(folder);
    if (!root) {
        widgets->yield(std::nullopt);
        widgets->finish();
        co_return;
    }

    auto id = ++lastId_;
    auto changes = NewestStream<ChangeNotice>::make();
    listeners_[*root][id] = changes;
    if (auto pending = releases_.find(*root); pending != releases_.end()) {
        pending->second.task.cancel();
        releases_.erase(pending);
    }
    watch(*root);
    if (auto watched = watches_.find(*root); watched != watches_.end() && watched->second.incomplete)
        invalidate(*root);
    changes->yield({});

    bool firstRead = true;
    try {
        while (co_await changes->next()) {
            // Only the first read shows the loading indicator. (Kept out of the co_await: g++ 12
            // mishandles a conditional's temporary there.)
            std::shared_ptr<WidgetStream> indicatorTarget;
            if (firstRead)
                indicatorTarget = widgets;
            auto status = co_await this->status(*root, std::move(indicatorTarget));
            if (!status)
                break;
            widgets->yield(GitWidget::of(std::move(*status)));
            firstRead = false;
        }
    } catch (const std::system_error& error) {
        if (error.code() != asio::error::operation_aborted)
            throw;
    }

    if (auto entry = listeners_.find(*root); entry != listeners_.end()) {
        entry->second.erase(id);
        if (entry->second.empty())
            scheduleRelease(*root);
    }
    widgets->finish();
}

asio::awaitable<std::optional<GitStatus>> PromptState::status(Root root, std::shared_ptr<WidgetStream> widgets)
{
    if (auto cached = statuses_.find(root); cached != statuses_.end())
        co_return cached->second;

    // The indicator is stopped by the flag as well as by cancellation, so it can never write after
    // the status: both run on the strand, and the flag is set before this returns.
    struct Indicator {
        std::shared_ptr<bool> stopped = std::make_shared<bool>(false);
        Task task;
        ~Indicator()
        {
            *stopped = true;
            if (task)
                task.cancel();
        }
    } indicator;
    if (widgets)
        indicator.task = spawnTask(strand(), loadingIndicator(widgets, indicator.stopped), "PromptState indicator");

    auto delay = options_.retryDelay;
    for (;;) {
        if (isCancelled(co_await asio::this_coro::cancellation_state))
            co_return std::nullopt;
        auto pending = load(root);
        auto status = co_await pending->wait();
        if (status)
            co_return status;
        // A read that keeps failing is tried again less and less often.
        co_await clock_->sleepUntil(clock_->now() + delay);
        delay = std::min(delay * 2, options_.longestRetryDelay);
    }
}

std::shared_ptr<PromptState::Load> PromptState::load(const Root& root)
{
    if (auto running = loads_.find(root); running != loads_.end())
        return running->second;

    auto entry = std::make_shared<Load>();
    entry->id = ++lastId_;
    loads_[root] = entry;
    auto read = [](std::shared_ptr<PromptState> self, Root root, std::shared_ptr<Load> entry) -> asio::awaitable<void> {
        std::optional<GitStatus> status;
        try {
            status = co_await self->git_->status(root);
        } catch (...) {
            // Any failure reads as no status; the caller tries again later.
        }
        auto current = self->loads_.find(root);
        if (current != self->loads_.end() && current->second == entry) {
            self->loads_.erase(current);
            // Only a watched root's status can be trusted to stay current.
            if (status && self->watches_.contains(root))
                self->statuses_[root] = *status;
            else
                self->statuses_.erase(root);
        }
        entry->complete(std::move(status));
    };
    spawnTask(strand(), read(shared_from_this(), root, entry), "PromptState load");
    return entry;
}

asio::awaitable<void> PromptState::loadingIndicator(std::shared_ptr<WidgetStream> widgets, std::shared_ptr<bool> stopped)
{
    using namespace std::chrono_literals;
    auto self = shared_from_this();
    auto start = clock_->now();
    widgets->yield(GitWidget::placeholder());
    for (auto step : {std::chrono::milliseconds(150), std::chrono::milliseconds(2000)}) {
        bool reached = co_await clock_->sleepUntil(start + step);
        if (!reached || *stopped || isCancelled(co_await asio::this_coro::cancellation_state))
            co_return;
        auto elapsed = clock_->now() - start;
        widgets->yield(elapsed < 150ms ? GitWidget::placeholder()
                : elapsed < 2s         ? GitWidget::loading()
                                       : GitWidget::gaveUp());
    }
}

void PromptState::watch(const Root& root)
{
    if (watches_.contains(root))
        return;
    auto changes = watcher_->changes(root);
    auto id = ++lastId_;
    auto follow = [](std::shared_ptr<PromptState> self, Root root, std::uint64_t id,
                      std::shared_ptr<NewestStream<ChangeNotice>> changes) -> asio::awaitable<void> {
        try {
            while (auto notice = co_await changes->next()) {
                if (notice->incomplete) {
                    if (auto current = self->watches_.find(root); current != self->watches_.end() && current->second.id == id)
                        current->second.incomplete = true;
                }
                self->invalidate(root);
            }
        } catch (const std::system_error&) {
        }
        changes->cancel();
        // A watch that failed or ended is forgotten, with the status it kept current; the next
        // publication of the root watches it again.
        auto current = self->watches_.find(root);
        if (current != self->watches_.end() && current->second.id == id) {
            self->watches_.erase(current);
            self->statuses_.erase(root);
        }
    };
    // Registered before the task starts: spawned from the strand, it may run (and end) at once.
    watches_[root] = Watch{id, {}};
    auto task = spawnTask(strand(), follow(shared_from_this(), root, id, changes), "PromptState watch");
    if (auto entry = watches_.find(root); entry != watches_.end() && entry->second.id == id)
        entry->second.task = task;
}

void PromptState::invalidate(const Root& root)
{
    statuses_.erase(root);
    loads_.erase(root);
    if (auto entry = listeners_.find(root); entry != listeners_.end())
        for (auto& [id, changes] : entry->second)
            changes->yield({});
}

void PromptState::scheduleRelease(const Root& root)
{
    auto id = ++lastId_;
    auto wait = [](std::shared_ptr<PromptState> self, Root root, std::uint64_t id) -> asio::awaitable<void> {
        bool reached = co_await self->clock_->sleepUntil(self->clock_->now() + self->options_.releaseDelay);
        auto current = self->releases_.find(root);
        if (!reached || current == self->releases_.end() || current->second.id != id)
            co_return;
        self->releases_.erase(current);
        self->release(root);
    };
    releases_[root] = Release{id, {}};
    auto task = spawnTask(strand(), wait(shared_from_this(), root, id), "PromptState release");
    if (auto entry = releases_.find(root); entry != releases_.end() && entry->second.id == id)
        entry->second.task = task;
}

void PromptState::release(const Root& root)
{
    if (auto entry = listeners_.find(root); entry != listeners_.end()) {
        if (!entry->second.empty())
            return;
        listeners_.erase(entry);
    }
    if (auto watch = watches_.find(root); watch != watches_.end()) {
        watch->second.task.cancel();
        watches_.erase(watch);
    }
    statuses_.erase(root);
}

} // namespace korvel
