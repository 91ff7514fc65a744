// The Qt main executor: coroutines hop between the shared pool and the Qt thread.
#include <QThread>
#include <QTimer>
#include <asio/co_spawn.hpp>
#include <asio/detached.hpp>
#include <asio/post.hpp>
#include <asio/steady_timer.hpp>
#include <asio/strand.hpp>
#include <asio/use_awaitable.hpp>
#include <atomic>
#include <chrono>
#include <mutex>
#include <thread>

#include "Platform/Qt/QtMainExecutor.h"
#include "Platform/Qt/Tests/QtTestSupport.h"
#include "Platform/Runtime/Executors.h"
#include "Platform/Testing/TestSupport.h"

using namespace std::chrono_literals;

namespace korvel::qt {
namespace {

TEST(QtMainExecutor, coroutineHopsBetweenThePoolAndTheQtThread) {
    auto& app = testing::application();
    QtMainContext context;
    context.installAsMainExecutor();
    asio::any_io_executor main = context.executor();
    QThread* qtThread = QThread::currentThread();
    std::vector<std::string> steps;
    bool finished = false;
    auto where = [&] { return QThread::currentThread() == qtThread ? std::string("qt") : std::string("pool"); };
    std::mutex mutex;
    auto note = [&] { std::lock_guard lock(mutex); steps.push_back(where()); };
    auto onMain = [&]() -> asio::awaitable<void> {
        note();
        EXPECT_TRUE(korvel::isOnMain());
        co_return;
    };
    auto onPool = [&]() -> asio::awaitable<void> {
        note();
        EXPECT_FALSE(korvel::isOnMain());
        co_await asio::co_spawn(main, onMain, asio::use_awaitable);  // pool -> Qt -> pool
        note();
    };
    asio::co_spawn(
        main,
        [&]() -> asio::awaitable<void> {
            note();
            co_await asio::co_spawn(korvel::poolExecutor(), onPool, asio::use_awaitable);  // Qt -> pool -> Qt
            note();
            asio::steady_timer timer(main, 20ms);
            auto before = std::chrono::steady_clock::now();
            co_await timer.async_wait(asio::use_awaitable);
            EXPECT_GE(std::chrono::steady_clock::now() - before, 20ms);
            note();
            finished = true;
            app.quit();
        },
        asio::detached);
    QTimer::singleShot(5000, &app, [&] { app.quit(); });  // a deadline, not a wait
    app.exec();
    EXPECT_TRUE(finished);
    EXPECT_EQ(steps, (std::vector<std::string>{"qt", "pool", "qt", "pool", "qt", "qt"}));
}

TEST(QtMainExecutor, workPostedFromManyThreadsRunsInOrderPerThreadOnTheQtThread) {
    auto& app = testing::application();
    QtMainContext context;
    auto main = context.executor();
    QThread* qtThread = QThread::currentThread();
    std::atomic<int> done{0};
    std::vector<int> seen[4];
    bool allOnQt = true;
    std::vector<std::thread> threads;
    for (int t = 0; t < 4; ++t)
        threads.emplace_back([&, t] {
            for (int i = 0; i < 100; ++i)
                asio::post(main, [&, t, i] {
                    allOnQt = allOnQt && QThread::currentThread() == qtThread;
                    seen[t].push_back(i);
                    if (++done == 400) app.quit();
                });
        });
    for (auto& t : threads) t.join();
    QTimer::singleShot(5000, &app, [&] { app.quit(); });
    app.exec();
    EXPECT_EQ(done, 400);
    EXPECT_TRUE(allOnQt);
    for (auto& s : seen) EXPECT_TRUE(std::is_sorted(s.begin(), s.end()));
}

TEST(QtMainExecutor, workPostedFromOtherThreadsWhileTheContextGoesIsDropped) {
    testing::application();
    auto context = std::make_unique<QtMainContext>();
    const auto main = context->executor();
    std::atomic<bool> stop{false};
    std::atomic<int> posted{0};
    std::atomic<int> ran{0};
    std::vector<std::thread> threads;
    for (int t = 0; t < 4; ++t)
        threads.emplace_back([&] {
            while (!stop) {
                asio::post(main, [&] { ++ran; });
                ++posted;
            }
        });
    ASSERT_TRUE(korvel::test::waitUntil([&] { return posted > 1000; }));
    context.reset();
    const int afterReset = posted;
    ASSERT_TRUE(korvel::test::waitUntil([&] { return posted > afterReset + 1000; }));
    stop = true;
    for (auto& t : threads) t.join();
    // Nothing posted before or after the context went reaches its deleted receiver.
    QCoreApplication::sendPostedEvents();
    EXPECT_EQ(ran, 0);
}

TEST(QtMainExecutor, aClosedContextDropsPendingAndLaterWorkWhileItsStrandsStayUsable) {
    testing::application();
    QtMainContext context;
    const auto strand = asio::make_strand(asio::any_io_executor(context.executor()));
    std::atomic<int> ran{0};
    asio::post(context.executor(), [&] { ++ran; });
    context.close();
    std::thread([&] {
        for (int i = 0; i < 100; ++i) asio::post(strand, [&] { ++ran; });
    }).join();
    QCoreApplication::sendPostedEvents();
    EXPECT_EQ(ran, 0);
}

TEST(QtMainExecutor, executorsOfOneContextCompareEqual) {
    testing::application();
    QtMainContext a, b;
    EXPECT_TRUE(a.executor() == a.executor());
    EXPECT_FALSE(a.executor() == b.executor());
    asio::any_io_executor any = a.executor();
    EXPECT_EQ(&asio::query(any, asio::execution::context), static_cast<asio::execution_context*>(&a));
}

}  // namespace
}  // namespace korvel::qt
