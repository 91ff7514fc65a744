#include "Vexo/App/MainWindow.h"

#include <QEvent>

namespace korvel {

namespace {

// Full screen comes and goes with the window's state.
class FullScreenFollower : public QObject {
public:
    FullScreenFollower(QWidget* window, std::weak_ptr<Navigation> navigation) : QObject(window), navigation_(std::move(navigation))
    {
        window->installEventFilter(this);
    }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override
    {
        if (event->type() == QEvent::WindowStateChange) {
            auto* window = static_cast<QWidget*>(watched);
            if (auto navigation = navigation_.lock()) navigation->setFullScreen(window->isFullScreen());
        }
        return QObject::eventFilter(watched, event);
    }

private:
    std::weak_ptr<Navigation> navigation_;
};

} // namespace

void MainWindow::followTitle()
{
    if (!window_) return;
    new FullScreenFollower(window_, navigation);
    // The title names the window in the desktop's window lists; it is not drawn in the window.
    auto update = [this] {
        auto tab = navigation->selectedTab();
        const QString title = tab ? QString::fromStdString(workspace->tabTitle(*tab)) : QString();
        if (window_ && window_->windowTitle() != title) window_->setWindowTitle(title);
    };
    titleNavigationToken_ = navigation->observers.observe(update);
    titleWorkspaceToken_ = workspace->observers.observe(update);
    update();
}

} // namespace korvel
