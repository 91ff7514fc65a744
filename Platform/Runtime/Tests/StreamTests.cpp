#include "Platform/Runtime/Executors.h"
#include "Platform/Runtime/NewestStream.h"
#include "Platform/Runtime/Stream.h"
#include "Platform/Runtime/Task.h"

#include <gtest/gtest.h>

#include <asio/co_spawn.hpp>
#include <asio/detached.hpp>
#include <asio/io_context.hpp>

#include <atomic>
#include <map>
#include <thread>
#include <vector>

using namespace korvel;
using namespace std::chrono_literals;

namespace {

// Runs io until done() holds, with a deadline so a fault fails instead of hanging.
template<class Done>
bool runUntil(asio::io_context& io, Done done, std::chrono::seconds limit = 20s) {
    const auto deadline = std::chrono::steady_clock::now() + limit;
    while (!done()) {
        if (std::chrono::steady_clock::now() > deadline)
            return false;
        io.restart();
        io.run_for(5ms);
    }
    return true;
}

template<class S, class T>
asio::awaitable<void> drain(std::shared_ptr<S> stream, std::vector<T>& out, bool& ended) {
    while (auto item = co_await stream->next())
        out.push_back(*item);
    ended = true;
}

} // namespace

TEST(Stream, DeliversEverythingBufferedBeforeTheEnd) {
    asio::io_context io;
    auto stream = Stream<int>::make();
    constexpr int count = 1000;
    for (int i = 0; i < count; ++i)
        stream->yield(i);
    stream->finish();
    EXPECT_FALSE(stream->yield(-1)) << "a finished stream takes no more values";
    EXPECT_FALSE(stream->isFinished()) << "items are still waiting";

    std::vector<int> received;
    bool ended = false;
    asio::co_spawn(io, drain(stream, received, ended), asio::detached);
    io.run();

    ASSERT_TRUE(ended);
    ASSERT_EQ(received.size(), size_t(count));
    for (int i = 0; i < count; ++i)
        ASSERT_EQ(received[i], i);
    EXPECT_TRUE(stream->isFinished());
}

TEST(Stream, KeepsEachProducersOrderAcrossManyThreadsAndLosesNothing) {
    // Each producer's values arrive in the order it yielded them, whatever the interleaving; the
    // consumer is already waiting when the producers start, and the end comes right after the
    // last yield.
    asio::io_context io;
    auto stream = Stream<std::pair<int, int>>::make();
    constexpr int producers = 8;
    constexpr int perProducer = 5000;

    std::vector<std::pair<int, int>> received;
    bool ended = false;
    asio::co_spawn(io, drain(stream, received, ended), asio::detached);
    io.poll();

    std::atomic<int> running{producers};
    std::vector<std::thread> threads;
    for (int p = 0; p < producers; ++p)
        threads.emplace_back([&, p] {
            for (int i = 0; i < perProducer; ++i)
                stream->yield({p, i});
            if (--running == 0)
                stream->finish();
        });
    ASSERT_TRUE(runUntil(io, [&] { return ended; }));
    for (auto& t : threads)
        t.join();

    ASSERT_EQ(received.size(), size_t(producers * perProducer));
    std::map<int, int> nextExpected;
    for (auto [p, i] : received) {
        ASSERT_EQ(i, nextExpected[p]) << "producer " << p;
        nextExpected[p] = i + 1;
    }
}

TEST(Stream, ConsumerOnThePoolWithManyProducers) {
    auto stream = Stream<int>::make();
    std::atomic<long> sum{0};
    std::atomic<int> count{0};
    auto task = spawnTask(poolExecutor(), [](auto stream, auto& sum, auto& count) -> asio::awaitable<void> {
        while (auto v = co_await stream->next()) {
            sum += *v;
            ++count;
        }
    }(stream, sum, count));

    std::vector<std::thread> threads;
    for (int p = 0; p < 4; ++p)
        threads.emplace_back([&] {
            for (int i = 1; i <= 2000; ++i)
                stream->yield(i);
        });
    for (auto& t : threads)
        t.join();
    stream->finish();
    ASSERT_TRUE(task.waitFinished(20s));
    EXPECT_EQ(count.load(), 8000);
    EXPECT_EQ(sum.load(), 4L * 2000 * 2001 / 2);
}

TEST(Stream, BlockingAndNonBlockingReads) {
    auto stream = Stream<std::string>::make();
    EXPECT_EQ(stream->tryNext(), std::nullopt);
    EXPECT_EQ(stream->waitNext(1ms), std::nullopt);

    std::thread producer([&] {
        std::this_thread::sleep_for(5ms);
        stream->yield("late");
    });
    EXPECT_EQ(stream->waitNext(10s), "late");
    producer.join();

    stream->yield("a");
    stream->yield("b");
    stream->finish();
    EXPECT_EQ(stream->tryNext(), "a");
    EXPECT_EQ(stream->waitNext(10s), "b");
    // At the end waitNext returns at once.
    const auto start = std::chrono::steady_clock::now();
    EXPECT_EQ(stream->waitNext(10s), std::nullopt);
    EXPECT_LT(std::chrono::steady_clock::now() - start, 5s);
    EXPECT_TRUE(stream->isFinished());
}

TEST(Stream, CancellingTheWaitingTaskEndsItsLoopAndTellsTheProducer) {
    asio::io_context io;
    auto stream = Stream<int>::make();
    std::atomic<bool> terminated{false};
    stream->onTermination([&] { terminated = true; });

    std::vector<int> received;
    bool ended = false;
    auto task = spawnTask(io.get_executor(), drain(stream, received, ended));
    stream->yield(1);
    ASSERT_TRUE(runUntil(io, [&] { return received.size() == 1; }));
    io.poll(); // now parked in next()

    task.cancel();
    ASSERT_TRUE(runUntil(io, [&] { return task.isFinished(); }));
    EXPECT_TRUE(ended) << "next() yields the end, the loop ends normally";
    EXPECT_TRUE(terminated);
    EXPECT_TRUE(stream->isTerminated());
    EXPECT_FALSE(stream->yield(2)) << "producers learn the consumer is gone";
}

TEST(Stream, TerminationRunsOnceOnFinishCancelOrDestruction) {
    int calls = 0;
    {
        auto stream = Stream<int>::make();
        stream->onTermination([&] { ++calls; });
        stream->finish();
        stream->finish();
        stream->cancel();
    }
    EXPECT_EQ(calls, 1);

    calls = 0;
    {
        auto stream = Stream<int>::make();
        stream->onTermination([&] { ++calls; });
    }
    EXPECT_EQ(calls, 1) << "a dropped stream tells its producers";

    calls = 0;
    auto stream = Stream<int>::make();
    stream->cancel();
    stream->onTermination([&] { ++calls; });
    EXPECT_EQ(calls, 1) << "registered after the end: runs at once";
}

TEST(Stream, CancelDropsBufferedItemsAndWakesTheConsumer) {
    asio::io_context io;
    auto stream = Stream<int>::make();
    std::vector<int> received;
    bool ended = false;
    asio::co_spawn(io, drain(stream, received, ended), asio::detached);
    io.poll();
    std::thread([&] { stream->cancel(); }).join();
    ASSERT_TRUE(runUntil(io, [&] { return ended; }));
    EXPECT_TRUE(received.empty());
}

TEST(NewestStream, KeepsOnlyTheNewestUndeliveredValue) {
    asio::io_context io;
    auto stream = NewestStream<int>::make();
    for (int i = 1; i <= 5; ++i)
        stream->yield(i);
    EXPECT_EQ(stream->tryNext(), 5);
    EXPECT_EQ(stream->tryNext(), std::nullopt);

    std::vector<int> received;
    bool ended = false;
    asio::co_spawn(io, drain(stream, received, ended), asio::detached);
    io.poll();
    stream->yield(6); // delivered to the waiting consumer...
    ASSERT_TRUE(runUntil(io, [&] { return received.size() == 1; }));
    stream->yield(7); // ...while these pile up behind a busy one
    stream->yield(8);
    stream->finish();
    ASSERT_TRUE(runUntil(io, [&] { return ended; }));
    EXPECT_EQ(received, (std::vector<int>{6, 8}));
}
