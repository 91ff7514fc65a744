#include "Vexo/Session/BlockLog.h"

#include <gtest/gtest.h>

using namespace korvel;
using Kind = BlockLog::Change::Kind;

namespace {
Timestamp at(int seconds) { return Timestamp{} + std::chrono::seconds(seconds); }
} // namespace

TEST(BlockLog, AppliesEventSequences)
{
    struct Step {
        ShellEvent event;
        std::vector<BlockLog::Change> changes;
    };
    struct Case {
        const char* name;
        std::vector<Step> steps;
    };
    const std::vector<Case> cases = {
        {"command without prompt opens a number at once",
         {{ShellEvent::CommandStarted{"ls"}, {{Kind::opened, 0}, {Kind::commandStarted, 0}}}}},
        {"two prompts in a row discard the first",
         {{ShellEvent::PromptStarted{}, {{Kind::opened, 0}}},
          {ShellEvent::PromptStarted{}, {{Kind::discarded, 0}, {Kind::opened, 1}}}}},
        {"a prompt while a command runs ends it",
         {{ShellEvent::PromptStarted{}, {{Kind::opened, 0}}},
          {ShellEvent::CommandStarted{"sleep 9"}, {{Kind::commandStarted, 0}}},
          {ShellEvent::PromptStarted{}, {{Kind::ended, 0}, {Kind::opened, 1}}}}},
        {"a second end changes nothing",
         {{ShellEvent::PromptStarted{}, {{Kind::opened, 0}}},
          {ShellEvent::CommandStarted{"true"}, {{Kind::commandStarted, 0}}},
          {ShellEvent::CommandEnded{0}, {{Kind::ended, 0}}},
          {ShellEvent::CommandEnded{1}, {}}}},
        {"other events change nothing",
         {{ShellEvent::InputStarted{}, {}},
          {ShellEvent::TitleChanged{"x"}, {}},
          {ShellEvent::DirectoryChanged{"/tmp"}, {}}}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        BlockLog log;
        int t = 0;
        for (const auto& step : c.steps) {
            EXPECT_EQ(log.apply(step.event, at(t++)), step.changes);
        }
    }
}

TEST(BlockLog, RecordsDirectoryTimesAndExitCodes)
{
    BlockLog log;
    log.apply(ShellEvent::DirectoryChanged{"/a"}, at(0));
    log.apply(ShellEvent::PromptStarted{}, at(1));
    log.apply(ShellEvent::CommandStarted{"make"}, at(2));
    log.apply(ShellEvent::DirectoryChanged{"/b"}, at(3));
    ASSERT_TRUE(log.runningBlock());
    log.apply(ShellEvent::CommandEnded{std::nullopt}, at(4));
    log.apply(ShellEvent::CommandStarted{"ls"}, at(5));
    ASSERT_EQ(log.blocks.size(), 2u);
    EXPECT_EQ(log.blocks[0], (Block{0, "make", "/a", at(2), at(4), std::nullopt}));
    EXPECT_FALSE(log.blocks[0].isRunning());
    EXPECT_EQ(log.blocks[1].directory, "/b");
    EXPECT_EQ(log.blocks[1].id, 1);
    log.removeBlocks({0});
    ASSERT_EQ(log.blocks.size(), 1u);
    EXPECT_EQ(log.block(1)->command, "ls");
    // Numbers are never reused.
    log.apply(ShellEvent::PromptStarted{}, at(6));
    EXPECT_EQ(log.prompt, 2);
}

TEST(Block, EqualityCoversExitCode)
{
    Block a{1, "x", std::nullopt, at(0), at(1), 0};
    Block b = a;
    b.exitCode = 1;
    EXPECT_NE(a, b);
}
