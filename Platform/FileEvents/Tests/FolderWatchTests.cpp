/*
 * Runs FolderWatch against real temporary folders and counts the notices it gives. Callbacks
 * arrive on a loop thread and raise a Counter, which the test thread polls with a wait. A test
 * that expects no notice makes a change in a second, sentinel watch afterwards and waits for that
 * one to be reported. Each watch must be ready before the changes it should see are made.
 */
#include "Platform/FileEvents/FolderWatch.h"
#include "Platform/Testing/Await.h"
#include "Platform/Testing/TestSupport.h"


#include <gtest/gtest.h>

#include <atomic>
#include <fstream>
#include <mutex>
#include <optional>
#include <thread>

using namespace korvel;
using korvel::test::TempFolder;
using korvel::test::waitUntil;
using namespace std::chrono_literals;
namespace fs = std::filesystem;

namespace {

// Creates or truncates the file. One call causes several inotify events, which the latency is
// meant to gather into one notice.
void write(const fs::path& file, std::string_view text = "x")
{
    std::ofstream(file) << text;
}

// One thread runs every notice, in the order the watches report them.
using Loop = korvel::test::LoopThread;

// Gathers what one watch reports. The loop thread writes and the test thread reads, hence the
// atomic count and the mutex around ended. The callbacks capture this, so the counter must outlive
// their calls.
struct Counter {
    std::atomic<int> count{0};
    std::mutex mutex;
    std::optional<std::error_code> ended;
    std::function<void()> callback() { return [this] { ++count; }; }
    FolderWatch::EndHandler endHandler()
    {
        return [this](std::error_code error) {
            std::lock_guard lock(mutex);
            ended = error;
        };
    }
    // Accepts more notices than expected, since changes may fall into separate latency periods;
    // tests that need an exact number compare count afterwards.
    bool waitFor(int expected) { return waitUntil([&] { return count >= expected; }); }
    bool waitForEnd()
    {
        return waitUntil([&] {
            std::lock_guard lock(mutex);
            return ended.has_value();
        });
    }
};

// Latency, budget and exclusions by position; the flags left out keep their default of false.
const FolderWatch::Options fast{100ms, 8192, {}};

std::shared_ptr<FolderWatch> startReady(Loop& loop, const fs::path& root, FolderWatch::Options options, Counter& counter)
{
    auto watch = FolderWatch::start(loop.context.get_executor(), root, options, counter.callback(), counter.endHandler());
    // Without this wait a change could be made before the folder has its watch and would give no
    // notice.
    EXPECT_TRUE(waitUntil([&] { return watch->isReady(); }));
    return watch;
}

// A second watch on the same loop with the same latency. All watches share one event queue and one
// thread, so once a change made here has been reported, every change made earlier elsewhere has
// been reported too: negative checks wait for this instead of sleeping.
struct Sentinel {
    TempFolder folder{"korvel-sentinel"};
    Counter counter;
    std::shared_ptr<FolderWatch> watch;
    int changes = 0;
    // Members are initialised in the order they are declared, so folder and counter have to stand
    // before watch, whose start uses both.
    Sentinel(Loop& loop, FolderWatch::Options options) : watch(startReady(loop, folder.path, options, counter)) {}
    void flush()
    {
        // The first call writes "mark1" and waits for one notice, the second writes "mark2" and
        // waits for two.
        write(folder.path / ("mark" + std::to_string(++changes)));
        ASSERT_TRUE(counter.waitFor(changes));
    }
};

} // namespace

TEST(FolderWatch, BurstOfChangesGivesOneNotice)
{
    TempFolder folder;
    write(folder.path / "before");
    Loop loop;
    Counter counter;
    auto watch = startReady(loop, folder.path, {300ms, 8192, {}}, counter);
    Sentinel sentinel(loop, {300ms, 8192, {}});
    sentinel.flush();
    EXPECT_EQ(counter.count, 0) << "changes made before the start give nothing";

    // Twenty files and a removal have to fall within one latency period of 300 ms. The first
    // change sets the deadline, so the count must be 1, and the flush leaves time for a second
    // notice to show itself.
    for (int i = 0; i < 20; ++i)
        write(folder.path / ("file" + std::to_string(i)));
    fs::remove(folder.path / "before");
    ASSERT_TRUE(counter.waitFor(1));
    sentinel.flush();
    EXPECT_EQ(counter.count, 1);
}

TEST(FolderWatch, ReadsGiveNoNotice)
{
    TempFolder folder;
    fs::create_directory(folder.path / "sub");
    write(folder.path / "sub" / "file", "contents");
    Loop loop;
    Counter counter;
    auto watch = startReady(loop, folder.path, fast, counter);
    Sentinel sentinel(loop, fast);
    std::string text;
    // Opens and closes a file for reading, and the loop below lists the folders; neither is in the
    // event mask.
    std::ifstream(folder.path / "sub" / "file") >> text;
    for (auto& entry : fs::recursive_directory_iterator(folder.path))
        (void)entry;
    sentinel.flush();
    EXPECT_EQ(counter.count, 0);
}

TEST(FolderWatch, NewSubfoldersAreWatched)
{
    TempFolder folder;
    Loop loop;
    Counter counter;
    auto watch = startReady(loop, folder.path, fast, counter);
    EXPECT_EQ(watch->watchCount(), 1u);

    fs::create_directories(folder.path / "new" / "deeper");
    ASSERT_TRUE(counter.waitFor(1));
    // The new folders are watched once the notice of their creation has come.
    EXPECT_TRUE(waitUntil([&] { return watch->watchCount() == 3; }));
    // The two creations may have given more than one notice, so the next is counted from here.
    int seen = counter.count;
    write(folder.path / "new" / "deeper" / "file");
    EXPECT_TRUE(counter.waitFor(seen + 1));
}

TEST(FolderWatch, StopEndsNotices)
{
    TempFolder folder;
    Loop loop;
    Counter counter;
    auto watch = startReady(loop, folder.path, fast, counter);
    Sentinel sentinel(loop, fast);
    write(folder.path / "one");
    ASSERT_TRUE(counter.waitFor(1));
    // The flush after the next write proves that the thread has gone past it, so an unchanged
    // count means the event was dropped, not late.
    watch->stop();
    write(folder.path / "two");
    sentinel.flush();
    EXPECT_EQ(counter.count, 1);
    std::lock_guard lock(counter.mutex);
    EXPECT_FALSE(counter.ended) << "a stopped watch does not report an end";
}

TEST(FolderWatch, GitFolderFirstIgnoredFoldersLeftOutShortfallReported)
{
    TempFolder folder;
    for (auto sub : {".git/refs/heads", "a/b/c", "node_modules/x/y"})
        fs::create_directories(folder.path / sub);
    Loop loop;
    std::atomic<int> shortfalls{0};
    auto options = fast;
    // Left out from the start, so the first walk never enters node_modules: 7 of the 10 folders
    // are watched.
    options.excluded = {folder.path / "node_modules"};
    auto noteShortfall = [&](FolderWatch::Shortfall shortfall) {
        EXPECT_EQ(shortfall, FolderWatch::Shortfall::budget);
        ++shortfalls;
    };
    Counter whole;
    auto all = FolderWatch::start(loop.context.get_executor(), folder.path, options, whole.callback(),
        whole.endHandler(), noteShortfall);
    ASSERT_TRUE(waitUntil([&] { return all->isReady(); }));
    EXPECT_EQ(all->watchCount(), 7u); // root, .git, refs, heads, a, b, c
    EXPECT_FALSE(all->isIncomplete());

    // A budget of four takes the root and .git's tree, nothing else; the shortfall is told once.
    options.watchBudget = 4;
    Counter limited;
    auto partial = FolderWatch::start(loop.context.get_executor(), folder.path, options, limited.callback(),
        limited.endHandler(), noteShortfall);
    ASSERT_TRUE(waitUntil([&] { return partial->isReady(); }));
    // The walk puts .git, refs and heads before "a", so these three and the root use up the four.
    EXPECT_EQ(partial->watchCount(), 4u);
    // The handler is posted to the loop and may run after isReady turns true, so it is waited for.
    EXPECT_TRUE(waitUntil([&] { return shortfalls == 1; }));
    write(folder.path / ".git" / "refs" / "heads" / "main");
    EXPECT_TRUE(limited.waitFor(1));

    Sentinel sentinel(loop, fast);
    int wholeBefore = whole.count, limitedBefore = limited.count;
    write(folder.path / "node_modules" / "x" / "y" / "ignored");
    sentinel.flush();
    EXPECT_EQ(whole.count, wholeBefore);
    // Folder "c" is watched by the first watch only, so the same write must raise one count and
    // leave the other.
    write(folder.path / "a" / "b" / "c" / "past-the-budget");
    sentinel.flush();
    EXPECT_EQ(limited.count, limitedBefore);
    EXPECT_GT(whole.count, wholeBefore);
    // The root is watched by both, so the limited watch reports the new folder although it has no
    // room to watch it. That second shortfall must not call the handler again.
    fs::create_directories(folder.path / "new" / "inner");
    EXPECT_TRUE(waitUntil([&] { return limited.count > limitedBefore; }));
    EXPECT_EQ(partial->watchCount(), 4u);
    EXPECT_EQ(shortfalls, 1);

    // Exclusions that come after the start free their room for the rest; the shortfall the first
    // walk met is not told.
    auto later = fast;
    // The tree now has 12 folders with node_modules, x and y. The first walk stops at 9 and only
    // notes the shortfall. Leaving out node_modules frees room for a second walk, which takes "c",
    // the deepest, last; the queue is then empty and no shortfall is met.
    later.watchBudget = 9; // root, .git, refs, heads, a, b, c, new, inner
    later.exclusionsFollow = true;
    Counter following;
    auto deferred = FolderWatch::start(loop.context.get_executor(), folder.path, later, following.callback(),
        following.endHandler(), noteShortfall);
    ASSERT_TRUE(waitUntil([&] { return deferred->isReady(); }));
    deferred->exclude({folder.path / "node_modules"});
    sentinel.flush(); // the watches' thread has taken the exclusions
    write(folder.path / "a" / "b" / "c" / "reached");
    EXPECT_TRUE(following.waitFor(1));
    EXPECT_EQ(deferred->watchCount(), 9u);
    EXPECT_EQ(shortfalls, 1);
}

TEST(FolderWatch, WatchesThatEndSayWhy)
{
    Loop loop;
    Counter missing;
    auto never = FolderWatch::start(loop.context.get_executor(), "/nonexistent/folder", fast, missing.callback(),
        missing.endHandler());
    ASSERT_TRUE(missing.waitForEnd());
    // inotify_add_watch fails on the missing root, and walk hands its error through to onEnd.
    EXPECT_EQ(*missing.ended, std::errc::no_such_file_or_directory);

    TempFolder folder;
    fs::create_directories(folder.path / "root" / "sub");
    Counter removed;
    auto watch = startReady(loop, folder.path / "root", fast, removed);
    // Deleting the root makes the kernel drop its watch, and the IN_IGNORED event for the root's
    // descriptor ends the watch.
    fs::remove_all(folder.path / "root");
    ASSERT_TRUE(removed.waitForEnd());
    // An error_code is true when its value is not zero, so this asks for a real error, not only
    // for a call.
    EXPECT_TRUE(*removed.ended);
}

TEST(FolderWatch, ManyWatchesAllDeliver)
{
    // Far more watches than the system gives inotify instances to one user.
    constexpr int count = 200;
    Loop loop;
    std::vector<std::unique_ptr<TempFolder>> folders;
    std::vector<std::unique_ptr<Counter>> counters;
    std::vector<std::shared_ptr<FolderWatch>> watches;
    for (int i = 0; i < count; ++i) {
        folders.push_back(std::make_unique<TempFolder>("korvel-many"));
        counters.push_back(std::make_unique<Counter>());
        watches.push_back(startReady(loop, folders.back()->path, fast, *counters.back()));
    }
    // The changes come only after all 200 watches are ready, so the shared thread has to tell many
    // folders apart at once.
    for (auto& folder : folders)
        write(folder->path / "change");
    for (int i = 0; i < count; ++i) {
        EXPECT_TRUE(counters[i]->waitFor(1)) << "watch " << i;
        std::lock_guard lock(counters[i]->mutex);
        EXPECT_FALSE(counters[i]->ended) << "watch " << i << " ended: " << counters[i]->ended->message();
    }
}
