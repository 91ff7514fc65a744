// The tray icon on a real display: it shows once a tray host runs (trayer, started here).
#include <QMenu>
#include <QProcess>

#include <cstdlib>
#include <string>

#include "Platform/Qt/Tests/QtTestSupport.h"
#include "Platform/Qt/TrayIcon.h"

using namespace korvel::ui;

namespace korvel::qt {
namespace {

using testing::waitFor;

TEST(Tray, theIconShowsInARunningTrayHostWithAMenuOfTheMoment) {
    auto& app = testing::application(true);
    if (QGuiApplication::platformName() == "offscreen") GTEST_SKIP() << "needs a display (run under Xvfb)";
    QProcess host;
    host.start("trayer", {"--SetDockType", "false"});
    ASSERT_TRUE(host.waitForStarted());
    ASSERT_TRUE(waitFor([] { return TrayIcon::isSystemTrayAvailable(); }));

    int sessions = 1;
    std::vector<std::string> ended;
    TrayIcon tray;
    tray.setSymbol("terminal", "Hidden sessions");
    tray.setMenu([&] {
        std::vector<MenuItem> items{MenuItem{"Hidden sessions", {}, false}};
        for (int i = 0; i < sessions; ++i) {
            std::string name = "mac " + std::to_string(i);
            MenuItem item{name, [&ended, name] { ended.push_back(name); }};
            item.subtitle = "zsh";
            items.push_back(item);
        }
        return items;
    });
    EXPECT_FALSE(tray.systemTrayIcon().icon().isNull());
    EXPECT_EQ(tray.systemTrayIcon().toolTip(), "Hidden sessions");
    tray.show();
    EXPECT_TRUE(waitFor([&] { return tray.isVisible() && tray.systemTrayIcon().geometry().isValid(); }));

    // A click of the primary button, as the user gives it, opens the menu of the moment. The tray
    // host may still be placing the icon when it first reports where: a click that reached
    // nothing is given again.
    bool opened = false;
    for (int attempt = 0; attempt < 3 && !opened; ++attempt) {
        const QPoint centre = tray.systemTrayIcon().geometry().center();
        const std::string click = "xdotool mousemove " + std::to_string(centre.x()) + " " + std::to_string(centre.y()) + " click 1";
        ASSERT_EQ(std::system(click.c_str()), 0);
        opened = waitFor([&] { return tray.menu()->isVisible(); }, 2000);
    }
    EXPECT_TRUE(opened);
    EXPECT_EQ(tray.menu()->actions().size(), 2);
    tray.menu()->hide();

    sessions = 2;
    emit tray.menu()->aboutToShow();
    ASSERT_EQ(tray.menu()->actions().size(), 3);
    EXPECT_FALSE(tray.menu()->actions()[0]->isEnabled());
    EXPECT_EQ(tray.menu()->actions()[1]->text(), "mac 0\tzsh");
    tray.menu()->actions()[2]->trigger();
    EXPECT_EQ(ended, std::vector<std::string>{"mac 1"});

    tray.hide();
    host.terminate();
    host.waitForFinished();
    app.processEvents();
}

}  // namespace
}  // namespace korvel::qt
