#include "Platform/FileEvents/FolderWatch.h"
#include "Platform/Testing/TestSupport.h"

#include <asio/executor_work_guard.hpp>
#include <asio/io_context.hpp>

#include <gtest/gtest.h>

#include <atomic>
#include <fstream>
#include <thread>

using namespace korvel;
using korvel::test::TempFolder;
using namespace std::chrono_literals;
namespace fs = std::filesystem;

namespace {

void write(const fs::path& file, std::string_view text = "x")
{
    std::ofstream(file) << text;
}

// An event loop on its own thread, as the shared pool would run the watch.
struct Loop {
    asio::io_context context;
    asio::executor_work_guard<asio::io_context::executor_type> work{context.get_executor()};
    std::thread thread{[this] { context.run(); }};
    ~Loop()
    {
        work.reset();
        context.stop();
        thread.join();
    }
};

struct Counter {
    std::atomic<int> count{0};
    std::function<void()> callback() { return [this] { ++count; }; }
    bool waitFor(int expected, std::chrono::milliseconds limit = 5s)
    {
        auto deadline = std::chrono::steady_clock::now() + limit;
        while (count < expected && std::chrono::steady_clock::now() < deadline)
            std::this_thread::sleep_for(5ms);
        return count >= expected;
    }
};

constexpr FolderWatch::Options fast{100ms, 8192};

} // namespace

TEST(FolderWatch, BurstOfChangesGivesOneNotice)
{
    TempFolder folder;
    write(folder.path / "before");
    Loop loop;
    Counter counter;
    auto watch = FolderWatch::start(loop.context.get_executor(), folder.path, {300ms, 8192}, counter.callback());
    ASSERT_TRUE(watch);
    std::this_thread::sleep_for(100ms);
    EXPECT_EQ(counter.count, 0) << "changes made before the start give nothing";

    for (int i = 0; i < 20; ++i)
        write(folder.path / ("file" + std::to_string(i)));
    fs::remove(folder.path / "before");
    ASSERT_TRUE(counter.waitFor(1));
    std::this_thread::sleep_for(600ms);
    EXPECT_EQ(counter.count, 1);
}

TEST(FolderWatch, ReadsGiveNoNotice)
{
    TempFolder folder;
    fs::create_directory(folder.path / "sub");
    write(folder.path / "sub" / "file", "contents");
    Loop loop;
    Counter counter;
    auto watch = FolderWatch::start(loop.context.get_executor(), folder.path, fast, counter.callback());
    ASSERT_TRUE(watch);
    std::string text;
    std::ifstream(folder.path / "sub" / "file") >> text;
    for (auto& entry : fs::recursive_directory_iterator(folder.path))
        (void)entry;
    std::this_thread::sleep_for(300ms);
    EXPECT_EQ(counter.count, 0);
}

TEST(FolderWatch, NewSubfoldersAreWatched)
{
    TempFolder folder;
    Loop loop;
    Counter counter;
    auto watch = FolderWatch::start(loop.context.get_executor(), folder.path, fast, counter.callback());
    ASSERT_TRUE(watch);
    EXPECT_EQ(watch->watchCount(), 1u);

    fs::create_directories(folder.path / "new" / "deeper");
    ASSERT_TRUE(counter.waitFor(1));
    // Give the watch time to take the new folders before writing inside them.
    EXPECT_TRUE(korvel::test::waitUntil([&] { return watch->watchCount() >= 2; }));
    std::this_thread::sleep_for(200ms);
    int seen = counter.count;
    write(folder.path / "new" / "file");
    EXPECT_TRUE(counter.waitFor(seen + 1));
}

TEST(FolderWatch, StopEndsNotices)
{
    TempFolder folder;
    Loop loop;
    Counter counter;
    auto watch = FolderWatch::start(loop.context.get_executor(), folder.path, fast, counter.callback());
    ASSERT_TRUE(watch);
    write(folder.path / "one");
    ASSERT_TRUE(counter.waitFor(1));
    watch->stop();
    write(folder.path / "two");
    std::this_thread::sleep_for(300ms);
    EXPECT_EQ(counter.count, 1);
}

TEST(FolderWatch, BudgetLimitsTheWatches)
{
    TempFolder folder;
    for (int i = 0; i < 10; ++i)
        fs::create_directories(folder.path / ("d" + std::to_string(i)) / "inner");
    Loop loop;
    auto watch = FolderWatch::start(loop.context.get_executor(), folder.path, {100ms, 5}, [] {});
    ASSERT_TRUE(watch);
    EXPECT_EQ(watch->watchCount(), 5u);
    EXPECT_TRUE(watch->isIncomplete());

    auto full = FolderWatch::start(loop.context.get_executor(), folder.path, fast, [] {});
    EXPECT_EQ(full->watchCount(), 21u);
    EXPECT_FALSE(full->isIncomplete());
}

TEST(FolderWatch, MissingFolderCannotBeWatched)
{
    Loop loop;
    EXPECT_FALSE(FolderWatch::start(loop.context.get_executor(), "/nonexistent/folder", fast, [] {}));
}
