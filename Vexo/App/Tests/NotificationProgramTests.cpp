// The real program's desktop notifications, through a recording notification server on the
// test's session bus.
#include "Vexo/App/Tests/AppTestSupport.h"
#include "Vexo/App/Tests/ProgramSupport.h"
#include "Vexo/App/Tests/RecordingServer.h"

#include <gtest/gtest.h>

#include <regex>

using namespace korvel;
namespace fs = std::filesystem;

namespace {

std::optional<int> selectedIndex(const fs::path& tabs)
{
    std::smatch match;
    const std::string text = test::readFile(tabs);
    if (!std::regex_search(text, match, std::regex("\"selectedIndex\": *([0-9]+)")))
        return std::nullopt;
    return std::stoi(match[1]);
}

} // namespace

TEST(NotificationProgramTest, ABackgroundTabsNotificationIsPostedAndItsClickSelectsTheTab)
{
    if (!std::getenv("DISPLAY"))
        GTEST_SKIP() << "needs a display";
    test::coreApplication();
    if (!QDBusConnection::sessionBus().isConnected())
        GTEST_SKIP() << "no D-Bus session";
    RecordingServer server;
    ASSERT_TRUE(server.start());

    test::ProgramHome home;
    const fs::path work = home.home.path / "work";
    fs::create_directories(work);
    // The home tab asks for a notification once the test says so, while the work tab is selected;
    // its title carries a direction override and its body is long.
    home.home.write(".zshrc",
                    "precmd() { : > \"$PWD/.prompted\" }\nPS1='ready> '\n"
                    "if [[ $PWD == $HOME ]]; then\n"
                    "  { while [[ ! -e $HOME/.go && -d $HOME ]]; do sleep 0.05; done; printf '\\e]777;notify;Ping\\u202Egpj.exe;from home%s\\a' ${(l:5000::x:)} } &!\n"
                    "fi\n");
    home.configure("restore-tabs = true\n");
    test::Program program(test::korvelProgram, {work.string()}, home.environment(), home.log);
    ASSERT_TRUE(test::pumpUntil([&] { return fs::exists(work / ".prompted") && fs::exists(home.home.path / ".prompted"); }, std::chrono::seconds(20)))
        << home.output();
    ASSERT_TRUE(test::pumpUntil([&] { return home.output().find("Launch took") != std::string::npos; })) << home.output();
    ASSERT_TRUE(test::pumpUntil([&] { return selectedIndex(home.tabs) == 1; })) << test::readFile(home.tabs) << home.output();

    test::writeFile(home.home.path / ".go", "");
    ASSERT_TRUE(test::pumpUntil([&] { return !server.posted.empty(); }, std::chrono::seconds(15))) << home.output();
    // Shown as the interface draws outside text: the direction override defused, the body cut
    // to 2000 characters with its ellipsis.
    EXPECT_EQ(server.posted[0].summary.toStdString(), "Ping\uFFFDgpj.exe");
    EXPECT_EQ(server.posted[0].body.toStdString(), "from home" + std::string(1990, 'x') + "\u2026");

    server.invoke(uint(server.posted.size()), "default");
    EXPECT_TRUE(test::pumpUntil([&] { return selectedIndex(home.tabs) == 0; })) << test::readFile(home.tabs);
    ::kill(program.pid, SIGTERM);
    EXPECT_TRUE(program.ended());
}
