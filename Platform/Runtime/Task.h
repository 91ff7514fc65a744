#pragma once

#include <asio/any_io_executor.hpp>
#include <asio/awaitable.hpp>

#include <chrono>
#include <memory>
#include <string>

namespace korvel {

namespace detail {
struct TaskState;
}

// A detached coroutine with a handle. cancel() delivers Asio's per-operation cancellation to the
// operation the coroutine awaits; the coroutine's exceptions are logged, a cancellation is not.
// Dropping the handle does not cancel the coroutine.
class Task {
public:
    Task() = default;

    void cancel() const; // any thread
    bool isFinished() const;
    // Blocks until the coroutine ended (for threads and tests); false on timeout.
    bool waitFinished(std::chrono::milliseconds timeout) const;
    explicit operator bool() const { return state_ != nullptr; }

private:
    friend Task spawnTask(asio::any_io_executor, asio::awaitable<void>, std::string);
    std::shared_ptr<detail::TaskState> state_;
};

// The coroutine runs serialised (on a strand of executor), so cancellation never races with it.
Task spawnTask(asio::any_io_executor executor, asio::awaitable<void> body, std::string name = {});

} // namespace korvel
