#include "Platform/Runtime/NamedThread.h"

#include <gtest/gtest.h>

#include <atomic>
#include <filesystem>
#include <fstream>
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
