#include "Platform/Processes/Environment.h"
#include "Platform/Processes/ProcessRunner.h"
#include "Platform/Testing/TestSupport.h"

#include <asio/bind_cancellation_slot.hpp>
#include <asio/cancellation_signal.hpp>
#include <asio/co_spawn.hpp>
#include <asio/io_context.hpp>
#include <asio/steady_timer.hpp>

#include <gtest/gtest.h>

#include <csignal>
#include <filesystem>
#include <fstream>
#include <thread>

using namespace korvel;
using korvel::test::TempFolder;
using korvel::test::waitUntil;
using namespace std::chrono_literals;

namespace {

ProcessRequest shell(std::string script)
{
    ProcessRequest request;
    request.executable = "/bin/sh";
    request.arguments = {"-c", std::move(script)};
    request.environment = {"PATH=/usr/bin:/bin"};
    return request;
}

// A killed grandchild may stay a zombie until the container's init reaps it; that counts as gone.
bool processExists(pid_t pid)
{
    std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
    std::string text;
    std::getline(stat, text);
    auto close = text.rfind(')');
    return close != std::string::npos && close + 2 < text.size() && text[close + 2] != 'Z';
}

pid_t readPid(const std::filesystem::path& file)
{
    std::ifstream in(file);
    pid_t pid = 0;
    in >> pid;
    return pid;
}


} // namespace

TEST(ProcessRunner, CollectsOutputAndExitStatus)
{
    auto result = ProcessRunner::runBlocking(shell("printf 'one\\ntwo'; exit 3"));
    EXPECT_EQ(result.ending, ProcessEnding::finished);
    EXPECT_EQ(result.output, "one\ntwo");
    EXPECT_EQ(result.exitCode, 3);
    EXPECT_EQ(result.status(), 3);
    EXPECT_FALSE(result.succeeded());
}

TEST(ProcessRunner, ChildSeesOnlyTheGivenEnvironmentFolderAndNullInput)
{
    TempFolder folder;
    auto request = shell("pwd; env | sort; cat; exec ls /proc/self/fd | tr '\\n' ' '");
    request.environment = {"PATH=/usr/bin:/bin", "ONLY=this"};
    request.workingDirectory = folder.path;
    auto result = ProcessRunner::runBlocking(request);
    ASSERT_TRUE(result.succeeded());
    // cat returns at once because standard input is the null device; ls holds 0, 1, 2 and the
    // folder it lists (3), never a descriptor of ours.
    auto expected = folder.path.string() + "\nONLY=this\nPATH=/usr/bin:/bin\nPWD=" + folder.path.string() + "\n";
    EXPECT_EQ(result.output.substr(0, expected.size()), expected);
    EXPECT_EQ(result.output.substr(expected.size()), "0 1 2 3 ");
}

TEST(ProcessRunner, ReportsLaunchFailures)
{
    ProcessRequest missing;
    missing.executable = "/nonexistent/git";
    auto result = ProcessRunner::runBlocking(missing);
    EXPECT_EQ(result.ending, ProcessEnding::launchFailed);
    EXPECT_EQ(result.launchError, ENOENT);

    auto badFolder = shell("true");
    badFolder.workingDirectory = "/nonexistent/folder";
    EXPECT_EQ(ProcessRunner::runBlocking(badFolder).ending, ProcessEnding::launchFailed);
}

TEST(ProcessRunner, TimeoutEndsTheWholeGroup)
{
    TempFolder folder;
    auto pidFile = folder.path / "pid";
    auto request = shell("echo started; sleep 60 & echo $! > '" + pidFile.string() + "'; wait");
    request.timeout = 300ms;
    auto start = std::chrono::steady_clock::now();
    auto result = ProcessRunner::runBlocking(request);
    EXPECT_LT(std::chrono::steady_clock::now() - start, 10s);
    EXPECT_EQ(result.ending, ProcessEnding::timedOut);
    EXPECT_EQ(result.signal, SIGTERM);
    EXPECT_EQ(result.output, "started\n");
    pid_t grandchild = readPid(pidFile);
    ASSERT_GT(grandchild, 0);
    EXPECT_TRUE(waitUntil([&] { return !processExists(grandchild); }));
}

TEST(ProcessRunner, TimeoutEndsTheReadWhenAnEscapedDescendantHoldsTheOutput)
{
    TempFolder folder;
    auto pidFile = folder.path / "escaped";
    // The descendant leaves the group with setsid and keeps standard output open.
    auto request = shell("setsid sleep 30 & echo $! > '" + pidFile.string() + "'; sleep 30");
    request.timeout = 300ms;
    const auto started = std::chrono::steady_clock::now();
    auto result = ProcessRunner::runBlocking(request);
    const auto took = std::chrono::steady_clock::now() - started;
    pid_t escaped = readPid(pidFile);
    if (escaped > 0)
        ::kill(escaped, SIGKILL);
    EXPECT_EQ(result.ending, ProcessEnding::timedOut);
    EXPECT_LT(took, 15s) << "the run waited for the escaped descendant";
}

TEST(ProcessRunner, ChildIgnoringTerminationIsKilledAfterTheGrace)
{
    auto request = shell("trap '' TERM; echo ready; while :; do sleep 0.05; done");
    request.timeout = 200ms;
    request.killGrace = 200ms;
    auto result = ProcessRunner::runBlocking(request);
    EXPECT_EQ(result.ending, ProcessEnding::timedOut);
    EXPECT_EQ(result.signal, SIGKILL);
}

TEST(ProcessRunner, DescendantIgnoringTerminationIsKilledAfterTheLeaderEnds)
{
    // The shell ends at the termination signal; the subshell it started ignores it, so only the
    // group's SIGKILL after the grace ends it.
    TempFolder folder;
    auto pidFile = folder.path / "pid";
    auto request = shell("(trap '' TERM; while :; do sleep 0.05; done) & echo $! > '" + pidFile.string()
        + "'; echo started; wait");
    request.timeout = 300ms;
    request.killGrace = 300ms;
    auto result = ProcessRunner::runBlocking(request);
    EXPECT_EQ(result.ending, ProcessEnding::timedOut);
    EXPECT_EQ(result.signal, SIGTERM);
    pid_t stubborn = readPid(pidFile);
    ASSERT_GT(stubborn, 0);
    const bool ended = waitUntil([&] { return !processExists(stubborn); });
    if (!ended)
        ::kill(stubborn, SIGKILL);
    EXPECT_TRUE(ended) << "the descendant outlived its group's timeout";
}

TEST(ProcessRunner, CancellationEndsTheGroup)
{
    TempFolder folder;
    auto pidFile = folder.path / "pid";
    asio::io_context context;
    asio::cancellation_signal signal;
    std::optional<ProcessResult> result;
    auto request = shell("sleep 60 & echo $! > '" + pidFile.string() + "'; echo go; wait");
    asio::co_spawn(context, ProcessRunner::run(request),
        asio::bind_cancellation_slot(signal.slot(), [&](std::exception_ptr, ProcessResult value) { result = value; }));
    asio::steady_timer timer(context);
    // Cancel once the script has started its grandchild.
    std::function<void()> poll = [&] {
        timer.expires_after(10ms);
        timer.async_wait([&](std::error_code) {
            if (readPid(pidFile) > 0)
                signal.emit(asio::cancellation_type::terminal);
            else
                poll();
        });
    };
    poll();
    context.run_for(20s);
    ASSERT_TRUE(result);
    EXPECT_EQ(result->ending, ProcessEnding::cancelled);
    EXPECT_EQ(result->status(), SIGTERM);
    EXPECT_TRUE(waitUntil([&] { return !processExists(readPid(pidFile)); }));
}

TEST(ProcessRunner, OutputIsBounded)
{
    auto request = shell("exec yes");
    request.outputLimit = 100000;
    auto result = ProcessRunner::runBlocking(request);
    EXPECT_EQ(result.ending, ProcessEnding::outputTooLarge);
    EXPECT_LE(result.output.size(), 100000u);

    auto exact = shell("head -c 100000 /dev/zero");
    exact.outputLimit = 100000;
    auto fits = ProcessRunner::runBlocking(exact);
    EXPECT_TRUE(fits.succeeded());
    EXPECT_EQ(fits.output.size(), 100000u);
}

TEST(ProcessRunner, ManyRunsAtOnceOnAPool)
{
    asio::io_context context;
    int finished = 0;
    for (int i = 0; i < 16; ++i) {
        asio::co_spawn(context, ProcessRunner::run(shell("echo " + std::to_string(i))),
            [&, i](std::exception_ptr, ProcessResult value) {
                EXPECT_EQ(value.output, std::to_string(i) + "\n");
                ++finished;
            });
    }
    context.run_for(20s);
    EXPECT_EQ(finished, 16);
}

TEST(Environment, SettingVariableReplacesTheEntry)
{
    std::vector<std::string> environment{"A=1", "AB=2"};
    settingVariable(environment, "A", "3");
    EXPECT_EQ(environment, (std::vector<std::string>{"AB=2", "A=3"}));
}
