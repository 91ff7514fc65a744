// The application's tour in every look and appearance, on the real widgets: the window with its
// panels, the history search, the find bar, the close question, the remote tab dialog, the
// settings window's panes and the About panel. In each, every text the user sees is whole and
// reads on what lies under it.
#include "Vexo/App/Tests/LaunchedApp.h"

#include "Platform/Runtime/Executors.h"
#include "Platform/Runtime/Task.h"
#include "Vexo/App/Tests/LooksAudit.h"
#include "Vexo/Settings/SettingsScreen.h"

#include <QProcess>
#include <QScreen>
#include <QWindow>
#include <QSurfaceFormat>
#include <QtTest/QTest>

#include <gtest/gtest.h>

#include <filesystem>

namespace korvel {
namespace {

using namespace apptest;

// A 1200 x 100 PNG, drawn by the toolkit.
void writeWideImage(const fs::path& path)
{
    QImage image(1200, 100, QImage::Format_RGB32);
    image.fill(QColor(40, 90, 200));
    ASSERT_TRUE(image.save(QString::fromStdString(path.string()), "PNG"));
}

struct Tour : LaunchFixture {
    fs::path project;

    void SetUp() override
    {
        home.write(".zsh_history", ": 1700000000:0;git status\n: 1700000001:0;make test\n: 1700000002:0;ssh build-server.example.org\n");
        home.write(".config/korvel/env.d/staging.env", "API_URL=https://staging.example.org\n");
        project = home.path / "project";
        fs::create_directories(project / "images");
        ASSERT_NO_FATAL_FAILURE(writeWideImage(project / "images" / "wide.png"));
        // Read by this process already; the shells' environment panes show short values only.
        for (const char* name : {"ASAN_OPTIONS", "UBSAN_OPTIONS", "LSAN_OPTIONS"}) environment.set(name, std::nullopt);
        launchWithShell();
    }
    // The look the configuration file names, once the window follows it.
    void useLook(const std::string& look, const std::string& appearance)
    {
        home.write(".config/korvel/config", "theme = " + look + "\nappearance = " + appearance + "\n");
        const Theme expected = Workspace::makeTheme(*fromRawValue<Configuration::ThemeName>(look),
                                                    appearance == "light" ? Theme::Appearance::light : Theme::Appearance::dark,
                                                    Configuration::Phosphor::green);
        ASSERT_TRUE(waitFor([&] { return window().workspace->theme == expected; })) << look << " " << appearance;
    }
    // Lets the views settle, then checks everything on the window.
    void check(QWidget* top, const std::string& where)
    {
        for (int i = 0; i < 5; ++i) QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
        EXPECT_EQ(looks::unreadableOrCut(top, window().workspace->theme.windowBackground), std::vector<std::string>{}) << where;
    }
};

TEST_F(Tour, EveryTextOnTheWayIsWholeAndReadableInEveryLook)
{
    MainWindow& w = window();
    for (const char* look : {"minimal", "minimal-zero", "classic", "win95", "crt"}) {
        for (const char* appearance : {"light", "dark"}) {
            const std::string name = std::string(look) + "-" + appearance;
            SCOPED_TRACE(name);
            ASSERT_NO_FATAL_FAILURE(useLook(look, appearance));
            check(w.window(), name + " window");

            // The sidebar's inspector (on a wide image) and files panes. (The environment pane
            // shows the shell's variables, whose long values it cuts on purpose.)
            w.workspace->startInspection((project / "images" / "wide.png").string(), selected());
            for (int pane = 0; pane < 2; ++pane) {
                w.commands->toggleSidebarPane(pane);
                check(w.window(), name + " sidebar pane " + std::to_string(pane));
            }
            w.commands->toggleSidebar();
            w.commands->toggleGitPanel();
            check(w.window(), name + " git panel");
            w.commands->toggleGitPanel();

            // The history search.
            w.commands->toggleHistorySearch();
            // Once the history is read: its rows and their count are what the user reads.
            EXPECT_TRUE(waitFor([&] { return w.workspace->historySearch && w.workspace->historySearch->matches.size() == 3; }));
            check(w.window(), name + " history search");
            w.commands->toggleHistorySearch();

            // A tab's name being edited.
            w.navigation->beginRenaming(selected());
            check(w.window(), name + " tab name field");
            w.navigation->setRenamingTabID(std::nullopt);

            w.commands->showSearch();
            check(w.window(), name + " find bar");
            w.navigation->setSearchShown(false);

            // The remote tab dialog.
            w.navigation->setRemoteTabDialogShown(true);
            check(w.window(), name + " remote tab dialog");
            w.navigation->setRemoteTabDialogShown(false);

            // Saving the tab's profile when it has one: the overwrite dialog.
            w.navigation->updateTab(selected(), [](Tab& tab) {
                if (!tab.environment) tab.environment = TabEnvironment{};
                tab.environment->profile = TabEnvironment::Profile{"staging", {{"API_URL", "https://staging.example.org"}}};
            });
            w.workspace->beginProfileSave(selected());
            ASSERT_TRUE(waitFor([&] { return w.navigation->tab(selected())->profileSave == ProfileSave::overwriting; }));
            check(w.window(), name + " overwrite dialog");
            w.navigation->updateTab(selected(), [](Tab& tab) { tab.profileSave = std::nullopt; });

            // A close question.
            std::optional<CloseAnswer> answer;
            spawnTask(mainExecutor(), [](MainWindow* w, std::optional<CloseAnswer>* answer) -> asio::awaitable<void> {
                *answer = co_await w->askToClose({CloseQuestion::CloseWindow{2, {"vim", "htop"}, 1}});
            }(&w, &answer), "Question");
            ASSERT_TRUE(waitFor([&] { return AlertSheet::front(w.window()) != nullptr; }));
            check(w.window(), name + " close question");
            AlertSheet::front(w.window())->press(-1);
            ASSERT_TRUE(waitFor([&] { return answer.has_value(); }));

            // The settings window's panes.
            delegate->showSettingsWindow();
            ASSERT_TRUE(waitFor([&] { return delegate->settingsWindow && delegate->settingsWindow->window()->isVisible(); }));
            for (auto pane : allSettingsPanes) {
                delegate->settingsWindow->screen()->selectPane(pane);
                check(delegate->settingsWindow->window(), name + " settings " + std::string(rawText(pane)));
            }
            delegate->settingsWindow->close();

            // The About panel.
            delegate->menuCommands().showAbout();
            QWidget* about = nullptr;
            ASSERT_TRUE(waitFor([&] {
                for (QWidget* top : QApplication::topLevelWidgets())
                    if (top->objectName() == QStringLiteral("aboutPanel") && top->isVisible()) about = top;
                return about != nullptr;
            }));
            check(about, name + " about");
            about->close();
        }
    }
}

// With a window manager running, the settings window keeps its top edge through changes of look
// and pane, stays on the screen's available area, and shrinks for a shorter pane.
TEST_F(Tour, TheSettingsWindowKeepsItsTopEdgeAndStaysOnTheScreen)
{
    QProcess manager;
    manager.start(QStringLiteral("openbox"), {});
    if (!manager.waitForStarted(5000)) GTEST_SKIP() << "openbox is missing (scripts/install-deps)";
    struct Stop {
        QProcess& process;
        ~Stop()
        {
            process.terminate();
            process.waitForFinished(5000);
        }
    } stop{manager};

    delegate->showSettingsWindow();
    ASSERT_TRUE(waitFor([&] { return delegate->settingsWindow && delegate->settingsWindow->window()->isVisible(); }));
    QWidget* settings = delegate->settingsWindow->window();
    // As the main windows, without the window manager's title bar: the window is its content.
    ASSERT_TRUE(waitFor([&] { return settings->windowHandle() && settings->windowHandle()->isExposed(); }, 10s));
    EXPECT_EQ(settings->frameGeometry(), settings->geometry());
    const QRect area = settings->screen()->availableGeometry();
    auto settled = [&] {
        QRect last;
        int same = 0;
        // Still for a while: the fit happens on the turn after the screen reports its height.
        waitFor([&] {
            QRect now = settings->frameGeometry();
            same = now == last ? same + 1 : 0;
            last = now;
            return same > 20;
        }, 10s);
        return last;
    };
    settings->move(area.left() + 40, area.top() + 60);
    QRect before = settled();
    for (const char* look : {"crt", "classic", "win95", "minimal"}) {
        SCOPED_TRACE(look);
        ASSERT_NO_FATAL_FAILURE(useLook(look, "dark"));
        const QRect now = settled();
        EXPECT_EQ(now.top(), before.top());
        EXPECT_TRUE(area.contains(now)) << now.top() << " " << now.bottom();
    }

    // A shorter pane shrinks it; a taller one near the bottom of the screen moves it up.
    delegate->settingsWindow->screen()->selectPane(SettingsPane::appearance);
    const int tall = settled().height();
    delegate->settingsWindow->screen()->selectPane(SettingsPane::profiles);
    EXPECT_LT(settled().height(), tall);
    settings->move(area.left() + 40, area.bottom() - 150);
    settled();
    delegate->settingsWindow->screen()->selectPane(SettingsPane::appearance);
    const QRect moved = settled();
    EXPECT_TRUE(area.contains(moved)) << moved.top() << " " << moved.bottom();
    EXPECT_EQ(moved.height(), std::min(tall, area.height()));
}

} // namespace
} // namespace korvel
