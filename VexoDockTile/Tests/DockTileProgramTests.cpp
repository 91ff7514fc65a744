// The installed korvel-dock-tile program following the configuration file.
#include "Platform/Testing/Program.h"
#include "VexoDockTile/Tests/DockTileTestSupport.h"

namespace korvel::test {
namespace {

namespace fs = std::filesystem;

class DockTileProgramTest : public DockTileFixture {};

TEST_F(DockTileProgramTest, TheHelperSwitchesTheInstalledIconWhenTheThemeInTheFileChanges)
{
    writeConfiguration("theme = classic\nappearance = dark\n");
    // The helper's folders all lie under the temporary root: the configuration in HOME, the
    // installed icons in XDG_DATA_HOME and the source images in KORVEL_SHARE_DIR.
    const std::vector<std::string> environment{
        "HOME=" + (root / "home").string(), "XDG_DATA_HOME=" + (root / "data").string(),
        "XDG_RUNTIME_DIR=" + (root / "run").string(), "KORVEL_SHARE_DIR=" + (root / "bundle").string(),
        "PATH=/usr/bin:/bin"};
    Program helper(KORVEL_BINARY_DIR "/bin/korvel-dock-tile", {}, environment, root / "helper.log");
    ASSERT_GT(helper.pid, 0);
    // The first icon must be there before the file is edited, so that the next one can only come
    // from following the change.
    ASSERT_TRUE(waitUntil([&] { return installedIconIs("AppIcon-classic-dark"); })) << readFile(root / "helper.log");

    writeConfiguration("theme = crt\nappearance = dark\ncrt-phosphor = amber\n");
    EXPECT_TRUE(waitUntil([&] { return installedIconIs("AppIcon-crt-amber-dark"); })) << readFile(root / "helper.log");

    // The minimal look in the dark has no image of its own: the application's icon.
    writeConfiguration("theme = minimal\nappearance = dark\n");
    EXPECT_TRUE(waitUntil([&] { return installedIconIs("AppIcon"); })) << readFile(root / "helper.log");

    ::kill(helper.pid, SIGTERM);
    // The program blocks SIGTERM and reads it from a signalfd, which quits its event loop, so main
    // returns its own status instead of the signal killing the process.
    ASSERT_TRUE(helper.ended());
    EXPECT_TRUE(helper.exitedCleanly()) << helper.ending() << "\n" << readFile(root / "helper.log");
}

} // namespace
} // namespace korvel::test
