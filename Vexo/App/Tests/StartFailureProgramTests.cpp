// The real program started with a shell that cannot be run.
#include "Vexo/App/Tests/ProgramSupport.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <memory>

using namespace korvel;
using test::Program;
namespace fs = std::filesystem;

namespace {

// The visible windows of a process, from the display (xdotool).
int visibleWindows(pid_t pid)
{
    const std::string command = "xdotool search --onlyvisible --pid " + std::to_string(pid) + " 2>/dev/null";
    std::unique_ptr<FILE, int (*)(FILE*)> pipe(::popen(command.c_str(), "r"), ::pclose);
    if (!pipe) return 0;
    int count = 0;
    char line[64];
    while (std::fgets(line, sizeof line, pipe.get()))
        ++count;
    return count;
}

} // namespace

// The launch cannot start one tab: the window stays open with the alert, the program keeps
// running, and the tabs the last run saved are left as they were for the next launch. Once the
// shell is mended, a tab opened in the running program is saved beside them: none of the windows
// or tabs that could not open is lost.
TEST(StartFailureProgram, TheWindowStaysWithTheAlertAndTheSavedTabsAreKept)
{
    if (!std::getenv("DISPLAY"))
        GTEST_SKIP() << "needs a display";
    if (std::system("command -v xdotool >/dev/null 2>&1") != 0)
        GTEST_SKIP() << "xdotool is not installed";
    test::ProgramHome home;
    home.home.write(".zshrc", "PS1='ready> '\n");
    const fs::path work = home.home.path / "work";
    const fs::path later = home.home.path / "later";
    fs::create_directories(work);
    fs::create_directories(later);
    const std::string saved = "{\n  \"version\": 2,\n  \"windows\": [\n    {\n      \"selectedIndex\": 1,\n      \"tabs\": [\n"
                              "        {\n          \"gitPane\": \"status\",\n          \"isGitPanelOpen\": false,\n"
                              "          \"isSidebarOpen\": false,\n          \"sidebarPane\": \"inspector\"\n        },\n"
                              "        {\n          \"directory\": \"" + work.string() + "\",\n          \"gitPane\": \"status\",\n"
                              "          \"isGitPanelOpen\": false,\n          \"isSidebarOpen\": true,\n"
                              "          \"name\": \"builds\",\n          \"sidebarPane\": \"inspector\"\n        }\n      ]\n"
                              "    },\n    {\n      \"selectedIndex\": 0,\n      \"tabs\": [\n"
                              "        {\n          \"directory\": \"" + work.string() + "\",\n          \"gitPane\": \"status\",\n"
                              "          \"isGitPanelOpen\": false,\n          \"isSidebarOpen\": false,\n"
                              "          \"name\": \"notes\",\n          \"sidebarPane\": \"inspector\"\n        }\n      ]\n"
                              "    }\n  ]\n}\n";
    test::writeFile(home.tabs, saved);
    home.configure("shell = /nonexistent/shell\nrestore-tabs = true\n");

    auto environment = home.environment();
    // The sanitizer options of the test run reach the program too.
    if (const char* options = std::getenv("ASAN_OPTIONS"))
        environment.push_back(std::string("ASAN_OPTIONS=") + options);

    Program program(test::korvelProgram, {}, environment, home.log);
    ASSERT_GT(program.pid, 0);
    ASSERT_TRUE(test::waitUntil([&] { return home.output().find("Telling that a shell could not start") != std::string::npos; },
                                std::chrono::seconds(20)))
        << home.output();
    EXPECT_TRUE(test::waitUntil([&] { return visibleWindows(program.pid) > 0; }, std::chrono::seconds(20))) << home.output();

    // A second start finds the first one running and hands its request over.
    {
        Program second(test::korvelProgram, {}, environment, home.log);
        ASSERT_TRUE(second.ended(std::chrono::seconds(20))) << home.output();
        EXPECT_TRUE(second.exitedCleanly()) << second.ending() << "\n" << home.output();
    }
    EXPECT_FALSE(program.ended(std::chrono::milliseconds(0))) << program.ending() << "\n" << home.output();
    EXPECT_GT(visibleWindows(program.pid), 0);
    const auto kept = test::readFile(home.tabs);
    for (const char* name : {"\"builds\"", "\"notes\""})
        EXPECT_NE(kept.find(name), std::string::npos) << kept;

    // The shell mended, a folder opened in the running program: until the configuration is read
    // again the open still fails, so it is asked again.
    home.configure("restore-tabs = true\n");
    const auto opened = [&] { return test::readFile(home.tabs).find(later.string()) != std::string::npos; };
    for (int attempt = 0; attempt < 20 && !opened(); ++attempt) {
        Program open(test::korvelProgram, {later.string()}, environment, home.log);
        ASSERT_TRUE(open.ended(std::chrono::seconds(20))) << home.output();
        (void)test::waitUntil(opened, std::chrono::seconds(1));
    }
    const auto after = test::readFile(home.tabs);
    EXPECT_TRUE(opened()) << after << "\n" << home.output();
    for (const char* name : {"\"builds\"", "\"notes\""})
        EXPECT_NE(after.find(name), std::string::npos) << after;

    ::kill(program.pid, SIGTERM);
    ASSERT_TRUE(program.ended());
    EXPECT_EQ(test::readFile(home.tabs), after);
}
