#include "Platform/Runtime/MemoryRelease.h"

#include "Platform/Runtime/NamedThread.h"

#include <condition_variable>
#include <malloc.h>
#include <mutex>
#include <optional>

namespace korvel {

struct MemoryReleaser::State {
    std::chrono::milliseconds settle;
    std::function<void()> release;
    std::mutex mutex;
    std::condition_variable_any wake;
    std::optional<std::chrono::steady_clock::time_point> due;
    std::jthread thread;
};

MemoryReleaser::MemoryReleaser(std::chrono::milliseconds settle, std::function<void()> release)
    : state_(new State{settle, std::move(release), {}, {}, {}, {}})
{
    State* s = state_;
    s->thread = startNamedThread("memory-release", [s](std::stop_token stop) {
        std::unique_lock lock(s->mutex);
        while (!stop.stop_requested()) {
            if (!s->due) {
                s->wake.wait(lock, stop, [s] { return s->due.has_value(); });
                continue;
            }
            // A request while waiting moves the release later.
            auto due = *s->due;
            if (s->wake.wait_until(lock, stop, due, [s, due] { return s->due != due; })) continue;
            if (stop.stop_requested()) break;
            s->due.reset();
            lock.unlock();
            s->release();
            lock.lock();
        }
    });
}

MemoryReleaser::~MemoryReleaser()
{
    state_->thread.request_stop();
    state_->thread.join();
    delete state_;
}

void MemoryReleaser::request()
{
    {
        std::lock_guard lock(state_->mutex);
        state_->due = std::chrono::steady_clock::now() + state_->settle;
    }
    state_->wake.notify_all();
}

void releaseFreedMemorySoon()
{
    // Two seconds: a closed tab's session ends its shell and is freed on its own executor after.
    static MemoryReleaser releaser(std::chrono::seconds(2), [] { ::malloc_trim(0); });
    releaser.request();
}

} // namespace korvel
