/*
 * Builds the whole menu bar as plain data, from the application's commands and one window's.
 * makeMainMenu reads the models once per call and fixes titles, check marks and enabled states at
 * that moment, so the bar has to call it again after a change, as MainWindow::installMenuBar
 * arranges. A window command is switched off by giving its item an empty action, which the helpers
 * produce when the window is missing, busy or in a dialog. Shortcuts are written in the design's
 * modifiers and pass through commandShortcut on their way into an item.
 */
#include "Vexo/App/MainMenu.h"

#include "Resources/Localized.h"

namespace korvel {

namespace {

using ui::MenuItem;

// An empty action disables the item whatever `enabled` says, which is how the builders below grey
// out a command without a second test.
MenuItem item(std::string title, std::function<void()> action, bool enabled = true)
{
    // Decided before the action is moved away: arguments are evaluated in no fixed order.
    const bool usable = enabled && action;
    return MenuItem(std::move(title), std::move(action), usable);
}

MenuItem withShortcut(MenuItem item, std::uint32_t key, unsigned modifiers)
{
    item.shortcut = commandShortcut(key, modifiers);
    return item;
}

MenuItem checked(MenuItem item, bool on)
{
    item.isChecked = on;
    return item;
}

MenuItem submenu(std::string title, std::vector<MenuItem> items)
{
    MenuItem group(std::move(title));
    group.submenu = std::move(items);
    return group;
}

// The profile names after a separator, or one disabled placeholder.
void appendProfiles(std::vector<MenuItem>& items, const std::vector<std::string>& names,
                    const std::function<void(const std::string&)>& open)
{
    items.push_back(MenuItem::separator());
    if (names.empty()) {
        items.emplace_back(localized("menu.shell.noProfiles"), std::function<void()>{}, false);
        return;
    }
    // Name and callback are captured by value, because the menu outlives both the list and the
    // caller's function object. An empty `open` still lists the names, but disabled.
    for (const auto& name : names) items.push_back(item(name, open ? std::function<void()>([open, name] { open(name); }) : nullptr));
}

constexpr std::uint32_t upArrow = std::uint32_t(ui::Key::up);
constexpr std::uint32_t downArrow = std::uint32_t(ui::Key::down);
constexpr std::uint32_t tabKey = std::uint32_t(ui::Key::tab);

} // namespace

// With Command held, Shift and Control both come out as an added Alt: Shift+Command+T and
// Control+Command+T would each give Ctrl+Shift+Alt+T, so a key may be paired with only one of the
// two. Option+Command already contains Alt, so adding Shift to it changes nothing. Without Command
// the modifiers map one to one.
ui::KeyCombo commandShortcut(std::uint32_t key, unsigned modifiers)
{
    unsigned keys = 0;
    if (modifiers & MenuModifier::command) {
        keys = ui::Modifier::control | ui::Modifier::shift;
        if (modifiers & MenuModifier::option) keys = ui::Modifier::control | ui::Modifier::alt;
        if (modifiers & (MenuModifier::shiftKey | MenuModifier::controlKey)) keys |= ui::Modifier::alt;
    } else {
        if (modifiers & MenuModifier::controlKey) keys |= ui::Modifier::control;
        if (modifiers & MenuModifier::shiftKey) keys |= ui::Modifier::shift;
        if (modifiers & MenuModifier::option) keys |= ui::Modifier::alt;
    }
    return {key, keys};
}

// Everything in `window` may be absent: installMenuTitles passes an empty WindowMenuCommands and
// keeps just the titles, so each use of `commands` or a callback needs its test. The returned
// actions hold the raw WindowCommands pointer, so the menus must not be used after that object is
// gone.
std::vector<ui::Menu> makeMainMenu(const AppCommands& app, const WindowMenuCommands& window)
{
    const bool busy = window.isBusy && window.isBusy();
    // A dialog in the window holds back the window's commands; the edit commands still reach its
    // fields.
    WindowCommands* w = busy || (window.commands && window.commands->isInDialog()) ? nullptr : window.commands;
    // A window command, or nothing while the window takes none.
    auto run = [w](void (WindowCommands::*command)()) -> std::function<void()> {
        // `w` is fixed when the menu is built, so an item made while the window was blocked stays
        // disabled until the next build.
        if (!w) return {};
        return [w, command] { (w->*command)(); };
    };
    auto runTag = [w](void (WindowCommands::*command)(int), int tag) -> std::function<void()> {
        if (!w) return {};
        return [w, command, tag] { (w->*command)(tag); };
    };
    // Tests window.commands rather than `w`, so copy, paste, close and minimize stay usable during
    // a dialog inside the window and stop while isBusy is true.
    auto windowAction = [usable = !busy && window.commands](const std::function<void()>& action) {
        return usable ? action : std::function<void()>{};
    };
    const unsigned cmd = MenuModifier::command;
    const unsigned shiftCmd = MenuModifier::command | MenuModifier::shiftKey;
    const unsigned optCmd = MenuModifier::command | MenuModifier::option;
    const unsigned ctrlCmd = MenuModifier::command | MenuModifier::controlKey;

    std::vector<ui::Menu> menus;

    menus.push_back({app.displayName,
                     {item(localizedFormat("menu.app.about ", app.displayName), app.showAbout),
                      MenuItem::separator(),
                      withShortcut(item(localized("menu.app.settings"), app.showSettings), ',', cmd),
                      MenuItem::separator(),
                      withShortcut(item(localizedFormat("menu.app.hide ", app.displayName), app.hide), 'h', cmd),
                      // Other programs' windows are not ours to hide on this desktop.
                      withShortcut(item(localized("menu.app.hideOthers"), nullptr), 'h', optCmd),
                      item(localized("menu.app.showAll"), app.showAll),
                      MenuItem::separator(),
                      withShortcut(item(localizedFormat("menu.app.quit ", app.displayName), app.quit), 'q', cmd)}});

    // Profiles.
    const auto appProfile = app.currentProfile ? app.currentProfile() : std::nullopt;
    // This group uses the application's own callbacks and the profile of the front window's tab,
    // so it works even when this window is blocked.
    std::vector<MenuItem> newWindow{
        withShortcut(item(localized("menu.shell.newWindow"), app.newWindow), 'n', cmd),
        withShortcut(item(appProfile ? localizedFormat("menu.shell.newProfileWindow ", *appProfile)
                                     : localized("menu.shell.newProfileWindowNone"),
                          appProfile && app.newProfileWindow
                              ? std::function<void()>([open = app.newProfileWindow, name = *appProfile] { open(name); })
                              : nullptr),
                     'n', optCmd)};
    // Read through window.commands and not `w`: the names stay listed while the window is blocked,
    // with the new-window items usable and the new-tab ones disabled.
    const std::vector<std::string> profiles = window.commands ? window.commands->workspace->profileNames() : std::vector<std::string>{};
    appendProfiles(newWindow, profiles, app.newProfileWindow);

    // Without a current profile the item keeps a generic title and has_value() disables it, though
    // run() may still supply an action.
    const auto tabProfile = w ? w->currentProfile() : std::nullopt;
    std::vector<MenuItem> newTab{
        withShortcut(item(localized("menu.shell.newTab"), run(&WindowCommands::newTab)), 't', cmd),
        withShortcut(item(localized("menu.shell.newHomeTab"), run(&WindowCommands::newHomeTab)), 't', shiftCmd),
        withShortcut(item(tabProfile ? localizedFormat("menu.shell.newProfileTab ", *tabProfile) : localized("menu.shell.newProfileTabNone"),
                          run(&WindowCommands::newTabWithCurrentProfile), tabProfile.has_value()),
                     't', optCmd)};
    appendProfiles(newTab, profiles, w ? std::function<void(const std::string&)>([w](const std::string& name) { w->newProfileTab(name); })
                                       : nullptr);

    menus.push_back({localized("menu.shell"),
                     {submenu(localized("menu.shell.newWindowGroup"), std::move(newWindow)),
                      submenu(localized("menu.shell.newTabGroup"), std::move(newTab)),
                      item(localized("menu.shell.newRemoteTab"), run(&WindowCommands::newRemoteTab)),
                      MenuItem::separator(),
                      withShortcut(item(localized("menu.shell.closeTab"), run(&WindowCommands::closeTab)), 'w', cmd),
                      withShortcut(item(localized("menu.shell.closeWindow"), windowAction(window.closeWindow)), 'w', shiftCmd),
                      withShortcut(item(localized("menu.shell.renameTab"), run(&WindowCommands::renameTab), w && w->canRenameTab()), 'i',
                                   shiftCmd),
                      MenuItem::separator(),
                      withShortcut(item(localized("menu.shell.print"), run(&WindowCommands::print), w && w->canSearchOrPrint()), 'p',
                                   cmd)}});

    const auto& edit = window.edit;
    menus.push_back({localized("menu.edit"),
                     {withShortcut(item(localized("menu.edit.copy"), windowAction(edit.copy)), 'c', cmd),
                      withShortcut(item(localized("menu.edit.paste"), windowAction(edit.paste)), 'v', cmd),
                      withShortcut(item(localized("menu.edit.selectAll"), windowAction(edit.selectAll)), 'a', cmd),
                      MenuItem::separator(),
                      withShortcut(item(localized("menu.edit.find"), run(&WindowCommands::showSearch), w && w->canSearchOrPrint()), 'f', cmd),
                      withShortcut(item(localized("menu.edit.findNext"), run(&WindowCommands::findNext), w && w->canFindAgain()), 'g', cmd),
                      withShortcut(item(localized("menu.edit.findPrevious"), run(&WindowCommands::findPrevious), w && w->canFindAgain()), 'g',
                                   shiftCmd),
                      MenuItem::separator(),
                      withShortcut(item(localized("menu.edit.searchHistory"), run(&WindowCommands::toggleHistorySearch),
                                        w && w->canSearchHistory()),
                                   'o', shiftCmd)}});

    std::vector<MenuItem> view{
        withShortcut(item(localized("menu.view.previousCommand"), windowAction(edit.jumpToPreviousCommand)), upArrow, cmd),
        withShortcut(item(localized("menu.view.nextCommand"), windowAction(edit.jumpToNextCommand)), downArrow, cmd),
        MenuItem::separator(),
        withShortcut(item(localized(w && w->isSidebarOpen() ? "menu.view.hideSidebar" : "menu.view.showSidebar"),
                          run(&WindowCommands::toggleSidebar)),
                     'b', cmd)};
    // The position in sidebarPaneMenuOrder serves as tag, check-mark lookup and digit: position 2
    // is toggled and tested with tag 2 and gets key 3 with Ctrl+Shift+Alt. Reordering the array
    // moves the shortcuts too, and a tenth entry would run past the digit 9.
    for (size_t i = 0; i < sidebarPaneMenuOrder.size(); ++i) {
        const int tag = int(i);
        view.push_back(checked(withShortcut(item(localized("sidebar." + std::string(rawText(sidebarPaneMenuOrder[i]))),
                                                 runTag(&WindowCommands::toggleSidebarPane, tag)),
                                            U'1' + tag, ctrlCmd),
                               w && w->isSidebarPaneShown(tag)));
    }
    view.push_back(checked(item(localized("menu.view.showHiddenFiles"), run(&WindowCommands::toggleHiddenFiles)),
                           w && w->areHiddenFilesShown()));
    view.push_back(MenuItem::separator());
    view.push_back(withShortcut(item(localized(w && w->isGitPanelOpen() ? "menu.view.hideGitPanel" : "menu.view.showGitPanel"),
                                     run(&WindowCommands::toggleGitPanel)),
                                '0', cmd));
    // Same scheme as the sidebar panes with Option+Command, so the first git pane gets Ctrl+Alt+1
    // and does not meet the sidebar's Ctrl+Shift+Alt+1.
    for (size_t i = 0; i < gitPaneMenuOrder.size(); ++i) {
        const int tag = int(i);
        view.push_back(checked(withShortcut(item(gitPaneMenuTitle(gitPaneMenuOrder[i]), runTag(&WindowCommands::toggleGitPane, tag)),
                                            U'1' + tag, optCmd),
                               w && w->isGitPaneShown(tag)));
    }
    view.push_back(MenuItem::separator());
    view.push_back(checked(withShortcut(item(localized("menu.view.debugOverlay"), run(&WindowCommands::toggleDebugOverlay)), 'd', optCmd),
                           w && w->isDebugOverlayShown()));
    menus.push_back({localized("menu.view"), std::move(view)});

    // The tab switchers use Control without Command, so they come out as plain Ctrl+Tab and
    // Ctrl+Shift+Tab.
    std::vector<MenuItem> windowMenu{
        withShortcut(item(localized("menu.window.minimize"), windowAction(window.minimize)), 'm', cmd),
        MenuItem::separator(),
        withShortcut(item(localized("menu.window.showNextTab"), run(&WindowCommands::showNextTab)), tabKey, MenuModifier::controlKey),
        withShortcut(item(localized("menu.window.showPreviousTab"), run(&WindowCommands::showPreviousTab)), tabKey,
                     MenuModifier::controlKey | MenuModifier::shiftKey),
        MenuItem::separator()};
    // All nine items are made whatever the number of tabs. Titles and keys count from 1 and tags
    // from 0: the third item is titled with 3, takes Ctrl+Shift+3 and calls selectTab(2).
    for (int n = 1; n <= 9; ++n)
        windowMenu.push_back(withShortcut(item(localizedFormat("menu.window.selectTab ", n), runTag(&WindowCommands::selectTab, n - 1)),
                                          U'0' + n, cmd));
    // The callback is empty when just the titles are built, and the separator appears only if
    // there are windows to follow it.
    if (app.windows) {
        auto windows = app.windows();
        if (!windows.empty()) windowMenu.push_back(MenuItem::separator());
        for (auto& [title, bringToFront] : windows) windowMenu.push_back(item(title, bringToFront));
    }
    menus.push_back({localized("menu.window"), std::move(windowMenu)});
    return menus;
}

// The title is looked up by the pane's raw text, so each pane in gitPaneMenuOrder needs a string
// under "gitPanel." plus that text.
std::string gitPaneMenuTitle(GitPane pane)
{
    return localized("gitPanel." + std::string(rawText(pane)));
}

} // namespace korvel
