#include "Vexo/App/MainWindow.h"

#include "Platform/Log/Logger.h"
#include "Platform/Runtime/Executors.h"
#include "Vexo/App/QtTerminalViewMaker.h"
#include "Vexo/TerminalView/TerminalView.h"

#include <QApplication>
#include <QCloseEvent>
#include <QScreen>
#include <QStackedWidget>
#include <QVBoxLayout>

#include <filesystem>

namespace korvel {

namespace {
const Logger log{"MainWindow"};

// The stand-in root view: the selected tab's terminal view, filling the window.
class SelectedTabView : public QStackedWidget {
public:
    explicit SelectedTabView(MainWindow& window) : window_(window)
    {
        token_ = window.navigation->observers.observe([this] { follow(); });
        follow();
    }

private:
    void follow()
    {
        const auto& selected = window_.navigation->selectedTabID();
        if (!selected)
            return;
        auto adapter = std::dynamic_pointer_cast<QtTerminalViewAdapter>(window_.workspace->terminalView(*selected));
        if (!adapter || !adapter->widget())
            return;
        QWidget* view = adapter->widget();
        if (indexOf(view) < 0)
            addWidget(view);
        if (currentWidget() != view) {
            setCurrentWidget(view);
            view->setFocus();
        }
    }

    MainWindow& window_;
    Observers::Token token_;
};
} // namespace

class MainWindow::Window : public QWidget {
public:
    explicit Window(MainWindow& owner) : owner_(owner) {}

protected:
    void closeEvent(QCloseEvent* event) override
    {
        // The controller decides: it closes the window itself or quits.
        event->ignore();
        owner_.closeRequested();
    }

private:
    MainWindow& owner_;
};

QWidget* makeRootView(MainWindow& window)
{
    return new SelectedTabView(window);
}

MainWindow::MainWindow(const Theme& theme, int width, int height)
    : navigation(std::make_shared<Navigation>()), workspace(Workspace::make(theme, navigation))
{
    window_ = new Window(*this);
    window_->setWindowTitle(QStringLiteral("Korvel"));
    window_->resize(width, height);
    auto* layout = new QVBoxLayout(window_);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(makeRootView(*this));

    workspace->onLastTabClosed = [this] { closeRequested(); };
    workspace->onThemeChange = [this](const Theme& changed) { applyTheme(changed); };
    applyTheme(theme);
}

MainWindow::~MainWindow()
{
    // The terminal views go with the model; the window after them.
    workspace->closeAllTabs();
    delete window_.data();
}

bool MainWindow::isInFront() const
{
    return window_ && QApplication::activeWindow() == window_;
}

void MainWindow::show()
{
    if (!window_)
        return;
    if (auto* screen = window_->screen()) {
        const QRect area = screen->availableGeometry();
        window_->move(area.center() - window_->rect().center());
    }
    window_->show();
    window_->raise();
    window_->activateWindow();
}

void MainWindow::applyTheme(const Theme& theme)
{
    if (!window_)
        return;
    QPalette palette = window_->palette();
    const auto& background = theme.windowBackground;
    palette.setColor(QPalette::Window, QColor::fromRgbF(float(background.red), float(background.green),
                                                        float(background.blue), float(background.opacity)));
    window_->setPalette(palette);
    window_->setAutoFillBackground(true);
}

void MainWindow::open(const std::vector<std::string>& paths)
{
    namespace fs = std::filesystem;
    std::optional<UUID> last;
    for (const auto& path : paths) {
        std::error_code error;
        std::string folder = fs::is_directory(path, error) ? path : fs::path(path).parent_path().string();
        if (!fs::is_directory(folder, error)) {
            log.error("Could not open a tab: no such folder");
            continue;
        }
        try {
            Tab tab;
            tab.directory = folder;
            auto session = workspace->makeSession(folder, std::nullopt);
            tab.environment = workspace->tabEnvironment(*session, std::nullopt, std::nullopt);
            last = tab.id;
            workspace->addTab(std::move(tab), std::move(session));
        } catch (const std::exception& failure) {
            log.error("Could not open a tab: {}", errorLogText(failure));
        }
    }
    if (last)
        navigation->setSelectedTabID(last);
}

void MainWindow::closeRequested()
{
    if (isClosing_)
        return;
    if (quitsOnClose()) {
        if (quit)
            quit();
        return;
    }
    isClosing_ = true;
    workspace->closeAllTabs();
    if (window_)
        window_->hide();
    if (onClose)
        onClose(*this);
}

} // namespace korvel
