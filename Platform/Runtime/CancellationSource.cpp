#include "Platform/Runtime/CancellationSource.h"

#include <asio/post.hpp>

namespace korvel {

bool CancellationToken::isCancelled() const {
    if (!state_)
        return false;
    std::lock_guard lock(state_->mutex);
    return state_->cancelled;
}

void CancellationToken::onCancel(std::function<void()> fn) const {
    if (!state_ || !fn)
        return;
    {
        std::lock_guard lock(state_->mutex);
        if (!state_->cancelled) {
            state_->handlers.push_back(std::move(fn));
            return;
        }
    }
    fn();
}

void CancellationToken::forward(asio::cancellation_signal& signal, asio::any_io_executor executor) const {
    onCancel([&signal, executor] {
        asio::post(executor, [&signal] { signal.emit(asio::cancellation_type::terminal); });
    });
}

CancellationSource::CancellationSource() : state_(std::make_shared<detail::CancellationState>()) {}

void CancellationSource::cancel() {
    std::vector<std::function<void()>> handlers;
    {
        std::lock_guard lock(state_->mutex);
        if (state_->cancelled)
            return;
        state_->cancelled = true;
        handlers.swap(state_->handlers);
    }
    for (auto& handler : handlers)
        handler();
}

bool CancellationSource::isCancelled() const {
    return token().isCancelled();
}

CancellationSource CancellationSource::following(asio::cancellation_slot slot) {
    CancellationSource source;
    if (slot.is_connected()) {
        std::weak_ptr<detail::CancellationState> weak = source.state_;
        slot.assign([weak](asio::cancellation_type type) {
            if (type == asio::cancellation_type::none)
                return;
            if (auto state = weak.lock()) {
                CancellationSource s;
                s.state_ = state;
                s.cancel();
            }
        });
    }
    return source;
}

} // namespace korvel
