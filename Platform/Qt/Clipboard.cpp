#include "Platform/Qt/Clipboard.h"

#include <QClipboard>
#include <QGuiApplication>

namespace korvel::qt {

void setClipboardText(const std::string& text, bool primarySelection)
{
    auto* clipboard = QGuiApplication::clipboard();
    if (primarySelection && !clipboard->supportsSelection()) return;
    clipboard->setText(QString::fromStdString(text), primarySelection ? QClipboard::Selection : QClipboard::Clipboard);
}

std::string clipboardText() { return QGuiApplication::clipboard()->text().toStdString(); }

}  // namespace korvel::qt
