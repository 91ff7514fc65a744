#include "Platform/Qt/MenuBar.h"

#include <QEvent>

#include "Platform/Qt/KeyboardLayout.h"
#include "Platform/Qt/ViewHostWidget.h"
#include "Platform/Qt/ViewMenu.h"

namespace korvel::qt {

MenuBar::MenuBar(ui::MenuBarContents contents, QWidget* parent) : QMenuBar(parent), contents_(std::move(contents)) {
    if (parent) parent->window()->installEventFilter(this);
    rebuild();
    // Which keys type a shortcut depends on the keymap.
    KeyboardLayout::onChange(this, [this] { refresh(); });
}

void MenuBar::rebuild() {
    clear();
    auto menus = contents_ ? contents_() : std::vector<ui::Menu>{};
    for (size_t i = 0; i < menus.size(); ++i) {
        QMenu* menu = new ViewMenu(menuText(menus[i].title), this);
        addMenu(menu);
        fill(menu, menus[i].items, {i});
        // Opening a menu shows the state of this moment.
        connect(menu, &QMenu::aboutToShow, this, [this, menu, i] {
            auto now = contents_();
            if (i >= now.size()) return;
            menu->clear();
            menu->setTitle(menuText(now[i].title));
            fill(menu, now[i].items, {i});
        });
    }
}

void MenuBar::setMenuPalette(const QPalette& palette) {
    menuPalette_ = palette;
    for (auto* menu : findChildren<QMenu*>()) menu->setPalette(palette);
}

void MenuBar::refresh() {
    auto menus = contents_ ? contents_() : std::vector<ui::Menu>{};
    auto shown = actions();
    bool same = shown.size() == qsizetype(menus.size());
    for (size_t i = 0; same && i < menus.size(); ++i) {
        QMenu* menu = shown[qsizetype(i)]->menu();
        same = menu && update(menu, menus[i].items);
        if (menu) menu->setTitle(menuText(menus[i].title));
    }
    // Items that came or went: built again on the next turn, as the change may come from an
    // item's own action, which must not be deleted while it runs.
    if (!same && !rebuildQueued_) {
        rebuildQueued_ = true;
        QMetaObject::invokeMethod(this, [this] {
            rebuildQueued_ = false;
            rebuild();
        }, Qt::QueuedConnection);
    }
}

bool MenuBar::update(QMenu* menu, const std::vector<ui::MenuItem>& items) {
    auto shown = menu->actions();
    if (shown.size() != qsizetype(items.size())) return false;
    for (size_t k = 0; k < items.size(); ++k) {
        QAction* a = shown[qsizetype(k)];
        const auto& item = items[k];
        if (item.isSeparator != a->isSeparator() || item.submenu.empty() == (a->menu() != nullptr)) return false;
        if (item.isSeparator) continue;
        if (!item.submenu.empty()) {
            a->menu()->setTitle(menuText(item.title, item.subtitle));
            if (!update(a->menu(), item.submenu)) return false;
            continue;
        }
        a->setText(menuText(item.title, item.subtitle));
        a->setEnabled(item.isEnabled && item.action);
        a->setCheckable(item.isChecked);
        a->setChecked(item.isChecked);
        QList<QKeySequence> shortcuts = item.shortcut ? toQKeySequences(*item.shortcut) : QList<QKeySequence>();
        if (a->shortcuts() != shortcuts) a->setShortcuts(shortcuts);
    }
    return true;
}

void MenuBar::fill(QMenu* menu, const std::vector<ui::MenuItem>& items, std::vector<size_t> path) {
    // Each item runs through its path, so it is looked up afresh when it fires.
    std::function<std::vector<ui::MenuItem>(const std::vector<ui::MenuItem>&, const std::vector<size_t>&)> routed =
        [&](const std::vector<ui::MenuItem>& list, const std::vector<size_t>& at) {
            std::vector<ui::MenuItem> out = list;
            for (size_t k = 0; k < out.size(); ++k) {
                auto itemPath = at;
                itemPath.push_back(k);
                if (!out[k].submenu.empty()) out[k].submenu = routed(out[k].submenu, itemPath);
                else if (out[k].action) out[k].action = [this, itemPath] { run(itemPath); };
            }
            return out;
        };
    fillMenu(menu, routed(items, path));
    // Menus are windows of their own: the palette does not reach them from the bar.
    if (menuPalette_) {
        menu->setPalette(*menuPalette_);
        for (auto* sub : menu->findChildren<QMenu*>()) sub->setPalette(*menuPalette_);
    }
}

void MenuBar::run(const std::vector<size_t>& path) {
    // The item as the models have it now: a shortcut may fire long after the menu was built.
    auto menus = contents_();
    if (path.empty() || path[0] >= menus.size()) return;
    const std::vector<ui::MenuItem>* items = &menus[path[0]].items;
    const ui::MenuItem* item = nullptr;
    for (size_t depth = 1; depth < path.size(); ++depth) {
        if (path[depth] >= items->size()) return;
        item = &(*items)[path[depth]];
        if (!item->isEnabled) return;
        items = &item->submenu;
    }
    if (item && !item->isSeparator && item->action) item->action();
}

bool MenuBar::eventFilter(QObject* watched, QEvent* event) {
    if (event->type() == QEvent::WindowActivate) rebuild();
    return QMenuBar::eventFilter(watched, event);
}

}  // namespace korvel::qt
