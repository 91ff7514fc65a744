// The real program's launches: at login (headless, serving or quitting) and with the saved tabs
// restored or not.
#include "Vexo/App/Tests/ProgramSupport.h"

#include <gtest/gtest.h>

#include <cstring>
#include <regex>
#include <thread>
#include <sstream>

#include <sys/socket.h>
#include <sys/un.h>

using namespace korvel;
using test::Program;
namespace fs = std::filesystem;

namespace {

struct LaunchTest : ::testing::Test {
    test::ProgramHome home;
    fs::path loginItem = home.home.path / ".config/autostart/dev.korvel.Korvel.desktop";
    fs::path remoteSocket = home.home.path / ".local/share/dev.korvel.Korvel/remote.sock";

    void SetUp() override
    {
        if (!std::getenv("DISPLAY"))
            GTEST_SKIP() << "needs a display";
        // Each prompt leaves a mark in the shell's folder: the shell started there and got to its prompt.
        home.home.write(".zshrc", "precmd() { : > \"$PWD/.prompted\" }\nPS1='ready> '\n");
    }

    // The live child processes of a process (its shells), from /proc.
    static std::vector<pid_t> childrenOf(pid_t parent)
    {
        std::vector<pid_t> children;
        std::error_code error;
        for (const auto& task : fs::directory_iterator("/proc/" + std::to_string(parent) + "/task", error)) {
            std::istringstream list(test::readFile(task.path() / "children"));
            for (pid_t child; list >> child;) {
                const std::string stat = test::readFile("/proc/" + std::to_string(child) + "/stat");
                const auto close = stat.rfind(')');
                if (close != std::string::npos && close + 2 < stat.size() && stat[close + 2] != 'Z')
                    children.push_back(child);
            }
        }
        return children;
    }

    // Whether the process still holds a terminal (a pty's controlling side): a tab or the spare
    // shell. Its shells can be gone well before the program has closed their tab and window.
    static bool holdsTerminals(pid_t process)
    {
        std::error_code error;
        for (const auto& fd : fs::directory_iterator("/proc/" + std::to_string(process) + "/fd", error)) {
            std::error_code linkError;
            const auto target = fs::read_symlink(fd.path(), linkError);
            if (!linkError && target.filename() == "ptmx")
                return true;
        }
        return false;
    }

    // Hangs up the program's shells and waits until their window has closed.
    static bool hangUpShells(pid_t process)
    {
        for (pid_t shell : childrenOf(process))
            ::kill(shell, SIGHUP);
        return test::waitUntil([&] { return childrenOf(process).empty() && !holdsTerminals(process); }, std::chrono::seconds(15));
    }

    static bool accepts(const fs::path& socket)
    {
        int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_un address{};
        address.sun_family = AF_UNIX;
        std::strncpy(address.sun_path, socket.c_str(), sizeof address.sun_path - 1);
        const bool connected = ::connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0;
        ::close(fd);
        return connected;
    }
};

} // namespace

TEST_F(LaunchTest, AtLoginWithNothingToServeTheLoginItemGoesAndTheProgramQuits)
{
    home.configure("allow-remote-tabs = false\n");
    test::writeFile(loginItem, "[Desktop Entry]\nType=Application\nExec=korvel --login-item\n");
    Program program(test::korvelProgram, {"--login-item"}, home.environment(), home.log);
    ASSERT_TRUE(program.ended(std::chrono::seconds(20))) << home.output();
    EXPECT_TRUE(program.exitedCleanly()) << program.ending() << "\n" << home.output();
    EXPECT_FALSE(fs::exists(loginItem));
    EXPECT_NE(home.output().find("Launched headless at login"), std::string::npos) << home.output();
    // Headless: no window, so no shell was started.
    EXPECT_FALSE(fs::exists(home.home.path / ".prompted"));
}

TEST_F(LaunchTest, AtLoginItServesWithoutAWindowAWindowOpensOnRequestAndTurningRemoteTabsOffEndsIt)
{
    home.configure("allow-remote-tabs = true\n");
    Program program(test::korvelProgram, {"--login-item"}, home.environment(), home.log);
    ASSERT_TRUE(test::waitUntil([&] { return fs::exists(remoteSocket) && accepts(remoteSocket); }, std::chrono::seconds(15)))
        << home.output();
    EXPECT_TRUE(test::waitUntil([&] { return fs::exists(loginItem); }, std::chrono::seconds(20))) << home.output();
    EXPECT_FALSE(program.ended(std::chrono::milliseconds(0)));
    EXPECT_FALSE(fs::exists(home.home.path / ".prompted"));

    // The user opens the application: a window with a shell.
    {
        Program second(test::korvelProgram, {}, home.environment(), home.log);
        ASSERT_TRUE(second.ended(std::chrono::seconds(20))) << home.output();
        EXPECT_TRUE(second.exitedCleanly()) << second.ending() << "\n" << home.output();
    }
    ASSERT_TRUE(test::waitUntil([&] { return fs::exists(home.home.path / ".prompted"); }, std::chrono::seconds(20)))
        << home.output();
    // With the window closed again, turning remote tabs off in the file stops the listener and
    // removes the login item, and with nothing to serve the program ends.
    ASSERT_TRUE(hangUpShells(program.pid)) << home.output();
    home.configure("allow-remote-tabs = false\n");
    ASSERT_TRUE(program.ended(std::chrono::seconds(15))) << home.output();
    EXPECT_TRUE(program.exitedCleanly()) << program.ending() << "\n" << home.output();
    EXPECT_FALSE(fs::exists(remoteSocket));
    EXPECT_FALSE(fs::exists(loginItem)) << home.output();
}

TEST_F(LaunchTest, AnOrdinaryLaunchListensForRemoteTabsOnlyAfterTheFirstFrameAndStopsAtQuit)
{
    home.configure("allow-remote-tabs = true\nrestore-tabs = false\n");
    Program program(test::korvelProgram, {}, home.environment(), home.log);
    ASSERT_TRUE(test::waitUntil([&] { return fs::exists(remoteSocket) && accepts(remoteSocket); }, std::chrono::seconds(20)))
        << home.output();
    const std::string output = home.output();
    ASSERT_NE(output.find("Launch took"), std::string::npos) << output;
    EXPECT_LT(output.find("Launch took"), output.find("Listening for remote tabs")) << output;
    EXPECT_EQ(output.find("headless"), std::string::npos) << output;
    // The setting keeps the login item registered.
    EXPECT_TRUE(test::waitUntil([&] { return fs::exists(loginItem); }, std::chrono::seconds(20))) << home.output();

    ::kill(program.pid, SIGTERM);
    ASSERT_TRUE(program.ended(std::chrono::seconds(20)));
    EXPECT_TRUE(program.exitedCleanly()) << program.ending() << "\n" << home.output();
    EXPECT_FALSE(fs::exists(remoteSocket));
}

// The launch is timed to the first frame on screen with the shell's prompt, not to an empty
// terminal drawn while the shell still starts; and the shell keeps the size it was started at: a
// window that laid out its terminal at another size first would resize it (a SIGWINCH) on the way.
TEST_F(LaunchTest, TheLaunchEndsWithThePromptOnScreenAndTheShellIsNeverResized)
{
    home.configure("restore-tabs = false\n");
    home.home.write(".zshrc", "trap 'print winch >> $HOME/.winched' WINCH\nsleep 1.5\nPS1='ready> '\n"
                              "precmd() { : > \"$HOME/.prompted\" }\n");
    Program program(test::korvelProgram, {}, home.environment(), home.log);
    const std::regex took("Launch took ([0-9]+) ms");
    std::string output;
    std::smatch match;
    ASSERT_TRUE(test::waitUntil([&] { output = home.output(); return std::regex_search(output, match, took); }, std::chrono::seconds(30)))
        << home.output();
    EXPECT_GE(std::stoi(match[1]), 1500) << output;
    ASSERT_TRUE(test::waitUntil([&] { return fs::exists(home.home.path / ".prompted"); }, std::chrono::seconds(20))) << home.output();
    std::this_thread::sleep_for(std::chrono::seconds(1));
    EXPECT_FALSE(fs::exists(home.home.path / ".winched")) << test::readFile(home.home.path / ".winched");

    ::kill(program.pid, SIGTERM);
    ASSERT_TRUE(program.ended(std::chrono::seconds(20)));
    EXPECT_TRUE(program.exitedCleanly()) << program.ending() << "\n" << home.output();
}

TEST_F(LaunchTest, WhileServingTheLastWindowClosesWithoutQuittingAndAReopenBringsOneBack)
{
    home.configure("allow-remote-tabs = true\nrestore-tabs = false\n");
    Program program(test::korvelProgram, {}, home.environment(), home.log);
    for (const char* drawn : {"Launch took", "New tab took"}) {
        SCOPED_TRACE(drawn);
        ASSERT_TRUE(test::waitUntil([&] { return home.output().find(drawn) != std::string::npos; }, std::chrono::seconds(20)))
            << home.output();
        ASSERT_TRUE(test::waitUntil([&] { return home.output().find("Listening for remote tabs") != std::string::npos; }, std::chrono::seconds(20)))
            << home.output();
        // The window's tab (and the spare shell) hang up: the tab closes and the window with it.
        ASSERT_TRUE(hangUpShells(program.pid)) << home.output();
        // The application still serves, so it does not quit.
        EXPECT_FALSE(program.ended(std::chrono::milliseconds(0))) << home.output();
        EXPECT_TRUE(accepts(remoteSocket));
        if (std::string(drawn) == "Launch took") {
            // A later start reopens a window with a new tab.
            Program second(test::korvelProgram, {}, home.environment(), home.log);
            ASSERT_TRUE(second.ended(std::chrono::seconds(20)));
            EXPECT_TRUE(second.exitedCleanly()) << second.ending() << "\n" << home.output();
        }
    }
    // No window and nothing else to serve once remote tabs are turned off: the application ends.
    home.configure("allow-remote-tabs = false\n");
    ASSERT_TRUE(program.ended(std::chrono::seconds(15))) << home.output();
    EXPECT_TRUE(program.exitedCleanly()) << program.ending() << "\n" << home.output();
}

TEST_F(LaunchTest, SavedTabsComeBackOnlyWhileRestoringIsOn)
{
    const fs::path work = home.home.path / "work";
    fs::create_directories(work);
    // One launch saves a tab in the work folder beside the home tab.
    {
        home.configure("restore-tabs = true\n");
        Program first(test::korvelProgram, {work.string()}, home.environment(), home.log);
        ASSERT_TRUE(test::waitUntil([&] { return fs::exists(work / ".prompted"); }, std::chrono::seconds(20))) << home.output();
        ASSERT_TRUE(test::waitUntil([&] { return test::readFile(home.tabs).find(work.string()) != std::string::npos; }, std::chrono::seconds(20)));
        ::kill(first.pid, SIGTERM);
        ASSERT_TRUE(first.ended(std::chrono::seconds(20)));
    }
    struct Case {
        const char* setting;
        bool restores;
    };
    for (const auto& [setting, restores] : {Case{"restore-tabs = true\n", true}, Case{"restore-tabs = false\n", false}}) {
        SCOPED_TRACE(setting);
        fs::remove(work / ".prompted");
        fs::remove(home.home.path / ".prompted");
        home.configure(setting);
        Program program(test::korvelProgram, {}, home.environment(), home.log);
        if (restores) {
            EXPECT_TRUE(test::waitUntil([&] { return fs::exists(work / ".prompted"); }, std::chrono::seconds(20))) << home.output();
        } else {
            // The one new tab reached its prompt in the home folder; the saved one never started.
            EXPECT_TRUE(test::waitUntil([&] { return fs::exists(home.home.path / ".prompted"); }, std::chrono::seconds(20)))
                << home.output();
            EXPECT_FALSE(fs::exists(work / ".prompted"));
        }
        ::kill(program.pid, SIGTERM);
        ASSERT_TRUE(program.ended(std::chrono::seconds(20)));
    }
}
