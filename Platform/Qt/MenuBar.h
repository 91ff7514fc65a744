#pragma once
// A window's menu bar built from `ui::MenuBarContents`. Items keep their shortcuts (active while
// this window is the active one); an item runs only when the contents asked at that moment still
// have it enabled.
#include <QMenuBar>
#include <QKeyEvent>
#include <QPalette>
#include <optional>

#include "Platform/UI/MenuBar.h"

namespace korvel::qt {

class MenuBar : public QMenuBar {
public:
    explicit MenuBar(ui::MenuBarContents contents, QWidget* parent = nullptr);
    // Builds every menu anew from the contents (also done when the window becomes active).
    void rebuild();
    // Brings titles, enabled and checked states and shortcuts up to the contents now. A shortcut
    // works only while its item is enabled, so the owner calls this whenever its models change.
    // Menus whose items came or went are built again.
    void refresh();
    // The palette of its window's menus (`qt::setMenuPalette`), kept also for those built later.
    void setMenuPalette(const QPalette& palette);

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void fill(QMenu* menu, const std::vector<ui::MenuItem>& items, std::vector<size_t> path);
    // False when the menu's actions no longer match the items one for one.
    static bool update(QMenu* menu, const std::vector<ui::MenuItem>& items);
    void run(const std::vector<size_t>& path);
    // Runs the enabled item whose shortcut the key types, if any.
    bool runShortcut(QKeyEvent* key);
    ui::MenuBarContents contents_;
    bool rebuildQueued_ = false;
    int runningActions_ = 0; // items whose action is running (a dialog's loop may run meanwhile)
};

}  // namespace korvel::qt
