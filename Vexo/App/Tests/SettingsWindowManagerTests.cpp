// Windows under a real window manager on a display of the test's own: what the user does to the
// settings window there (minimising it, working in the terminal beside it) stays done while the
// configuration file changes underneath; the main window's title area zooms and moves it.
#include "Vexo/App/Tests/OwnDisplay.h"

#include "Vexo/App/MainWindow.h"
#include "Vexo/Settings/SettingsScreen.h"

#include <QProcess>
#include <QScreen>
#include <QWindow>

#include <gtest/gtest.h>

#include <cmath>
#include <csignal>
#include <cstdlib>
#include <optional>

#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

namespace korvel {
namespace {

using namespace apptest;

struct UnderAWindowManager : LaunchedOnOwnDisplay {
    pid_t manager = -1;

    void SetUp() override
    {
        if (std::system("command -v openbox >/dev/null 2>&1") != 0) GTEST_SKIP() << "openbox is missing (scripts/install-deps)";
        if (!display) display = std::make_unique<OwnDisplay>();
        ASSERT_FALSE(display->name.empty()) << "Xvfb did not start";
        manager = ::fork();
        if (manager == 0) {
            ::prctl(PR_SET_PDEATHSIG, SIGTERM);
            ::setenv("DISPLAY", display->name.c_str(), 1);
            ::setenv("HOME", home.path.c_str(), 1); // its caches go with the test's home
            ::execlp("openbox", "openbox", static_cast<char*>(nullptr));
            ::_exit(127);
        }
        LaunchedOnOwnDisplay::SetUp();
    }
    void TearDown() override
    {
        LaunchedOnOwnDisplay::TearDown();
        if (manager > 0) {
            ::kill(manager, SIGTERM);
            ::waitpid(manager, nullptr, 0);
        }
    }

};

struct SettingsUnderAWindowManager : UnderAWindowManager {
    std::string configuration() const override { return "restore-tabs = false\njunk line here\nother junk\n"; }

    static int fittedHeight(const SettingsWindow& settings)
    {
        return std::min<int>(std::ceil(settings.naturalHeight()), settings.window()->screen()->availableGeometry().height());
    }
};

TEST_F(SettingsUnderAWindowManager, AMinimisedSettingsWindowStaysThereWhenTheFileChangesAndFitsWhenShownAgain)
{
    delegate->showSettingsWindow();
    ASSERT_TRUE(delegate->settingsWindow);
    SettingsWindow& settings = *delegate->settingsWindow;
    QWidget* shown = settings.window();
    // The advanced pane lists the file's lines that are no settings: its height follows the file.
    settings.screen()->selectPane(SettingsPane::advanced);
    ASSERT_TRUE(waitFor([&] {
        return shown->windowHandle() && shown->windowHandle()->isExposed() && settings.naturalHeight() > 0
            && shown->height() == fittedHeight(settings);
    }));

    // Minimised as the task bar does it, and back to typing in the terminal.
    shown->showMinimized();
    ASSERT_TRUE(waitFor([&] { return !shown->windowHandle()->isExposed(); }));
    ASSERT_NO_FATAL_FAILURE(activate(window()));

    const double before = settings.naturalHeight();
    home.write(".config/korvel/config", "restore-tabs = false\njunk line here\n");
    ASSERT_TRUE(waitFor([&] { return settings.naturalHeight() > 0 && settings.naturalHeight() < before; }));
    // Time for a fit and the window manager's answer to it.
    waitFor([] { return false; }, 1500ms);
    EXPECT_TRUE(shown->isMinimized());
    EXPECT_FALSE(shown->windowHandle()->isExposed());
    EXPECT_FALSE(shown->isActiveWindow());
    EXPECT_TRUE(window().window()->isActiveWindow());

    // Back from the task bar, it takes the height its content needs now.
    shown->showNormal();
    ASSERT_TRUE(waitFor([&] { return shown->windowHandle()->isExposed(); }));
    EXPECT_TRUE(waitFor([&] { return shown->height() == fittedHeight(settings); }))
        << shown->height() << " " << fittedHeight(settings);
}

// The looks that draw the window's title area themselves.
struct TitleAreaUnderAWindowManager : UnderAWindowManager, ::testing::WithParamInterface<const char*> {
    std::string configuration() const override { return std::string("theme = ") + GetParam() + "\nrestore-tabs = false\n"; }

    // Runs xdotool against the display while the program goes on handling its events, as the
    // user's hands go on while the program works.
    bool hands(const std::string& arguments)
    {
        QProcess process;
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        environment.insert("DISPLAY", QString::fromStdString(display->name));
        process.setProcessEnvironment(environment);
        process.start("xdotool", QString::fromStdString(arguments).split(' ', Qt::SkipEmptyParts));
        return waitFor([&] { return process.state() == QProcess::NotRunning; }) && process.exitStatus() == QProcess::NormalExit
            && process.exitCode() == 0;
    }

    // The middle of the title area, in the screen's coordinates, as the window lies now.
    std::optional<QPoint> titleArea()
    {
        QWidget* shown = window().window();
        for (auto* widget : shown->findChildren<QWidget*>()) {
            auto* host = dynamic_cast<qt::ViewHostWidget*>(widget);
            if (!host || !host->isVisible()) continue;
            host->refresh();
            for (int y = 1; y < std::min(host->height(), 80); ++y)
                if (host->host().isWindowDragArea({host->width() / 2.0, double(y)})) return host->mapToGlobal(QPoint(host->width() / 2, y + 2));
        }
        return std::nullopt;
    }
};

// A double click on the title area zooms the window and a second gives its size back; pressing
// there and moving moves the window. Real clicks, which the window manager sees too.
TEST_P(TitleAreaUnderAWindowManager, aDoubleClickZoomsTheWindowAndADragMovesIt)
{
    QWidget* shown = window().window();
    ASSERT_TRUE(waitFor([&] { return shown->windowHandle() && shown->windowHandle()->isExposed() && titleArea(); }));
    auto at = [&] {
        const QPoint point = *titleArea();
        return std::to_string(point.x()) + " " + std::to_string(point.y());
    };
    // Each double click waits out the last one's interval first, so its press is no third click.
    const QRect normal = shown->geometry();
    ASSERT_TRUE(hands("sleep 0.6 mousemove --sync " + at() + " click --repeat 2 --delay 120 1"));
    EXPECT_TRUE(waitFor([&] { return shown->isMaximized(); }, 5s));
    ASSERT_TRUE(hands("sleep 0.6 mousemove --sync " + at() + " click --repeat 2 --delay 120 1"));
    EXPECT_TRUE(waitFor([&] { return !shown->isMaximized() && shown->geometry() == normal; }, 5s))
        << shown->isMaximized() << " " << shown->geometry().x() << "," << shown->geometry().y() << " " << shown->width();

    std::string drag = "sleep 0.6 mousemove --sync " + at() + " mousedown 1 sleep 0.2";
    // The first step starts the move; a loaded machine may take a while to hand it to the window
    // manager, which follows the pointer only from then on.
    for (int step = 0; step < 8; ++step) drag += std::string(" mousemove_relative --sync 10 5 sleep ") + (step == 0 ? "0.6" : "0.05");
    ASSERT_TRUE(hands(drag + " sleep 0.2 mouseup 1"));
    // The move begins once the pointer has gone a little way: the window follows the rest.
    EXPECT_TRUE(waitFor([&] {
        const QPoint moved = shown->geometry().topLeft() - normal.topLeft();
        return moved.x() >= 60 && moved.x() <= 80 && moved.y() >= 30 && moved.y() <= 40;
    }, 5s))
        << shown->geometry().x() - normal.x() << "," << shown->geometry().y() - normal.y();
}

INSTANTIATE_TEST_SUITE_P(Looks, TitleAreaUnderAWindowManager, ::testing::Values("minimal", "classic", "win95"));

} // namespace
} // namespace korvel
