// The menu bar's items as the models have them: shortcuts, titles, enabled states, check marks,
// and what choosing an item does to the window's models.
#include "Vexo/App/MainMenu.h"
#include "Vexo/Workspace/Tests/WorkspaceTestSupport.h"

#include "Resources/Localized.h"

#include <gtest/gtest.h>

#include <set>

namespace korvel {
namespace {

using ui::KeyCombo;
using ui::MenuItem;
using ui::Modifier;

// Searches depth first and looks into an item's submenu before comparing its own title, so an
// inner item wins over a group of the same name. The result points into `items` and is valid only
// while that vector lives; null means no such title.
const MenuItem* find(const std::vector<MenuItem>& items, const std::string& title)
{
    for (const auto& item : items) {
        if (auto* inner = find(item.submenu, title)) return inner;
        if (item.title == title) return &item;
    }
    return nullptr;
}

// Holds the models and the commands behind a menu, without a window. `commands` is built from
// `navigation` and `workspace`, so it must stay declared after them. Callbacks append to `ran`,
// which lets a test check both what was run and in which order.
struct MenuFixture : ::testing::Test {
    testing::MainLoop loop;
    std::shared_ptr<Navigation> navigation = std::make_shared<Navigation>();
    std::shared_ptr<Workspace> workspace = Workspace::make(Theme::minimal(Theme::Appearance::dark), navigation);
    WindowCommands commands{navigation, workspace};
    bool busy = false;
    std::vector<std::string> ran;
    AppCommands app;

    MenuFixture()
    {
        app.displayName = "Korvel";
        app.newWindow = [this] { ran.push_back("new window"); };
        app.newProfileWindow = [this](const std::string& name) { ran.push_back("profile window " + name); };
        // Asked through the commands, so the profile titles follow the selected tab and not a
        // fixed name.
        app.currentProfile = [this] { return commands.currentProfile(); };
        app.quit = [this] { ran.push_back("quit"); };
    }

    // Builds the whole menu bar anew on every call, so titles, check marks and enabled states
    // reflect the models at that moment. A menu fetched before a change does not show it. Actions
    // run after the local `window` is gone, so they must not refer to it.
    std::vector<ui::Menu> menus()
    {
        WindowMenuCommands window;
        window.commands = &commands;
        window.edit.copy = [this] { ran.push_back("copy"); };
        window.closeWindow = [this] { ran.push_back("close window"); };
        // Reads the flag when asked, so a test can change `busy` at any time.
        window.isBusy = [this] { return busy; };
        return makeMainMenu(app, window);
    }
    // The item as the menu shows it now.
    MenuItem item(const std::string& title)
    {
        // The menus live only as long as this loop, so the item found is returned as a copy, not
        // as a pointer.
        for (const auto& menu : menus()) {
            if (auto* found = find(menu.items, title)) return *found;
        }
        // Records a failure but does not stop the test; the caller goes on with a default item.
        ADD_FAILURE() << "no item " << title;
        return MenuItem();
    }
    // The New Window (0) and New Tab (1) submenus.
    std::vector<MenuItem> shellGroup(int index)
    {
        // Relies on the shell menu being second in the bar. The title check reports a changed
        // order of the groups, which would otherwise hand back the wrong submenu.
        auto shell = menus()[1];
        EXPECT_EQ(shell.items[size_t(index)].title, localized(index == 0 ? "menu.shell.newWindowGroup" : "menu.shell.newTabGroup"));
        return shell.items[size_t(index)].submenu;
    }
    // Runs an item only if a user could: calling the action directly would also run a disabled
    // one. A failed assertion leaves this helper but not the test that called it, so later
    // expectations there still run.
    void choose(const std::string& title)
    {
        auto chosen = item(title);
        ASSERT_TRUE(chosen.isEnabled && chosen.action) << title;
        chosen.action();
    }
    // Appends the tab and selects it, so the tab added last is the one the menu items act on. The
    // list is read, extended and set back as a whole.
    UUID addTab(Tab tab = {})
    {
        auto tabs = navigation->tabs();
        tabs.push_back(tab);
        navigation->setTabs(tabs);
        navigation->setSelectedTabID(tab.id);
        return tab.id;
    }
};

TEST_F(MenuFixture, ShortcutsAreCtrlShiftForCommandAndNoTwoItemsShareOne)
{
    const unsigned cs = Modifier::control | Modifier::shift;
    const unsigned ca = Modifier::control | Modifier::alt;
    const unsigned csa = Modifier::control | Modifier::shift | Modifier::alt;
    // Looked up with no tab open, which is why the titles are the ones for showing the panels and
    // for having no profile.
    const std::vector<std::pair<std::string, KeyCombo>> table{
        {localized("menu.app.settings"), {',', cs}},
        {localizedFormat("menu.app.quit ", "Korvel"), {'q', cs}},
        {localized("menu.shell.newWindow"), {'n', cs}},
        {localized("menu.shell.newProfileWindowNone"), {'n', ca}},
        {localized("menu.shell.newTab"), {'t', cs}},
        {localized("menu.shell.newHomeTab"), {'t', csa}},
        {localized("menu.shell.newProfileTabNone"), {'t', ca}},
        {localized("menu.shell.closeTab"), {'w', cs}},
        {localized("menu.shell.closeWindow"), {'w', csa}},
        {localized("menu.shell.renameTab"), {'i', csa}},
        {localized("menu.shell.print"), {'p', cs}},
        {localized("menu.edit.copy"), {'c', cs}},
        {localized("menu.edit.paste"), {'v', cs}},
        {localized("menu.edit.find"), {'f', cs}},
        {localized("menu.edit.findNext"), {'g', cs}},
        {localized("menu.edit.findPrevious"), {'g', csa}},
        {localized("menu.edit.searchHistory"), {'o', csa}},
        {localized("menu.view.previousCommand"), KeyCombo::of(ui::Key::up, cs)},
        {localized("menu.view.nextCommand"), KeyCombo::of(ui::Key::down, cs)},
        {localized("menu.view.showSidebar"), {'b', cs}},
        {localized("sidebar.inspector"), {'1', csa}},
        {localized("sidebar.environment"), {'3', csa}},
        {localized("menu.view.showGitPanel"), {'0', cs}},
        {localized("gitPanel.status"), {'1', ca}},
        {localized("gitPanel.stashes"), {'5', ca}},
        {localized("menu.view.debugOverlay"), {'d', ca}},
        {localized("menu.window.minimize"), {'m', cs}},
        {localized("menu.window.showNextTab"), KeyCombo::of(ui::Key::tab, Modifier::control)},
        {localized("menu.window.showPreviousTab"), KeyCombo::of(ui::Key::tab, Modifier::control | Modifier::shift)},
        {localizedFormat("menu.window.selectTab ", 1), {'1', cs}},
        {localizedFormat("menu.window.selectTab ", 9), {'9', cs}},
    };
    for (const auto& [title, combo] : table) {
        auto shown = item(title);
        ASSERT_TRUE(shown.shortcut) << title;
        EXPECT_EQ(*shown.shortcut, combo) << title;
    }

    // Two items with one shortcut would both stop working; and no bare Ctrl+letter is taken.
    std::set<std::pair<std::uint32_t, unsigned>> seen;
    // Held in a std::function captured by reference so that it can call itself for submenus at any
    // depth.
    std::function<void(const std::vector<MenuItem>&)> check = [&](const std::vector<MenuItem>& items) {
        for (const auto& each : items) {
            check(each.submenu);
            if (!each.shortcut) continue;
            // Inserting a pair already in the set gives false, so the second item with the same
            // key and modifiers is the one reported.
            EXPECT_TRUE(seen.insert({each.shortcut->key, each.shortcut->modifiers}).second) << each.title;
            // Compares the whole modifier mask: Ctrl+Shift+C passes, Ctrl+C alone fails. Terminal
            // programs read Ctrl with a letter as a control character, such as the interrupt of
            // Ctrl+C.
            if (each.shortcut->key < 0x110000 && std::isalpha(int(each.shortcut->key)))
                EXPECT_NE(each.shortcut->modifiers, unsigned(Modifier::control)) << each.title;
        }
    };
    for (const auto& menu : menus()) check(menu.items);
    // The walk would pass if it visited nothing. At least 41 distinct shortcuts are required, more
    // than the 31 in the table, so it must also have reached items not listed there.
    EXPECT_GT(seen.size(), 40u);
}

TEST_F(MenuFixture, WithoutATabTheTabItemsAreDisabledAndThePanelItemsDoNothing)
{
    for (const char* key : {"menu.shell.renameTab", "menu.edit.searchHistory", "menu.edit.find", "menu.shell.print",
                            "menu.shell.newProfileTabNone"})
        EXPECT_FALSE(item(localized(key)).isEnabled) << key;
    EXPECT_FALSE(item(localized("menu.edit.findNext")).isEnabled);
    // Unlike the tab items above, these stay enabled without a tab, since `choose` insists on it;
    // their actions must cope with there being nothing selected.
    choose(localized("menu.view.showSidebar"));
    choose(localized("sidebar.files"));
    choose(localized("menu.view.showGitPanel"));
    EXPECT_FALSE(item(localized("sidebar.files")).isChecked);
    EXPECT_TRUE(navigation->tabs().empty());
}

TEST_F(MenuFixture, EnabledStatesFollowTheKindOfTheSelectedTab)
{
    struct Case {
        const char* name;
        Tab tab;
        bool rename, history, findAndPrint;
    };
    Tab unreadable;
    unreadable.filePath = "/tmp/a.bin";
    unreadable.contents = FileContents::unreadable(FileContents::Reason::notText);
    Tab text;
    text.filePath = "/tmp/a.txt";
    text.contents = FileContents("hello\n");
    Tab notRead;
    // Has a path but no contents, which is how a file tab looks before its file is read.
    notRead.filePath = "/tmp/b.txt";
    Tab remote;
    remote.host = RemoteHost::make("me@box");
    // Columns after the tab are rename, history, then find and print together. Renaming is for
    // terminals, local or remote; history is for the local one only; find and print need text to
    // work on.
    const std::vector<Case> cases{
        {"terminal", Tab{}, true, true, true},
        {"file not readable", unreadable, false, false, false},
        {"file with text", text, false, false, true},
        {"file not read yet", notRead, false, false, false},
        {"remote", remote, true, false, true},
    };
    for (const auto& c : cases) {
        // Empties the list first, so each case is judged with its own tab as the only one.
        navigation->setTabs({});
        addTab(c.tab);
        EXPECT_EQ(item(localized("menu.shell.renameTab")).isEnabled, c.rename) << c.name;
        EXPECT_EQ(item(localized("menu.edit.searchHistory")).isEnabled, c.history) << c.name;
        EXPECT_EQ(item(localized("menu.edit.find")).isEnabled, c.findAndPrint) << c.name;
        EXPECT_EQ(item(localized("menu.shell.print")).isEnabled, c.findAndPrint) << c.name;
    }

    // Find again needs the find bar and at least one match.
    navigation->setSearchShown(true);
    // The tab of the last case, the remote one, is still selected, and Find is enabled for it. The
    // match count alone makes the difference: 0 disables the item, 2 enables it.
    workspace->searchResult = SearchResult{0, std::nullopt};
    EXPECT_FALSE(item(localized("menu.edit.findPrevious")).isEnabled);
    workspace->searchResult = SearchResult{2, 1};
    EXPECT_TRUE(item(localized("menu.edit.findPrevious")).isEnabled);
}

TEST_F(MenuFixture, PaneItemsSwitchOrCloseThePanelAndCarryCheckMarks)
{
    Tab tab;
    tab.sidebar = {true, SidebarPane::files};
    const UUID id = addTab(tab);
    // The lookup is the real check: with the sidebar open the item carries the hide title, and a
    // missing title is reported as a failure.
    EXPECT_EQ(item(localized("menu.view.hideSidebar")).title, localized("menu.view.hideSidebar"));
    EXPECT_TRUE(item(localized("sidebar.files")).isChecked);
    EXPECT_FALSE(item(localized("sidebar.inspector")).isChecked);

    // The shown pane's item closes the sidebar; another pane's switches and keeps it open.
    choose(localized("sidebar.files"));
    // Closing keeps the pane, so only the open flag changes. The steps here go from open on files
    // to closed on files, then open on the inspector, then closed on the inspector.
    EXPECT_EQ(navigation->tab(id)->sidebar, (Sidebar{false, SidebarPane::files}));
    choose(localized("sidebar.inspector"));
    EXPECT_EQ(navigation->tab(id)->sidebar, (Sidebar{true, SidebarPane::inspector}));
    choose(localized("menu.view.hideSidebar"));
    EXPECT_EQ(navigation->tab(id)->sidebar, (Sidebar{false, SidebarPane::inspector}));

    // Tags map through the order table: the fourth git item is the worktrees pane.
    choose(localized("gitPanel.worktrees"));
    EXPECT_TRUE(navigation->tab(id)->gitPanel.isOpen);
    EXPECT_EQ(navigation->tab(id)->gitPanel.pane, GitPane::worktrees);
    EXPECT_TRUE(item(localized("gitPanel.worktrees")).isChecked);
    EXPECT_EQ(item(localized("menu.view.hideGitPanel")).title, localized("menu.view.hideGitPanel"));
    // The same item that opened the panel now closes it, because its pane is the one shown.
    choose(localized("gitPanel.worktrees"));
    EXPECT_FALSE(navigation->tab(id)->gitPanel.isOpen);

    choose(localized("menu.view.debugOverlay"));
    // Kept by the navigation and not by the tab, unlike the two panels above.
    EXPECT_TRUE(navigation->isDebugOverlayShown());
    EXPECT_TRUE(item(localized("menu.view.debugOverlay")).isChecked);
}

TEST_F(MenuFixture, TabItemsSelectRenameAndOpenTheRemoteDialog)
{
    const UUID first = addTab();
    const UUID second = addTab();
    // The second tab is selected at this point, as the one added last. Titles count from 1, so
    // this picks the first.
    choose(localizedFormat("menu.window.selectTab ", 1));
    EXPECT_EQ(navigation->selectedTabID(), first);
    // Past the last tab nothing changes.
    choose(localizedFormat("menu.window.selectTab ", 9));
    EXPECT_EQ(navigation->selectedTabID(), first);
    // Both directions wrap around: previous from the first of two tabs gives the last, and next
    // from the last gives the first.
    choose(localized("menu.window.showPreviousTab"));
    EXPECT_EQ(navigation->selectedTabID(), second);
    choose(localized("menu.window.showNextTab"));
    EXPECT_EQ(navigation->selectedTabID(), first);
    choose(localized("menu.shell.renameTab"));
    EXPECT_EQ(navigation->renamingTabID(), first);
    choose(localized("menu.shell.newRemoteTab"));
    EXPECT_TRUE(navigation->isRemoteTabDialogShown());
}

TEST_F(MenuFixture, ProfileItemsListTheNamesOrADisabledPlaceholder)
{
    // No profiles: both submenus end with the disabled placeholder after their separator.
    for (int group : {0, 1}) {
        auto items = shellGroup(group);
        // Stops the test before `items.size() - 2` could wrap below zero on a shorter list.
        ASSERT_GE(items.size(), 2u);
        EXPECT_TRUE(items[items.size() - 2].isSeparator) << group;
        EXPECT_EQ(items.back().title, localized("menu.shell.noProfiles"));
        EXPECT_FALSE(items.back().isEnabled);
    }

    // A profile named like a catalog key keeps its raw name; the tab's profile retitles two items.
    workspace->profiles = {ProfileSummary{"menu.shell"}, ProfileSummary{"work"}};
    Tab tab;
    tab.environment = TabEnvironment{};
    tab.environment->profile = TabEnvironment::Profile{"work", {}};
    addTab(tab);
    auto newWindow = shellGroup(0);
    // Index 1 is the item for the selected tab's profile, and the two profiles take the last
    // places, from index 3.
    ASSERT_EQ(newWindow.size(), 5u);
    EXPECT_EQ(newWindow[3].title, "menu.shell");
    EXPECT_EQ(newWindow[1].title, localizedFormat("menu.shell.newProfileWindow ", "work"));
    EXPECT_TRUE(item(localizedFormat("menu.shell.newProfileTab ", "work")).isEnabled);
    // The listed item passes its own name, the retitled one the name of the tab's profile, here
    // `work`.
    newWindow[3].action();
    newWindow[1].action();
    EXPECT_EQ(ran, (std::vector<std::string>{"profile window menu.shell", "profile window work"}));
}

TEST_F(MenuFixture, ABusyWindowTakesNoCommandButTheApplicationStillQuits)
{
    // With a tab open these items have something to act on, so the busy flag is what disables
    // them.
    addTab();
    busy = true;
    for (const char* key : {"menu.shell.closeTab", "menu.shell.closeWindow", "menu.edit.copy", "menu.shell.newTab"})
        EXPECT_FALSE(item(localized(key)).isEnabled) << key;
    choose(localizedFormat("menu.app.quit ", "Korvel"));
    EXPECT_EQ(ran, std::vector<std::string>{"quit"});
    busy = false;
    // Menus are built again for each lookup, so clearing the flag is enough to enable the items.
    // `ran` still holds the earlier quit, which is why the last expectation lists it first.
    choose(localized("menu.shell.closeWindow"));
    choose(localized("menu.edit.copy"));
    EXPECT_EQ(ran, (std::vector<std::string>{"quit", "close window", "copy"}));
}

} // namespace
} // namespace korvel
