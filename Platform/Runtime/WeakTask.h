#pragma once

#include <asio/awaitable.hpp>

#include <memory>

namespace korvel {

// A member coroutine's frame keeps only `this`, and a spawned task starts once its executor gets
// to it, when the owner may be gone. This runs the member only if the owner is still alive then,
// and holds it from that moment on.
template <class T, class... Parameters, class... Arguments>
asio::awaitable<void> ifAlive(std::weak_ptr<T> owner, asio::awaitable<void> (T::*member)(Parameters...), Arguments... arguments)
{
    if (auto self = owner.lock()) co_await ((*self).*member)(std::move(arguments)...);
}

} // namespace korvel
