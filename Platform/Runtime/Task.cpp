#include "Platform/Runtime/Task.h"

#include "Platform/Log/Error.h"
#include "Platform/Log/Logger.h"

#include <asio/bind_cancellation_slot.hpp>
#include <asio/cancellation_signal.hpp>
#include <asio/co_spawn.hpp>
#include <asio/dispatch.hpp>
#include <asio/error.hpp>
#include <asio/strand.hpp>

#include <atomic>
#include <condition_variable>
#include <mutex>
#include <system_error>

namespace korvel {

namespace {
const Logger log{"Task"};

bool isCancellation(std::exception_ptr error) {
    try {
        std::rethrow_exception(error);
    } catch (const std::system_error& e) {
        return e.code() == asio::error::operation_aborted;
    } catch (...) {
        return false;
    }
}
} // namespace

namespace detail {
struct TaskState {
    explicit TaskState(asio::strand<asio::any_io_executor> s, std::string n) : strand(std::move(s)), name(std::move(n)) {}
    asio::strand<asio::any_io_executor> strand;
    std::string name;
    asio::cancellation_signal signal; // touched on the strand only
    std::mutex mutex;
    std::condition_variable done;
    bool finished = false;
};
} // namespace detail

void Task::cancel() const {
    if (!state_)
        return;
    // The signal belongs to the coroutine's strand.
    asio::dispatch(state_->strand, [state = state_] {
        {
            std::lock_guard lock(state->mutex);
            if (state->finished)
                return;
        }
        state->signal.emit(asio::cancellation_type::all);
    });
}

bool Task::isFinished() const {
    if (!state_)
        return true;
    std::lock_guard lock(state_->mutex);
    return state_->finished;
}

bool Task::waitFinished(std::chrono::milliseconds timeout) const {
    if (!state_)
        return true;
    std::unique_lock lock(state_->mutex);
    return state_->done.wait_for(lock, timeout, [&] { return state_->finished; });
}

Task spawnTask(asio::any_io_executor executor, asio::awaitable<void> body, std::string name) {
    auto state = std::make_shared<detail::TaskState>(asio::make_strand(std::move(executor)), std::move(name));
    Task task;
    task.state_ = state;
    asio::co_spawn(state->strand, std::move(body),
                   asio::bind_cancellation_slot(state->signal.slot(), [state](std::exception_ptr error) {
                       if (error && !isCancellation(error)) {
                           if (state->name.empty())
                               log.error("A task failed: {}", errorLogText(error));
                           else
                               log.error("The task {} failed: {}", state->name, errorLogText(error));
                       }
                       {
                           std::lock_guard lock(state->mutex);
                           state->finished = true;
                       }
                       state->done.notify_all();
                   }));
    return task;
}

} // namespace korvel
