#pragma once

#include <asio/any_io_executor.hpp>
#include <asio/cancellation_signal.hpp>

#include <functional>
#include <memory>
#include <mutex>
#include <vector>

namespace korvel {

namespace detail {
struct CancellationState {
    std::mutex mutex;
    bool cancelled = false;
    std::vector<std::function<void()>> handlers;
};
} // namespace detail

// The observing side of a CancellationSource. Copies share the source's state; a default token is
// never cancelled.
class CancellationToken {
public:
    CancellationToken() = default;

    bool isCancelled() const;
    // Runs fn once on cancellation, on the cancelling thread; at once when already cancelled.
    void onCancel(std::function<void()> fn) const;
    // Emits a terminal cancellation on signal, on executor (the thread the signal's operation runs on).
    void forward(asio::cancellation_signal& signal, asio::any_io_executor executor) const;

private:
    friend class CancellationSource;
    explicit CancellationToken(std::shared_ptr<detail::CancellationState> state) : state_(std::move(state)) {}
    std::shared_ptr<detail::CancellationState> state_;
};

} // namespace korvel
