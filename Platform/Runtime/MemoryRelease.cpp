#include "Platform/Runtime/MemoryRelease.h"

#include "Platform/Runtime/Executors.h"

#include <asio/steady_timer.hpp>

#include <malloc.h>
#include <mutex>

namespace korvel {

// Shared with the timer's handler, which may run after the releaser has gone.
struct MemoryReleaser::State : std::enable_shared_from_this<State> {
    State(std::chrono::milliseconds settle, std::function<void()> release, asio::any_io_executor executor)
        : settle(settle), release(std::move(release)), timer(std::move(executor))
    {
    }

    // Under the mutex: the timer is not safe to touch from two threads at once.
    void armLocked()
    {
        timer.expires_at(due);
        timer.async_wait([self = shared_from_this()](const std::error_code&) { self->fired(); });
    }

    void fired()
    {
        {
            std::lock_guard lock(mutex);
            if (ended)
                return;
            // A request while waiting moved the release later.
            if (std::chrono::steady_clock::now() < due) {
                armLocked();
                return;
            }
            waiting = false;
        }
        release();
    }

    const std::chrono::milliseconds settle;
    const std::function<void()> release;
    std::mutex mutex;
    asio::steady_timer timer;
    std::chrono::steady_clock::time_point due;
    bool waiting = false;
    bool ended = false;
};

MemoryReleaser::MemoryReleaser(std::chrono::milliseconds settle, std::function<void()> release)
    : state_(std::make_shared<State>(settle, std::move(release), poolExecutor()))
{
}

MemoryReleaser::~MemoryReleaser()
{
    std::lock_guard lock(state_->mutex);
    state_->ended = true;
    state_->timer.cancel();
}

void MemoryReleaser::request()
{
    std::lock_guard lock(state_->mutex);
    state_->due = std::chrono::steady_clock::now() + state_->settle;
    if (!state_->waiting) {
        state_->waiting = true;
        state_->armLocked();
    }
}

void releaseFreedMemorySoon()
{
    // Two seconds: a closed tab's session ends its shell and is freed on its own executor after.
    static MemoryReleaser releaser(std::chrono::seconds(2), [] { ::malloc_trim(0); });
    releaser.request();
}

} // namespace korvel
