#pragma once

#include <asio/awaitable.hpp>
#include <asio/this_coro.hpp>

namespace korvel {

// Whether the awaiting task was cancelled. A cancellation that reached a read which then ended
// anyway is only kept here, so loops check it before they wait again. Asio makes the next
// asynchronous wait of a cancelled task throw operation_aborted, so clean-up code catches that.
inline asio::awaitable<bool> isTaskCancelled()
{
    auto state = co_await asio::this_coro::cancellation_state;
    co_return state.cancelled() != asio::cancellation_type::none;
}

} // namespace korvel
