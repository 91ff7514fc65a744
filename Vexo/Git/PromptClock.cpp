#include "Vexo/Git/PromptClock.h"

#include <asio/experimental/as_tuple.hpp>
#include <asio/steady_timer.hpp>
#include <asio/this_coro.hpp>
#include <asio/use_awaitable.hpp>

namespace korvel {

namespace {

class ContinuousClock final : public PromptClock {
public:
    TimePoint now() const override { return std::chrono::steady_clock::now(); }

    asio::awaitable<bool> sleepUntil(TimePoint deadline) override
    {
        asio::steady_timer timer(co_await asio::this_coro::executor, deadline);
        auto [error] = co_await timer.async_wait(asio::experimental::as_tuple(asio::use_awaitable));
        co_return !error;
    }
};

} // namespace

std::shared_ptr<PromptClock> PromptClock::continuous()
{
    static auto clock = std::make_shared<ContinuousClock>();
    return clock;
}

} // namespace korvel
