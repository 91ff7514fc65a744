#pragma once

#include "Platform/Runtime/CancellationToken.h"

namespace korvel {

// Thread-safe cancellation: cancel() from any thread runs every registered handler once.
class CancellationSource {
public:
    CancellationSource();

    CancellationToken token() const { return CancellationToken(state_); }
    void cancel();
    bool isCancelled() const;
    void onCancel(std::function<void()> fn) const { token().onCancel(std::move(fn)); }

    // A source cancelled when the slot's operation is cancelled through Asio. The slot must stay
    // unused by anything else while the source follows it.
    static CancellationSource following(asio::cancellation_slot slot);

private:
    std::shared_ptr<detail::CancellationState> state_;
};

} // namespace korvel
