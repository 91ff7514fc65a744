#pragma once
// The main executor of the application: an Asio executor that runs work in the Qt event loop,
// so `asio::any_io_executor` can hold it, `co_spawn` runs coroutines on the Qt thread and timers
// complete there.
#include <memory>
#include <mutex>
#include <utility>

#include <asio/any_io_executor.hpp>
#include <asio/execution.hpp>
#include <asio/execution_context.hpp>

class QObject;

namespace korvel::qt {

class QtMainExecutor;

// Where work for the Qt thread goes. Executors share it with their context: other threads may
// still hold an executor when the context goes, and their work is then dropped.
class QtMainQueue {
public:
    explicit QtMainQueue(QObject* receiver) : receiver_(receiver) {}
    void post(std::shared_ptr<void> keep, void (*run)(void*));
    // From here on work is dropped; once it returns, no post is under way.
    void close();

private:
    std::mutex mutex_;
    QObject* receiver_;
};

// Owns the receiver object in the thread that creates it (the Qt main thread).
class QtMainContext : public asio::execution_context {
public:
    QtMainContext();
    ~QtMainContext();
    QtMainExecutor executor();
    // Makes this the process's main executor (Platform/Runtime).
    void installAsMainExecutor();
    void post(std::shared_ptr<void> keep, void (*run)(void*)) { queue_->post(std::move(keep), run); }
    // On the Qt thread: work not run yet goes, and work posted from here on is dropped. The
    // context itself (with the strands that live in it) stays usable by other threads.
    void close();

private:
    std::unique_ptr<QObject> receiver_;
    std::shared_ptr<QtMainQueue> queue_;
};

class QtMainExecutor {
public:
    QtMainExecutor(QtMainContext& context, std::shared_ptr<QtMainQueue> queue) noexcept
        : context_(&context), queue_(std::move(queue)) {}

    asio::execution_context& query(asio::execution::context_t) const noexcept { return *context_; }
    static constexpr asio::execution::blocking_t query(asio::execution::blocking_t) noexcept {
        return asio::execution::blocking.never;
    }
    QtMainExecutor require(asio::execution::blocking_t::never_t) const noexcept { return *this; }

    template <class F>
    void execute(F&& f) const {
        using Fn = std::decay_t<F>;
        auto box = std::make_shared<Fn>(std::forward<F>(f));
        queue_->post(box, [](void* p) { (*static_cast<Fn*>(p))(); });
    }

    friend bool operator==(const QtMainExecutor& a, const QtMainExecutor& b) noexcept { return a.context_ == b.context_; }
    friend bool operator!=(const QtMainExecutor& a, const QtMainExecutor& b) noexcept { return a.context_ != b.context_; }

private:
    QtMainContext* context_;
    std::shared_ptr<QtMainQueue> queue_;
};

}  // namespace korvel::qt
