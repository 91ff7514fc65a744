// The settings window under a real window manager on a display of the test's own: what the user
// does to it there (minimising it, working in the terminal beside it) stays done while the
// configuration file changes underneath.
#include "Vexo/App/Tests/OwnDisplay.h"

#include "Vexo/Settings/SettingsScreen.h"

#include <QScreen>
#include <QWindow>

#include <gtest/gtest.h>

#include <cmath>
#include <csignal>
#include <cstdlib>

#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

namespace korvel {
namespace {

using namespace apptest;

struct SettingsUnderAWindowManager : LaunchedOnOwnDisplay {
    pid_t manager = -1;

    std::string configuration() const override { return "restore-tabs = false\njunk line here\nother junk\n"; }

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

} // namespace
} // namespace korvel
