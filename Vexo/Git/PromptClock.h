#pragma once

#include <asio/awaitable.hpp>

#include <chrono>
#include <memory>

namespace korvel {

// The monotonic clock that times the prompt's loading indicator, retries and watch releases.
class PromptClock {
public:
    using TimePoint = std::chrono::steady_clock::time_point;

    virtual ~PromptClock() = default;
    virtual TimePoint now() const = 0;
    // Sleeps on the awaiting coroutine's executor; false when the sleep was cut short by a
    // cancellation.
    virtual asio::awaitable<bool> sleepUntil(TimePoint deadline) = 0;

    // The steady clock with Asio timers.
    static std::shared_ptr<PromptClock> continuous();
};

} // namespace korvel
