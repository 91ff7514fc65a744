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

}  // namespace korvel::qt
