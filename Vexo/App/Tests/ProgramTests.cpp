// The real program under the test's display, with a home of its own.
#include "Vexo/App/Tests/ProgramSupport.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

using namespace korvel;
using test::Program;
namespace fs = std::filesystem;

TEST(ProgramTest, OneInstanceShowsAShellTabAndOpensTheFoldersOfLaterStarts)
{
    if (!std::getenv("DISPLAY"))
        GTEST_SKIP() << "needs a display";
    test::TempFolder home;
    const fs::path runtime = home.path / "run";
    fs::create_directories(runtime);
    fs::permissions(runtime, fs::perms::owner_all);
    const fs::path work = home.path / "work";
    fs::create_directories(work);
    // Each prompt leaves a mark in the shell's folder: the shell started there and got to its prompt.
    home.write(".zshrc", "precmd() { : > \"$PWD/.prompted\" }\nPS1='ready> '\n");
    const std::vector<std::string> environment{
        "HOME=" + home.path.string(), "XDG_RUNTIME_DIR=" + runtime.string(), "ZDOTDIR=" + home.path.string(),
        "DISPLAY=" + std::string(std::getenv("DISPLAY")), "PATH=/usr/bin:/bin", "LIBGL_ALWAYS_SOFTWARE=1",
        "KORVEL_SHARE_DIR=" KORVEL_SHARE_DIR};
    const fs::path log = home.path / "korvel.log";
    const fs::path socket = runtime / "dev.korvel.Korvel" / "instance.sock";
    const fs::path tabs = home.path / ".local/share/dev.korvel.Korvel/tabs.json";

    Program first(test::korvelProgram, {}, environment, log);
    ASSERT_GT(first.pid, 0);
    ASSERT_TRUE(test::waitUntil([&] { return fs::exists(home.path / ".prompted"); }, std::chrono::seconds(20)))
        << test::readFile(log);
    EXPECT_TRUE(test::waitUntil([&] { return test::readFile(log).find("Launch took") != std::string::npos; }))
        << test::readFile(log);
    EXPECT_TRUE(fs::exists(socket));

    // A later start hands its folder over and ends at once; the tab opens in the running instance.
    Program second(test::korvelProgram, {work.string()}, environment, log);
    ASSERT_TRUE(second.ended());
    EXPECT_TRUE(WIFEXITED(*second.status) && WEXITSTATUS(*second.status) == 0);
    ASSERT_TRUE(test::waitUntil([&] { return fs::exists(work / ".prompted"); }, std::chrono::seconds(20)))
        << test::readFile(log);
    EXPECT_FALSE(first.ended(std::chrono::milliseconds(0)));

    // Quitting keeps the window and its tabs in the saved tabs and removes the socket.
    ASSERT_TRUE(test::waitUntil([&] { return test::readFile(tabs).find(work.string()) != std::string::npos; }));
    ::kill(first.pid, SIGTERM);
    ASSERT_TRUE(first.ended());
    EXPECT_TRUE(WIFEXITED(*first.status)) << test::readFile(log);
    EXPECT_FALSE(fs::exists(socket));
    EXPECT_NE(test::readFile(tabs).find(work.string()), std::string::npos);
}

TEST(ProgramTest, TermIntAndHupEndTheProgramWithoutAskingAndKeepTheTabs)
{
    if (!std::getenv("DISPLAY"))
        GTEST_SKIP() << "needs a display";
    for (int signal : {SIGTERM, SIGINT, SIGHUP}) {
        SCOPED_TRACE(strsignal(signal));
        test::ProgramHome home;
        // The tab's shell runs a program, which a quit from the menu would ask about.
        home.home.write(".zshrc", "PS1='ready> '\n: > \"$HOME/.sleeping\"\nsleep 300\n");
        Program program(test::korvelProgram, {}, home.environment(), home.log);
        ASSERT_GT(program.pid, 0);
        ASSERT_TRUE(test::waitUntil([&] { return fs::exists(home.home.path / ".sleeping"); }, std::chrono::seconds(20)))
            << home.output();
        ASSERT_TRUE(test::waitUntil([&] { return test::readFile(home.tabs).find("\"tabs\"") != std::string::npos; }))
            << home.output();
        const std::string saved = test::readFile(home.tabs);
        ::kill(program.pid, signal);
        ASSERT_TRUE(program.ended()) << home.output();
        // Ended by the program itself, not by the signal's default action.
        EXPECT_FALSE(WIFSIGNALED(*program.status) && WTERMSIG(*program.status) == signal) << home.output();
        EXPECT_EQ(test::readFile(home.tabs), saved);
        EXPECT_FALSE(fs::exists(home.runtime / "dev.korvel.Korvel" / "instance.sock"));
    }
}
