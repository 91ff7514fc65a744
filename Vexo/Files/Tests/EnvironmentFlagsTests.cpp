#include "Vexo/Files/EnvironmentFlags.h"

#include "Vexo/Files/Tests/TestSupport.h"

#include "Platform/Log/LogCapture.h"
#include "Platform/Paths/Paths.h"

#include <sys/stat.h>

using namespace korvel;
using namespace korvel::testing;
namespace fs = std::filesystem;

namespace {

const std::string uuid = "0F8E2B7C-7A1D-4C55-9E7B-3A2F1D0C9B8A";

class EnvironmentFlagsTest : public ::testing::Test {
protected:
    TemporaryFolder runtime;
    fs::path folder = runtime.path / "dev.korvel.Korvel" / "environment-flags";
    EnvironmentFlags flags{folder};
    std::string flag = (folder / uuid).string();
};

TEST_F(EnvironmentFlagsTest, DefaultFolderIsInTheRuntimeFolder) {
    EXPECT_EQ(EnvironmentFlags::defaultFolder(), paths::runtimeDir() / "dev.korvel.Korvel" / "environment-flags");
}

TEST_F(EnvironmentFlagsTest, RaiseCreatesPrivateFolderAndEmptyFileLowerRemovesIt) {
    flags.raiseFlag(flag);
    EXPECT_EQ(modeOf(folder.string()), 0700u);
    EXPECT_EQ(modeOf((runtime.path / "dev.korvel.Korvel").string()), 0700u);
    ASSERT_TRUE(fs::is_regular_file(flag));
    EXPECT_EQ(fs::file_size(flag), 0u);
    flags.lowerFlag(flag);
    EXPECT_FALSE(fs::exists(flag));
    EXPECT_THROW(flags.lowerFlag(flag), std::system_error);
}

TEST_F(EnvironmentFlagsTest, RaiseReplacesAFileAndALinkWithoutFollowingIt) {
    flags.raiseFlag(flag);
    runtime.write("dev.korvel.Korvel/environment-flags/" + uuid, "left over");
    flags.raiseFlag(flag);
    EXPECT_EQ(fs::file_size(flag), 0u);

    const auto victim = runtime.write("victim", "keep me");
    fs::remove(flag);
    fs::create_symlink(victim, flag);
    flags.raiseFlag(flag);
    EXPECT_FALSE(fs::is_symlink(flag));
    EXPECT_EQ(readFile(victim), "keep me");
}

TEST_F(EnvironmentFlagsTest, LowerRemovesNothingOutsideTheFolder) {
    const auto victim = runtime.write("victim", "keep me");
    flags.raiseFlag(flag);
    for (const auto& path : {victim, (folder / ".." / "victim").string(), (folder / ".").string(), folder.string()}) {
        EXPECT_THROW(flags.lowerFlag(path), std::system_error) << path;
    }
    EXPECT_EQ(readFile(victim), "keep me");
    EXPECT_TRUE(fs::exists(flag));

    // The flags folder swapped for a link to elsewhere: nothing there is removed.
    const auto elsewhere = runtime.path / "elsewhere";
    fs::create_directories(elsewhere);
    const auto decoy = runtime.write("elsewhere/" + uuid, "");
    fs::rename(folder, runtime.path / "moved");
    fs::create_directory_symlink(elsewhere, folder);
    EXPECT_THROW(flags.lowerFlag(flag), std::system_error);
    EXPECT_TRUE(fs::exists(decoy));
}

TEST_F(EnvironmentFlagsTest, FolderIsMadePrivateAndRecreated) {
    fs::create_directories(folder);
    fs::permissions(folder, fs::perms(0755));
    flags.raiseFlag(flag);
    EXPECT_EQ(modeOf(folder.string()), 0700u);
    fs::remove_all(folder);
    flags.raiseFlag(flag);
    EXPECT_TRUE(fs::exists(flag));
}

TEST_F(EnvironmentFlagsTest, RefusesALinkedFolderAndPathsOutsideIt) {
    const auto elsewhere = runtime.path / "elsewhere";
    fs::create_directories(elsewhere);
    fs::create_directories(folder.parent_path());
    fs::create_directory_symlink(elsewhere, folder);
    LogCapture capture;
    flags.raiseFlag(flag);
    EXPECT_TRUE(fs::is_empty(elsewhere));
    fs::remove(folder);
    flags.raiseFlag((runtime.path / uuid).string());
    EXPECT_FALSE(fs::exists(runtime.path / uuid));
    EXPECT_EQ(capture.matching("EnvironmentFlags", "Could not create an environment flag").size(), 2u);
}

} // namespace
