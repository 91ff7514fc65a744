#include "Vexo/Files/ItemReader.h"

#include "Vexo/Files/Tests/TestSupport.h"

#include "Vexo/Git/GitClient.h"

#include "Platform/Runtime/CancellationSource.h"
#include "Platform/Runtime/Executors.h"
#include "Platform/Runtime/Task.h"

#include <QObject>

#include <fcntl.h>
#include <latch>
#include <grp.h>
#include <pwd.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <future>
#include <thread>

using namespace korvel;
using namespace korvel::testing;
using namespace std::chrono_literals;
namespace fs = std::filesystem;
using Reason = FileContents::Reason;

namespace {

class ItemReaderTest : public ::testing::Test {
protected:
    TemporaryFolder folder;
    ItemReader reader{std::make_shared<GitClient>(30s)};
};

// Keeps every thread of the shared pool busy until it goes, so work posted to the pool meanwhile
// waits behind it.
// Qt takes the thread that makes its first object for its main thread. Thumbnails are read on the
// pool, so without this the first pool thread to read one would become Qt's main thread, and Qt's
// clean-up at exit would touch what that thread left behind.
class QtMainThread : public ::testing::Environment {
public:
    void SetUp() override { anchor_ = std::make_unique<QObject>(); }
    void TearDown() override { anchor_.reset(); }

private:
    std::unique_ptr<QObject> anchor_;
};
const auto* const qtMainThread = ::testing::AddGlobalTestEnvironment(new QtMainThread);

struct HeldPool {
    std::promise<void> release;
    std::shared_future<void> released = release.get_future().share();
    HeldPool() {
        for (unsigned i = 0; i < std::thread::hardware_concurrency() + 2; ++i) {
            asio::post(poolExecutor(), [released = released] { released.wait(); });
        }
    }
    ~HeldPool() { release.set_value(); }
};

// Returns once every pool thread has finished what it was running: a pool thread that posts a
// result to a test's io_context still drops its copy of that executor afterwards, so the context
// must outlive that moment.
void drainPool() {
    const unsigned threads = std::max(2u, std::thread::hardware_concurrency());
    std::latch everyone(threads);
    std::latch done(threads);
    for (unsigned i = 0; i < threads; ++i) {
        asio::post(poolExecutor(), [&] {
            everyone.arrive_and_wait();
            done.count_down();
        });
    }
    done.wait();
}

// Runs check as the unprivileged user "nobody" in a child process (root reads everything), or
// directly when the tests do not run as root. check returns true on success.
bool asUnprivilegedUser(const std::function<bool()>& check) {
    if (::geteuid() != 0) return check();
    const pid_t child = ::fork();
    if (child == 0) {
        struct passwd* nobody = ::getpwnam("nobody");
        const uid_t uid = nobody != nullptr ? nobody->pw_uid : 65534;
        const gid_t gid = nobody != nullptr ? nobody->pw_gid : 65534;
        if (::setgroups(0, nullptr) != 0 || ::setgid(gid) != 0 || ::setuid(uid) != 0) ::_exit(2);
        ::_exit(check() ? 0 : 1);
    }
    int status = 0;
    ::waitpid(child, &status, 0);
    return WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

TEST_F(ItemReaderTest, InspectsAFolderThroughALink) {
    for (int i = 1; i <= 12; ++i) folder.write("dir/file" + std::to_string(i), "x");
    fs::create_directories(folder.path / "dir" / ".git");
    fs::create_symlink(folder.path / "dir", folder.path / "link");
    const auto item = await(reader.inspect(folder / "link"));
    ASSERT_TRUE(item);
    EXPECT_EQ(item->path, folder / "link");
    EXPECT_TRUE(item->isFolder);
    EXPECT_EQ(item->itemCount, 13);
    EXPECT_EQ(item->size, std::nullopt);
    ASSERT_TRUE(item->preview);
    EXPECT_EQ(item->preview->items, (std::vector<std::string>{".git", "file1", "file2", "file3", "file4", "file5",
                                        "file6", "file7", "file8", "file9", "file10", "file11"}));
    EXPECT_FALSE(item->kind.empty());
    EXPECT_EQ(item->git, std::nullopt);
}

TEST_F(ItemReaderTest, InspectsAFile) {
    const auto path = folder.write("notes.txt", "one\ntwo\n");
    ::chmod(path.c_str(), 04755);
    const auto item = await(reader.inspect(path));
    ASSERT_TRUE(item);
    EXPECT_FALSE(item->isFolder);
    EXPECT_EQ(item->size, 8);
    EXPECT_EQ(item->itemCount, std::nullopt);
    EXPECT_EQ(item->permissions, "rwxr-xr-x");
    EXPECT_EQ(item->owner, ::getpwuid(::geteuid())->pw_name);
    EXPECT_TRUE(item->modified);
    EXPECT_EQ(item->preview, InspectedItem::Preview::makeText("one\ntwo\n"));
    EXPECT_FALSE(item->kind.empty());

    const auto binary = folder.write("data.bin", std::string("\0abc", 4));
    EXPECT_EQ(await(reader.inspect(binary))->preview, std::nullopt);
    EXPECT_EQ(await(reader.inspect(folder / "missing")), std::nullopt);
    fs::create_symlink(folder / "missing", folder.path / "broken");
    EXPECT_EQ(await(reader.inspect(folder / "broken")), std::nullopt);
}

TEST_F(ItemReaderTest, FifoNeverHangsAReadAndGivesNoPreview) {
    const auto fifo = folder / "fifo";
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    const auto item = await(reader.inspect(fifo));
    ASSERT_TRUE(item);
    EXPECT_EQ(item->preview, std::nullopt);
    EXPECT_EQ(await(reader.contents(fifo)), FileContents::unreadable(Reason::notText));
    EXPECT_EQ(ItemReader::readContents("/dev/zero"), FileContents::unreadable(Reason::notText));
}

TEST_F(ItemReaderTest, ContentsCases) {
    EXPECT_EQ(await(reader.contents(folder.path.string())), FileContents::unreadable(Reason::notText));
    EXPECT_EQ(await(reader.contents(folder / "missing")), FileContents::unreadable(Reason::gone));
    const auto text = folder.write("a.txt", "a\nb");
    EXPECT_EQ(await(reader.contents(text)), FileContents("a\nb"));
    fs::create_symlink(text, folder.path / "link");
    EXPECT_EQ(await(reader.contents(folder / "link")), FileContents("a\nb"));
}

TEST_F(ItemReaderTest, ContentsLimitOnSparseFiles) {
    const auto large = folder / "large";
    const auto exact = folder / "exact";
    {
        const int fd = ::open(large.c_str(), O_WRONLY | O_CREAT, 0644);
        ASSERT_EQ(::ftruncate(fd, ItemReader::contentsLimit + 1), 0);
        ::close(fd);
        const int fd2 = ::open(exact.c_str(), O_WRONLY | O_CREAT, 0644);
        ASSERT_EQ(::ftruncate(fd2, ItemReader::contentsLimit), 0);
        ::close(fd2);
    }
    EXPECT_EQ(await(reader.contents(large)), FileContents::unreadable(Reason::tooLarge, 10'000'001));
    // A file of exactly the limit is read (its zero bytes make it not text).
    EXPECT_EQ(await(reader.contents(exact)), FileContents::unreadable(Reason::notText, 10'000'000));
}

TEST_F(ItemReaderTest, UnreadableFilesAndFolders) {
    const auto secret = folder.write("secret", "x");
    const auto big = folder / "big";
    {
        const int fd = ::open(big.c_str(), O_WRONLY | O_CREAT, 0600);
        ASSERT_EQ(::ftruncate(fd, ItemReader::contentsLimit + 1), 0);
        ::close(fd);
    }
    fs::create_directories(folder.path / "closed");
    ::chmod(secret.c_str(), 0);
    ::chmod(big.c_str(), 0);
    ::chmod((folder / "closed").c_str(), 0);
    ::chmod(folder.path.c_str(), 0755);
    EXPECT_TRUE(asUnprivilegedUser([&] {
        bool closedFails = false;
        try {
            ItemReader::readItems(folder / "closed");
        } catch (const std::system_error&) {
            closedFails = true;
        }
        return ItemReader::readContents(secret) == FileContents::unreadable(Reason::noPermission, 1)
            && ItemReader::readContents(big) == FileContents::unreadable(Reason::noPermission, 10'000'001)
            && closedFails;
    }));
}

TEST_F(ItemReaderTest, ItemsKeepEverythingInListingOrder) {
    fs::create_directories(folder.path / ".git");
    folder.write(".env", "A=1");
    fs::create_directories(folder.path / "src");
    fs::create_directory_symlink(folder.path / "src", folder.path / "linked");
    fs::create_symlink(folder.path / "nowhere", folder.path / "broken");
    auto items = await(reader.items(folder.path.string()));
    std::sort(items.begin(), items.end(), [](const auto& a, const auto& b) { return a.path < b.path; });
    EXPECT_EQ(items, (std::vector<FileItem>{{folder / ".env", false}, {folder / ".git", true},
                         {folder / "broken", false}, {folder / "linked", true}, {folder / "src", true}}));
    EXPECT_THROW(await(reader.items(folder / "missing")), std::system_error);
    EXPECT_THROW(await(reader.items(folder / ".env")), std::system_error);
}

TEST_F(ItemReaderTest, FolderSizeSumsFilesWithoutFollowingLinks) {
    fs::create_directories(folder.path / "empty");
    EXPECT_EQ(await(reader.folderSize(folder / "empty")), 0);
    folder.write("tree/a", std::string(100, 'a'));
    folder.write("tree/sub/.hidden", std::string(20, 'b'));
    folder.write("tree/sub/deeper/c", std::string(3, 'c'));
    folder.write("outside", std::string(5000, 'd'));
    fs::create_symlink(folder / "outside", folder.path / "tree" / "link");
    fs::create_directory_symlink(folder.path, folder.path / "tree" / "loop");
    EXPECT_EQ(await(reader.folderSize(folder / "tree")), 123);
    EXPECT_EQ(await(reader.folderSize(folder / "missing")), std::nullopt);
}

TEST_F(ItemReaderTest, CancelledFolderSizeGivesNothing) {
    for (int i = 0; i < 200; ++i) folder.write("tree/d" + std::to_string(i % 20) + "/f" + std::to_string(i), "x");
    CancellationSource source;
    source.cancel();
    EXPECT_EQ(await(reader.folderSize(folder / "tree", source.token())), std::nullopt);

    // Cancelling the awaiting task, here before the walk could start, ends the operation without
    // a total: it gives nothing or ends with the cancellation.
    asio::io_context io;
    std::optional<std::optional<int64_t>> result;
    bool aborted = false;
    // Named: the coroutine reads its captures through the lambda after the task started.
    auto awaiting = [&]() -> asio::awaitable<void> {
        try {
            result = co_await reader.folderSize(folder / "tree");
        } catch (const std::system_error& error) {
            aborted = error.code() == asio::error::operation_aborted;
        }
    };
    {
        HeldPool held;
        auto task = spawnTask(io.get_executor(), awaiting());
        io.poll();
        task.cancel();
        io.poll();
    }
    io.run_for(5s);
    ASSERT_TRUE(result || aborted) << "the operation never ended";
    if (result) EXPECT_EQ(*result, std::nullopt);
}

TEST_F(ItemReaderTest, EveryOperationRunsOnThePool) {
    // With the pool held, no operation may finish on the caller's executor alone.
    const auto file = folder.write("plain.txt", "x");
    InspectedItem item;
    item.path = file;
    asio::io_context io;
    int finished = 0;
    auto count = [&](auto operation) {
        asio::co_spawn(io, std::move(operation), [&](std::exception_ptr, auto&&...) { ++finished; });
    };
    {
        HeldPool held;
        count(reader.inspect(file));
        count(reader.gitInfo(item));
        count(reader.repositoryRoot(folder.path.string()));
        count(reader.items(folder.path.string()));
        count(reader.contents(file));
        count(reader.thumbnail(file));
        count(reader.folderSize(folder.path.string()));
        io.poll();
        EXPECT_EQ(finished, 0);
    }
    io.restart();
    while (finished < 7 && io.run_one_for(5s) > 0) {
    }
    EXPECT_EQ(finished, 7);
    drainPool();
}

TEST_F(ItemReaderTest, GitFactsOutsideARepository) {
    const auto file = folder.write("plain.txt", "x");
    InspectedItem item;
    item.path = file;
    EXPECT_EQ(await(reader.gitInfo(item)), std::nullopt);
    EXPECT_EQ(await(reader.repositoryRoot(folder.path.string())), std::nullopt);
}

TEST_F(ItemReaderTest, GitFactsInARepository) {
    if (!fs::exists("/usr/bin/git")) GTEST_SKIP() << "no git";
    const auto root = folder.path.string();
    const auto git = "cd '" + root + "' && /usr/bin/git -c init.defaultBranch=main init -q && /usr/bin/git -c "
        "user.name=t -c user.email=t@e commit -q --allow-empty -m first";
    ASSERT_EQ(std::system(git.c_str()), 0);
    folder.write("new.txt", "x");
    InspectedItem item;
    item.path = folder / "new.txt";
    const auto facts = await(reader.gitInfo(item));
    ASSERT_TRUE(facts);
    EXPECT_EQ(facts->branch, "main");
    EXPECT_EQ(facts->change, ItemGit::Change::untracked);
    const auto repository = await(reader.repositoryRoot(root + "/"));
    ASSERT_TRUE(repository);
    EXPECT_EQ(repository->root, fs::canonical(root).string());
    EXPECT_EQ(repository->paths.state("new.txt"), GitPaths::State::untracked);
}

} // namespace
