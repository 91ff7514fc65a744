#pragma once
// A menu of view menu items that draws destructive items the way the desktop marks them: in red.
#include <QMenu>

namespace korvel::qt {

class ViewMenu : public QMenu {
public:
    using QMenu::QMenu;
    // The property on an action that holds its item's role ("destructive"), read by the menu's
    // drawing and kept for assistive technologies.
    static constexpr const char* roleProperty = "korvelRole";
    static bool isDestructive(const QAction* action);

protected:
    void initStyleOption(QStyleOptionMenuItem* option, const QAction* action) const override;
};

// The look of the menus a window shows: menus are windows of their own, so the window's palette
// does not reach them. Every menu takes, as it shows, the palette of the window it was opened
// from (a submenu: its menu's), and a menu of no window (the tray's) the one set last; the menus
// of the window that exist already take it at once.
void setMenuPalette(QWidget* window, const QPalette& palette);
// Gives `menu` and its submenus the palette of the window they are shown for, if one was set.
void applyMenuLook(QMenu* menu);

}  // namespace korvel::qt
