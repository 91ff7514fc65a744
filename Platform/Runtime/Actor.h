#pragma once

#include "Platform/Runtime/AwaitOn.h"
#include "Platform/Runtime/Executors.h"

#include <asio/awaitable.hpp>
#include <asio/co_spawn.hpp>
#include <asio/strand.hpp>
#include <asio/use_awaitable.hpp>

#include <type_traits>
#include <utility>

namespace korvel {

namespace detail {
template<class T> struct AwaitableValue { using type = void; static constexpr bool isAwaitable = false; };
template<class T, class E> struct AwaitableValue<asio::awaitable<T, E>> {
    using type = T;
    static constexpr bool isAwaitable = true;
};
} // namespace detail

// An actor's state is touched only on its strand, one operation at a time. Operations are
// coroutines spawned on strand(); as with any coroutine, another operation may run while one is
// suspended at a co_await.
class Actor {
public:
    using Strand = asio::strand<asio::any_io_executor>;

    Actor();
    explicit Actor(asio::any_io_executor executor);
    virtual ~Actor() = default;

    Actor(const Actor&) = delete;
    Actor& operator=(const Actor&) = delete;

    const Strand& strand() const { return strand_; }
    bool isOnStrand() const { return strand_.running_in_this_thread(); }

    // Hops onto the strand, runs f (a plain function or one returning an awaitable), hops back to
    // the caller's executor with its result; exceptions reach the caller.
    //
    // g++ 12 destroys a class temporary created inside a co_await expression twice, so a lambda
    // that captures anything with a destructor (a string, a shared_ptr) must be named first:
    //     auto read = [path] { return load(path); };
    //     auto text = co_await actor.call(read);
    // Capturing only `this`, references or plain values is safe written inline.
    template<class F>
    auto call(F f) {
        using Result = std::invoke_result_t<F>;
        if constexpr (detail::AwaitableValue<Result>::isAwaitable) {
            return awaitOn(strand_, std::move(f));
        } else {
            return awaitOn(strand_, [f = std::move(f)]() mutable -> asio::awaitable<Result> { co_return f(); });
        }
    }

private:
    Strand strand_;
};

} // namespace korvel
