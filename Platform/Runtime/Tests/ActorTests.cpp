#include "Platform/Runtime/Actor.h"
#include "Platform/Runtime/Executors.h"
#include "Platform/Runtime/Task.h"

#include <gtest/gtest.h>

#include <asio/co_spawn.hpp>
#include <asio/detached.hpp>
#include <asio/io_context.hpp>
#include <asio/post.hpp>

#include <atomic>
#include <cstdlib>
#include <stdexcept>
#include <thread>
#include <vector>

using namespace korvel;
using namespace std::chrono_literals;

namespace {

// Counts how many of its operations run at once; more than one is a fault.
class Counter : public Actor {
public:
    asio::awaitable<void> increment() {
        co_await call([this] { step(); });
    }
    // An operation written as a coroutine on the strand.
    asio::awaitable<int> incrementAndRead() {
        co_return co_await call([this]() -> asio::awaitable<int> {
            step();
            co_return value_;
        });
    }
    int value() const { return value_; }
    int overlaps() const { return overlaps_; }

private:
    void step() {
        if (++inside_ != 1)
            ++overlaps_;
        const int before = value_;
        std::this_thread::yield(); // widen the window a second operation would slip into
        value_ = before + 1;
        --inside_;
    }

    std::atomic<int> inside_{0};
    std::atomic<int> overlaps_{0};
    int value_ = 0; // plain on purpose: only the strand touches it
};

} // namespace

TEST(Actor, OperationsNeverOverlapUnderManyConcurrentCallers) {
    Counter counter;
    constexpr int threads = 8;
    constexpr int perThread = 500;
    std::atomic<int> done{0};
    std::vector<std::thread> callers;
    for (int t = 0; t < threads; ++t)
        callers.emplace_back([&, t] {
            for (int i = 0; i < perThread; ++i) {
                auto op = (i + t) % 2 ? counter.increment() : [](Counter& c) -> asio::awaitable<void> {
                    co_await c.incrementAndRead();
                }(counter);
                asio::co_spawn(poolExecutor(), std::move(op), [&](std::exception_ptr) { ++done; });
            }
        });
    for (auto& c : callers)
        c.join();
    const auto deadline = std::chrono::steady_clock::now() + 30s;
    while (done < threads * perThread && std::chrono::steady_clock::now() < deadline)
        std::this_thread::sleep_for(1ms);

    ASSERT_EQ(done.load(), threads * perThread);
    EXPECT_EQ(counter.overlaps(), 0);
    EXPECT_EQ(counter.value(), threads * perThread);
}

TEST(Actor, CallRunsOnTheStrandAndResumesTheCallerOnItsExecutor) {
    asio::io_context io;
    setMainExecutor(io.get_executor());
    Counter counter;
    bool onStrandInside = false, onMainAfter = false, errorSeen = false;
    int result = 0;
    asio::co_spawn(io, [&]() -> asio::awaitable<void> {
        result = co_await counter.call([&] {
            onStrandInside = counter.isOnStrand() && !isOnMain();
            return 42;
        });
        onMainAfter = isOnMain() && !counter.isOnStrand();
        try {
            co_await counter.call([]() -> int { throw std::runtime_error("boom"); });
        } catch (const std::runtime_error&) {
            errorSeen = true;
        }
    }, asio::detached);
    io.run();
    EXPECT_EQ(result, 42);
    EXPECT_TRUE(onStrandInside);
    EXPECT_TRUE(onMainAfter);
    EXPECT_TRUE(errorSeen);
}

TEST(Executors, MainExecutorIsTheThreadThatInstalledIt) {
    asio::io_context io;
    setMainExecutor(io.get_executor());
    EXPECT_TRUE(isOnMain());
    std::atomic<int> onMainInPool{-1};
    asio::post(poolExecutor(), [&] { onMainInPool = isOnMain(); });
    while (onMainInPool < 0)
        std::this_thread::yield();
    EXPECT_EQ(onMainInPool.load(), 0);

    // A test may drive the main io_context from a thread of its own.
    std::atomic<bool> onMainInRunner{false};
    asio::post(io, [&] { onMainInRunner = isOnMain(); });
    std::thread([&] { io.run(); }).join();
    EXPECT_TRUE(onMainInRunner);
}

TEST(ExecutorsDeathTest, AssertOnMainAbortsElsewhere) {
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    asio::io_context io;
    setMainExecutor(io.get_executor());
    assertOnMain();
    EXPECT_DEATH(std::thread([] { assertOnMain(); }).join(), "");
}

// A thread that lives to the end of the process (the folder watches' one) may post to the pool
// while static destruction runs: the work is dropped, nothing is touched that was freed.
TEST(ExecutorsDeathTest, PostingToThePoolAfterItStoppedAtExitIsHarmless) {
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_EXIT(
        {
            // Registered before the pool exists, so it runs after the pool stopped.
            std::atexit([] { asio::post(poolExecutor(), [] { std::abort(); }); });
            std::atomic<bool> ran{false};
            asio::post(poolExecutor(), [&] { ran = true; });
            while (!ran)
                std::this_thread::yield();
            std::exit(0);
        },
        testing::ExitedWithCode(0), "");
}
