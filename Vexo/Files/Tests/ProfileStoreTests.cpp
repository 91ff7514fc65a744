#include "Vexo/Files/ProfileStore.h"

#include "Vexo/Files/Tests/TestSupport.h"

#include "Platform/Log/Error.h"
#include "Platform/Log/LogCapture.h"

#include <sys/stat.h>

#include <atomic>
#include <thread>

using namespace korvel;
using namespace korvel::testing;
namespace fs = std::filesystem;

namespace {

class ProfileStoreTest : public ::testing::Test {
protected:
    TemporaryFolder home;
    fs::path config = home.path / ".config" / "korvel";
    ProfileStore store{config};

    std::string profile(const std::string& name) const { return (config / "env.d" / name).string(); }

    std::optional<ProfileStoreError> writeError(const std::string& name, const std::string& text, bool overwriting) {
        try {
            await(store.write(name, text, overwriting));
            return std::nullopt;
        } catch (const TypedError<ProfileStoreError>& error) {
            return error.code();
        }
    }
    std::optional<ProfileStoreError> renameError(const std::string& from, const std::string& to) {
        try {
            await(store.rename(from, to));
            return std::nullopt;
        } catch (const TypedError<ProfileStoreError>& error) {
            return error.code();
        }
    }
    std::vector<std::string> names() {
        std::vector<std::string> out;
        for (const auto& summary : await(store.profiles())) out.push_back(summary.name);
        return out;
    }
};

TEST_F(ProfileStoreTest, KnowsItsPathsAndTouchesNothing) {
    EXPECT_EQ(store.permanentPath(), (config / "env").string());
    EXPECT_EQ(store.profilesFolder(), config / "env.d");
    EXPECT_FALSE(fs::exists(config));
}

TEST_F(ProfileStoreTest, FirstWriteCreatesPrivateFolderAndFile) {
    EXPECT_TRUE(await(store.profiles()).empty());
    EXPECT_EQ(writeError("work", "A='1'\n", false), std::nullopt);
    EXPECT_EQ(modeOf((config / "env.d").string()), 0700u);
    EXPECT_EQ(modeOf(profile("work")), 0600u);
    EXPECT_EQ(store.profileText("work"), "A='1'\n");
    // Only the profile is left in the folder: the temporary file was renamed into place.
    EXPECT_EQ(std::distance(fs::directory_iterator(config / "env.d"), fs::directory_iterator()), 1);
}

TEST_F(ProfileStoreTest, ListsOnlyProfileFilesSortedWithCounts) {
    home.write(".config/korvel/env.d/b", "A=1\nA=2\nbad line\n");
    home.write(".config/korvel/env.d/B", "X=1\nY=2\n");
    home.write(".config/korvel/env.d/a", "\xFF\xFE");
    home.write(".config/korvel/env.d/.work", "A=1");
    home.write(".config/korvel/env.d/line\nfeed", "A=1");
    fs::create_directories(config / "env.d" / "folder");
    ASSERT_EQ(::mkfifo(profile("pipe").c_str(), 0600), 0);
    EXPECT_EQ(await(store.profiles()), (std::vector<ProfileSummary>{{"B", 2}, {"a", 0}, {"b", 1}, {"pipe", 0}}));
    EXPECT_EQ(store.profileText("a"), std::nullopt);
    EXPECT_EQ(store.profileText("pipe"), std::nullopt);
    EXPECT_EQ(store.profileText("missing"), std::nullopt);
}

TEST_F(ProfileStoreTest, ExistingNameNeedsOverwriting) {
    ASSERT_EQ(writeError("work", "A='1'\n", false), std::nullopt);
    ::chmod(profile("work").c_str(), 0644);
    EXPECT_EQ(writeError("work", "A='2'\n", false), ProfileStoreError::exists);
    EXPECT_EQ(store.profileText("work"), "A='1'\n");
    EXPECT_EQ(writeError("work", "A='2'\n", true), std::nullopt);
    EXPECT_EQ(store.profileText("work"), "A='2'\n");
    EXPECT_EQ(modeOf(profile("work")), 0600u);
}

TEST_F(ProfileStoreTest, ConcurrentCreatesOfOneNameNeverOverwriteEachOther) {
    store.createProfilesFolder();
    for (int round = 0; round < 20; ++round) {
        const std::string name = "race" + std::to_string(round);
        std::atomic<int> created{0};
        std::atomic<int> refused{0};
        std::vector<std::thread> threads;
        for (int t = 0; t < 4; ++t) {
            threads.emplace_back([&, t] {
                try {
                    store.writeProfile(name, "W='" + std::to_string(t) + "'\n", false);
                    ++created;
                } catch (const TypedError<ProfileStoreError>& error) {
                    if (error.code() == ProfileStoreError::exists) ++refused;
                }
            });
        }
        for (auto& thread : threads) thread.join();
        EXPECT_EQ(created, 1);
        EXPECT_EQ(refused, 3);
    }
    EXPECT_EQ(names().size(), 20u);
}

TEST_F(ProfileStoreTest, UncreatableConfigurationFolderLogsAndFailsWriting) {
    home.write(".config", "not a folder");
    LogCapture capture;
    EXPECT_EQ(writeError("work", "A='1'\n", false), ProfileStoreError::writing);
    EXPECT_EQ(capture.matching("ProfileStore", "Could not create the profiles folder").size(), 1u);
    EXPECT_EQ(capture.matching("ProfileStore", "Could not write a profile").size(), 1u);
}

TEST_F(ProfileStoreTest, NamesCannotLeaveTheProfilesFolder) {
    EXPECT_EQ(writeError("../escaped", "A='1'\n", true), ProfileStoreError::writing);
    EXPECT_FALSE(fs::exists(config / "escaped"));
    EXPECT_EQ(store.profileText("../env"), std::nullopt);
}

TEST_F(ProfileStoreTest, NamesTheFileSystemWouldChangeAreRefused) {
    ASSERT_EQ(writeError("work", "A='1'\n", false), std::nullopt);
    EXPECT_EQ(writeError(std::string("work\0x", 6), "B='2'\n", true), ProfileStoreError::writing);
    EXPECT_EQ(store.profileText("work"), "A='1'\n");
    EXPECT_EQ(writeError(std::string(240, 'a'), "B='2'\n", false), ProfileStoreError::writing);
    EXPECT_EQ(writeError(std::string(233, 'a'), "B='2'\n", false), std::nullopt);
}

TEST_F(ProfileStoreTest, OverwritingALinkedProfileWritesItsTarget) {
    const auto elsewhere = home.write("dotfiles/work.env", "A='1'\n");
    store.createProfilesFolder();
    fs::create_symlink("../../../dotfiles/work.env", profile("work"));
    ASSERT_EQ(readFile(profile("work")), "A='1'\n");
    EXPECT_EQ(writeError("work", "A='2'\n", true), std::nullopt);
    EXPECT_TRUE(fs::is_symlink(profile("work")));
    EXPECT_EQ(readFile(elsewhere), "A='2'\n");
    EXPECT_EQ(modeOf(elsewhere), 0600u);
    EXPECT_EQ(writeError("work", "A='3'\n", false), ProfileStoreError::exists);
}

TEST_F(ProfileStoreTest, RenameCases) {
    ASSERT_EQ(writeError("work", "A='1'\n", false), std::nullopt);
    ASSERT_EQ(writeError("home", "H='1'\n", false), std::nullopt);
    EXPECT_EQ(renameError("work", "home"), ProfileStoreError::exists);
    EXPECT_EQ(store.profileText("home"), "H='1'\n");

    EXPECT_EQ(renameError("work", "Work"), std::nullopt);
    EXPECT_EQ(names(), (std::vector<std::string>{"Work", "home"}));
    EXPECT_EQ(store.profileText("Work"), "A='1'\n");

    EXPECT_EQ(renameError("gone", "other"), ProfileStoreError::writing);
}

TEST_F(ProfileStoreTest, CaseOnlyRenameNeverReplacesAnotherProfile) {
    // On a case-sensitive file system "Home" and "home" are two profiles.
    ASSERT_EQ(writeError("home", "H='1'\n", false), std::nullopt);
    ASSERT_EQ(writeError("Home", "H='2'\n", false), std::nullopt);
    EXPECT_EQ(renameError("home", "Home"), ProfileStoreError::exists);
    EXPECT_EQ(store.profileText("home"), "H='1'\n");
    EXPECT_EQ(store.profileText("Home"), "H='2'\n");
}

} // namespace
