#include "Platform/Qt/Clipboard.h"

#include <QClipboard>
#include <QGuiApplication>

namespace korvel::qt {

void setClipboardText(const std::string& text) { QGuiApplication::clipboard()->setText(QString::fromStdString(text)); }

std::string clipboardText() { return QGuiApplication::clipboard()->text().toStdString(); }

}  // namespace korvel::qt
