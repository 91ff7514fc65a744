#include "Platform/Qt/ViewMenu.h"

#include <QAction>
#include <QApplication>
#include <QPointer>
#include <QStyleOptionMenuItem>

namespace korvel::qt {

namespace {
constexpr char menuPaletteProperty[] = "korvelMenuPalette";

// Gives each menu the look as it shows: menus are made in many places (the views' menus, the
// terminal's, the toolkit's own for a text field), and a look may change while a menu is kept.
class MenuLookFilter final : public QObject {
public:
    using QObject::QObject;
    bool eventFilter(QObject* watched, QEvent* event) override {
        if (event->type() == QEvent::Show)
            if (auto* menu = qobject_cast<QMenu*>(watched)) applyMenuLook(menu);
        return false;
    }
};

QVariant menuPaletteFor(const QWidget* widget) {
    // Up through the windows: a submenu's parent is its menu, a window of its own.
    for (const QWidget* w = widget; w; w = w->window()->parentWidget()) {
        QVariant palette = w->window()->property(menuPaletteProperty);
        if (palette.isValid()) return palette;
    }
    return qApp ? qApp->property(menuPaletteProperty) : QVariant();
}
}  // namespace

void setMenuPalette(QWidget* window, const QPalette& palette) {
    static QPointer<MenuLookFilter> filter;
    if (!filter && qApp) {
        filter = new MenuLookFilter(qApp);
        qApp->installEventFilter(filter);
    }
    if (qApp) qApp->setProperty(menuPaletteProperty, palette);
    if (!window) return;
    window = window->window();
    window->setProperty(menuPaletteProperty, palette);
    for (auto* menu : window->findChildren<QMenu*>()) menu->setPalette(palette);
}

void applyMenuLook(QMenu* menu) {
    if (!menu) return;
    QVariant palette = menuPaletteFor(menu->parentWidget());
    if (!palette.isValid()) return;
    const auto look = palette.value<QPalette>();
    if (menu->palette() != look) menu->setPalette(look);
    for (auto* sub : menu->findChildren<QMenu*>())
        if (sub->palette() != look) sub->setPalette(look);
}

bool ViewMenu::isDestructive(const QAction* action) {
    return action && action->property(roleProperty).toString() == QLatin1String("destructive");
}

void ViewMenu::initStyleOption(QStyleOptionMenuItem* option, const QAction* action) const {
    QMenu::initStyleOption(option, action);
    if (!isDestructive(action)) return;
    // GNOME's destructive red, lighter on a dark menu so that it stays readable. The highlighted
    // and disabled colours stay the style's own.
    bool dark = option->palette.color(QPalette::Window).lightnessF() < 0.5;
    QColor red = dark ? QColor(0xff, 0x7b, 0x63) : QColor(0xc0, 0x1c, 0x28);
    for (auto group : {QPalette::Active, QPalette::Inactive})
        for (auto role : {QPalette::Text, QPalette::WindowText, QPalette::ButtonText}) option->palette.setColor(group, role, red);
}

}  // namespace korvel::qt
