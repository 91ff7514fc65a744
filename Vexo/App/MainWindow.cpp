#include "Vexo/App/MainWindow.h"

#include "Platform/Log/Logger.h"
#include "Platform/Paths/Paths.h"
#include "Vexo/Configuration/DockIcon.h"
#include "Platform/Runtime/Executors.h"
#include "Platform/Runtime/MemoryRelease.h"
#include "Vexo/App/QtTerminalViewMaker.h"
#include "Vexo/App/ThemePalette.h"
#include "Vexo/Configuration/ThemeEnvironment.h"
#include "Vexo/TerminalView/TerminalView.h"
#include "Vexo/Window/UserDefaults.h"
#include "Vexo/Window/WindowScreen.h"

#include "Platform/Qt/FramelessWindow.h"
#include "Platform/Qt/MenuBar.h"
#include "Platform/Qt/TextViewerWidget.h"
#include "Platform/Qt/ViewHostWidget.h"
#include "Platform/Qt/ViewMenu.h"
#include "Vexo/Sidebar/FileText.h"
#include "Platform/Runtime/Task.h"

#include <QApplication>
#include <QToolTip>
#include <QCloseEvent>
#include <QIcon>
#include <QImage>
#include <QLayout>
#include <QPixmap>
#include <QPointer>
#include <QScreen>
#include <QTimer>
#include <QVBoxLayout>

#include <filesystem>

namespace korvel {

namespace {
const Logger log{"MainWindow"};

// The stand-in root view: the selected tab's terminal view, filling the window.
// The window screen (tab bar, panels, find bar, overlays) drawn by the view layer, with the selected
// tab's terminal view embedded where the screen places it.
class ScreenView : public QWidget {
public:
    explicit ScreenView(MainWindow& window) : window_(window)
    {
        WindowScreen::Hosting hosting;
        hosting.terminalHandle = [this](const UUID& id, const WindowScreen::Insets& insets) -> std::shared_ptr<ui::PlatformViewHandle> {
            auto* widget = terminalWidget(id);
            if (!widget) return nullptr;
            // The look's room between the column's edges and the text.
            const ContentInsets content{insets.top, insets.left, insets.bottom, insets.right};
            if (widget->contentInsets() != content) widget->setContentInsets(content);
            auto& handle = handles_[id];
            if (!handle || handle->widget != widget) handle = std::make_shared<qt::QtWidgetHandle>(widget);
            return handle;
        };
        hosting.focus = [this](const UUID& id) {
            // The view is shown when the screen is next laid out: focus it after that.
            if (auto* widget = terminalWidget(id)) QTimer::singleShot(0, widget, [widget] { widget->setFocus(); });
            else QTimer::singleShot(0, this, [this, id] { focusFileText(id); });
        };
        hosting.minimize = [this] { this->window()->showMinimized(); };
        hosting.zoom = [this] { this->window()->isMaximized() ? this->window()->showNormal() : this->window()->showMaximized(); };
        hosting.close = [this] { window_.closeRequested(); };
        hosting.spawn = [](asio::awaitable<void> operation) { spawnTask(mainExecutor(), std::move(operation), "Window search"); };
        hosting.invalidate = [this] {
            if (host_) host_->host().invalidate();
        };
        screen_ = std::make_unique<WindowScreen>(window.navigation, window.workspace, UserDefaults::standard(), hosting);
        host_ = new qt::ViewHostWidget([this](ui::BuildContext&) { return screen_->view(); }, this);
        auto* layout = new QVBoxLayout(this);
        layout->setContentsMargins(0, 0, 0, 0);
        layout->addWidget(host_);
        auto changed = [this] {
            adoptTerminals();
            screen_->modelsChanged();
            host_->host().invalidate();
            followOpacity();
        };
        navigationToken_ = window.navigation->observers.observe(changed);
        workspaceToken_ = window.workspace->observers.observe(changed);
        adoptTerminals();
        screen_->modelsChanged();
        followOpacity();
        followTheMinute();
        QPointer<ScreenView> guarded(this);
        window.workspace->newTabGrid = [guarded]() -> std::optional<TerminalView::Grid> {
            return guarded ? guarded->newTabGrid() : std::nullopt;
        };
        window.commands->showModelsNow = [guarded] {
            if (guarded) guarded->host_->refresh();
        };
    }

    // The grid of a new tab's terminal: the terminal column as the screen lays it out now, without
    // the side panels of the selected tab (a new tab opens with them closed), in the look's insets
    // and the theme's cells. Asked before the window is first shown, too.
    std::optional<TerminalView::Grid> newTabGrid()
    {
        auto maker = window_.workspace->viewMaker;
        const Theme& theme = window_.workspace->theme;
        auto cell = maker ? maker->cellPixels(theme) : std::nullopt;
        if (!cell)
            return std::nullopt;
        // Before the window is first shown its layouts have not given the views their sizes, and a
        // hidden widget gets no resize events to pass a size down: lay out from the window down.
        if (!window()->isVisible()) {
            for (QWidget* widget : {window(), static_cast<QWidget*>(this)}) {
                if (QLayout* layout = widget->layout()) {
                    layout->invalidate();
                    layout->activate();
                }
            }
        }
        if (host_->width() <= 0 || host_->height() <= 0)
            return std::nullopt;
        host_->refresh();
        ui::Rect frame = screen_->terminalFrame();
        if (frame.width <= 0 || frame.height <= 0)
            return std::nullopt;
        auto widths = screen_->panelWidths();
        double width = frame.width + (widths.sidebar ? *widths.sidebar + 1 : 0) + (widths.gitPanel ? *widths.gitPanel + 1 : 0);
        auto insets = WindowScreen::terminalInsets(theme);
        return TerminalView::gridSize(width, frame.height, ContentInsets{insets.top, insets.left, insets.bottom, insets.right}, *cell,
                                      window()->devicePixelRatioF());
    }

protected:
    void resizeEvent(QResizeEvent* event) override
    {
        QWidget::resizeEvent(event);
        screen_->setWindowWidth(width());
        // Each size reallocates the terminal canvas's framebuffer; what the old sizes held is given
        // back once the resizing stops.
        releaseFreedMemorySoon();
    }

private:
    // The screen paints the window's background colour over all of the host: while that colour
    // is opaque the window need not fill its background under it first, at every repaint of a
    // new size.
    void followOpacity()
    {
        const bool opaque = window_.workspace->theme.windowBackground.opacity >= 1;
        for (QWidget* widget : {static_cast<QWidget*>(this), static_cast<QWidget*>(host_)})
            if (widget->testAttribute(Qt::WA_OpaquePaintEvent) != opaque) widget->setAttribute(Qt::WA_OpaquePaintEvent, opaque);
    }
    // Times shown relative to now advance once a minute, at the turn of the minute.
    void followTheMinute()
    {
        using namespace std::chrono;
        const auto now = system_clock::now();
        host_->host().setEnvironmentValue<NowKey>(time_point_cast<minutes>(now));
        host_->host().invalidate();
        const auto next = time_point_cast<minutes>(now) + minutes(1);
        QTimer::singleShot(int(duration_cast<milliseconds>(next - now).count()) + 5, this, [this] { followTheMinute(); });
    }
    TerminalView* terminalWidget(const UUID& id) const
    {
        auto adapter = std::dynamic_pointer_cast<QtTerminalViewAdapter>(window_.workspace->terminalView(id));
        return adapter ? adapter->widget() : nullptr;
    }
    // A file tab's text viewer, once the screen has placed it.
    void focusFileText(const UUID& id)
    {
        auto found = window_.workspace->fileTexts.find(id);
        if (found == window_.workspace->fileTexts.end() || !found->second) return;
        for (auto* viewer : host_->findChildren<qt::TextViewerWidget*>())
            if (viewer->handle() == found->second->textView()) viewer->setFocus();
    }
    // Terminal views join the host here, outside painting (the first to join makes the host's GL
    // canvas, and a GL widget must not join while its host paints); closed tabs' handles go.
    void adoptTerminals()
    {
        for (const auto& [id, view] : window_.workspace->terminalViews) {
            auto* widget = terminalWidget(id);
            if (widget && widget->parentWidget() != host_) {
                widget->hide();
                widget->setParent(host_);
            }
        }
        for (auto it = handles_.begin(); it != handles_.end();)
            it = window_.workspace->terminalView(it->first) ? std::next(it) : handles_.erase(it);
    }

    MainWindow& window_;
    std::unique_ptr<WindowScreen> screen_;
    qt::ViewHostWidget* host_ = nullptr;
    std::unordered_map<UUID, std::shared_ptr<qt::QtWidgetHandle>> handles_;
    Observers::Token navigationToken_;
    Observers::Token workspaceToken_;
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
    return new ScreenView(window);
}

MainWindow::MainWindow(const Theme& theme, int width, int height)
    : navigation(std::make_shared<Navigation>()), workspace(Workspace::make(theme, navigation)),
      commands(std::make_unique<WindowCommands>(navigation, workspace))
{
    window_ = new Window(*this);
    window_->setWindowTitle(QStringLiteral("Korvel"));
    // The screen draws the title area and the window buttons in the look; it reaches to the top.
    qt::makeFrameless(window_);
    window_->resize(width, height);
    auto* layout = new QVBoxLayout(window_);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(makeRootView(*this));
    installMenuTitles();

    workspace->onLastTabClosed = [this] {
        // Closed by the program: nothing left to ask about in this window.
        if (quitsOnClose()) {
            if (quit) quit();
            return;
        }
        close();
    };
    workspace->onThemeChange = [this](const Theme& changed) { applyTheme(changed); };
    // The icon can change with the desktop's appearance while the theme stays (a dark minimal look
    // has none of its own).
    iconToken_ = workspace->observers.observe([this] { applyIcon(); });
    tabsToken_ = navigation->observers.observe([this] {
        const size_t count = navigation->tabs().size();
        const bool added = count > std::exchange(tabCount_, count);
        if (added && wasShown_ && window_ && (!window_->isVisible() || (window_->windowState() & Qt::WindowMinimized)))
            bringToFront();
    });
    connectWorkspace();
    applyTheme(theme);
    followTitle();
}

MainWindow::~MainWindow()
{
    // The terminal views go with the model; the window after them.
    workspace->ask = nullptr;
    workspace->confirmTrash = nullptr;
    workspace->reportTrashFailure = nullptr;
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
    wasShown_ = true;
    window_->show();
    window_->raise();
    window_->activateWindow();
}

void MainWindow::bringToFront()
{
    if (!window_)
        return;
    if (window_->windowState() & Qt::WindowMinimized)
        window_->setWindowState((window_->windowState() & ~Qt::WindowMinimized) | Qt::WindowActive);
    wasShown_ = true;
    window_->show();
    window_->raise();
    window_->activateWindow();
}

void MainWindow::applyTheme(const Theme& theme)
{
    if (!window_)
        return;
    window_->setPalette(themePalette(theme, window_->palette()));
    window_->setAutoFillBackground(true);
    applyMenuBarLook();
    applyIcon();
}

void MainWindow::applyMenuBarLook()
{
    if (!window_)
        return;
    const Theme& theme = workspace->theme;
    // Every menu of the window, the bar's and those its views and terminals open.
    qt::setMenuPalette(window_, themeMenuPalette(theme, theme.surfaceRaised, window_->palette()));
    // Tooltips are the application's, shown outside any window: they take the look of the last.
    QToolTip::setPalette(window_->palette());
    auto* bar = window_->findChild<qt::MenuBar*>(QString(), Qt::FindDirectChildrenOnly);
    if (!bar)
        return;
    bar->setPalette(themeMenuPalette(theme, theme.windowBackground, bar->palette()));
    bar->setAutoFillBackground(true);
}

void MainWindow::applyIcon()
{
    // Looks change in bursts: the window's stand-in look, then its configuration's, field by
    // field. Decoding a drawing costs milliseconds of the launch, so only the last one is shown.
    if (iconPending_ || !window_)
        return;
    iconPending_ = true;
    QTimer::singleShot(0, window_.data(), [this] {
        iconPending_ = false;
        showIcon();
    });
}

void MainWindow::showIcon()
{
    // The application's icon follows the look: the images drawn at build time, the application's
    // own without a themed one.
    const std::string name = workspace->dockIcon ? std::string(rawValue(*workspace->dockIcon)) : std::string("AppIcon");
    if (name == appliedIcon_)
        return;
    const QImage file(QString::fromStdString((paths::shareDir() / "icons" / (name + ".png")).string()));
    if (file.isNull())
        return;
    // The drawing is 512 pixels wide, and the toolkit would keep it whole (a megabyte) for the
    // rest of the process and hand it to the window manager, while window lists and switchers show
    // 128 pixels at most. The sizes they ask for are kept instead: 128 and 64 scaled from the
    // drawing, the smaller ones from 128, which is cheaper and looks the same at those sizes.
    // Scaled premultiplied: the toolkit's smooth scaling of a straight-alpha image is about ten
    // times slower, and this runs while the first window waits for its shell.
    const QImage image = file.convertToFormat(QImage::Format_ARGB32_Premultiplied);
    QIcon icon;
    const QImage large = image.scaled(128, 128, Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
    icon.addPixmap(QPixmap::fromImage(large));
    icon.addPixmap(QPixmap::fromImage(image.scaled(64, 64, Qt::IgnoreAspectRatio, Qt::SmoothTransformation)));
    for (int side : {48, 32, 24, 16})
        icon.addPixmap(QPixmap::fromImage(large.scaled(side, side, Qt::IgnoreAspectRatio, Qt::SmoothTransformation)));
    appliedIcon_ = name;
    QApplication::setWindowIcon(icon);
}

void MainWindow::closeRequested()
{
    shouldClose();
}

} // namespace korvel
