#pragma once

#include <asio/any_io_executor.hpp>
#include <asio/associated_cancellation_slot.hpp>
#include <asio/associated_executor.hpp>
#include <asio/async_result.hpp>
#include <asio/awaitable.hpp>
#include <asio/cancellation_type.hpp>
#include <asio/execution/outstanding_work.hpp>
#include <asio/post.hpp>
#include <asio/prefer.hpp>
#include <asio/use_awaitable.hpp>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <utility>
#include <vector>

namespace korvel::detail {

// A queue that one consumer awaits and any number of threads fill. Asio's channels drop what they
// hold when closed and have a fixed capacity, so the end of a stream is a flag behind the last
// buffered item instead. A waiting coroutine's handler is kept here and posted back to its own
// executor (holding work on it) when an item arrives, the stream ends or the wait is cancelled.
template<class T>
class StreamCore : public std::enable_shared_from_this<StreamCore<T>> {
public:
    explicit StreamCore(bool newestOnly) : newestOnly_(newestOnly) {}

    ~StreamCore() {
        std::function<void()> termination;
        {
            std::lock_guard lock(mutex_);
            termination = takeTerminationLocked();
        }
        if (termination)
            termination();
    }

    bool yield(T value) {
        std::unique_ptr<Waiter> waiter;
        {
            std::lock_guard lock(mutex_);
            if (finished_ || terminated_)
                return false;
            if (newestOnly_)
                items_.clear();
            items_.push_back(std::move(value));
            waiter = takeOneWaiterLocked();
        }
        ready_.notify_all();
        if (waiter)
            waiter->complete(false);
        return true;
    }

    void finish() {
        Waiters waiters;
        std::function<void()> termination;
        {
            std::lock_guard lock(mutex_);
            if (finished_)
                return;
            finished_ = true;
            waiters = std::move(waiters_);
            termination = takeTerminationLocked();
        }
        ready_.notify_all();
        for (auto& [id, waiter] : waiters)
            waiter->complete(false);
        if (termination)
            termination();
    }

    // The consumer is gone: buffered items are dropped, producers are told through onTermination.
    void cancel() {
        Waiters waiters;
        std::function<void()> termination;
        {
            std::lock_guard lock(mutex_);
            terminated_ = true;
            items_.clear();
            waiters = std::move(waiters_);
            termination = takeTerminationLocked();
        }
        ready_.notify_all();
        for (auto& [id, waiter] : waiters)
            waiter->complete(true);
        if (termination)
            termination();
    }

    asio::awaitable<std::optional<T>> next() {
        auto self = this->shared_from_this();
        for (;;) {
            // Locking stays out of the coroutine body: no lock is ever held across a suspension.
            std::optional<T> item;
            if (takeForNext(item))
                co_return item;
            // The initiation captures only `this` (self keeps it alive): g++ 12 may destroy a
            // temporary inside a co_await expression twice, which a captured shared_ptr would not survive.
            const bool cancelled = co_await asio::async_initiate<decltype(asio::use_awaitable), void(bool)>(
                [this](auto handler) { park(std::move(handler)); }, asio::use_awaitable);
            if (cancelled)
                co_return std::nullopt;
        }
    }

    std::optional<T> tryNext() {
        std::lock_guard lock(mutex_);
        return popLocked();
    }

    std::optional<T> waitNext(std::chrono::milliseconds timeout) {
        std::unique_lock lock(mutex_);
        ready_.wait_for(lock, timeout, [&] { return !items_.empty() || finished_ || terminated_; });
        return popLocked();
    }

    bool isFinished() const {
        std::lock_guard lock(mutex_);
        return (finished_ && items_.empty()) || terminated_;
    }

    bool isTerminated() const {
        std::lock_guard lock(mutex_);
        return terminated_;
    }

    void onTermination(std::function<void()> fn) {
        {
            std::lock_guard lock(mutex_);
            if (!terminationDone_) {
                termination_ = std::move(fn);
                return;
            }
        }
        if (fn)
            fn();
    }

private:
    struct Waiter {
        virtual ~Waiter() = default;
        virtual void complete(bool cancelled) = 0;
    };

    template<class Handler>
    struct HandlerWaiter final : Waiter {
        using WorkExecutor = std::decay_t<decltype(asio::prefer(
            std::declval<asio::associated_executor_t<Handler, asio::any_io_executor>>(),
            asio::execution::outstanding_work.tracked))>;

        explicit HandlerWaiter(Handler h)
            : handler(std::move(h)),
              work(asio::prefer(asio::get_associated_executor(handler, asio::any_io_executor()),
                                asio::execution::outstanding_work.tracked)) {}

        void complete(bool cancelled) override {
            // Resumes the coroutine on its own executor, never inside a producer's call.
            auto ex = work;
            asio::post(ex, [h = std::move(handler), work = std::move(work), cancelled]() mutable {
                auto slot = asio::get_associated_cancellation_slot(h);
                if (slot.is_connected())
                    slot.clear();
                std::move(h)(cancelled);
            });
        }

        Handler handler;
        WorkExecutor work;
    };

    struct CancelHandler {
        std::weak_ptr<StreamCore> core;
        std::uint64_t id;
        void operator()(asio::cancellation_type type) {
            if (type == asio::cancellation_type::none)
                return;
            if (auto c = core.lock())
                c->cancelWaiter(id);
        }
    };

    template<class Handler>
    void park(Handler handler) {
        // The slot belongs to the consumer's executor, the thread we are on now; it is set before
        // the waiter is published so a completion never races with it.
        auto slot = asio::get_associated_cancellation_slot(handler);
        const std::uint64_t id = ++lastWaiterId_;
        if (slot.is_connected())
            slot.template emplace<CancelHandler>(CancelHandler{this->weak_from_this(), id});
        std::unique_ptr<Waiter> waiter = std::make_unique<HandlerWaiter<Handler>>(std::move(handler));
        {
            std::lock_guard lock(mutex_);
            if (items_.empty() && !finished_ && !terminated_) {
                waiters_.emplace_back(id, std::move(waiter));
                return;
            }
        }
        waiter->complete(false);
    }

    // A cancelled wait means the consumer is gone.
    void cancelWaiter(std::uint64_t id) {
        {
            std::lock_guard lock(mutex_);
            bool waiting = false;
            for (auto& entry : waiters_)
                waiting = waiting || entry.first == id;
            if (!waiting)
                return;
        }
        cancel();
    }

    std::unique_ptr<Waiter> takeOneWaiterLocked() {
        if (waiters_.empty())
            return nullptr;
        auto waiter = std::move(waiters_.front().second);
        waiters_.pop_front();
        return waiter;
    }

    std::function<void()> takeTerminationLocked() {
        terminationDone_ = true;
        return std::exchange(termination_, nullptr);
    }

    // True when next() has its answer: an item, or the end.
    bool takeForNext(std::optional<T>& item) {
        std::lock_guard lock(mutex_);
        item = popLocked();
        return item || finished_ || terminated_;
    }

    std::optional<T> popLocked() {
        if (items_.empty())
            return std::nullopt;
        std::optional<T> item(std::move(items_.front()));
        items_.pop_front();
        return item;
    }

    const bool newestOnly_;
    mutable std::mutex mutex_;
    std::condition_variable ready_;
    std::deque<T> items_;
    bool finished_ = false;
    bool terminated_ = false;
    bool terminationDone_ = false;
    std::function<void()> termination_;
    using Waiters = std::deque<std::pair<std::uint64_t, std::unique_ptr<Waiter>>>;
    Waiters waiters_;
    std::atomic<std::uint64_t> lastWaiterId_{0};
};

} // namespace korvel::detail
