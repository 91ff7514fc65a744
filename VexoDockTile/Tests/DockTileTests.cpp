/*
 * Runs DockTile inside the test process, from what triggers a redraw (configuration edits, the
 * system appearance, the application quitting, the end of a sleep) to the icon files it installs.
 * Each source image has one colour, so a pixel of the installed icon tells which asset was drawn,
 * while the captured log tells how often. Triggers that come through files, sockets or D-Bus need
 * the event loop pumped; direct calls are checked at once. The last two tests cover the icon theme
 * writer and the real icon images.
 */
#include "Platform/Log/LogCapture.h"
#include "Platform/Qt/DesktopAppearance.h"
#include "VexoDockTile/DockTile.h"
#include "VexoDockTile/Tests/DockTileTestSupport.h"
#include "VexoDockTile/Tests/UnixListener.h"

#include <systemd/sd-bus.h>

#include <sys/stat.h>

namespace korvel::test {
namespace {

namespace fs = std::filesystem;

void setSystemDark(bool dark)
{
    // In the portal's color-scheme setting 1 prefers dark and 2 prefers light.
    qt::DesktopAppearance::shared().apply("org.freedesktop.appearance", "color-scheme", dark ? 1u : 2u, std::nullopt);
}

class DockTileTest : public DockTileFixture {
protected:
    // The shared appearance outlives a test: left dark, it would turn the default icon of the next
    // one from AppIcon-minimal-light into AppIcon.
    void TearDown() override { setSystemDark(false); }

    HostApplication host(std::optional<fs::path> executable = std::nullopt) const
    {
        return {root / "bundle", executable};
    }

    std::shared_ptr<UserIconTheme> tile() const { return std::make_shared<UserIconTheme>(root / "data"); }

    // Counts draws by their log lines, since drawing an unchanged icon leaves no trace in the
    // files.
    size_t renders() const { return log.matching("DockTile", "Dock icon: ").size(); }

    LogCapture log;
};

TEST_F(DockTileTest, ThemeChangesInTheFileSwitchTheInstalledIcon)
{
    writeConfiguration("theme = classic\nappearance = light\n");
    DockTile dockTile(host());
    dockTile.setDockTile(tile());
    ASSERT_TRUE(installedIconIs("AppIcon-classic"));
    // installedColour() without a size reads the 48-pixel icon; the other sizes must show the same
    // asset.
    for (int size : UserIconTheme::sizes())
        EXPECT_EQ(installedColour(size), installedColour()) << size;

    // An editor's save: a new file renamed over the old one.
    std::ofstream(root / "home/.config/korvel/config.new") << "theme = win95\nappearance = light\n";
    // The rename puts a different inode at the path, so following the old file alone would miss
    // this save.
    fs::rename(root / "home/.config/korvel/config.new", root / "home/.config/korvel/config");
    EXPECT_TRUE(pumpUntil([&] { return installedIconIs("AppIcon-win95-light"); }));
    EXPECT_EQ(dockTile.configuration().theme, Configuration::ThemeName::win95);
}

TEST_F(DockTileTest, StoppingLeavesTheConfigurationAndStartingAgainRereadsTheFile)
{
    writeConfiguration("theme = win95\nappearance = dark\n");
    DockTile dockTile(host());
    dockTile.setDockTile(tile());
    ASSERT_TRUE(installedIconIs("AppIcon-win95-dark"));

    dockTile.setDockTile(nullptr);
    writeConfiguration("theme = classic\nappearance = dark\n");
    EXPECT_EQ(dockTile.configuration().theme, Configuration::ThemeName::win95);
    dockTile.render();
    EXPECT_TRUE(installedIconIs("AppIcon-win95-dark")) << "no tile, nothing drawn";

    // Setting a tile reads the file and draws before returning, so no pumping is needed to see the
    // classic icon.
    dockTile.setDockTile(tile());
    EXPECT_TRUE(installedIconIs("AppIcon-classic-dark"));
}

TEST_F(DockTileTest, TheSystemAppearanceCountsOnlyForTheAppearanceSystem)
{
    // No file: the defaults, minimal in the system's appearance; minimal dark is the app's own icon.
    DockTile dockTile(host());
    dockTile.setDockTile(tile());
    ASSERT_TRUE(installedIconIs("AppIcon-minimal-light"));
    setSystemDark(true);
    EXPECT_TRUE(installedIconIs("AppIcon")) << "the portal's change redraws at once";
    EXPECT_EQ(log.matching("DockTile", "Dock icon: bundle").size(), 1u);

    writeConfiguration("theme = crt\ncrt-phosphor = amber\nappearance = dark\n");
    ASSERT_TRUE(pumpUntil([&] { return installedIconIs("AppIcon-crt-amber-dark"); }));
    // A system change redraws synchronously, so an immediate check is enough to show that
    // appearance = dark ignores it.
    setSystemDark(false);
    EXPECT_TRUE(installedIconIs("AppIcon-crt-amber-dark"));

    // The system is light since the step above, so this file first resolves to the light amber
    // icon.
    writeConfiguration("theme = crt\ncrt-phosphor = amber\nappearance = system\n");
    ASSERT_TRUE(pumpUntil([&] { return installedIconIs("AppIcon-crt-amber-light"); }));
    setSystemDark(true);
    EXPECT_TRUE(installedIconIs("AppIcon-crt-amber-dark"));
}

TEST_F(DockTileTest, AMissingImageShowsTheApplicationsOwnIcon)
{
    fs::remove(root / "bundle/icons/AppIcon-win95-light.png");
    writeConfiguration("theme = win95\nappearance = light\n");
    DockTile dockTile(host());
    dockTile.setDockTile(tile());
    EXPECT_TRUE(installedIconIs("AppIcon"));
    // The log names the asset the configuration asked for, even though the application's own icon
    // is what gets installed.
    EXPECT_EQ(log.matching("DockTile", "Dock icon: AppIcon-win95-light").size(), 1u);
}

TEST_F(DockTileTest, OnlyTheHostQuittingRedrawsAndAnUnknownIdentityMatchesNothing)
{
    struct Case {
        std::optional<fs::path> hostExecutable;
        InstanceWatch::Identity terminated;
        bool redraws;
    };
    const auto self = fs::canonical("/proc/self/exe").string();
    // The host path is a symbolic link while the identity is the resolved path, so the first row
    // matches only if the host's path is resolved too. Where both sides are unknown, the two must
    // not count as equal.
    const Case cases[] = {
        {"/proc/self/exe", self, true},
        {"/proc/self/exe", "/usr/bin/other", false},
        {"/proc/self/exe", std::nullopt, false},
        {"/proc/self/exe", "", false},
        {std::nullopt, std::nullopt, false},
        {std::nullopt, self, false},
        {root / "no-such-program", std::nullopt, false},
    };
    for (const auto& c : cases) {
        DockTile dockTile(host(c.hostExecutable));
        dockTile.setDockTile(tile());
        // Setting the tile has already drawn; clearing leaves only what appDidTerminate() draws
        // before it returns.
        log.clear();
        dockTile.appDidTerminate(c.terminated);
        EXPECT_EQ(renders(), c.redraws ? 1u : 0u) << c.terminated.value_or("(unknown)");
    }
}

TEST_F(DockTileTest, TheApplicationQuittingRedrawsAtOnceAndASecondLater)
{
    DockTile dockTile(host("/proc/self/exe"));
    dockTile.setDockTile(tile());
    // Both starting draws must be over before the log is cleared, or a late one would be counted
    // as a redraw for the quit.
    ASSERT_TRUE(pumpUntil([&] { return renders() == 2; }));
    // The application starts after the helper: its socket's folder does not exist yet.
    UnixListener application(root / "run/dev.korvel.Korvel/instance.sock");
    ASSERT_TRUE(application.isListening());
    // The watch can notice a quit only through a connection it holds, so the test waits until one
    // has arrived.
    ASSERT_TRUE(pumpUntil([&] { return application.accept(); }));

    log.clear();
    application.quit();
    ASSERT_TRUE(pumpUntil([&] { return !log.matching("DockTile", "after the app quit").empty(); }));
    EXPECT_EQ(renders(), 1u);
    // Taken after the first redraw was seen, so the measured gap is a little shorter than the real
    // one; the 900 ms bound leaves room for that.
    auto quitAt = std::chrono::steady_clock::now();
    ASSERT_TRUE(pumpUntil([&] { return renders() == 2; }));
    EXPECT_GE(std::chrono::steady_clock::now() - quitAt, std::chrono::milliseconds(900));
}

TEST_F(DockTileTest, TheEndOfASleepRedraws)
{
    // The session bus stands in for the system bus, with this test as logind.
    const char* session = std::getenv("DBUS_SESSION_BUS_ADDRESS");
    if (!session)
        GTEST_SKIP() << "no session bus";
    // Must be set before the DockTile is made, because the address is read when the system bus is
    // opened.
    environment.set("DBUS_SYSTEM_BUS_ADDRESS", session);
    sd_bus* logind = nullptr;
    ASSERT_GE(sd_bus_open_user(&logind), 0);
    // The helper's match names this sender, so the bus delivers the signals only if they come from
    // the owner of the name.
    ASSERT_GE(sd_bus_request_name(logind, "org.freedesktop.login1", 0), 0);

    DockTile dockTile(host());
    dockTile.setDockTile(tile());
    // Drawn at once and again for the file's first text.
    ASSERT_TRUE(pumpUntil([&] { return renders() == 2; }));
    log.clear();
    // The start of the sleep is sent first and messages keep their order, so once the wake-up is
    // logged the start has been handled as well, and one draw covers both.
    for (int starting : {1, 0})
        sd_bus_emit_signal(logind, "/org/freedesktop/login1", "org.freedesktop.login1.Manager", "PrepareForSleep", "b", starting);
    sd_bus_flush(logind);
    EXPECT_TRUE(pumpUntil([&] { return !log.matching("DockTile", "after wake").empty(); }));
    EXPECT_EQ(renders(), 1u) << "going to sleep draws nothing";
    sd_bus_flush_close_unref(logind);
}

TEST_F(DockTileTest, AnUnchangedIconIsNotRewritten)
{
    UserIconTheme theme(root / "data");
    QImage image(32, 32, QImage::Format_RGB32);
    image.fill(Qt::red);
    ASSERT_TRUE(theme.show(image));
    struct stat before {};
    ASSERT_EQ(::stat(theme.iconPath(256).c_str(), &before), 0);
    ASSERT_TRUE(theme.show(image));
    struct stat after {};
    ASSERT_EQ(::stat(theme.iconPath(256).c_str(), &after), 0);
    // A rewrite goes through a temporary file renamed into place, which would change the inode;
    // the same inode means the file was left alone.
    EXPECT_EQ(before.st_ino, after.st_ino);
}

TEST(AppIcons, EveryIconTheLooksNameIsDrawnAndEachDiffers)
{
    fs::path icons = fs::path(KORVEL_SHARE_DIR) / "icons";
    std::vector<QImage> images{QImage(QString::fromStdString((icons / "AppIcon.png").string()))};
    // Walks the enumeration by number, which relies on its values being consecutive from
    // classicDark to zeroLight.
    for (int value = int(DockIcon::classicDark); value <= int(DockIcon::zeroLight); ++value)
        images.emplace_back(QString::fromStdString((icons / (std::string(rawValue(DockIcon(value))) + ".png")).string()));
    for (size_t i = 0; i < images.size(); ++i) {
        // Checked before comparing, and fatal, since two images that failed to load would compare
        // as equal.
        ASSERT_FALSE(images[i].isNull()) << i;
        for (size_t j = 0; j < i; ++j)
            EXPECT_NE(images[i], images[j]) << i << " and " << j;
    }
}

} // namespace
} // namespace korvel::test
