/*
 * Puts a symbol in the system tray with a menu filled from a caller's function. setMenu() stores
 * the function and fills the menu once; each opening clears and refills it, so the items match the
 * state at that moment.
 */
#include "Platform/Qt/TrayIcon.h"

#include <QCursor>
#include <QGuiApplication>
#include <QMenu>
#include <QPalette>

#include "Platform/Qt/QtPainter.h"
#include "Platform/Qt/QtTextMeasurer.h"
#include "Platform/Qt/ViewHostWidget.h"
#include "Platform/Qt/ViewMenu.h"
#include "Platform/Runtime/Executors.h"

namespace korvel::qt {

QIcon symbolIcon(const std::string& name, QColor color) {
    QIcon icon;
    ui::Color c{color.redF(), color.greenF(), color.blueF(), color.alphaF()};
    // Each size is rendered by itself with the font set to it, so Qt can pick a fitting pixmap
    // instead of scaling one.
    for (int size : {16, 22, 24, 32, 48}) {
        ui::ViewHost host(mainExecutor(), [&](ui::BuildContext&) { return ui::Image::symbol(name).font(ui::Font::system(size)).foreground(c); }, qtTextMeasurer());
        icon.addPixmap(QPixmap::fromImage(renderToImage(host, {double(size), double(size)})));
    }
    return icon;
}

TrayIcon::TrayIcon(QObject* parent) : QObject(parent), menu_(std::make_unique<ViewMenu>()) {
    icon_.setContextMenu(menu_.get());
    connect(menu_.get(), &QMenu::aboutToShow, this, [this] {
        menu_->clear();
        if (items_) fillMenu(menu_.get(), items_());
    });
    // A status icon's menu opens on a plain click; a tray host opens the context menu only for the
    // secondary button by itself.
    connect(&icon_, &QSystemTrayIcon::activated, this, [this](QSystemTrayIcon::ActivationReason reason) {
        if (reason == QSystemTrayIcon::Trigger && !menu_->isVisible()) menu_->popup(QCursor::pos());
    });
}

// The menu is declared after the icon and so destroyed before it; the icon must drop its pointer
// first.
TrayIcon::~TrayIcon() { icon_.setContextMenu(nullptr); }

void TrayIcon::setSymbol(const std::string& name, const std::string& description) {
    // The colour is drawn into the pixmaps, so it stays that of the palette at the time of this
    // call.
    icon_.setIcon(symbolIcon(name, QGuiApplication::palette().color(QPalette::WindowText)));
    icon_.setToolTip(QString::fromStdString(description));
}

void TrayIcon::setMenu(std::function<std::vector<ui::MenuItem>()> items) {
    items_ = std::move(items);
    menu_->clear();
    if (items_) fillMenu(menu_.get(), items_());
}

void TrayIcon::show() { icon_.show(); }
void TrayIcon::hide() { icon_.hide(); }
bool TrayIcon::isVisible() const { return icon_.isVisible(); }
bool TrayIcon::isSystemTrayAvailable() { return QSystemTrayIcon::isSystemTrayAvailable(); }

}  // namespace korvel::qt
