// Window shortcuts under the keymaps users have: real key presses by key code on a display of the
// test's own, whose keymap the test switches (so no other test sees its layouts).
#include "Vexo/App/Tests/OwnDisplay.h"

#include "Platform/Qt/KeyboardLayout.h"
#include "Vexo/App/MainWindow.h"

#include "Platform/Runtime/Executors.h"

#include <asio/bind_executor.hpp>
#include <asio/co_spawn.hpp>

namespace korvel {
namespace {

using namespace apptest;

// The key codes of the evdev keymap every layout here uses: the digit row's "1", "2" and "0".
constexpr int keyOne = 10, keyTwo = 11, keyZero = 19;

struct KeymapShortcuts : LaunchedOnOwnDisplay {
    void SetUp() override
    {
        if (std::system("command -v xdotool >/dev/null && command -v setxkbmap >/dev/null") != 0)
            GTEST_SKIP() << "needs xdotool and setxkbmap";
        LaunchedOnOwnDisplay::SetUp();
    }

    // Switches the display's layout and waits until the program reads keys by it.
    void useLayout(const std::string& layout, char32_t keyOneGives)
    {
        ASSERT_EQ(run("setxkbmap " + layout), 0);
        ASSERT_TRUE(waitFor([&] {
            auto* read = qt::KeyboardLayout::shared();
            return read && read->character(keyOne, 0) == keyOneGives;
        })) << layout;
    }

    // A key by its code, with modifiers, as the keyboard sends it.
    void press(const std::string& modifiers, int keycode)
    {
        ASSERT_NO_FATAL_FAILURE(activate(window()));
        ASSERT_EQ(run("xdotool key " + modifiers + "+" + std::to_string(keycode)), 0);
    }

    Tab selectedTab() { return window().navigation->selectedTab().value(); }

    // The tab's screen text, read on the session's strand while the main loop turns.
    std::string screenText(const UUID& tab)
    {
        auto text = std::make_shared<std::optional<std::string>>();
        auto session = window().workspace->terminalView(tab)->session();
        // The answer is kept on the main thread, which reads it.
        asio::co_spawn(poolExecutor(), session->plainText(),
                       asio::bind_executor(mainExecutor(), [text](std::exception_ptr, std::string value) { *text = value; }));
        waitFor([&] { return text->has_value(); });
        return text->value_or("");
    }
};

// Ctrl+Shift+digit selects a tab and Ctrl+Shift+0, Ctrl+Alt+digit and Ctrl+Shift+Alt+digit toggle
// the panels, whether the layout types the digit unshifted (us, de) or shifted (fr).
TEST_F(KeymapShortcuts, digitShortcutsWorkInEveryLayout)
{
    auto& navigation = *window().navigation;
    window().workspace->newTab(true, std::nullopt);
    window().workspace->newTab(true, std::nullopt);
    ASSERT_EQ(navigation.tabs().size(), 3u);
    const UUID first = navigation.tabs()[0].id, second = navigation.tabs()[1].id, third = navigation.tabs()[2].id;

    struct Layout {
        std::string name;
        char32_t keyOneGives;
    };
    for (const Layout& layout : {Layout{"us", U'1'}, Layout{"de", U'1'}, Layout{"fr", U'&'}}) {
        SCOPED_TRACE(layout.name);
        ASSERT_NO_FATAL_FAILURE(useLayout(layout.name, layout.keyOneGives));

        navigation.setSelectedTabID(third);
        ASSERT_NO_FATAL_FAILURE(press("ctrl+shift", keyOne));
        EXPECT_TRUE(waitFor([&] { return navigation.selectedTabID() == first; }));
        ASSERT_NO_FATAL_FAILURE(press("ctrl+shift", keyTwo));
        EXPECT_TRUE(waitFor([&] { return navigation.selectedTabID() == second; }));

        const bool gitPanelWasOpen = selectedTab().gitPanel.isOpen;
        ASSERT_NO_FATAL_FAILURE(press("ctrl+shift", keyZero));
        EXPECT_TRUE(waitFor([&] { return selectedTab().gitPanel.isOpen != gitPanelWasOpen; })) << "the git panel toggles";

        // Ctrl+Alt+1: the git panel's status pane; Ctrl+Shift+Alt+2: the sidebar's files pane.
        const bool statusShown = selectedTab().gitPanel.isOpen && selectedTab().gitPanel.pane == GitPane::status;
        ASSERT_NO_FATAL_FAILURE(press("ctrl+alt", keyOne));
        EXPECT_TRUE(waitFor([&] {
            return (selectedTab().gitPanel.isOpen && selectedTab().gitPanel.pane == GitPane::status) != statusShown;
        }));
        const bool filesShown = selectedTab().sidebar.isOpen && selectedTab().sidebar.pane == SidebarPane::files;
        ASSERT_NO_FATAL_FAILURE(press("ctrl+shift+alt", keyTwo));
        EXPECT_TRUE(waitFor([&] {
            return (selectedTab().sidebar.isOpen && selectedTab().sidebar.pane == SidebarPane::files) != filesShown;
        }));

        // No key of a shortcut reached a shell: a command sent now stands alone on its line.
        for (const UUID& tab : {first, second, third}) {
            const std::string command = "echo shortcuts-" + layout.name + "-$((6*7))";
            auto session = window().workspace->terminalView(tab)->session();
            session->send(Session::Text{command + "\r"});
            std::string text;
            EXPECT_TRUE(waitFor([&] { return (text = screenText(tab)).find("shortcuts-" + layout.name + "-42") != std::string::npos; }));
            EXPECT_NE(text.find("ready> " + command), std::string::npos) << text;
        }
    }
}

} // namespace
} // namespace korvel
