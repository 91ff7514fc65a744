// A window's menu bar from menu values: titles, Ctrl+Shift shortcuts, states that follow the models;
// destructive items in every menu.
#include <QMainWindow>
#include <QMenu>

#include "Platform/Qt/MenuBar.h"
#include "Platform/Qt/Tests/QtTestSupport.h"
#include "Platform/Qt/ViewHostWidget.h"
#include "Platform/Qt/ViewMenu.h"

using namespace korvel::ui;

namespace korvel::qt {
namespace {

// Searches depth first and returns the first action whose whole text matches, or null. Each action
// is compared before its submenu is entered, and "New Tab" does not match "New Tab with Profile".
// The text is compared as the action stores it, so a literal ampersand has to be given doubled.
QAction* actionTitled(QMenu* menu, const QString& title) {
    for (QAction* a : menu->actions()) {
        if (a->text() == title) return a;
        if (a->menu())
            if (QAction* inner = actionTitled(a->menu(), title)) return inner;
    }
    return nullptr;
}

TEST(MenuBar, menusFollowTheModelsAndRunOnlyEnabledItems) {
    testing::application();
    bool sidebarShown = false, hasTab = true;
    std::vector<std::string> log;
    // Captures the models by reference, so each call describes them as they are at that moment.
    // This is what lets the bar pick up later changes.
    auto contents = [&] {
        MenuItem newTab{"New Tab", [&] { log.push_back("new tab"); }};
        newTab.shortcut = KeyCombo::of('t', Modifier::control | Modifier::shift);
        MenuItem close{"Close Tab", [&] { log.push_back("close"); }, hasTab};
        close.shortcut = KeyCombo::of('w', Modifier::control | Modifier::shift);
        MenuItem profiles{"New Tab with Profile"};
        // The second name holds an ampersand and a tab, which a QAction would otherwise take as a
        // mnemonic and as the start of the shortcut column.
        profiles.submenu = {MenuItem{"work", [&] { log.push_back("profile work"); }}, MenuItem{"R&D\tlab", [] {}}};
        MenuItem sidebar{sidebarShown ? "Hide Sidebar" : "Show Sidebar", [&] { sidebarShown = !sidebarShown; }};
        MenuItem files{"Files", [] {}};
        files.isChecked = sidebarShown;
        return std::vector<Menu>{{"Shell", {newTab, profiles, MenuItem::separator(), close}}, {"View", {sidebar, files}}};
    };
    QMainWindow window;
    auto* bar = new MenuBar(contents, &window);
    window.setMenuBar(bar);
    ASSERT_EQ(bar->actions().size(), 2);
    // These menu pointers are used until the end of the test, across updates; the actions inside
    // are looked up again by title after each aboutToShow.
    QMenu* shell = bar->actions()[0]->menu();
    QMenu* view = bar->actions()[1]->menu();
    EXPECT_EQ(bar->actions()[0]->text(), "Shell");
    // New Tab, the profile submenu as a single action, the separator and Close Tab.
    EXPECT_EQ(shell->actions().size(), 4);
    EXPECT_TRUE(shell->actions()[2]->isSeparator());
    EXPECT_EQ(actionTitled(shell, "New Tab")->shortcut(), QKeySequence("Ctrl+Shift+T"));
    EXPECT_EQ(actionTitled(shell, "Close Tab")->shortcut(), QKeySequence("Ctrl+Shift+W"));

    // Names are shown as they are: no mnemonic, no second column.
    EXPECT_NE(actionTitled(shell, "R&&D lab"), nullptr);
    actionTitled(shell, "New Tab")->trigger();
    actionTitled(shell, "work")->trigger();
    EXPECT_EQ(log, (std::vector<std::string>{"new tab", "profile work"}));

    // The last tab closed meanwhile: the stale, still enabled action does nothing.
    QAction* close = actionTitled(shell, "Close Tab");
    // Only the model changes, and the menu is not told. QAction::trigger does nothing on a
    // disabled action, so it takes this still enabled one to show that the item's state is checked
    // again when it runs.
    hasTab = false;
    close->trigger();
    EXPECT_EQ(log.size(), 2u);
    // Opening the menu shows the state of the moment.
    emit shell->aboutToShow();
    EXPECT_FALSE(actionTitled(shell, "Close Tab")->isEnabled());

    // Running the item flips `sidebarShown` to true, which changes this item's title and the check
    // mark of "Files" at the next opening.
    actionTitled(view, "Show Sidebar")->trigger();
    emit view->aboutToShow();
    EXPECT_NE(actionTitled(view, "Hide Sidebar"), nullptr);
    EXPECT_TRUE(actionTitled(view, "Files")->isChecked());
}

TEST(Menus, destructiveItemsAreDrawnRedAndKeepTheirRole) {
    testing::application();
    MenuItem copy{"Copy Path", [] {}};
    MenuItem trash{"Move to Trash", [] {}};
    trash.role = ButtonRole::destructive;
    MenuItem disabled{"Delete Branch", [] {}, false};
    disabled.role = ButtonRole::destructive;
    // Built without a parent, so the test owns the menu and has to delete it.
    std::unique_ptr<QMenu> menu(buildMenu({copy, trash, disabled}, nullptr));
    // The menu is never shown, so it gets its full size here, before the grab and before the rows
    // are asked for.
    menu->adjustSize();
    QImage image = menu->grab().toImage();
    auto redPixels = [&](const QString& title) {
        QAction* action = actionTitled(menu.get(), title);
        EXPECT_NE(action, nullptr) << title.toStdString();
        // -1 fails both kinds of check below, more than 10 and exactly 0, so a missing item cannot
        // pass as one without red.
        if (!action) return -1;
        QRect row = menu->actionGeometry(action);
        int count = 0;
        // QRect's bottom and right are the last row and column inside it, hence the inclusive
        // bounds.
        for (int y = row.top(); y <= row.bottom(); ++y)
            for (int x = row.left(); x <= row.right(); ++x) {
                QColor c = image.pixelColor(x, y);
                // Counts clearly red pixels only: (200, 60, 60) passes since 200 > 140 and 200 >
                // 120, while any grey fails because its channels are equal.
                count += c.red() > c.green() + 80 && c.red() > c.blue() + 60;
            }
        return count;
    };
    EXPECT_GT(redPixels("Move to Trash"), 10);
    EXPECT_EQ(redPixels("Copy Path"), 0);
    EXPECT_EQ(redPixels("Delete Branch"), 0);  // disabled: the style's greyed text
    EXPECT_TRUE(ViewMenu::isDestructive(actionTitled(menu.get(), "Move to Trash")));
    EXPECT_FALSE(ViewMenu::isDestructive(actionTitled(menu.get(), "Copy Path")));
}

}  // namespace
}  // namespace korvel::qt
