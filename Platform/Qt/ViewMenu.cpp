#include "Platform/Qt/ViewMenu.h"

#include <QAction>
#include <QStyleOptionMenuItem>

namespace korvel::qt {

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
