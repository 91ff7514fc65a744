#include "Vexo/App/MainWindow.h"

#include "Platform/UI/TextMeasuring.h"

#include <QEvent>

namespace korvel {

namespace {

// Full screen comes and goes with the window's state; the profile list is read again whenever the
// window comes to the front, so a profile made elsewhere shows in the menus.
class WindowEvents : public QObject {
public:
    WindowEvents(QWidget* window, std::weak_ptr<Navigation> navigation, std::weak_ptr<Workspace> workspace)
        : QObject(window), navigation_(std::move(navigation)), workspace_(std::move(workspace))
    {
        window->installEventFilter(this);
    }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override
    {
        if (event->type() == QEvent::WindowStateChange) {
            auto* window = static_cast<QWidget*>(watched);
            if (auto navigation = navigation_.lock()) navigation->setFullScreen(window->isFullScreen());
        } else if (event->type() == QEvent::WindowActivate) {
            if (auto workspace = workspace_.lock()) workspace->startProfileReload();
        }
        return QObject::eventFilter(watched, event);
    }

private:
    std::weak_ptr<Navigation> navigation_;
    std::weak_ptr<Workspace> workspace_;
};

} // namespace

void MainWindow::followTitle()
{
    if (!window_) return;
    new WindowEvents(window_, navigation, workspace);
    // The title names the window in the desktop's window lists; it is not drawn in the window.
    auto update = [this] {
        auto tab = navigation->selected();
        // The title a program set is drawn by the window manager: visibly, as the tab draws it.
        const QString title = tab ? QString::fromStdString(ui::visibleText(workspace->tabTitle(*tab), false)) : QString();
        if (window_ && window_->windowTitle() != title) window_->setWindowTitle(title);
    };
    titleNavigationToken_ = navigation->observers.observe(update);
    titleWorkspaceToken_ = workspace->observers.observe(update);
    update();
}

} // namespace korvel
