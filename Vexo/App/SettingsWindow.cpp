#include "Vexo/App/SettingsWindow.h"

#include "Vexo/App/ThemePalette.h"
#include "Vexo/App/FileChooser.h"
#include "Vexo/Controls/ThemeStyle.h"
#include "Vexo/Settings/SettingsScreen.h"
#include "Vexo/Window/UserDefaults.h"
#include "Vexo/Window/WindowButtons.h"

#include "Resources/Localized.h"

#include "Platform/Files/FileShowing.h"
#include "Platform/Qt/FramelessWindow.h"
#include "Platform/Qt/ViewHostWidget.h"
#include "Platform/Qt/ViewMenu.h"
#include "Platform/Qt/QtTextMeasurer.h"

#include <QCloseEvent>
#include <QCoreApplication>
#include <QFontDatabase>
#include <QGuiApplication>
#include <QKeyEvent>
#include <QScreen>
#include <QShowEvent>
#include <QTimer>
#include <QVBoxLayout>

#include <algorithm>
#include <cmath>

namespace korvel {

namespace {

constexpr const char* paneKey = "settingsPane";

} // namespace

class SettingsWindow::Window : public QWidget {
public:
    explicit Window(SettingsWindow& owner) : owner_(owner) {}

protected:
    void keyPressEvent(QKeyEvent* event) override
    {
        // Keys the screen did not take: Escape and Ctrl+Shift+W close the window.
        bool closeTab = event->key() == Qt::Key_W && (event->modifiers() & Qt::ControlModifier) && (event->modifiers() & Qt::ShiftModifier);
        if (event->key() == Qt::Key_Escape || closeTab) {
            close();
            return;
        }
        QWidget::keyPressEvent(event);
    }
    void changeEvent(QEvent* event) override
    {
        QWidget::changeEvent(event);
        if (event->type() == QEvent::ActivationChange && isActiveWindow()) owner_.becameActive();
        // Back from the task bar: the height it missed while minimised.
        if (event->type() == QEvent::WindowStateChange && !isMinimized()) owner_.fitToNaturalHeight();
    }
    void showEvent(QShowEvent* event) override
    {
        QWidget::showEvent(event);
        owner_.fitToNaturalHeight();
    }
    void closeEvent(QCloseEvent* event) override
    {
        QWidget::closeEvent(event);
        owner_.closed();
    }
    void moveEvent(QMoveEvent* event) override
    {
        QWidget::moveEvent(event);
        // Another screen may have another available height.
        if (screen() != lastScreen_) {
            lastScreen_ = screen();
            owner_.fitToNaturalHeight();
        }
    }

private:
    SettingsWindow& owner_;
    QScreen* lastScreen_ = nullptr;
};

SettingsWindow::SettingsWindow(std::shared_ptr<Workspace> workspace, std::optional<double> fixedHeight, UserDefaults& defaults)
    : workspace_(std::move(workspace)), fixedHeight_(fixedHeight), defaults_(defaults)
{
    window_ = new Window(*this);
    window_->setWindowTitle(QString::fromStdString(localized("settings.title")));
    // As the main windows: no window manager's frame, the screen reaches to the top and draws the
    // close button in the look. Its width is fixed and its height follows the screen: no resizing.
    qt::makeFrameless(window_, false);
    window_->setFixedWidth(contentWidth);
    window_->resize(contentWidth, static_cast<int>(fixedHeight_.value_or(initialHeight)));
    if (fixedHeight_) window_->setFixedHeight(static_cast<int>(*fixedHeight_));
    auto* layout = new QVBoxLayout(window_);
    layout->setContentsMargins(0, 0, 0, 0);
    makeContent();
    applyTheme(workspace_->theme);
    themeToken_ = workspace_->observers.observe([this] {
        if (appliedTheme_ != workspace_->theme) applyTheme(workspace_->theme);
    });
}

SettingsWindow::~SettingsWindow()
{
    alive_.reset();
    themeToken_.reset();
    delete window_.data();
}

void SettingsWindow::makeContent()
{
    if (content_) content_->deleteLater();
    auto workspace = workspace_;
    // A replaced content is deleted later and may still draw once: its callbacks reach this
    // window only while it exists.
    std::weak_ptr<bool> alive = alive_;
    SettingsScreen::Hosting hosting;
    hosting.invalidate = [this, alive] {
        if (alive.lock() && content_) static_cast<qt::ViewHostWidget*>(content_.data())->host().invalidate();
    };
    hosting.onNaturalHeightChange = [this, alive](double height) {
        if (!alive.lock()) return;
        naturalHeight_ = height;
        // Reported while the views are laid out, which may be inside their paint: resizing the
        // window there lost the paint of the area it gained. Fitted on the next turn instead.
        if (window_)
            QTimer::singleShot(0, window_.data(), [this, alive] {
                if (alive.lock()) fitToNaturalHeight();
            });
    };
    // The pane is kept by its place among the cases (the defaults file keeps numbers).
    hosting.loadPane = [this, alive]() -> std::optional<std::string> {
        auto stored = alive.lock() ? defaults_.number(paneKey) : std::nullopt;
        if (!stored || *stored < 0 || *stored >= allSettingsPanes.size() || std::floor(*stored) != *stored) return std::nullopt;
        return std::string(rawText(allSettingsPanes[static_cast<size_t>(*stored)]));
    };
    hosting.savePane = [this, alive](const std::string& text) {
        auto pane = settingsPane(text);
        if (!pane || !alive.lock()) return;
        auto index = std::find(allSettingsPanes.begin(), allSettingsPanes.end(), *pane) - allSettingsPanes.begin();
        defaults_.setNumber(paneKey, static_cast<double>(index));
    };
    hosting.reveal = [workspace](const std::string& path) {
        if (workspace->fileShower) workspace->fileShower->reveal(path);
        else DesktopFiles().reveal(path);
    };
    hosting.isInstalled = [](const std::string& family) { return QFontDatabase::families().contains(QString::fromStdString(family)); };
    hosting.isExecutable = isExecutableFile;
    hosting.shells = [] { return listedShells(); };
    hosting.chooseFile = [this, alive](std::function<void(std::string)> chosen) {
        if (alive.lock() && window_)
            chooseFile(window_, localized("settings.terminal.shell.choose"), std::move(chosen));
    };
    hosting.version = QCoreApplication::applicationVersion().toStdString();
    hosting.displayName = QGuiApplication::applicationDisplayName().toStdString();
    screen_ = SettingsScreen::make(workspace_, hosting);
    auto screen = screen_;
    QPointer<QWidget> window = window_;
    // Closed on the next turn, not inside the click of the button that the close replaces.
    auto close = [window] {
        if (window) QTimer::singleShot(0, window.data(), [window] { window->close(); });
    };
    auto* host = new qt::ViewHostWidget(
        [screen, workspace, close](ui::BuildContext&) {
            // The close button lies over the screen's views, outside their look: the root gives it
            // the look's focus mark and colours.
            const Theme& theme = workspace->theme;
            return lookRoot(screen->view().overlay(WindowButtonRow(buttonsCentre(theme), {.onClose = close}), ui::Alignment::topLeading()),
                            theme);
        },
        window_);
    // Its toggles, choices, buttons and fields are reached by Tab, as a desktop settings window's.
    host->setTabMovesAmongViews(true);
    content_ = host;
    window_->layout()->addWidget(host);
}

double SettingsWindow::buttonsCentre(const Theme& theme)
{
    if (theme.isCRT) return 19;
    if (theme.name == Theme::Name::minimal) return 26;
    return 16;
}

void SettingsWindow::applyTheme(const Theme& theme)
{
    appliedTheme_ = theme;
    if (!window_) return;
    window_->setPalette(themePalette(theme, window_->palette()));
    window_->setAutoFillBackground(true);
    // Its pickers' menus too.
    qt::setMenuPalette(window_, themeMenuPalette(theme, theme.surfaceRaised, window_->palette()));
}

void SettingsWindow::fitToNaturalHeight()
{
    if (fixedHeight_ || naturalHeight_ <= 0 || !window_) return;
    // Resizing a minimised window brings it back from the task bar, and the window manager gives
    // it the keyboard: it is fitted when it is shown again.
    if (!window_->isVisible() || window_->isMinimized()) return;
    // Worked out on the frame (a title bar included where the platform keeps one), whose position
    // move() sets: the content's geometry would move the window down by the title bar's height at
    // every fit.
    const QRect frame = window_->frameGeometry();
    const int chrome = std::max(0, frame.height() - window_->height());
    int height = static_cast<int>(std::ceil(naturalHeight_)) + chrome;
    int top = frame.top();
    QScreen* screen = window_->screen() ? window_->screen() : QGuiApplication::primaryScreen();
    if (screen) {
        const QRect area = screen->availableGeometry();
        height = std::min(height, area.height());
        // Keep the top edge, but stay inside the available area, title bar and all.
        top = std::max(std::min(top, area.bottom() + 1 - height), area.top());
    }
    const int content = std::max(1, height - chrome);
    if (window_->height() == content && frame.top() == top) return;
    window_->setFixedHeight(content);
    window_->move(frame.left(), top);
}

void SettingsWindow::becameActive()
{
    workspace_->startProfileReload();
}

void SettingsWindow::closed()
{
    // The next show starts afresh: no dialog, notice or measurement survives; the pane does.
    if (content_) {
        content_->hide();
        content_->setParent(nullptr);
        content_->deleteLater();
    }
    content_ = nullptr;
    makeContent();
}

void SettingsWindow::centre()
{
    if (!window_) return;
    if (auto* screen = window_->screen() ? window_->screen() : QGuiApplication::primaryScreen()) {
        QRect area = screen->availableGeometry();
        window_->move(area.center() - window_->rect().center());
    }
}

void SettingsWindow::show()
{
    if (!window_) return;
    window_->show();
    window_->raise();
    window_->activateWindow();
}

void SettingsWindow::close()
{
    if (window_) window_->close();
}

} // namespace korvel
