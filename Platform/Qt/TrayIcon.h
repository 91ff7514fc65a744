#pragma once
// An icon in the desktop's system tray (the status bar of other desktops) with a menu that is
// built afresh each time it opens. Desktops without a tray host show nothing.
#include <QObject>
#include <QSystemTrayIcon>
#include <functional>
#include <memory>
#include <vector>

#include "Platform/UI/View.h"

class QMenu;

namespace korvel::qt {

class TrayIcon : public QObject {
public:
    explicit TrayIcon(QObject* parent = nullptr);
    ~TrayIcon() override;
    // One of the layer's symbols, drawn in the desktop's text colour; `description` names it for
    // assistive technologies and is the tooltip.
    void setSymbol(const std::string& name, const std::string& description);
    // The menu's items, asked for each time the menu opens.
    void setMenu(std::function<std::vector<ui::MenuItem>()> items);
    void show();
    void hide();
    bool isVisible() const;
    static bool isSystemTrayAvailable();
    QSystemTrayIcon& systemTrayIcon() { return icon_; }
    QMenu* menu() const { return menu_.get(); }

private:
    QSystemTrayIcon icon_;
    std::unique_ptr<QMenu> menu_;
    std::function<std::vector<ui::MenuItem>()> items_;
};

// A symbol drawn at the usual icon sizes.
QIcon symbolIcon(const std::string& name, QColor color);

}  // namespace korvel::qt
