/*
 * Connects the application's menu to the delegate and draws the About panel. menuCommands packs
 * the delegate's actions into closures that hold it weakly, and installMainMenu gives each window
 * a fresh set of them. Commands that depend on a window ask frontWindow at the moment they run, so
 * they act on the window in use then. The About panel stands apart from the windows: it keeps its
 * own copy of a theme and refreshes that copy when the workspace it was opened from reports a
 * change.
 */
#include "Vexo/App/AppDelegate.h"

#include "Platform/Log/Logger.h"
#include "Platform/Paths/Paths.h"
#include "Resources/Localized.h"
#include "Platform/Qt/ViewHostWidget.h"
#include "Vexo/App/ThemePalette.h"
#include "Vexo/Controls/AboutCredits.h"
#include "Vexo/Controls/ThemeStyle.h"

#include <QApplication>
#include <QKeyEvent>
#include <QPointer>
#include <QLabel>
#include <QVBoxLayout>

namespace korvel {

namespace {
const Logger log{"AppDelegate"};

std::string displayName()
{
    return QGuiApplication::applicationDisplayName().toStdString();
}

// The panel's text in the look: the name, the version, and the credits below them (names in
// bold, licences in the muted colour, every run plain text), which scroll.
ui::View aboutView(const Theme& theme)
{
    const ThemeColor label = readableColour(theme.terminalText, theme.windowBackground, theme);
    auto entries = AboutCredits::entries(paths::shareDir() / "licences", [](std::string_view key) { return localized(key); });
    auto credits = AboutCredits::attributedString(entries, uiColor(label), uiColor(mutedText(theme.windowBackground, theme)));
    auto heading = ui::VStack(ui::HorizontalAlignment::center(), 4,
                              {ui::Text(displayName()).font(ui::Font::system(17, ui::FontWeight::bold)).foreground(uiColor(label)),
                               ui::Text(localizedFormat("about.version ", QCoreApplication::applicationVersion().toStdString()))
                                   .font(ui::Font::system(AboutCredits::smallSystemFontSize))
                                   .foreground(uiColor(mutedText(theme.windowBackground, theme)))})
                       .frame(ui::FlexFrame().maxWidth(ui::infinity))
                       .padding(ui::Edge::bottom, 4);
    // Only the credits are inside the scroll view, so the name and version stay in place above
    // them.
    return lookRoot(ui::VStack(ui::HorizontalAlignment::center(), 0,
                               {heading, ui::ScrollView(ui::Text(credits).textSelection().padding(ui::verticalEdges, 12).padding(ui::horizontalEdges, 20).frame(
                                             ui::FlexFrame().maxWidth(ui::infinity).alignment(ui::Alignment::leading())))})
                        .background(uiColor(theme.windowBackground)),
                    theme);
}

// The About panel: the application's icon, name and version over the credits, in the look of the
// window it was opened from and following that look's changes. Escape and Ctrl+Shift+W close it.
class AboutPanel : public QWidget {
public:
    // Without a parent the panel is a window of its own and can outlive the one it was opened
    // from. It copies the theme, so it still has colours to draw with once that workspace is gone.
    explicit AboutPanel(const std::shared_ptr<Workspace>& workspace) : QWidget(nullptr, Qt::Dialog), theme_(std::make_shared<Theme>(workspace->theme))
    {
        setAttribute(Qt::WA_DeleteOnClose);
        setObjectName(QStringLiteral("aboutPanel"));
        setWindowTitle(QString::fromStdString(localizedFormat("menu.app.about ", displayName())));
        auto* layout = new QVBoxLayout(this);
        layout->setContentsMargins(0, 16, 0, 0);
        layout->setSpacing(8);
        icon_ = new QLabel(this);
        icon_->setObjectName(QStringLiteral("aboutIcon"));
        icon_->setAlignment(Qt::AlignHCenter);
        layout->addWidget(icon_);
        // The label has to exist before this call, which sets its pixmap.
        showIcon();
        // The view's builder shares this one Theme object with the panel. A look change therefore
        // has to assign into the object, as the observer below does; pointing theme_ at a new one
        // would leave the credits in the old colours.
        std::shared_ptr<const Theme> theme = theme_;
        credits_ = new qt::ViewHostWidget([theme](ui::BuildContext&) { return aboutView(*theme); }, this);
        credits_->setObjectName(QStringLiteral("aboutCredits"));
        layout->addWidget(credits_, 1);
        // Comes after credits_ is made, because applyTheme invalidates that view.
        applyTheme();
        // Held weakly so that an open About panel does not keep a closed window's workspace alive.
        std::weak_ptr<Workspace> weakWorkspace = workspace;
        QPointer<AboutPanel> self(this);
        themeToken_ = workspace->observers.observe([self, weakWorkspace] {
            auto followed = weakWorkspace.lock();
            // The comparison skips notifications that left the theme as it was. Once the workspace
            // is gone the lock fails and the panel keeps its last look.
            if (self && followed && followed->theme != *self->theme_) {
                *self->theme_ = followed->theme;
                self->applyTheme();
            }
        });
        // Wide enough for the licences' own lines (up to some 75 characters, in capitals too),
        // which would otherwise wrap again a word before their end.
        resize(640, 520);
    }

protected:
    void keyPressEvent(QKeyEvent* event) override
    {
        const bool closeTab = event->key() == Qt::Key_W && (event->modifiers() & Qt::ControlModifier) && (event->modifiers() & Qt::ShiftModifier);
        // The keypad flag is ignored for Escape, but any other modifier, as in Shift+Escape, sends
        // the key on to QWidget. The W shortcut needs both Ctrl and Shift and tolerates further
        // modifiers.
        if ((event->key() == Qt::Key_Escape && !(event->modifiers() & ~Qt::KeypadModifier)) || closeTab) {
            close();
            return;
        }
        QWidget::keyPressEvent(event);
    }
    bool event(QEvent* event) override
    {
        // The application's icon follows the look; the panel shows the one it has now.
        if (event->type() == QEvent::ApplicationWindowIconChange) showIcon();
        return QWidget::event(event);
    }

private:
    void showIcon() { icon_->setPixmap(QApplication::windowIcon().pixmap(64, 64)); }
    void applyTheme()
    {
        setPalette(themePalette(*theme_, palette()));
        setAutoFillBackground(true);
        // The builder reads the theme through a pointer, so the view cannot notice the new colours
        // by itself and has to be told to build again.
        credits_->host().invalidate();
    }

    std::shared_ptr<Theme> theme_;
    QLabel* icon_ = nullptr;
    qt::ViewHostWidget* credits_ = nullptr;
    Observers::Token themeToken_;
};
} // namespace

// The closures may be called after the delegate has gone: commands then do nothing, currentProfile
// gives no value and the window list is empty.
AppCommands AppDelegate::menuCommands()
{
    std::weak_ptr<AppDelegate> weakSelf = weak();
    // Wraps a member function without parameters. Quit is written out below because
    // shouldTerminate takes a parameter, whose default a member pointer does not carry.
    auto call = [weakSelf](void (AppDelegate::*command)()) {
        return [weakSelf, command] {
            if (auto self = weakSelf.lock()) ((*self).*command)();
        };
    };
    AppCommands app;
    app.displayName = displayName();
    app.showAbout = call(&AppDelegate::showAboutPanel);
    app.showSettings = call(&AppDelegate::showSettingsWindow);
    app.newWindow = call(&AppDelegate::newWindow);
    app.quit = [weakSelf] {
        if (auto self = weakSelf.lock()) self->shouldTerminate();
    };
    // Hiding is this application's windows going to the taskbar; showing brings them back.
    app.hide = [weakSelf] {
        if (auto self = weakSelf.lock())
            for (const auto& window : self->windows)
                if (window->window()) window->window()->showMinimized();
    };
    // Only minimized windows are touched, since showNormal would also take a maximized window out
    // of that state.
    app.showAll = [weakSelf] {
        if (auto self = weakSelf.lock())
            for (const auto& window : self->windows)
                if (window->window() && window->window()->isMinimized()) window->window()->showNormal();
    };
    app.newProfileWindow = [weakSelf](const std::string& profile) {
        if (auto self = weakSelf.lock()) self->openProfileWindow(profile);
    };
    app.currentProfile = [weakSelf]() -> std::optional<std::string> {
        auto self = weakSelf.lock();
        return self ? self->currentProfile() : std::nullopt;
    };
    // The list is a snapshot: titles are those at the time of the call, and each entry holds a
    // QPointer because its window may be closed before the entry is chosen.
    app.windows = [weakSelf] {
        std::vector<std::pair<std::string, std::function<void()>>> list;
        auto self = weakSelf.lock();
        if (!self) return list;
        for (const auto& window : self->windows) {
            QPointer<QWidget> widget = window->window();
            // Qt counts a minimized window as visible, so it stays in the list, and choosing it
            // restores it through showNormal.
            if (!widget || !widget->isVisible()) continue;
            list.emplace_back(widget->windowTitle().toStdString(), [widget] {
                if (!widget) return;
                widget->showNormal();
                widget->raise();
                widget->activateWindow();
            });
        }
        return list;
    };
    return app;
}

void AppDelegate::installMainMenu(MainWindow& window)
{
    window.installMenuBar(menuCommands());
}

void AppDelegate::newWindow()
{
    openWindow(std::nullopt);
}

std::optional<std::string> AppDelegate::currentProfile() const
{
    MainWindow* front = frontWindow();
    return front ? front->commands->currentProfile() : std::nullopt;
}

// Cascades the new window from the earlier one: with that at (100, 80) the new one goes to (124,
// 104). It is moved before it is shown, so it does not appear elsewhere first. Without an earlier
// window, MainWindow's own show is used.
void AppDelegate::placeWindow(MainWindow& window, MainWindow* after)
{
    if (after && after->window() && window.window()) {
        window.window()->move(after->window()->pos() + QPoint(24, 24));
        window.window()->show();
        window.window()->raise();
        window.window()->activateWindow();
    } else {
        window.show();
    }
}

void AppDelegate::openProfileWindow(const std::string& profile)
{
    // Read before makeWindow, so this can only be a window that was there earlier; it lends its
    // spare shell and its position to the new one.
    MainWindow* front = frontWindow();
    MainWindow& window = makeWindow();
    if (front) window.workspace->takeSpareShell(*front->workspace);
    window.openProfileTab(profile);
    // A window whose first tab did not open goes again and is never saved.
    if (window.navigation->tabs().empty()) {
        window.close();
        return;
    }
    // Shown once its first tab is in it, as every new window.
    placeWindow(window, front);
    window.workspace->startSavingTabs(tabStore);
}

// An existing panel is brought forward again, still following the window it was first opened from.
// A new one takes the front window, else the first; with no window there is no look to take and
// nothing opens.
void AppDelegate::showAboutPanel()
{
    if (!aboutPanel_) {
        MainWindow* front = frontWindow();
        if (!front && !windows.empty()) front = windows.front().get();
        if (!front) return;
        aboutPanel_ = new AboutPanel(front->workspace);
    }
    aboutPanel_->show();
    aboutPanel_->raise();
    aboutPanel_->activateWindow();
}

} // namespace korvel
