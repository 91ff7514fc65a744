#include "Vexo/TerminalView/SecureKeyboardEntry.h"
#include "Vexo/TerminalView/TerminalView.h"

#include "Vexo/Files/ShellQuoting.h"

#include <QApplication>
#include <QDragEnterEvent>
#include <QDropEvent>
#include <QMimeData>
#include <QTimer>
#include <QUrl>
#include <QWindow>

namespace korvel {

// Secure keyboard entry follows the password prompt, the key window and the focus.

void TerminalView::updateSecureInput()
{
    QWidget* top = window();
    const bool inWindow = top && top->windowHandle() && isVisible();
    const bool isKey = inWindow && top->isActiveWindow();
    QWidget* focus = isKey ? top->focusWidget() : nullptr;
    if (isReadingPassword_ && inWindow && isKey && focus) {
        const bool wanted = focus == this;
        if (wanted == hasSecureInput_) {
            return;
        }
        hasSecureInput_ = wanted;
        if (wanted) {
            SecureKeyboardEntry::shared().enable(this);
        } else {
            SecureKeyboardEntry::shared().disable(this);
        }
        return;
    }
    if (hasSecureInput_) {
        hasSecureInput_ = false;
        SecureKeyboardEntry::shared().disable(this);
    }
}

void TerminalView::focusInEvent(QFocusEvent* event)
{
    QWidget::focusInEvent(event);
    std::weak_ptr<int> alive = alive_;
    QTimer::singleShot(0, this, [this, alive] {
        if (!alive.expired()) {
            updateSecureInput();
        }
    });
}

void TerminalView::focusOutEvent(QFocusEvent* event)
{
    QWidget::focusOutEvent(event);
    std::weak_ptr<int> alive = alive_;
    QTimer::singleShot(0, this, [this, alive] {
        if (!alive.expired()) {
            updateSecureInput();
        }
    });
}

// File drops.

std::vector<std::string> TerminalView::droppedFiles(const QMimeData* data)
{
    std::vector<std::string> paths;
    if (!data || !data->hasUrls()) {
        return paths;
    }
    for (const QUrl& url : data->urls()) {
        if (!url.isLocalFile()) {
            return {};
        }
        paths.push_back(url.toLocalFile().toStdString());
    }
    return paths;
}

void TerminalView::dragEnterEvent(QDragEnterEvent* event)
{
    if (droppedFiles(event->mimeData()).empty()) {
        event->ignore();
        return;
    }
    event->setDropAction(Qt::CopyAction);
    event->accept();
}

void TerminalView::dropEvent(QDropEvent* event)
{
    auto files = droppedFiles(event->mimeData());
    if (files.empty()) {
        event->ignore();
        return;
    }
    if (session_) {
        session_->send(Session::Paste{shellEscapedPaths(files)});
    }
    setFocus(Qt::OtherFocusReason);
    event->setDropAction(Qt::CopyAction);
    event->accept();
}

// Find highlights.

std::vector<TerminalRenderer::Decoration> TerminalView::searchDecorations() const
{
    std::vector<TerminalRenderer::Decoration> decorations;
    auto [cellWidth, cellHeight] = cellPointSize();
    const float scale = static_cast<float>(this->scale());
    for (const auto& match : searchMatches_) {
        double x = contentInsets_.left + cellWidth * match.columns.first;
        double y = contentInsets_.top + cellHeight * static_cast<double>(match.row);
        double width = cellWidth * (match.columns.second - match.columns.first + 1);
        const auto& color = match.isSelected ? theme_.searchMatchSelected : theme_.searchMatch;
        TerminalRenderer::Decoration decoration;
        decoration.origin = {static_cast<float>(x - contentInsets_.left) * scale, static_cast<float>(y - contentInsets_.top) * scale};
        decoration.size = {static_cast<float>(width) * scale, static_cast<float>(cellHeight) * scale};
        decoration.color = {float(color.red), float(color.green), float(color.blue), float(color.opacity)};
        decorations.push_back(decoration);
    }
    return decorations;
}

} // namespace korvel
