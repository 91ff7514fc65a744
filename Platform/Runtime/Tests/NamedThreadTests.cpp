#include "Platform/Runtime/NamedThread.h"

#include <gtest/gtest.h>

#include <atomic>
#include <filesystem>
#include <fstream>
#include <future>
#include <iterator>
#include <set>

using namespace korvel;

namespace {
std::set<std::string> threadNames() {
    std::set<std::string> names;
    for (const auto& task : std::filesystem::directory_iterator("/proc/self/task")) {
        std::ifstream comm(task.path() / "comm");
        std::string name;
        std::getline(comm, name);
        names.insert(name);
    }
    return names;
}
} // namespace

TEST(NamedThread, CarriesItsNameAndStopsWhenDropped) {
    std::atomic<bool> stopped{false};
    std::string seenInside;
    std::atomic<bool> started{false};
    {
        auto thread = startNamedThread("Config watcher", [&](std::stop_token stop) {
            seenInside = currentThreadName();
            started = true;
            while (!stop.stop_requested())
                std::this_thread::yield();
            stopped = true;
        });
        EXPECT_TRUE(threadNames().count("Config watcher"));
        while (!started)
            std::this_thread::yield();
        EXPECT_EQ(seenInside, "Config watcher");
    }
    EXPECT_TRUE(stopped);
    EXPECT_FALSE(threadNames().count("Config watcher"));
}

TEST(NamedThread, LongNamesAreCutToTheKernelsLimit) {
    auto thread = startNamedThread("Session reader for tab 12", [](std::stop_token stop) {
        while (!stop.stop_requested())
            std::this_thread::yield();
    });
    EXPECT_TRUE(threadNames().count("Session reader "));
}

// The reserved thread runs the next detached body under that body's name; once it is taken, the
// next body gets a thread of its own, and reserving again while one waits makes no second one.
TEST(NamedThread, AReservedThreadRunsTheNextDetachedBody) {
    const auto threadCount = [] {
        return std::distance(std::filesystem::directory_iterator("/proc/self/task"), std::filesystem::directory_iterator());
    };
    reserveThread();
    const auto reserved = threadCount();
    reserveThread();
    EXPECT_EQ(threadCount(), reserved);

    std::promise<void> release;
    std::shared_future<void> released = release.get_future().share();
    auto first = std::make_shared<std::promise<std::string>>();
    startDetachedNamedThread("Session reader", [first, released] {
        first->set_value(currentThreadName());
        released.wait();
    });
    EXPECT_EQ(first->get_future().get(), "Session reader");
    EXPECT_EQ(threadCount(), reserved) << "the body ran on a new thread, not the reserved one";

    auto second = std::make_shared<std::promise<std::string>>();
    startDetachedNamedThread("Session reader for tab 12", [second, released] {
        second->set_value(currentThreadName());
        released.wait();
    });
    EXPECT_EQ(second->get_future().get(), "Session reader ");
    EXPECT_EQ(threadCount(), reserved + 1);
    release.set_value();
}
