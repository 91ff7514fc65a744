#include "Platform/Paths/Paths.h"
#include "Platform/Testing/TestSupport.h"

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <map>
#include <optional>

namespace fs = std::filesystem;
using namespace korvel;

namespace {

class PathsTest : public testing::Test {
protected:
    void SetUp() override {
        root = fs::temp_directory_path() / ("korvel-paths-" + std::to_string(::getpid()));
        fs::remove_all(root);
        fs::create_directories(root / "home");
        env.set("HOME", (root / "home").string());
        for (auto name : {"XDG_CONFIG_HOME", "XDG_DATA_HOME", "XDG_STATE_HOME", "XDG_CACHE_HOME", "XDG_RUNTIME_DIR"})
            env.set(name, std::nullopt);
    }
    void TearDown() override { fs::remove_all(root); }

    fs::path root;
    test::ScopedEnvironment env;
};

} // namespace

TEST_F(PathsTest, XdgFoldersDefaultUnderHome) {
    const auto home = root / "home";
    EXPECT_EQ(paths::home(), home);
    EXPECT_EQ(paths::configHome(), home / ".config");
    EXPECT_EQ(paths::dataHome(), home / ".local/share");
    EXPECT_EQ(paths::stateHome(), home / ".local/state");
    EXPECT_EQ(paths::cacheHome(), home / ".cache");
    EXPECT_EQ(paths::applicationSupport(), home / ".local/share/dev.korvel.Korvel");
    EXPECT_EQ(paths::bundleIdentifier(), "dev.korvel.Korvel");
}

TEST_F(PathsTest, XdgVariablesWinWhenAbsolute) {
    env.set("XDG_CONFIG_HOME", (root / "config").string());
    env.set("XDG_DATA_HOME", (root / "data").string());
    env.set("XDG_STATE_HOME", (root / "state").string());
    env.set("XDG_CACHE_HOME", "relative/cache"); // invalid: ignored
    EXPECT_EQ(paths::configHome(), root / "config");
    EXPECT_EQ(paths::dataHome(), root / "data");
    EXPECT_EQ(paths::stateHome(), root / "state");
    EXPECT_EQ(paths::cacheHome(), root / "home/.cache");
    EXPECT_EQ(paths::applicationSupport(), root / "data/dev.korvel.Korvel");
    EXPECT_EQ(paths::applicationState(), root / "state/dev.korvel.Korvel");
}

TEST_F(PathsTest, RuntimeDirIsTheSessionsOrAPrivateFolder) {
    env.set("XDG_RUNTIME_DIR", (root / "run").string());
    EXPECT_EQ(paths::runtimeDir(), root / "run");

    env.set("XDG_RUNTIME_DIR", std::nullopt);
    const auto folder = paths::runtimeDir();
    ASSERT_TRUE(fs::is_directory(folder));
    EXPECT_TRUE(folder.string().starts_with((root / "home").string()));
    struct stat info {};
    ASSERT_EQ(::stat(folder.c_str(), &info), 0);
    EXPECT_EQ(info.st_mode & 0777, 0700u);
    EXPECT_EQ(paths::runtimeDir(), folder) << "stable across calls";

    // A folder others can read is made private again rather than used as it is.
    ::chmod(folder.c_str(), 0755);
    EXPECT_EQ(paths::runtimeDir(), folder);
    ASSERT_EQ(::stat(folder.c_str(), &info), 0);
    EXPECT_EQ(info.st_mode & 0777, 0700u);
}

TEST_F(PathsTest, AbbreviatingAndExpandingHome) {
    const auto home = root / "home";
    struct Case {
        fs::path path;
        std::string expected;
    };
    const Case cases[] = {
        {home, "~"},
        {home / "", "~"},
        {home / "projects/korvel", "~/projects/korvel"},
        {root / "homework", (root / "homework").string()}, // a sibling that shares the prefix
        {"/etc/hosts", "/etc/hosts"},
        {"relative/path", "relative/path"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(paths::abbreviatingHome(c.path), c.expected) << c.path;
    EXPECT_EQ(paths::expandingHome("~"), home);
    EXPECT_EQ(paths::expandingHome("~/x/y"), home / "x/y");
    EXPECT_EQ(paths::expandingHome("~user/x"), fs::path("~user/x"));

    env.set("HOME", home.string() + "/");
    EXPECT_EQ(paths::abbreviatingHome(home / "a"), "~/a") << "a trailing slash in HOME";
}

TEST_F(PathsTest, ShareDirFollowsTheVariableElseTheBuildTree) {
    env.set("KORVEL_SHARE_DIR", (root / "share").string());
    EXPECT_EQ(paths::shareDir(), root / "share");
    env.set("KORVEL_SHARE_DIR", std::nullopt);
    EXPECT_EQ(fs::weakly_canonical(paths::shareDir()), fs::weakly_canonical(KORVEL_SHARE_DIR));
}
