#pragma once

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
    // Temporaries inside a co_await expression are destroyed twice by g++ 12: everything is named.
    auto body = [work = std::move(work)]() mutable -> asio::awaitable<Result> { co_return work(); };
    auto operation = asio::co_spawn(poolExecutor(), std::move(body), asio::use_awaitable);
    if constexpr (std::is_void_v<Result>) {
        co_await std::move(operation);
    } else {
        auto result = co_await std::move(operation);
        co_return result;
    }
}

// Runs a whole asynchronous operation (one that awaits others, such as git runs) on the shared
// pool, so none of its blocking steps runs on the caller's executor.
template<class T>
asio::awaitable<T> operationOnSharedPool(asio::awaitable<T> operation) {
    auto spawned = asio::co_spawn(poolExecutor(), std::move(operation), asio::use_awaitable);
    auto result = co_await std::move(spawned);
    co_return result;
}

// The same for work that stops when the caller's task is cancelled or token is: work receives a
// token that follows both.
template<class F>
auto onSharedPoolCancellable(CancellationToken token, F work)
    -> asio::awaitable<std::invoke_result_t<F, CancellationToken>> {
    using Result = std::invoke_result_t<F, CancellationToken>;
    auto body = [work = std::move(work), token]() mutable -> asio::awaitable<Result> {
        auto state = co_await asio::this_coro::cancellation_state;
        auto source = CancellationSource::following(state.slot());
        // A cancellation that came before the work started is only in the state.
        if (state.cancelled() != asio::cancellation_type::none) source.cancel();
        token.onCancel([source]() mutable { source.cancel(); });
        auto result = work(source.token());
        co_return result;
    };
    auto operation = asio::co_spawn(poolExecutor(), std::move(body), asio::use_awaitable);
    auto result = co_await std::move(operation);
    co_return result;
}

} // namespace korvel
