#include "Vexo/Configuration/ConfigurationEditing.h"
#include "Vexo/Configuration/ConfigurationFile.h"
#include "Vexo/Configuration/Tests/ConfigurationTestSupport.h"
#include "Platform/Runtime/Executors.h"

#include <asio/co_spawn.hpp>
#include <asio/detached.hpp>
#include <asio/io_context.hpp>

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <fcntl.h>
#include <set>
#include <sstream>
#include <thread>

namespace korvel {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using namespace korvel::testing;
using Text = std::optional<std::string>;

constexpr auto deadline = 10s;

// Waits for `expected`, skipping intermediate texts (an in-place write may be seen half done).
::testing::AssertionResult delivers(ConfigurationFile::Changes& changes, const Text& expected)
{
    auto end = std::chrono::steady_clock::now() + deadline;
    std::vector<Text> seen;
    while (std::chrono::steady_clock::now() < end) {
        auto left = std::chrono::duration_cast<std::chrono::milliseconds>(end - std::chrono::steady_clock::now());
        auto next = changes.waitNext(std::max(left, 1ms));
        if (!next)
            break;
        if (*next == expected)
            return ::testing::AssertionSuccess();
        seen.push_back(*next);
    }
    auto failure = ::testing::AssertionFailure() << "expected " << expected.value_or("<none>") << ", saw:";
    for (const auto& text : seen)
        failure << " [" << text.value_or("<none>") << "]";
    return failure;
}

// Nothing is delivered for a while. (A missing delivery is what this looks for, so waiting
// briefly can never make it fail wrongly.)
::testing::AssertionResult staysQuiet(ConfigurationFile::Changes& changes)
{
    if (auto next = changes.waitNext(300ms))
        return ::testing::AssertionFailure() << "delivered " << next->value_or("<none>");
    return ::testing::AssertionSuccess();
}

// Saves the way editors do: a new file, renamed over the old one.
void saveAtomically(const fs::path& path, std::string_view text)
{
    fs::path temporary = path.parent_path() / ".editor-save.tmp";
    writeFile(temporary, text);
    fs::rename(temporary, path);
}

// Writes into the existing file (same inode), truncating first.
void writeInPlace(const fs::path& path, std::string_view text)
{
    int fd = ::open(path.c_str(), O_WRONLY | O_TRUNC);
    ASSERT_GE(fd, 0);
    ASSERT_EQ(::write(fd, text.data(), text.size()), static_cast<ssize_t>(text.size()));
    ::close(fd);
}

std::set<std::string> watcherThreads()
{
    std::set<std::string> threads;
    for (const auto& task : fs::directory_iterator("/proc/self/task"))
        if (fileText(task.path() / "comm") == "Config watcher\n")
            threads.insert(task.path().filename().string());
    return threads;
}

// The kernel's watches on `folder` over every inotify descriptor of this process.
int kernelWatchesOn(const fs::path& folder)
{
    struct stat status {};
    if (::stat(folder.c_str(), &status) != 0)
        return -1;
    std::ostringstream inode;
    inode << " ino:" << std::hex << status.st_ino << ' ';
    int count = 0;
    for (const auto& descriptor : fs::directory_iterator("/proc/self/fd")) {
        std::error_code error;
        if (fs::read_symlink(descriptor.path(), error) != "anon_inode:inotify")
            continue;
        std::istringstream lines(fileText(fs::path("/proc/self/fdinfo") / descriptor.path().filename()).value_or(""));
        for (std::string line; std::getline(lines, line);)
            count += line.starts_with("inotify ") && line.find(inode.str()) != std::string::npos;
    }
    return count;
}

TEST(ConfigurationWatching, reportsSavesWritesDeletionAndRecreation)
{
    TemporaryFolder temporary;
    fs::path path = temporary.path / "config";
    writeFile(path, "theme = crt\n");
    auto changes = ConfigurationFile(path).changes();
    EXPECT_TRUE(delivers(*changes, "theme = crt\n"));

    saveAtomically(path, "theme = win95\n");
    EXPECT_TRUE(delivers(*changes, "theme = win95\n"));

    writeInPlace(path, "theme = classic\n");
    EXPECT_TRUE(delivers(*changes, "theme = classic\n"));

    fs::remove(path);
    EXPECT_TRUE(delivers(*changes, std::nullopt));

    writeFile(path, "theme = minimal\n");
    EXPECT_TRUE(delivers(*changes, "theme = minimal\n"));

    // Changing one character delivers the whole new text.
    writeInPlace(path, "theme = minimaL\n");
    EXPECT_TRUE(delivers(*changes, "theme = minimaL\n"));
}

TEST(ConfigurationWatching, deliversOnlyRealChanges)
{
    TemporaryFolder temporary;
    fs::path path = temporary.path / "config";
    writeFile(path, "theme = crt\n");
    auto changes = ConfigurationFile(path).changes();
    EXPECT_TRUE(delivers(*changes, "theme = crt\n"));

    saveAtomically(path, "theme = crt\n");
    writeFile(temporary.path / "env", "A=1\n");
    ::chmod(path.c_str(), 0600);
    EXPECT_TRUE(staysQuiet(*changes));

    writeFile(path, "");
    EXPECT_TRUE(delivers(*changes, std::string()));
    fs::remove(path);
    EXPECT_TRUE(delivers(*changes, std::nullopt));
}

TEST(ConfigurationWatching, waitsForMissingFoldersAndTheFile)
{
    TemporaryFolder temporary;
    fs::path folder = temporary.path / "home/.config/korvel";
    auto changes = ConfigurationFile(folder / "config").changes();
    EXPECT_TRUE(delivers(*changes, std::nullopt));

    fs::create_directories(temporary.path / "home/.config");
    fs::create_directories(folder);
    EXPECT_TRUE(staysQuiet(*changes));
    writeFile(folder / "config", "font-size = 15\n");
    EXPECT_TRUE(delivers(*changes, "font-size = 15\n"));

    // The folder goes and comes back.
    fs::remove_all(temporary.path / "home");
    EXPECT_TRUE(delivers(*changes, std::nullopt));
    fs::create_directories(folder);
    writeFile(folder / "config", "font-size = 16\n");
    EXPECT_TRUE(delivers(*changes, "font-size = 16\n"));
}

TEST(ConfigurationWatching, followsLinksToTheirTargets)
{
    TemporaryFolder temporary;
    fs::create_directories(temporary.path / "dotfiles");
    fs::create_directories(temporary.path / "korvel");
    fs::path target = temporary.path / "dotfiles/korvel.conf";
    fs::path other = temporary.path / "dotfiles/other.conf";
    writeFile(target, "theme = crt\n");
    writeFile(other, "theme = classic\n");
    fs::path link = temporary.path / "korvel/config";
    fs::create_symlink(target, link);

    auto changes = ConfigurationFile(link).changes();
    EXPECT_TRUE(delivers(*changes, "theme = crt\n"));

    writeInPlace(target, "theme = win95\n");
    EXPECT_TRUE(delivers(*changes, "theme = win95\n"));
    saveAtomically(target, "theme = minimal\n");
    EXPECT_TRUE(delivers(*changes, "theme = minimal\n"));

    // The link is pointed elsewhere.
    fs::path newLink = temporary.path / "korvel/config.new";
    fs::create_symlink(other, newLink);
    fs::rename(newLink, link);
    EXPECT_TRUE(delivers(*changes, "theme = classic\n"));
    writeInPlace(other, "theme = minimal-zero\n");
    EXPECT_TRUE(delivers(*changes, "theme = minimal-zero\n"));
}

TEST(ConfigurationWatching, seesItsOwnUpdates)
{
    TemporaryFolder temporary;
    fs::path path = temporary.path / "config";
    ConfigurationFile file(path);
    auto changes = file.changes();
    EXPECT_TRUE(delivers(*changes, std::nullopt));

    asio::io_context context;
    asio::co_spawn(context, file.update([](std::string_view text) {
        return setConfigurationValue("amber", Configuration::Key::crtPhosphor, text);
    }), [](std::exception_ptr error, std::string) { EXPECT_FALSE(error); });
    context.run();

    auto text = fileText(path);
    ASSERT_TRUE(text);
    EXPECT_TRUE(delivers(*changes, *text));
}

TEST(ConfigurationWatching, anInvalidFileIsNoText)
{
    TemporaryFolder temporary;
    fs::path path = temporary.path / "config";
    writeFile(path, "theme = crt\n");
    auto changes = ConfigurationFile(path).changes();
    EXPECT_TRUE(delivers(*changes, "theme = crt\n"));
    writeInPlace(path, "theme = \xFF\n");
    EXPECT_TRUE(delivers(*changes, std::nullopt));
}

TEST(ConfigurationWatching, oneThreadServesEveryWatchAndEachEndsWithItsConsumer)
{
    TemporaryFolder temporary;
    fs::path folder = temporary.path / "korvel", otherFolder = temporary.path / "profiles";
    fs::create_directories(folder);
    fs::create_directories(otherFolder);
    writeFile(folder / "config", "theme = crt\n");
    writeFile(otherFolder / "env", "A=1\n");

    auto first = ConfigurationFile(folder / "config").changes();
    auto sameFile = ConfigurationFile(folder / "config").changes();
    auto other = ConfigurationFile(otherFolder / "env").changes();
    EXPECT_TRUE(delivers(*first, "theme = crt\n"));
    EXPECT_TRUE(delivers(*sameFile, "theme = crt\n"));
    EXPECT_TRUE(delivers(*other, "A=1\n"));
    EXPECT_EQ(watcherThreads().size(), 1u);
    ASSERT_TRUE(waitUntil([&] { return kernelWatchesOn(folder) == 1 && kernelWatchesOn(otherFolder) == 1; }, deadline));

    // The other file's change comes after the first consumer's end has been handled.
    first.reset();
    writeInPlace(otherFolder / "env", "A=2\n");
    EXPECT_TRUE(delivers(*other, "A=2\n"));
    // The folder stays watched for the other watch of the same file.
    EXPECT_EQ(kernelWatchesOn(folder), 1);
    writeInPlace(folder / "config", "theme = win95\n");
    EXPECT_TRUE(delivers(*sameFile, "theme = win95\n"));

    // A cancelled stream ends its watch too, and the last watch on a folder lets it go.
    sameFile->cancel();
    EXPECT_TRUE(waitUntil([&] { return kernelWatchesOn(folder) == 0; }, deadline));
    writeInPlace(otherFolder / "env", "A=3\n");
    EXPECT_TRUE(delivers(*other, "A=3\n"));
    other.reset();
    EXPECT_TRUE(waitUntil([&] { return kernelWatchesOn(otherFolder) == 0; }, deadline));
}

TEST(ConfigurationWatching, watchesEndWhileChangesArrive)
{
    TemporaryFolder temporary;
    fs::path path = temporary.path / "config";
    writeFile(path, "0\n");
    std::atomic<bool> writing = true;
    std::thread writer([&] {
        for (int i = 1; writing; ++i)
            writeFile(path, std::to_string(i) + "\n");
    });
    // Each stream is dropped here, or cancelled, while the watcher may be delivering to it.
    for (int round = 0; round < 40; ++round) {
        auto changes = ConfigurationFile(path).changes();
        changes->waitNext(std::chrono::milliseconds(round % 4));
        if (round % 2)
            changes->cancel();
    }
    auto last = ConfigurationFile(path).changes();
    writing = false;
    writer.join();
    EXPECT_TRUE(delivers(*last, fileText(path)));
    last.reset();
    EXPECT_TRUE(waitUntil([&] { return kernelWatchesOn(temporary.path) == 0; }, deadline));
}

// Started first, so ended last: after the watcher thread and the shared pool.
struct ChangingFile {
    TemporaryFolder folder;
    std::jthread writer{[path = folder.path / "config"](std::stop_token stop) {
        for (int i = 0; !stop.stop_requested(); ++i)
            writeFile(path, std::to_string(i) + "\n");
    }};
};

[[noreturn]] void endWhileChangesArriveOnThePool()
{
    static ChangingFile file;
    auto changes = ConfigurationFile(file.folder.path / "config").changes();
    asio::co_spawn(poolExecutor(), [changes]() -> asio::awaitable<void> {
        while (co_await changes->next()) {
        }
    }, asio::detached);
    std::this_thread::sleep_for(100ms);
    std::exit(0);
}

TEST(ConfigurationWatching, theProcessEndsCleanlyWhileChangesArrive)
{
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_EXIT(endWhileChangesArriveOnThePool(), ::testing::ExitedWithCode(0), "");
}

} // namespace
} // namespace korvel
