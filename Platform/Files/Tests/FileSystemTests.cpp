/*
 * Runs the file functions against real files in a temporary folder, and against /proc and /dev for
 * cases that ordinary files cannot produce. Besides results, the tests check side effects: modes
 * under a strict umask, leftover temporary files and untouched existing items. The /dev test skips
 * itself where /dev/shm is not a separate mount.
 */
#include "Platform/Files/FileSystem.h"

#include "Platform/Runtime/CancellationSource.h"
#include "Platform/Testing/TestSupport.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <thread>

using namespace korvel;
namespace fs = std::filesystem;

namespace {

// GoogleTest builds a new fixture for each test, so no test sees another's files. root refers into
// folder, which therefore has to be declared first.
class FileSystemTest : public ::testing::Test {
protected:
    korvel::test::TempFolder folder{"korvel-fs"};
    const fs::path& root = folder.path;
    std::string write(const std::string& name, const std::string& bytes) { return folder.write(name, bytes); }
};

TEST_F(FileSystemTest, StatusFollowsLinksOnRequest) {
    const auto file = write("f", "12345");
    fs::create_symlink(file, root / "l");
    const auto followed = files::status((root / "l").string());
    ASSERT_TRUE(followed);
    EXPECT_EQ(followed->type, files::ItemStatus::Type::regular);
    EXPECT_EQ(followed->size, 5);
    // The same link without following: the link itself is reported, not its target.
    EXPECT_EQ(files::status((root / "l").string(), false)->type, files::ItemStatus::Type::symlink);
    EXPECT_FALSE(files::status((root / "missing").string()));
    EXPECT_EQ(files::ownerName(0), "root");
    // The number fits into 32 bits (the largest is 4,294,967,295) and is assumed to have no
    // account.
    EXPECT_EQ(files::ownerName(4'000'000'000u), "");
}

TEST_F(FileSystemTest, BoundedReadsStopAtTheLimit) {
    const auto file = write("f", std::string(100, 'x'));
    // A file of exactly limit bytes is still allowed; only one byte more is too large.
    EXPECT_EQ(files::readRegularFile(file, 100).outcome, files::ReadResult::Outcome::read);
    const auto over = files::readRegularFile(file, 99);
    EXPECT_EQ(over.outcome, files::ReadResult::Outcome::tooLarge);
    // Here the size comes from the check before reading, so it is the file's full 100 bytes.
    EXPECT_EQ(over.size, 100);
    EXPECT_EQ(files::readPrefix(file, 10), std::string(10, 'x'));
    EXPECT_EQ(files::readPrefix(file, 1000)->size(), 100u);
}

TEST_F(FileSystemTest, AFileGrowingWhileReadIsTooLarge) {
    // /proc files report size 0 and then deliver more: the read must stop at the bound anyway.
    const auto read = files::readRegularFile("/proc/self/status", 16);
    EXPECT_EQ(read.outcome, files::ReadResult::Outcome::tooLarge);
    // 17 bytes are read to notice the excess, then the last one is dropped.
    EXPECT_EQ(read.bytes.size(), 16u);
}

TEST_F(FileSystemTest, FifoAndDevicesNeverBlock) {
    const auto fifo = (root / "fifo").string();
    // Nobody writes to this FIFO, so a blocking open would hang the test instead of failing it.
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    EXPECT_EQ(files::readRegularFile(fifo, 100).outcome, files::ReadResult::Outcome::notRegular);
    EXPECT_EQ(files::readPrefix(fifo, 100), std::nullopt);
    EXPECT_EQ(files::readRegularFile("/dev/zero", 100).outcome, files::ReadResult::Outcome::notRegular);
}

TEST_F(FileSystemTest, FolderSizeStaysOnItsFileSystem) {
    // /dev/shm is usually a mount of its own inside /dev: a file there must not count for /dev.
    struct stat dev {};
    struct stat shm {};
    if (::stat("/dev", &dev) != 0 || ::stat("/dev/shm", &shm) != 0 || dev.st_dev == shm.st_dev) {
        GTEST_SKIP() << "/dev/shm is no mount here";
    }
    const auto before = files::folderSize("/dev");
    ASSERT_TRUE(before);
    // The process id keeps test runs at the same time from sharing a file.
    const auto big = "/dev/shm/korvel-files-test-" + std::to_string(::getpid());
    {
        std::ofstream out(big, std::ios::binary);
        out << std::string(1 << 20, 'x');
    }
    const auto after = files::folderSize("/dev");
    fs::remove(big);
    ASSERT_TRUE(after);
    // Compared with "less than" because other processes may change /dev between the two walks. Had
    // the file counted, the difference would be about 1 MiB or more.
    EXPECT_LT(*after - *before, 1 << 20);

    write("a/x", "abc");
    fs::create_directory_symlink("/proc", root / "a" / "proc");
    // Only the three bytes of "abc" count; the link to /proc is not entered.
    EXPECT_EQ(files::folderSize((root / "a").string()), 3);
}

TEST_F(FileSystemTest, CancelledWalkGivesNothing) {
    write("a/x", "abc");
    CancellationSource source;
    // Cancelled before the walk begins, so the first entry found ends it.
    source.cancel();
    EXPECT_EQ(files::folderSize((root / "a").string(), source.token()), std::nullopt);
}

TEST_F(FileSystemTest, CreatesFoldersWithTheirMode) {
    const auto deep = (root / "x" / "y" / "z").string();
    // This umask would cut 0750 down to 0700, so the checks below fail if the mode is not set
    // explicitly. It belongs to the whole process and is put back right away.
    const auto old = ::umask(077);
    EXPECT_FALSE(files::createFolders(deep, 0750));
    ::umask(old);
    EXPECT_EQ(fs::status(root / "x").permissions(), fs::perms(0750));
    EXPECT_EQ(fs::status(deep).permissions(), fs::perms(0750));
    EXPECT_FALSE(files::createFolders(deep, 0700)); // existing: left as it is
    EXPECT_EQ(fs::status(deep).permissions(), fs::perms(0750));
    const auto file = write("file", "x");
    // The parent is a regular file, so creating a folder below it has to fail.
    EXPECT_TRUE(files::createFolders(file + "/below", 0700));
}

TEST_F(FileSystemTest, AtomicWritesReplaceOrRefuse) {
    const auto path = (root / "p").string();
    EXPECT_FALSE(files::writeFileAtomically(path, "one", 0600, false));
    EXPECT_EQ(files::writeFileAtomically(path, "two", 0600, false), std::errc::file_exists);
    EXPECT_FALSE(files::writeFileAtomically(path, "three", 0640, true));
    std::ifstream in(path);
    EXPECT_EQ(std::string(std::istreambuf_iterator<char>(in), {}), "three");
    EXPECT_EQ(fs::status(path).permissions(), fs::perms(0640));
    // Only "p" may remain: neither the two successful writes nor the refused one may leave a
    // temporary file.
    EXPECT_EQ(std::distance(fs::directory_iterator(root), fs::directory_iterator()), 1);
}

TEST_F(FileSystemTest, RenameNeverReplaces) {
    const auto a = write("a", "A");
    const auto b = write("b", "B");
    EXPECT_EQ(files::renameWithoutReplacing(a, b), std::errc::file_exists);
    EXPECT_FALSE(files::renameWithoutReplacing(a, (root / "c").string()));
    EXPECT_TRUE(files::isSameItem(b, b));
    // By now "c" is the former "a", a different file from "b".
    EXPECT_FALSE(files::isSameItem(b, (root / "c").string()));
}

TEST_F(FileSystemTest, PrivateFolderMustBeARealFolder) {
    const auto folder = (root / "private" / "flags").string();
    const int fd = files::openPrivateFolder(folder);
    ASSERT_GE(fd, 0);
    EXPECT_FALSE(files::createEmptyFile(fd, "flag"));
    // The slash makes the name invalid, so nothing outside the folder is touched.
    EXPECT_TRUE(files::createEmptyFile(fd, "../escape"));
    ::close(fd);
    EXPECT_EQ(fs::status(folder).permissions(), fs::perms(0700));
    fs::create_directory_symlink(root, root / "linked");
    // The link leads to a real folder, so the refusal comes from the link itself.
    EXPECT_LT(files::openPrivateFolder((root / "linked").string()), 0);
}

} // namespace
