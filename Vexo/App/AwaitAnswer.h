#pragma once

#include "Platform/Runtime/Executors.h"

#include <asio/associated_cancellation_slot.hpp>
#include <asio/associated_executor.hpp>
#include <asio/async_result.hpp>
#include <asio/awaitable.hpp>
#include <asio/post.hpp>
#include <asio/use_awaitable.hpp>

#include <functional>
#include <memory>
#include <optional>

namespace korvel {

// Suspends the calling coroutine until the callback that `start` is given is called (once; later
// calls are ignored). `start` runs at once, on the caller's thread. When the calling task is
// cancelled meanwhile, `onCancel` runs on the main executor; it should make the answer come.
template<class T>
asio::awaitable<T> awaitAnswer(std::function<void(std::function<void(T)>)> start, std::function<void()> onCancel = {})
{
    auto initiation = [start = std::move(start), onCancel = std::move(onCancel)](auto handler) mutable {
        using Handler = decltype(handler);
        struct Pending {
            std::optional<Handler> handler;
        };
        auto pending = std::make_shared<Pending>();
        auto executor = asio::get_associated_executor(handler, mainExecutor());
        auto slot = asio::get_associated_cancellation_slot(handler);
        if (slot.is_connected() && onCancel) {
            slot.assign([onCancel](asio::cancellation_type type) {
                if (type != asio::cancellation_type::none) asio::post(mainExecutor(), onCancel);
            });
        }
        pending->handler.emplace(std::move(handler));
        start([pending, executor](T value) {
            if (!pending->handler) return;
            auto resume = std::move(*pending->handler);
            pending->handler.reset();
            // Never inside the answerer's call: the caller resumes on its own executor.
            asio::post(executor, [resume = std::move(resume), value]() mutable {
                auto slot = asio::get_associated_cancellation_slot(resume);
                if (slot.is_connected()) slot.clear();
                std::move(resume)(value);
            });
        });
    };
    // Made before it is awaited: g++ 12 destroys temporaries inside a co_await twice.
    auto answer = asio::async_initiate<decltype(asio::use_awaitable), void(T)>(std::move(initiation), asio::use_awaitable);
    co_return co_await std::move(answer);
}

} // namespace korvel
