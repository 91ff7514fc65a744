/*
 * Checks the menu of hidden sessions, mostly without real processes: the fixture hands it a list
 * the tests change at will, and stands in for signalling, program lookup and time formatting. A
 * test sets the list, calls rebuild(), update() or endSession(), then looks at the items or at
 * what was recorded. The last test uses a real shell instead, to show that ending a session ends
 * its process.
 */
#include "Vexo/App/HiddenSessionsMenu.h"

#include "Platform/Qt/TrayIcon.h"
#include "Platform/Runtime/Executors.h"
#include "Platform/Testing/TestSupport.h"
#include "Resources/Localized.h"
#include "Vexo/Remote/HiddenSession.h"

#include <QApplication>
#include <asio/io_context.hpp>
#include <gtest/gtest.h>

#include <csignal>
#include <fstream>

using namespace korvel;

namespace {

// Made only for the test that needs a tray icon. The platform is set before the constructor reads
// it, and the static application then stays until the program ends.
QApplication& application()
{
    static int argc = 1;
    static char name[] = "hidden-sessions-menu-tests";
    static char* argv[] = {name, nullptr};
    ::setenv("QT_QPA_PLATFORM", "offscreen", 1);
    static QApplication app(argc, argv);
    return app;
}

struct MenuTest : ::testing::Test {
    asio::io_context main;
    std::vector<HiddenSessionsMenu::Listing> sessions;
    std::vector<std::pair<int32_t, int>> signalled;
    std::vector<UUID> finished;
    // The list is read through the fixture at each call, so a test changes what the menu sees by
    // assigning sessions.
    HiddenSessionsMenu menu{[this] { return sessions; }};

    void SetUp() override
    {
        // The context is never run, so work posted to it would stay queued: the tests see only
        // what the menu does within the call.
        setMainExecutor(main.get_executor());
        // Records the signal and returns 0, as kill does on success. Made-up ids such as 4242
        // therefore never reach a real process.
        menu.signalProcess = [this](int32_t pid, int signal) {
            signalled.emplace_back(pid, signal);
            return 0;
        };
        menu.foregroundProgram = [](int32_t controller) { return controller == 7 ? "vim" : ""; };
        // A fixed text for the one start time that listing() uses keeps the result free of the
        // time zone.
        menu.timeText = [](double date) { return date == 3600 ? "01:00" : "?"; };
        menu.makeStatusItem = nullptr;
    }

    HiddenSessionsMenu::Listing listing(std::string macName, int32_t pid, int32_t controller = 7)
    {
        HiddenSessionsMenu::Listing entry;
        entry.id = UUID::make();
        entry.macName = std::move(macName);
        entry.startDate = 3600;
        entry.processID = pid;
        entry.controller = controller;
        // The id is copied into the callback, because entry is a local that ends with this
        // function.
        entry.finishInput = [this, id = entry.id] { finished.push_back(id); };
        return entry;
    }
};

} // namespace

TEST_F(MenuTest, ListsEachSessionUnderAHeadingWithItsProgramTimeAndEndAction)
{
    // The second session has no name and a controller other than 7, so it should show the fallback
    // name and an empty program.
    sessions = {listing("studio", 4242), listing("", 4343, -1)};
    auto items = menu.rebuild();
    ASSERT_EQ(items.size(), 3u);
    EXPECT_EQ(items[0].title, localized("hiddenSessions.menu.title"));
    EXPECT_FALSE(items[0].isEnabled);
    EXPECT_FALSE(items[0].action);

    struct Case {
        size_t item;
        std::string title;
        std::string program;
    };
    for (const auto& expected : {Case{1, "studio", "vim"}, Case{2, localized("hiddenSessions.unnamedMac"), ""}}) {
        const auto& item = items[expected.item];
        EXPECT_EQ(item.title, expected.title);
        EXPECT_EQ(item.subtitle, localizedFormat("hiddenSessions.menu.detail ", expected.program, "01:00"));
        EXPECT_FALSE(item.action);
        ASSERT_EQ(item.submenu.size(), 1u);
        EXPECT_EQ(item.submenu[0].title, localized("hiddenSessions.menu.end"));
    }
    // Guards the title checks above: were the lookup to hand back its key, both sides would still
    // agree.
    EXPECT_NE(localized("hiddenSessions.unnamedMac"), "hiddenSessions.unnamedMac");

    // Ending does both things, finishing the input and sending SIGHUP, and only to the session
    // whose item was chosen.
    items[2].submenu[0].action();
    EXPECT_EQ(signalled, (std::vector<std::pair<int32_t, int>>{{4343, SIGHUP}}));
    EXPECT_EQ(finished, std::vector<UUID>{sessions[1].id});
}

TEST_F(MenuTest, EndingNeverSignalsInitAProcessGroupOrASessionThatIsGone)
{
    struct Case {
        int32_t pid;
        bool isSignalled;
    };
    // To kill, -1 means every process it may signal and 0 the caller's own group, while 1 is init.
    // So 2 is the lowest id signalled, yet the input is finished in all five cases.
    for (const auto& [pid, isSignalled] : {Case{-1, false}, Case{0, false}, Case{1, false}, Case{2, true}, Case{31337, true}}) {
        SCOPED_TRACE(pid);
        signalled.clear();
        finished.clear();
        sessions = {listing("mac", pid)};
        menu.endSession(sessions[0].id);
        EXPECT_EQ(finished.size(), 1u);
        EXPECT_EQ(signalled.size(), isSignalled ? 1u : 0u);
    }

    // The menu opened while the session lived; it ended (and its id may be reused) before the click.
    sessions = {listing("mac", 5000)};
    auto items = menu.rebuild();
    sessions.clear();
    signalled.clear();
    finished.clear();
    // The item outlives its session: its action looks the id up in the list at the click, finds
    // nothing, and neither signals nor finishes input.
    items[1].submenu[0].action();
    EXPECT_TRUE(signalled.empty());
    EXPECT_TRUE(finished.empty());
}

TEST_F(MenuTest, TheTrayIconComesWithTheFirstSessionAndGoesWithTheLast)
{
    application();
    // Counts the icons made: still 1 after a second session joins, and 2 once the list has been
    // empty and filled again.
    int made = 0;
    menu.makeStatusItem = [&] {
        ++made;
        return std::make_unique<qt::TrayIcon>();
    };
    menu.update();
    EXPECT_FALSE(menu.hasStatusItem());

    sessions = {listing("a", 100)};
    menu.update();
    ASSERT_TRUE(menu.hasStatusItem());
    // No tray host here: the icon is kept for when one appears, and nothing fails.
    EXPECT_EQ(menu.statusItem()->systemTrayIcon().toolTip().toStdString(), localized("hiddenSessions.menu.title"));

    sessions.push_back(listing("b", 101));
    menu.update();
    EXPECT_EQ(made, 1);

    sessions.clear();
    menu.update();
    EXPECT_FALSE(menu.hasStatusItem());
    sessions = {listing("c", 102)};
    menu.update();
    EXPECT_EQ(made, 2);
}

TEST(HiddenSessionsMenuSession, AShellAtItsPromptIsListedByNameAndEndingItHangsItUp)
{
    asio::io_context main;
    setMainExecutor(main.get_executor());
    test::TempFolder home;
    HiddenSession::Options options;
    options.executable = "/bin/sh";
    options.workingDirectory = home.path.string();
    options.baseEnvironment = std::map<std::string, std::string>{{"HOME", home.path.string()}, {"PATH", "/usr/bin:/bin"}};
    auto session = HiddenSession::make(options);
    const pid_t pid = session->shell()->processID();
    HiddenSessionsMenu menu([&] { return std::vector{HiddenSessionsMenu::Listing::of(session)}; });
    menu.makeStatusItem = nullptr;

    // The shell needs a moment to start and become the terminal's foreground program, so its name
    // is waited for.
    ASSERT_TRUE(test::waitUntil([&] { return HiddenSessionsMenu::foregroundProgramOf(session->shell()->controller()) == "sh"; }));
    EXPECT_EQ(HiddenSessionsMenu::macName(session->macName()), localized("hiddenSessions.unnamedMac"));

    menu.endSession(session->id());
    // Gone or a zombie: the hang-up ended it.
    EXPECT_TRUE(test::waitUntil([&] {
        // The line reads like "4242 (sh) Z 1", with the state two characters after the bracket
        // that closes the name: here the bracket is at 8 and the state at 10. The last bracket is
        // sought because a name may itself contain one. A file that can't be opened means the
        // process is gone.
        std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
        std::string text;
        std::getline(stat, text);
        auto close = text.rfind(')');
        return !stat || (close != std::string::npos && close + 2 < text.size() && text[close + 2] == 'Z');
    }));
}
