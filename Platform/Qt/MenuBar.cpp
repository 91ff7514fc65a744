#include "Platform/Qt/MenuBar.h"

#include <QApplication>
#include <QEvent>
#include <QKeyEvent>
#include <QProxyStyle>

#include <utility>

#include "Platform/Qt/KeyboardLayout.h"
#include "Platform/Qt/ViewHostWidget.h"
#include "Platform/Qt/ViewMenu.h"

namespace korvel::qt {

namespace {
// Alt is the terminal's Meta key: pressed alone, or held for a window manager's Alt+click, it must
// not take the keyboard to the bar's titles, where what is typed next is lost or opens menus.
class NoAltNavigation : public QProxyStyle {
public:
    int styleHint(StyleHint hint, const QStyleOption* option, const QWidget* widget, QStyleHintReturn* answer) const override {
        if (hint == SH_MenuBar_AltKeyNavigation) return 0;
        return QProxyStyle::styleHint(hint, option, widget, answer);
    }
};

// Clearing a menu or the bar removes the actions only: the menus built for them are children and
// would stay until the window goes, one set for each rebuild. An open one goes when it closes.
void dropMenus(QWidget* owner) {
    for (auto* menu : owner->findChildren<QMenu*>(QString(), Qt::FindDirectChildrenOnly)) {
        if (menu->isVisible()) QObject::connect(menu, &QMenu::aboutToHide, menu, &QObject::deleteLater);
        else menu->deleteLater();
    }
}
} // namespace

MenuBar::MenuBar(ui::MenuBarContents contents, QWidget* parent) : QMenuBar(parent), contents_(std::move(contents)) {
    auto* style = new NoAltNavigation;
    style->setParent(this);
    setStyle(style);
    if (parent) parent->window()->installEventFilter(this);
    rebuild();
}

void MenuBar::rebuild() {
    clear();
    dropMenus(this);
    auto menus = contents_ ? contents_() : std::vector<ui::Menu>{};
    for (size_t i = 0; i < menus.size(); ++i) {
        QMenu* menu = new ViewMenu(menuText(menus[i].title), this);
        addMenu(menu);
        menu->installEventFilter(this);
        fill(menu, menus[i].items, {i});
        // Opening a menu shows the state of this moment.
        connect(menu, &QMenu::aboutToShow, this, [this, menu, i] {
            auto now = contents_();
            if (i >= now.size()) return;
            menu->clear();
            dropMenus(menu);
            menu->setTitle(menuText(now[i].title));
            fill(menu, now[i].items, {i});
        });
    }
}

void MenuBar::setMenuPalette(const QPalette& palette) { qt::setMenuPalette(window(), palette); }

void MenuBar::refresh() {
    auto menus = contents_ ? contents_() : std::vector<ui::Menu>{};
    auto shown = actions();
    bool same = shown.size() == qsizetype(menus.size());
    for (size_t i = 0; same && i < menus.size(); ++i) {
        QMenu* menu = shown[qsizetype(i)]->menu();
        same = menu && update(menu, menus[i].items);
        if (menu) menu->setTitle(menuText(menus[i].title));
    }
    // Items that came or went: built again at once, so no shortcut keeps a stale state; from inside
    // an item's own action on the next turn, as that action must not be deleted while it runs.
    if (!same && runningActions_ == 0) {
        rebuild();
    } else if (!same && !rebuildQueued_) {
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
        QKeySequence shortcut = item.shortcut ? toQKeySequence(*item.shortcut) : QKeySequence();
        if (a->shortcut() != shortcut) a->setShortcut(shortcut);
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
    applyMenuLook(menu);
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
    if (!item || item->isSeparator || !item->action) return;
    struct Running {
        int& count;
        explicit Running(int& c) : count(c) { ++count; }
        ~Running() { --count; }
    } running(runningActions_);
    item->action();
}

namespace {

// Eats the press and release of a key whose shortcut already ran, wherever the focus is. A second
// press that is no repeat means the release went elsewhere: that press is the user's again.
class KeySwallower : public QObject {
public:
    KeySwallower(quint32 scanCode, QObject* parent) : QObject(parent), scanCode_(scanCode) { qApp->installEventFilter(this); }

protected:
    bool eventFilter(QObject*, QEvent* event) override {
        if (done_ || (event->type() != QEvent::KeyPress && event->type() != QEvent::KeyRelease)) return false;
        auto* key = static_cast<QKeyEvent*>(event);
        if (key->nativeScanCode() != scanCode_) return false;
        if (event->type() == QEvent::KeyPress && !key->isAutoRepeat() && std::exchange(pressed_, true)) {
            finish();
            return false;
        }
        if (event->type() == QEvent::KeyRelease && !key->isAutoRepeat()) finish();
        return true;
    }

private:
    void finish() {
        done_ = true;
        deleteLater();
    }
    quint32 scanCode_;
    bool pressed_ = false, done_ = false;
};

}  // namespace

bool MenuBar::runShortcut(QKeyEvent* key) {
    const Qt::KeyboardModifiers held =
        key->modifiers() & (Qt::ShiftModifier | Qt::ControlModifier | Qt::AltModifier | Qt::MetaModifier);
    auto* layout = key->nativeScanCode() >= 8 ? KeyboardLayout::shared() : nullptr;
    if (!layout || !(held & (Qt::ControlModifier | Qt::AltModifier | Qt::MetaModifier))) return false;
    // The toolkit matches by what the key types with Shift taken out: on AZERTY, where the digits
    // need Shift, Ctrl+Shift+1 reads as Ctrl+Shift+& and Ctrl+Shift+Alt+2 as another item's
    // Ctrl+Alt+2. As desktop toolkits do, a key is matched first by its level-one character, then
    // by the digit it carries, each with every modifier held.
    const quint32 scanCode = key->nativeScanCode(), group = key->nativeModifiers() & 0x6000;
    const auto actions = findChildren<QAction*>();
    for (char32_t character : {char32_t(layout->character(scanCode, group)), char32_t(layout->digit(scanCode, group))}) {
        const QString text = QString::fromUcs4(&character, 1).toUpper();
        if (character <= 0x20 || character == 0x7F || text.size() != 1) continue;
        const QKeySequence wanted(QKeyCombination(held, Qt::Key(text.at(0).unicode())));
        for (QAction* action : actions) {
            if (action->menu() || !action->isEnabled() || action->shortcut() != wanted) continue;
            key->accept();
            new KeySwallower(scanCode, this);
            action->trigger();
            return true;
        }
    }
    return false;
}

bool MenuBar::eventFilter(QObject* watched, QEvent* event) {
    // Escape in a menu closes it and gives the keys back to the widget that had them: the toolkit
    // would keep them in the bar, with nothing drawn to say so.
    if (auto* menu = qobject_cast<QMenu*>(watched); menu && menu->parent() == this) {
        if (event->type() == QEvent::KeyPress && static_cast<QKeyEvent*>(event)->key() == Qt::Key_Escape && !hasFocus()
            && menu->isVisible()) {
            menu->hide();
            return true;
        }
        return QMenuBar::eventFilter(watched, event);
    }
    if (event->type() == QEvent::WindowActivate) rebuild();
    // A key no widget took: the window's shortcuts come before the toolkit's own matching.
    if (event->type() == QEvent::ShortcutOverride && !event->isAccepted() && runShortcut(static_cast<QKeyEvent*>(event)))
        return true;
    return QMenuBar::eventFilter(watched, event);
}

}  // namespace korvel::qt
