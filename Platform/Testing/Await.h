#pragma once

// Runs an asynchronous operation to its end from a test: on a private event loop, rethrowing what
// the operation threw.

#include <asio/awaitable.hpp>
#include <asio/co_spawn.hpp>
#include <asio/io_context.hpp>

#include <exception>
#include <optional>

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

inline void await(asio::awaitable<void> operation)
{
    asio::io_context context;
    std::exception_ptr failure;
    asio::co_spawn(context, std::move(operation), [&](std::exception_ptr error) { failure = error; });
    context.run();
    if (failure)
        std::rethrow_exception(failure);
}

} // namespace korvel::test
