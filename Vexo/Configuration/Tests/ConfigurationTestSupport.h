#pragma once

#include "Platform/Testing/TestSupport.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <grp.h>
#include <optional>
#include <sstream>
#include <string>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

namespace korvel::testing {

using TemporaryFolder = korvel::test::TempFolder;
using korvel::test::waitUntil;
using korvel::test::writeFile;

inline std::optional<std::string> fileText(const std::filesystem::path& path)
{
    std::ifstream stream(path, std::ios::binary);
    if (!stream)
        return std::nullopt;
    std::ostringstream text;
    text << stream.rdbuf();
    return text.str();
}

inline mode_t permissionsOf(const std::filesystem::path& path)
{
    struct stat status {};
    ::stat(path.c_str(), &status);
    return status.st_mode & 07777;
}

// Permission checks mean nothing to root: when run as root, runs the current test again in a
// child process as the unprivileged user "nobody" and returns true (the caller then returns).
inline bool reranUnprivileged()
{
    if (::geteuid() != 0)
        return false;
    const auto* test = ::testing::UnitTest::GetInstance()->current_test_info();
    std::string filter = std::string("--gtest_filter=") + test->test_suite_name() + "." + test->name();
    char executable[] = "/proc/self/exe";
    char* argv[] = {executable, filter.data(), nullptr};
    pid_t child = ::fork();
    if (child == 0) {
        if (::setgroups(0, nullptr) != 0 || ::setgid(65534) != 0 || ::setuid(65534) != 0)
            ::_exit(3);
        if (::access(executable, X_OK) != 0)
            ::_exit(77);
        ::execv(executable, argv);
        ::_exit(4);
    }
    int status = 0;
    ::waitpid(child, &status, 0);
    if (WIFEXITED(status) && WEXITSTATUS(status) == 77) {
        [] { GTEST_SKIP() << "the test program cannot be run by an unprivileged user"; }();
        return true;
    }
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0)
        << "the test failed as an unprivileged user (status " << status << ")";
    return true;
}

} // namespace korvel::testing
