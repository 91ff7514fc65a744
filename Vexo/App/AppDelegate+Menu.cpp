#include "Vexo/App/AppDelegate.h"

#include "Platform/Log/Logger.h"
#include "Platform/Paths/Paths.h"
#include "Resources/Localized.h"
#include "Platform/Qt/ViewHostWidget.h"
#include "Vexo/App/ThemePalette.h"
#include "Vexo/Controls/AboutCredits.h"
#include "Vexo/Controls/ThemeStyle.h"

#include <QApplication>
#include <QLabel>
#include <QVBoxLayout>

namespace korvel {

namespace {
const Logger log{"AppDelegate"};

std::string displayName()
{
    return QGuiApplication::applicationDisplayName().toStdString();
}

// The credits in the look: names in bold, licences in the muted colour, every run plain text.
ui::View creditsView(const Theme& theme)
{
    auto entries = AboutCredits::entries(paths::shareDir() / "licences", [](std::string_view key) { return localized(key); });
    auto text = AboutCredits::attributedString(entries, uiColor(readableColour(theme.terminalText, theme.windowBackground, theme)),
                                               uiColor(mutedText(theme.windowBackground, theme)));
    return lookRoot(ui::ScrollView(ui::Text(text).textSelection().padding(12).frame(ui::FlexFrame().maxWidth(ui::infinity).alignment(ui::Alignment::leading())))
                        .background(uiColor(theme.windowBackground)),
                    theme);
}
} // namespace

AppCommands AppDelegate::menuCommands()
{
    std::weak_ptr<AppDelegate> weakSelf = weak();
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
    app.windows = [weakSelf] {
        std::vector<std::pair<std::string, std::function<void()>>> list;
        auto self = weakSelf.lock();
        if (!self) return list;
        for (const auto& window : self->windows) {
            QPointer<QWidget> widget = window->window();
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

void AppDelegate::showAboutPanel()
{
    if (!aboutPanel_) {
        auto* panel = new QWidget(nullptr, Qt::Dialog);
        panel->setAttribute(Qt::WA_DeleteOnClose);
        panel->setObjectName(QStringLiteral("aboutPanel"));
        panel->setWindowTitle(QString::fromStdString(localizedFormat("menu.app.about ", displayName())));
        auto* layout = new QVBoxLayout(panel);
        auto* name = new QLabel(QString::fromStdString(displayName()), panel);
        name->setTextFormat(Qt::PlainText);
        QFont bold = name->font();
        bold.setBold(true);
        bold.setPointSizeF(bold.pointSizeF() * 1.4);
        name->setFont(bold);
        name->setAlignment(Qt::AlignHCenter);
        layout->addWidget(name);
        const Theme theme = frontWindow() ? frontWindow()->workspace->theme : Theme::minimal(Theme::Appearance::dark);
        panel->setPalette(themePalette(theme, panel->palette()));
        panel->setAutoFillBackground(true);
        auto* credits = new qt::ViewHostWidget([theme](ui::BuildContext&) { return creditsView(theme); }, panel);
        credits->setObjectName(QStringLiteral("aboutCredits"));
        layout->addWidget(credits);
        // Wide enough for the licences' own lines (up to some 75 characters, in capitals too),
        // which would otherwise wrap again a word before their end.
        panel->resize(640, 480);
        aboutPanel_ = panel;
    }
    aboutPanel_->show();
    aboutPanel_->raise();
    aboutPanel_->activateWindow();
}

} // namespace korvel
