/*
 * Checks how a config folder and a saved tabs file are carried over from a former name to the
 * present one. A table covers how the former identifier is derived. The other tests share a
 * fixture that builds the mover on a temporary home but doesn't run it, so each lays out its files
 * first, calls run(), then reads the disk and mostly the captured log.
 */
#include "Vexo/App/FormerNameMove.h"

#include "Platform/Log/LogCapture.h"
#include "Platform/Testing/TestSupport.h"

#include <gtest/gtest.h>

using namespace korvel;
namespace fs = std::filesystem;

TEST(FormerNameMoveTest, FormerBundleIdentifiers)
{
    // The part after the last dot gives way to "vexo", even when it is empty: "a." becomes
    // "a.vexo". Without a dot, or when the result would equal the identifier itself, there is no
    // former name.
    struct Case { std::string identifier; std::optional<std::string> former; };
    for (const auto& [identifier, former] : std::vector<Case>{
             {"dev.korvel.Korvel", "dev.korvel.vexo"},
             {"a.", "a.vexo"},
             {"korvel", std::nullopt},
             {"", std::nullopt},
             {"dev.korvel.vexo", std::nullopt},
         })
        EXPECT_EQ(FormerNameMove::formerBundleIdentifier(identifier), former) << identifier;
}

struct FormerNameMoveRun : ::testing::Test {
    // Stays the first member: the mover and the paths below are initialised from home.path, in the
    // order of declaration.
    test::TempFolder home;
    FormerNameMove mover{home.path / ".config", home.path / ".local/share", "dev.korvel.Korvel"};
    fs::path formerConfig = home.path / ".config/vexo";
    fs::path config = home.path / ".config/korvel";
    fs::path formerTabs = home.path / ".local/share/dev.korvel.vexo/tabs.json";
    fs::path tabs = home.path / ".local/share/dev.korvel.Korvel/tabs.json";
};

TEST_F(FormerNameMoveRun, ItemsOnlyUnderTheFormerNameMoveWithTheirContents)
{
    test::writeFile(formerConfig / "config", "theme = crt\n");
    test::writeFile(formerTabs, "[]");
    LogCapture capture;
    mover.run();
    EXPECT_EQ(test::readFile(config / "config"), "theme = crt\n");
    EXPECT_FALSE(fs::exists(formerConfig));
    EXPECT_EQ(test::readFile(tabs), "[]");
    EXPECT_FALSE(fs::exists(formerTabs));
    EXPECT_TRUE(!capture.matching("FormerNameMove", "Moved vexo to the new name").empty());
    EXPECT_TRUE(!capture.matching("FormerNameMove", "Moved tabs.json to the new name").empty());
}

TEST_F(FormerNameMoveRun, NothingIsEverReplaced)
{
    test::writeFile(formerConfig / "config", "old\n");
    test::writeFile(config / "config", "new\n");
    test::writeFile(formerTabs, "old");
    // A dangling link at the destination is an item too.
    fs::create_directories(tabs.parent_path());
    // The link's target is never made, so fs::exists(tabs) is false although the name is taken. A
    // move that asked only that would replace the link.
    fs::create_symlink(home.path / "nowhere", tabs);
    mover.run();
    EXPECT_EQ(test::readFile(config / "config"), "new\n");
    EXPECT_EQ(test::readFile(formerConfig / "config"), "old\n");
    EXPECT_TRUE(fs::is_symlink(tabs));
    EXPECT_EQ(test::readFile(formerTabs), "old");
}

TEST_F(FormerNameMoveRun, AFailedMoveIsLoggedAndTheSecondStillHappens)
{
    test::writeFile(formerConfig / "config", "x");
    // Takes the same arguments as the fixture's mover: what blocks it is the file written below.
    FormerNameMove blocked{home.path / ".config", home.path / ".local/share", "dev.korvel.Korvel"};
    test::writeFile(formerTabs, "[]");
    // The saved-tabs folder cannot be made: a file stands where it should be.
    test::writeFile(home.path / ".local/share/dev.korvel.Korvel", "file");
    LogCapture capture;
    blocked.run();
    EXPECT_TRUE(!capture.matching("FormerNameMove", "Moved vexo to the new name").empty());
    EXPECT_TRUE(!capture.matching("FormerNameMove", "Could not move tabs.json to the new name").empty());
    // A failed move leaves its source whole, so the tabs are not lost.
    EXPECT_EQ(test::readFile(formerTabs), "[]");
}

TEST_F(FormerNameMoveRun, NothingToMoveLogsNothing)
{
    LogCapture capture;
    mover.run();
    // With nothing to move, not even the parent folder is made.
    EXPECT_FALSE(fs::exists(home.path / ".config"));
    EXPECT_TRUE(capture.records().empty());
}
