// The real program under the test's display, with a home of its own.
#include "Vexo/App/Tests/ProgramSupport.h"

#include <gtest/gtest.h>

#include <cstdio>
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
    test::ProgramHome home;
    const fs::path work = home.home.path / "work";
    fs::create_directories(work);
    // Each prompt leaves a mark in the shell's folder: the shell started there and got to its prompt.
    home.home.write(".zshrc", "precmd() { : > \"$PWD/.prompted\" }\nPS1='ready> '\n");
    const std::vector<std::string> environment = home.environment();
    const fs::path& log = home.log;
    const fs::path socket = home.runtime / "dev.korvel.Korvel" / "instance.sock";
    const fs::path& tabs = home.tabs;

    Program first(test::korvelProgram, {}, environment, log);
    ASSERT_GT(first.pid, 0);
    ASSERT_TRUE(test::waitUntil([&] { return fs::exists(home.home.path / ".prompted"); }, std::chrono::seconds(20)))
        << test::readFile(log);
    EXPECT_TRUE(test::waitUntil([&] { return test::readFile(log).find("Launch took") != std::string::npos; }, std::chrono::seconds(20)))
        << test::readFile(log);
    EXPECT_TRUE(fs::exists(socket));

    // A later start hands its folder over and ends at once; the tab opens in the running instance.
    Program second(test::korvelProgram, {work.string()}, environment, log);
    ASSERT_TRUE(second.ended(std::chrono::seconds(20)));
    EXPECT_TRUE(second.exitedCleanly()) << second.ending() << "\n" << test::readFile(log);
    ASSERT_TRUE(test::waitUntil([&] { return fs::exists(work / ".prompted"); }, std::chrono::seconds(20)))
        << test::readFile(log);
    EXPECT_FALSE(first.ended(std::chrono::milliseconds(0)));

    // Quitting keeps the window and its tabs in the saved tabs and removes the socket.
    ASSERT_TRUE(test::waitUntil([&] { return test::readFile(tabs).find(work.string()) != std::string::npos; }, std::chrono::seconds(20)));
    ::kill(first.pid, SIGTERM);
    ASSERT_TRUE(first.ended(std::chrono::seconds(20)));
    EXPECT_TRUE(first.exitedCleanly()) << first.ending() << "\n" << test::readFile(log);
    EXPECT_FALSE(fs::exists(socket));
    EXPECT_NE(test::readFile(tabs).find(work.string()), std::string::npos);
}

namespace {

size_t timesIn(const std::string& text, const std::string& needle)
{
    size_t count = 0;
    for (auto at = text.find(needle); at != std::string::npos; at = text.find(needle, at + needle.size()))
        ++count;
    return count;
}

// The icon helpers running for the program started in `home`.
std::vector<pid_t> iconHelpersOf(const fs::path& home)
{
    std::vector<pid_t> found;
    std::error_code error;
    for (const auto& entry : fs::directory_iterator("/proc", error)) {
        std::error_code ignored;
        if (fs::read_symlink(entry.path() / "exe", ignored).filename() != "korvel-dock-tile")
            continue;
        const std::string environment = test::readFile(entry.path() / "environ");
        if (environment.find("HOME=" + home.string() + '\0') != std::string::npos)
            found.push_back(pid_t(std::stol(entry.path().filename().string())));
    }
    return found;
}

} // namespace

TEST(ProgramTest, HelpAndVersionAreAnsweredOnStandardOutputAndOpenNothing)
{
    test::ProgramHome home;
    const fs::path socket = home.runtime / "dev.korvel.Korvel" / "instance.sock";
    // What the program writes on its standard output alone.
    auto standardOutput = [&](const std::string& arguments, int& status) {
        std::string command = "env -i";
        for (const auto& variable : home.environment())
            command += " '" + variable + "'";
        command += " '" + test::korvelProgram + "' " + arguments + " 2>/dev/null";
        FILE* pipe = ::popen(command.c_str(), "r");
        std::string output;
        char buffer[512];
        while (pipe && std::fgets(buffer, sizeof buffer, pipe))
            output += buffer;
        status = pipe ? ::pclose(pipe) : -1;
        return output;
    };
    int status = -1;
    const std::string help = standardOutput("--help", status);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
    EXPECT_EQ(help.rfind("Usage: korvel", 0), 0u) << help;
    EXPECT_NE(help.find("--version"), std::string::npos);
    EXPECT_EQ(standardOutput("-h", status), help);
    const std::string version = standardOutput("--version", status);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
    EXPECT_EQ(version.rfind("korvel ", 0), 0u) << version;
    EXPECT_EQ(version.back(), '\n');

    // An option it does not know is refused on standard error.
    Program unknown(test::korvelProgram, {"--frobnicate"}, home.environment(), home.log);
    ASSERT_TRUE(unknown.ended(std::chrono::seconds(20)));
    EXPECT_TRUE(WIFEXITED(*unknown.status) && WEXITSTATUS(*unknown.status) == 2) << unknown.ending();
    EXPECT_NE(home.output().find("unknown option '--frobnicate'"), std::string::npos) << home.output();

    // None of them started an instance or opened a tab.
    EXPECT_FALSE(fs::exists(socket));
    EXPECT_FALSE(fs::exists(home.tabs));
    EXPECT_TRUE(iconHelpersOf(home.home.path).empty());
}

TEST(ProgramTest, KorvelInstallsAndStartsItsIconHelperAndDropsTheEntryWithoutIt)
{
    if (!std::getenv("DISPLAY"))
        GTEST_SKIP() << "needs a display";
    test::ProgramHome home;
    const fs::path entry = home.home.path / ".config/autostart/dev.korvel.Korvel.DockTile.desktop";
    const fs::path helper = fs::path(test::korvelProgram).parent_path() / "korvel-dock-tile";
    // The helper of another home of the same account (another configuration) does not serve this one.
    test::ProgramHome other;
    Program otherHelper(helper.string(), {}, other.environment(), other.log);
    ASSERT_TRUE(test::waitUntil([&] { return iconHelpersOf(other.home.path).size() == 1; }, std::chrono::seconds(20)));
    {
        Program korvel(test::korvelProgram, {}, home.environment(), home.log);
        ASSERT_TRUE(test::waitUntil([&] { return fs::exists(entry); }, std::chrono::seconds(20))) << home.output();
        EXPECT_NE(test::readFile(entry).find("Exec=" + helper.string() + "\n"), std::string::npos) << test::readFile(entry);
        ASSERT_TRUE(test::waitUntil([&] { return iconHelpersOf(home.home.path).size() == 1; }, std::chrono::seconds(20)))
            << home.output();
        // It lives on after Korvel quits: it keeps the icon in the look meanwhile.
        ::kill(korvel.pid, SIGTERM);
        ASSERT_TRUE(korvel.ended(std::chrono::seconds(20)));
        EXPECT_TRUE(korvel.exitedCleanly()) << korvel.ending() << "\n" << home.output();
        EXPECT_EQ(iconHelpersOf(home.home.path).size(), 1u);
        // A second launch finds it running and starts no other.
        const auto launches = [&] { return timesIn(home.output(), "Launch took"); };
        const size_t launched = launches();
        Program again(test::korvelProgram, {}, home.environment(), home.log);
        ASSERT_TRUE(test::waitUntil([&] { return launches() > launched; }, std::chrono::seconds(20))) << home.output();
        EXPECT_EQ(iconHelpersOf(home.home.path).size(), 1u);
        ::kill(again.pid, SIGTERM);
        ASSERT_TRUE(again.ended(std::chrono::seconds(20)));
        EXPECT_TRUE(again.exitedCleanly()) << again.ending() << "\n" << home.output();
    }
    EXPECT_TRUE(iconHelpersOf(home.home.path).empty());

    // The same program installed without the helper beside it (linked in the build tree, where
    // the file system allows a hard link) takes the entry away.
    const fs::path alone = fs::path(KORVEL_BINARY_DIR) / ("icon-helper-test-" + std::to_string(::getpid()));
    fs::create_directories(alone / "bin");
    std::error_code linked;
    fs::create_hard_link(test::korvelProgram, alone / "bin" / "korvel", linked);
    if (linked)
        fs::copy_file(test::korvelProgram, alone / "bin" / "korvel");
    {
        Program korvel((alone / "bin" / "korvel").string(), {}, home.environment(), home.log);
        EXPECT_TRUE(test::waitUntil([&] { return !fs::exists(entry); }, std::chrono::seconds(20))) << home.output();
        EXPECT_TRUE(iconHelpersOf(home.home.path).empty());
        ::kill(korvel.pid, SIGTERM);
        EXPECT_TRUE(korvel.ended(std::chrono::seconds(20)));
        EXPECT_TRUE(korvel.exitedCleanly()) << korvel.ending() << "\n" << home.output();
    }
    fs::remove_all(alone);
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
        // The tab's folder is read from the shell after the first save: the file is settled once
        // it holds it.
        ASSERT_TRUE(test::waitUntil([&] { return test::readFile(home.tabs).find("\"directory\"") != std::string::npos; },
                                    std::chrono::seconds(20)))
            << home.output();
        const std::string saved = test::readFile(home.tabs);
        ::kill(program.pid, signal);
        ASSERT_TRUE(program.ended(std::chrono::seconds(20))) << home.output();
        // Ended by the program itself, not by the signal's default action.
        EXPECT_FALSE(WIFSIGNALED(*program.status) && WTERMSIG(*program.status) == signal) << home.output();
        EXPECT_EQ(test::readFile(home.tabs), saved);
        EXPECT_FALSE(fs::exists(home.runtime / "dev.korvel.Korvel" / "instance.sock"));
    }
}
