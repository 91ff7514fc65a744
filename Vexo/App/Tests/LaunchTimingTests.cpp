#include "Vexo/App/LaunchTiming.h"

#include <gtest/gtest.h>

using namespace korvel;

TEST(LaunchTimingTest, TheStartTimeIsReadPastANameWithBlanksAndParentheses)
{
    // Field 22 (start time) is 500 ticks: 5 seconds after boot at 100 ticks a second.
    const std::string stat = "42 (a) b (c) S 1 42 42 0 -1 4194560 100 0 0 0 1 2 0 0 20 0 1 0 500 1000 10";
    EXPECT_DOUBLE_EQ(*secondsSinceStart(stat, 12.5, 100), 7.5);
    // A start in the future of the clock counts as no time at all.
    EXPECT_EQ(*secondsSinceStart(stat, 4.0, 100), 0.0);
    EXPECT_FALSE(secondsSinceStart("42 (name S 1 2", 10, 100));
    EXPECT_FALSE(secondsSinceStart("42 (a) S 1 2 3", 10, 100));
}

TEST(LaunchTimingTest, TheLaunchTimingLiesBeforeItsMakingButNotBeforeTheProcess)
{
    const auto before = std::chrono::steady_clock::now();
    auto timing = launchTiming();
    EXPECT_EQ(timing.name, "Launch");
    EXPECT_TRUE(timing.isLaunch);
    EXPECT_LE(timing.start, before);
    ASSERT_TRUE(secondsSinceProcessStart());
    EXPECT_LT(std::chrono::duration<double>(before - timing.start).count(), *secondsSinceProcessStart() + 1);
}
