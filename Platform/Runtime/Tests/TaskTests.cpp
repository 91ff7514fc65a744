/*
 * Checks how spawned coroutines are cancelled, awaited, named and tied to an owner, and how
 * cancellation sources and Asio's own signals drive one another. Tests with a local io_context run
 * nothing on it until they poll or run it, so they decide what has happened before a cancel. Tests
 * on the shared pool wait with a time limit instead. A one-hour sleep plays work that can end in
 * time only by cancellation, so a lost cancel shows up as a failed expectation.
 */
#include "Platform/Log/LogCapture.h"
#include "Platform/Runtime/Actor.h"
#include "Platform/Runtime/AwaitOn.h"
#include "Platform/Runtime/CancellationSource.h"
#include "Platform/Runtime/Executors.h"
#include "Platform/Runtime/Task.h"
#include "Platform/Runtime/WeakTask.h"

#include <gtest/gtest.h>

#include <asio/bind_cancellation_slot.hpp>
#include <asio/io_context.hpp>
#include <asio/steady_timer.hpp>
#include <asio/this_coro.hpp>
#include <asio/use_awaitable.hpp>

#include <atomic>
#include <stdexcept>
#include <thread>

using namespace korvel;
using namespace std::chrono_literals;

namespace {
// The timer lives in the coroutine's frame and uses the awaiting coroutine's executor. A cancelled
// wait comes back from use_awaitable as a thrown std::system_error, so the code after the co_await
// is skipped.
asio::awaitable<void> sleepFor(std::chrono::milliseconds duration) {
    asio::steady_timer timer(co_await asio::this_coro::executor, duration);
    co_await timer.async_wait(asio::use_awaitable);
}
} // namespace

TEST(Task, CancelStopsTheAwaitedOperationWithoutLoggingAFailure) {
    LogCapture capture;
    asio::io_context io;
    bool reachedEnd = false;
    // The flag is a parameter, not a capture: parameters are kept in the coroutine's frame, while
    // captures would go with the temporary lambda at the end of this statement.
    auto task = spawnTask(io.get_executor(), [](bool& reachedEnd) -> asio::awaitable<void> {
        co_await sleepFor(1h);
        reachedEnd = true;
    }(reachedEnd));
    // Takes the body as far as its timer, so the cancel meets a suspended wait and not a task that
    // has yet to start.
    io.poll();
    EXPECT_FALSE(task.isFinished());
    std::thread([&] { task.cancel(); }).join(); // from another thread
    io.run_for(10s);
    EXPECT_TRUE(task.isFinished());
    EXPECT_FALSE(reachedEnd);
    EXPECT_TRUE(capture.matching("Task", "").empty());
}

// A task's cancellation reaches what it awaits on another executor (an actor, the shared pool),
// round after round.
TEST(Task, CancelReachesABodyAwaitedOnAnotherExecutor) {
    struct Worker : Actor {};
    Worker worker;
    asio::io_context io;
    // Alternates short runs of the loop with checks, because the conditions also depend on other
    // threads. A context that has run out of work stays stopped until restart().
    auto turnUntil = [&](auto condition) {
        auto deadline = std::chrono::steady_clock::now() + 10s;
        while (!condition() && std::chrono::steady_clock::now() < deadline) {
            io.restart();
            io.run_for(2ms);
        }
        return condition();
    };
    // started rises just before the sleep begins, so from round to round the cancel may land
    // before the wait or during it.
    for (int round = 0; round < 200; ++round) {
        std::atomic<int> started{0};
        std::atomic<int> stopped{0};
        auto body = [&]() -> asio::awaitable<void> {
            ++started;
            try {
                co_await sleepFor(1h);
            } catch (const std::system_error&) {
                ++stopped;
            }
        };
        // The coroutines reach their captures through these lambda objects, so the lambdas are
        // named locals and the round waits for both tasks before it ends.
        auto onActor = [&]() -> asio::awaitable<void> { co_await worker.call(body); };
        auto onPool = [&]() -> asio::awaitable<void> { co_await awaitOn(poolExecutor(), body); };
        auto actorTask = spawnTask(io.get_executor(), onActor());
        auto poolTask = spawnTask(io.get_executor(), onPool());
        // Both bodies must have begun, or a cancel could end an outer task before its body is
        // called and stopped would stay below 2.
        ASSERT_TRUE(turnUntil([&] { return started == 2; }));
        actorTask.cancel();
        poolTask.cancel();
        ASSERT_TRUE(turnUntil([&] { return actorTask.isFinished() && poolTask.isFinished(); })) << round;
        EXPECT_EQ(stopped.load(), 2);
    }
}

TEST(Task, ExceptionsAreLoggedWithTheTaskName) {
    LogCapture capture;
    auto task = spawnTask(poolExecutor(), []() -> asio::awaitable<void> {
        // The co_return is never reached, but it makes the lambda a coroutine, so the throw
        // happens inside the task and not while the argument is evaluated.
        throw std::system_error(std::make_error_code(std::errc::no_such_file_or_directory));
        co_return;
    }(), "History load");
    ASSERT_TRUE(task.waitFinished(10s));
    auto records = capture.matching("Task", "History load");
    ASSERT_EQ(records.size(), 1u);
    EXPECT_EQ(records[0].level, LogLevel::error);
    // no_such_file_or_directory is value 2 of the generic category; the log must carry both.
    EXPECT_NE(records[0].message.find("generic 2"), std::string::npos) << records[0].message;
}

TEST(Task, CancelAfterTheEndIsHarmless) {
    auto task = spawnTask(poolExecutor(), []() -> asio::awaitable<void> { co_return; }());
    ASSERT_TRUE(task.waitFinished(10s));
    task.cancel();
    Task none;
    none.cancel();
    EXPECT_TRUE(none.isFinished());
}

TEST(Task, AMemberTaskRunsOnlyIfItsOwnerLivesWhenItStarts) {
    struct Owner {
        std::string seen;
        asio::awaitable<void> note(std::string text) {
            co_await sleepFor(1ms);
            seen += text; // reads the owner after a suspension
        }
    };
    asio::io_context io;
    auto kept = std::make_shared<Owner>();
    auto gone = std::make_shared<Owner>();
    auto first = spawnTask(io.get_executor(), ifAlive(std::weak_ptr(kept), &Owner::note, std::string("kept")));
    auto second = spawnTask(io.get_executor(), ifAlive(std::weak_ptr(gone), &Owner::note, std::string("gone")));
    // This was the only strong reference, and io has not run yet, so the lock in ifAlive() fails
    // and the second task ends without touching an Owner.
    gone.reset(); // before the executor gets to the task
    io.run_for(10s);
    EXPECT_TRUE(first.isFinished() && second.isFinished());
    EXPECT_EQ(kept->seen, "kept");
}

TEST(CancellationSource, RunsHandlersOnceFromAnyThread) {
    CancellationSource source;
    auto token = source.token();
    std::atomic<int> calls{0};
    token.onCancel([&] { ++calls; });
    EXPECT_FALSE(token.isCancelled());
    std::vector<std::thread> cancellers;
    for (int i = 0; i < 4; ++i)
        cancellers.emplace_back([&] { source.cancel(); });
    for (auto& t : cancellers)
        t.join();
    EXPECT_TRUE(token.isCancelled());
    EXPECT_EQ(calls.load(), 1);
    token.onCancel([&] { ++calls; }); // late registration runs at once
    EXPECT_EQ(calls.load(), 2);
    EXPECT_FALSE(CancellationToken().isCancelled());
}

TEST(CancellationSource, InteroperatesWithAsioCancellation) {
    asio::io_context io;
    // A token cancels an Asio operation...
    CancellationSource source;
    asio::cancellation_signal signal;
    source.token().forward(signal, io.get_executor());
    asio::steady_timer timer(io, 1h);
    asio::error_code result;
    timer.async_wait(asio::bind_cancellation_slot(signal.slot(), [&](asio::error_code ec) { result = ec; }));
    io.poll();
    source.cancel();
    // Asio calls the timer's handler only from a running loop, so result is not set until here.
    io.run_for(10s);
    EXPECT_EQ(result, asio::error::operation_aborted);

    // ...and an Asio cancellation cancels a source.
    asio::cancellation_signal incoming;
    auto followed = CancellationSource::following(incoming.slot());
    EXPECT_FALSE(followed.isCancelled());
    // emit() calls the slot's handler before it returns, so the next check needs no loop.
    incoming.emit(asio::cancellation_type::terminal);
    EXPECT_TRUE(followed.isCancelled());
}
