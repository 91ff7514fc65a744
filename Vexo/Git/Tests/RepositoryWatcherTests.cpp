#include "Vexo/Git/RepositoryWatcher.h"
#include "Vexo/Git/Tests/GitTestSupport.h"
#include "Platform/Testing/Await.h"
#include "Platform/Testing/TestSupport.h"


#include <thread>

using namespace korvel;
using namespace korvel::testing;
using namespace std::chrono_literals;
using korvel::test::waitUntil;

namespace {

int inotifyDescriptors()
{
    int count = 0;
    for (const auto& entry : fs::directory_iterator("/proc/self/fd")) {
        std::error_code error;
        auto target = fs::read_symlink(entry.path(), error);
        if (!error && target.string().find("inotify") != std::string::npos)
            ++count;
    }
    return count;
}

// One thread runs every notice, in the order the watches report them.
using Loop = korvel::test::LoopThread;

// A watch of another folder through the same watcher. Notices of all watches come in order on the
// loop, so once the sentinel's notice is there every earlier change elsewhere has been reported:
// negative checks wait for it instead of sleeping.
struct Sentinel {
    TempFolder folder;
    std::shared_ptr<NewestStream<ChangeNotice>> changes;
    int marks = 0;
    explicit Sentinel(RepositoryWatcher& watcher) : changes(watcher.changes(folder.path)) {}
    void flush()
    {
        // The first mark may come before the watch is armed: write until one is reported.
        for (;;) {
            writeFile(folder.path / ("mark" + std::to_string(++marks)), "x");
            if (changes->waitNext(100ms))
                return;
        }
    }
};

} // namespace

TEST(RepositoryWatcher, SlowConsumerSeesOneNotice)
{
    TempRepository repository;
    RepositoryWatcher watcher(0.05);
    auto changes = watcher.changes(repository.path);
    Sentinel sentinel(watcher);
    sentinel.flush();
    for (int burst = 0; burst < 3; ++burst) {
        repository.write("file" + std::to_string(burst));
        sentinel.flush(); // each burst is reported before the next one
    }
    ASSERT_TRUE(changes->waitNext(5s));
    EXPECT_FALSE(changes->tryNext()) << "notices that came while one waited were folded into it";

    repository.write("later");
    EXPECT_TRUE(changes->waitNext(5s));
}

TEST(RepositoryWatcher, StreamsAreIndependentAndEndingOneStopsItsWatch)
{
    TempRepository repository;
    Loop loop;
    RepositoryWatcher watcher(0.05, loop.context.get_executor());
    auto first = watcher.changes(repository.path);
    auto second = watcher.changes(repository.path);
    Sentinel sentinel(watcher);
    sentinel.flush();

    repository.write("one");
    EXPECT_TRUE(first->waitNext(5s));
    EXPECT_TRUE(second->waitNext(5s));
    EXPECT_EQ(inotifyDescriptors(), 1) << "all watches share one inotify instance";

    first->cancel();
    repository.write("two");
    EXPECT_TRUE(second->waitNext(5s));
    sentinel.flush();
    EXPECT_FALSE(first->tryNext());

    second.reset(); // dropping the stream ends its watch too
    repository.write("three");
    sentinel.flush();
    EXPECT_EQ(inotifyDescriptors(), 1);
}

TEST(RepositoryWatcher, AWatchThatEndsSaysWhyAndFinishes)
{
    RepositoryWatcher watcher(0.05);
    auto missing = watcher.changes("/nonexistent/folder");
    auto notice = missing->waitNext(5s);
    ASSERT_TRUE(notice && notice->ended);
    EXPECT_EQ(*notice->ended, std::errc::no_such_file_or_directory);
    EXPECT_FALSE(missing->waitNext(5s));
    EXPECT_TRUE(missing->isFinished());

    TempFolder folder;
    fs::create_directories(folder.path / "repository");
    auto removed = watcher.changes(folder.path / "repository");
    Sentinel sentinel(watcher);
    sentinel.flush();
    fs::remove_all(folder.path / "repository");
    std::optional<ChangeNotice> last;
    while (auto next = removed->waitNext(5s))
        last = next;
    ASSERT_TRUE(last && last->ended);
    EXPECT_TRUE(removed->isFinished());
}

TEST(RepositoryWatcher, AWatchMissingFoldersSaysSoInEveryLaterNotice)
{
    // Only the newest notice is kept: the walk's end and a change after the shortfall must not
    // hide it from a consumer that reads late.
    TempFolder folder;
    for (int i = 0; i < 6; ++i)
        fs::create_directories(folder.path / ("d" + std::to_string(i)));
    RepositoryWatcher watcher(0.05, {}, 3);
    auto changes = watcher.changes(folder.path);
    Sentinel sentinel(watcher);
    sentinel.flush();
    writeFile(folder.path / "late.txt", "x");
    sentinel.flush();
    const auto notice = changes->tryNext();
    ASSERT_TRUE(notice);
    EXPECT_TRUE(notice->incomplete);
}

TEST(RepositoryWatcher, GitReadsCauseNoNotice)
{
    TempRepository repository;
    repository.write("a.txt");
    repository.commit("base");
    repository.write("a.txt", "changed\n");
    Loop loop;
    RepositoryWatcher watcher(0.05, loop.context.get_executor());
    auto changes = watcher.changes(repository.path);
    Sentinel sentinel(watcher);
    sentinel.flush();
    changes->tryNext(); // the end of the first walk, reported before the sentinel's
    runGit(repository.path, {"--no-optional-locks", "status", "--porcelain=v2"});
    runGit(repository.path, {"log", "-1"});
    sentinel.flush();
    EXPECT_FALSE(changes->tryNext());
}
