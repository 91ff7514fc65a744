#include "Platform/Processes/ProcessTable.h"
#include "Platform/Testing/TestSupport.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <optional>
#include <string>

#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

using namespace korvel;
using korvel::test::TempFolder;

namespace {

// A program's name may hold spaces and parentheses: the fields after it are still read right.
TEST(ProcessTable, ReadsAChildWhoseNameHoldsParentheses)
{
    TempFolder folder;
    const auto program = folder.path / "a) b (c";
    // The name is the one the program is started by: a link does, on any mount.
    std::filesystem::create_symlink("/bin/sleep", program);
    pid_t child = -1;
    std::string path = program.string();
    char seconds[] = "30";
    char* argv[] = {path.data(), seconds, nullptr};
    ASSERT_EQ(::posix_spawn(&child, path.c_str(), nullptr, nullptr, argv, environ), 0);

    std::optional<ProcessStatus> seen;
    forEachProcess([&](const ProcessStatus& process) {
        if (process.pid == child) seen = process;
        return !seen;
    });
    ::kill(child, SIGKILL);
    ::waitpid(child, nullptr, 0);

    ASSERT_TRUE(seen);
    EXPECT_EQ(seen->name, "a) b (c");
    EXPECT_EQ(seen->parent, ::getpid());
    EXPECT_EQ(seen->group, ::getpgrp());
    EXPECT_EQ(seen->session, ::getsid(0));
    EXPECT_TRUE(seen->isLive());
}

} // namespace
