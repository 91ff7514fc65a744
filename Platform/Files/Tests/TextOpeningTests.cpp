// The desktop's default application for a type, from association files in temporary folders. The
// desktop's lookup reads the XDG folders once, so each case sets them before its first lookup (every
// test runs in a process of its own).
#include "Platform/Files/TextOpening.h"

#include "Platform/Testing/TestSupport.h"

#include <gtest/gtest.h>


namespace korvel {
namespace {

// Temporary XDG folders with two installed editors (their programs exist) and one that is not.
struct Desktop {
    test::TempFolder folder;
    test::ScopedEnvironment environment;
    std::filesystem::path system, nested;
    Desktop()
    {
        environment.set("XDG_CONFIG_HOME", folder / "config");
        environment.set("XDG_CONFIG_DIRS", folder / "system-config");
        environment.set("XDG_DATA_HOME", folder / "home-data");
        environment.set("XDG_DATA_DIRS", folder / "system-data");
        environment.set("XDG_CURRENT_DESKTOP", std::nullopt);
        system = folder.write("system-data/applications/pad.desktop", entry("Pad", "/bin/cat"));
        nested = folder.write("home-data/applications/org/editor.desktop", entry("Editor", "/bin/cat"));
        folder.write("system-data/applications/gone.desktop", entry("Gone", "/nonexistent/editor"));
        folder.write("system-data/applications/mimeinfo.cache", "[MIME Cache]\ntext/plain=pad.desktop;\n");
    }
    static std::string entry(const std::string& name, const std::string& program)
    {
        return "[Desktop Entry]\nType=Application\nName=" + name + "\nExec=" + program + " %F\nMimeType=text/plain;\n";
    }
};

TEST(DefaultApplication, TheUsersDefaultWinsAndUninstalledOnesArePassedOver)
{
    Desktop desktop;
    desktop.folder.write("config/mimeapps.list",
        "[Added Associations]\ntext/plain=pad.desktop;\n"
        "[Default Applications]\ntext/html=browser.desktop\ntext/plain=gone.desktop;org-editor.desktop;\n");
    EXPECT_EQ(defaultApplication("text/plain"), desktop.nested);
    EXPECT_FALSE(defaultApplication("image/png"));
}

TEST(DefaultApplication, InstalledAssociationsWithoutADefault)
{
    Desktop desktop;
    EXPECT_EQ(defaultApplication("text/plain"), desktop.system);
}

} // namespace
} // namespace korvel
