#include "Platform/Runtime/MemoryRelease.h"

#include <gtest/gtest.h>

#include <atomic>
#include <thread>

using namespace korvel;
using namespace std::chrono_literals;

namespace {

bool waitFor(const std::atomic<int>& count, int at_least)
{
    for (int i = 0; i < 500 && count < at_least; ++i) std::this_thread::sleep_for(10ms);
    return count >= at_least;
}

TEST(MemoryReleaser, ARunOfRequestsReleasesOnceAfterItSettlesAndALaterRequestAgain)
{
    std::atomic<int> releases = 0;
    std::atomic<bool> offTheCaller = true;
    const auto caller = std::this_thread::get_id();
    MemoryReleaser releaser(300ms, [&] {
        if (std::this_thread::get_id() == caller) offTheCaller = false;
        ++releases;
    });
    for (int i = 0; i < 1000; ++i) releaser.request();
    ASSERT_TRUE(waitFor(releases, 1));
    std::this_thread::sleep_for(600ms);
    EXPECT_EQ(releases, 1);
    EXPECT_TRUE(offTheCaller);
    releaser.request();
    EXPECT_TRUE(waitFor(releases, 2));
}

TEST(MemoryReleaser, EndingWithARequestPendingReturnsAtOnceWithoutReleasing)
{
    std::atomic<int> releases = 0;
    {
        MemoryReleaser releaser(1h, [&] { ++releases; });
        releaser.request();
    }
    EXPECT_EQ(releases, 0);
}

} // namespace
