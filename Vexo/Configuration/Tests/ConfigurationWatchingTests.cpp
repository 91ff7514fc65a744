#include "Vexo/Configuration/ConfigurationEditing.h"
#include "Vexo/Configuration/ConfigurationFile.h"
#include "Vexo/Configuration/Tests/ConfigurationTestSupport.h"

#include <asio/co_spawn.hpp>
#include <asio/io_context.hpp>

#include <gtest/gtest.h>

#include <chrono>
#include <fcntl.h>
#include <set>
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

TEST(ConfigurationWatching, stopsWhenItsConsumerGoesAway)
{
    TemporaryFolder temporary;
    fs::path path = temporary.path / "config";
    writeFile(path, "theme = crt\n");

    auto before = watcherThreads();
    auto changes = ConfigurationFile(path).changes();
    std::set<std::string> added;
    ASSERT_TRUE(waitUntil([&] {
        added.clear();
        for (const auto& thread : watcherThreads())
            if (!before.contains(thread))
                added.insert(thread);
        return added.size() == 1;
    }, deadline));
    EXPECT_TRUE(delivers(*changes, "theme = crt\n"));

    changes.reset();
    EXPECT_TRUE(waitUntil([&] { return !watcherThreads().contains(*added.begin()); }, deadline));

    // A consumer that cancels its stream stops its watcher too.
    before = watcherThreads();
    auto cancelled = ConfigurationFile(path).changes();
    ASSERT_TRUE(waitUntil([&] { return watcherThreads().size() == before.size() + 1; }, deadline));
    cancelled->cancel();
    EXPECT_TRUE(waitUntil([&] { return watcherThreads() == before; }, deadline));
}

} // namespace
} // namespace korvel
