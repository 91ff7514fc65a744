#pragma once

// Asynchronous operations in tests: run one to its end on a private event loop (rethrowing what it
// threw), or keep a loop running on a thread of its own.

#include <asio/any_io_executor.hpp>
#include <asio/awaitable.hpp>
#include <asio/co_spawn.hpp>
#include <asio/executor_work_guard.hpp>
#include <asio/io_context.hpp>

#include <exception>
#include <optional>
#include <thread>

namespace korvel::test {

template<class T>
T await(asio::awaitable<T> operation)
{
    asio::io_context context;
    std::optional<T> value;
    std::exception_ptr failure;
    asio::co_spawn(context, std::move(operation), [&](std::exception_ptr error, T result) {
        failure = error;
        if (!error)
            value.emplace(std::move(result));
    });
    context.run();
    if (failure)
        std::rethrow_exception(failure);
    return std::move(*value);
}

// An event loop on a thread of its own, running until it goes: one thread that runs handlers in
// the order they were posted.
struct LoopThread {
    asio::io_context context;
    asio::executor_work_guard<asio::io_context::executor_type> work{context.get_executor()};
    std::thread thread{[this] { context.run(); }};
    ~LoopThread()
    {
        work.reset();
        context.stop();
        thread.join();
    }
};

inline void await(asio::awaitable<void> operation)
{
    asio::io_context context;
    std::exception_ptr failure;
    asio::co_spawn(context, std::move(operation), [&](std::exception_ptr error) { failure = error; });
    context.run();
    if (failure)
        std::rethrow_exception(failure);
}

// The executor of view hosts in tests that drive no event loop: what is posted to it never runs, so
// such a test sees no view task at all (a test of a task drives the loop it gives the host).
inline asio::any_io_executor idleExecutor()
{
    static asio::io_context context;
    return context.get_executor();
}

} // namespace korvel::test
