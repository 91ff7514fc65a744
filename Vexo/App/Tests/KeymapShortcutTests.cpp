// Window shortcuts under the keymaps users have: real key presses by key code on a display of the
// test's own, whose keymap the test switches (so no other test sees its layouts).
#include "Vexo/App/Tests/OwnDisplay.h"

#include "Vexo/App/MainWindow.h"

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

    // Switches the display's layout and waits until the window matches shortcuts by it.
    void useLayout(const std::string& layout, QList<QKeySequence> selectFirstTab)
    {
        ASSERT_EQ(run("setxkbmap " + layout), 0);
        // The menu item's key sequences (its actions are made anew when the menus change).
        auto sequences = [&] {
            for (QAction* action : window().window()->findChildren<QAction*>())
                if (action->shortcut() == selectFirstTab.front()) return action->shortcuts();
            return QList<QKeySequence>{};
        };
        ASSERT_TRUE(waitFor([&] { return sequences() == selectFirstTab; })) << layout;
    }

    // A key by its code, with modifiers, as the keyboard sends it.
    void press(const std::string& modifiers, int keycode)
    {
        ASSERT_NO_FATAL_FAILURE(activate(window()));
        ASSERT_EQ(run("xdotool key " + modifiers + "+" + std::to_string(keycode)), 0);
    }

    Tab selectedTab() { return window().navigation->selectedTab().value(); }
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

    const QKeySequence one(Qt::CTRL | Qt::SHIFT | Qt::Key_1);
    struct Layout {
        std::string name;
        QList<QKeySequence> selectFirstTab;
    };
    for (const Layout& layout : {Layout{"us", {one}}, Layout{"de", {one}},
                                 Layout{"fr", {one, QKeySequence(Qt::CTRL | Qt::SHIFT | Qt::Key_Ampersand)}}}) {
        SCOPED_TRACE(layout.name);
        ASSERT_NO_FATAL_FAILURE(useLayout(layout.name, layout.selectFirstTab));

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
    }
}

} // namespace
} // namespace korvel
