#include "Vexo/Git/RepositoryWatcher.h"
#include "Vexo/Git/Tests/GitTestSupport.h"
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


} // namespace

TEST(RepositoryWatcher, SlowConsumerSeesOneNotice)
{
    TempRepository repository;
    RepositoryWatcher watcher(0.05);
    auto changes = watcher.changes(repository.path);
    for (int burst = 0; burst < 3; ++burst) {
        repository.write("file" + std::to_string(burst));
        std::this_thread::sleep_for(150ms); // past the latency: each burst is reported
    }
    ASSERT_TRUE(changes->waitNext(5s));
    EXPECT_FALSE(changes->tryNext()) << "notices that came while one waited were folded into it";

    repository.write("later");
    EXPECT_TRUE(changes->waitNext(5s));
}

TEST(RepositoryWatcher, StreamsAreIndependentAndEndingOneStopsItsWatch)
{
    TempRepository repository;
    RepositoryWatcher watcher(0.05);
    // Watches of earlier tests close on the pool; let them go first.
    waitUntil([] { return inotifyDescriptors() == 0; });
    int before = inotifyDescriptors();
    auto first = watcher.changes(repository.path);
    auto second = watcher.changes(repository.path);
    EXPECT_EQ(inotifyDescriptors(), before + 2);

    repository.write("one");
    EXPECT_TRUE(first->waitNext(5s));
    EXPECT_TRUE(second->waitNext(5s));

    first->cancel();
    EXPECT_TRUE(waitUntil([&] { return inotifyDescriptors() == before + 1; }));
    repository.write("two");
    EXPECT_TRUE(second->waitNext(5s));
    EXPECT_FALSE(first->tryNext());

    second.reset(); // dropping the stream ends its watch too
    EXPECT_TRUE(waitUntil([&] { return inotifyDescriptors() == before; }));
}

TEST(RepositoryWatcher, UnwatchableFolderEndsAtOnce)
{
    RepositoryWatcher watcher(0.05);
    auto changes = watcher.changes("/nonexistent/folder");
    EXPECT_TRUE(changes->isFinished());
    EXPECT_FALSE(changes->waitNext(10ms));
}

TEST(RepositoryWatcher, GitReadsCauseNoNotice)
{
    TempRepository repository;
    repository.write("a.txt");
    repository.commit("base");
    repository.write("a.txt", "changed\n");
    std::this_thread::sleep_for(20ms);
    RepositoryWatcher watcher(0.05);
    auto changes = watcher.changes(repository.path);
    runGit(repository.path, {"--no-optional-locks", "status", "--porcelain=v2"});
    runGit(repository.path, {"log", "-1"});
    EXPECT_FALSE(changes->waitNext(300ms));
}
