#pragma once

#include <asio/any_io_executor.hpp>
#include <asio/awaitable.hpp>
#include <asio/bind_cancellation_slot.hpp>
#include <asio/cancellation_signal.hpp>
#include <asio/co_spawn.hpp>
#include <asio/dispatch.hpp>
#include <asio/io_context.hpp>
#include <asio/strand.hpp>
#include <asio/this_coro.hpp>
#include <asio/use_awaitable.hpp>

#include <functional>
#include <memory>
#include <type_traits>
#include <typeinfo>
#include <utility>

// Qt defines `emit` as a keyword macro; a cancellation signal's member has that name.
#pragma push_macro("emit")
#undef emit

namespace korvel {

namespace detail {

// An executor that runs one handler at a time, so a body never runs beside the cancellation
// carried to it: a strand or a (single-threaded) io_context as they are, anything else wrapped.
inline asio::any_io_executor serialised(asio::any_io_executor executor)
{
    const auto& type = executor.target_type();
    if (type == typeid(asio::strand<asio::any_io_executor>) || type == typeid(asio::io_context::executor_type))
        return executor;
    return asio::make_strand(std::move(executor));
}

} // namespace detail

// Runs body on executor and resumes the caller on its own executor with the result (or the
// exception). Asio 1.22's co_spawn hands the caller's cancellation straight to the body's
// cancellation state, on the caller's thread, while the body runs on another: the cancellation is
// carried to the body's executor first, so it reaches the body between its steps. Blocking work
// that must stop part way takes a thread-safe token; onCancel (if given) runs at once on the
// canceller's thread to cancel it.
template<class T>
asio::awaitable<T> awaitOn(asio::any_io_executor executor, asio::awaitable<T> body, std::function<void()> onCancel = {})
{
    auto target = detail::serialised(std::move(executor));
    auto signal = std::make_shared<asio::cancellation_signal>();
    auto caller = (co_await asio::this_coro::cancellation_state).slot();
    if (caller.is_connected()) {
        caller.assign([signal, target, onCancel = std::move(onCancel)](asio::cancellation_type type) {
            if (onCancel) onCancel();
            asio::dispatch(target, [signal, type] { signal->emit(type); });
        });
    }
    auto token = asio::bind_cancellation_slot(signal->slot(), asio::use_awaitable);
    co_return co_await asio::co_spawn(target, std::move(body), token);
}

// The same for a function that makes the body (a lambda coroutine, say): it stays alive, here,
// until the body ends.
template<class F>
std::invoke_result_t<F&> awaitOn(asio::any_io_executor executor, F f, std::function<void()> onCancel = {})
{
    co_return co_await awaitOn(std::move(executor), f(), std::move(onCancel));
}

} // namespace korvel

#pragma pop_macro("emit")
