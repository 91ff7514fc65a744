#pragma once

#include "Platform/Runtime/AwaitOn.h"
#include "Platform/Runtime/CancellationSource.h"
#include "Platform/Runtime/Executors.h"

#include <asio/co_spawn.hpp>
#include <asio/this_coro.hpp>
#include <asio/use_awaitable.hpp>

#include <type_traits>
#include <utility>

namespace korvel {

// Runs blocking file work on the shared pool and resumes the caller on its own executor with the
// result (or the exception).
template<class F>
auto onSharedPool(F work) -> asio::awaitable<std::invoke_result_t<F>> {
    using Result = std::invoke_result_t<F>;
    return awaitOn(poolExecutor(), [work = std::move(work)]() mutable -> asio::awaitable<Result> { co_return work(); });
}

// Runs a whole asynchronous operation (one that awaits others, such as git runs) on the shared
// pool, so none of its blocking steps runs on the caller's executor.
template<class T>
asio::awaitable<T> operationOnSharedPool(asio::awaitable<T> operation) {
    return awaitOn(poolExecutor(), std::move(operation));
}

// The same for work that stops when the caller's task is cancelled or token is: work receives a
// token that follows both.
template<class F>
auto onSharedPoolCancellable(CancellationToken token, F work)
    -> asio::awaitable<std::invoke_result_t<F, CancellationToken>> {
    using Result = std::invoke_result_t<F, CancellationToken>;
    // The work blocks a pool thread: the caller's cancellation reaches it through a thread-safe
    // source, at once, not between its steps.
    CancellationSource source;
    token.onCancel([source]() mutable { source.cancel(); });
    auto state = co_await asio::this_coro::cancellation_state;
    if (state.cancelled() != asio::cancellation_type::none) source.cancel();
    auto body = [work = std::move(work), following = source.token()]() mutable -> asio::awaitable<Result> {
        auto result = work(following);
        co_return result;
    };
    auto operation = awaitOn(poolExecutor(), std::move(body), [source]() mutable { source.cancel(); });
    auto result = co_await std::move(operation);
    co_return result;
}

} // namespace korvel
