#pragma once

#include "Platform/Runtime/StreamCore.h"

namespace korvel {

// An asynchronous stream: any thread yields, one consumer coroutine awaits next(). Stream<T>
// buffers without bound; NewestStream<T> keeps only the newest undelivered value, so a slow
// consumer skips to the latest. After finish() the consumer still receives every buffered item, then nullopt. A consumer whose
// wait is cancelled (or that calls cancel()) ends the stream: producers learn it through
// onTermination, which also runs on finish() and when the stream is destroyed, once.
//
//     auto events = Stream<Event>::make();
//     while (auto event = co_await events->next()) { ... }
template<class T, bool NewestOnly>
class BasicStream {
public:
    static std::shared_ptr<BasicStream> make() { return std::shared_ptr<BasicStream>(new BasicStream()); }

    // False when the stream has ended and the value was dropped.
    bool yield(T value) { return core_->yield(std::move(value)); }
    void finish() { core_->finish(); }
    void cancel() { core_->cancel(); }

    asio::awaitable<std::optional<T>> next() { return core_->next(); }
    std::optional<T> tryNext() { return core_->tryNext(); }
    // Blocking, for threads and tests: an item, or nullopt on timeout or at the end.
    std::optional<T> waitNext(std::chrono::milliseconds timeout) { return core_->waitNext(timeout); }

    // True once the consumer has everything it will get.
    bool isFinished() const { return core_->isFinished(); }
    // True once the consumer is gone; producers may stop.
    bool isTerminated() const { return core_->isTerminated(); }
    void onTermination(std::function<void()> fn) { core_->onTermination(std::move(fn)); }

private:
    BasicStream() : core_(std::make_shared<detail::StreamCore<T>>(NewestOnly)) {}
    std::shared_ptr<detail::StreamCore<T>> core_;
};

template<class T>
using Stream = BasicStream<T, false>;
template<class T>
using NewestStream = BasicStream<T, true>;

} // namespace korvel
