// The desktop's default application for a type, from association files in temporary folders.
#include "Platform/Files/TextOpening.h"

#include "Platform/Testing/TestSupport.h"

#include <gtest/gtest.h>

namespace korvel {
namespace {

TEST(DefaultApplication, FollowsTheAssociationFilesInOrder)
{
    test::TempFolder folder;
    DesktopFolders folders{{folder.path / "config"}, {folder.path / "home-data", folder.path / "system-data"}};
    auto system = folder.write("system-data/applications/mousepad.desktop", "[Desktop Entry]\n");
    folder.write("system-data/applications/mimeinfo.cache", "[MIME Cache]\ntext/plain=mousepad.desktop;\n");
    EXPECT_EQ(defaultApplication("text/plain", folders), system);

    // A user default wins; an entry that names no installed application is passed over.
    auto nested = folder.write("home-data/applications/org/editor.desktop", "[Desktop Entry]\n");
    folder.write("config/mimeapps.list",
                 "[Added Associations]\ntext/plain=mousepad.desktop;\n"
                 "[Default Applications]\ntext/html=browser.desktop\ntext/plain=gone.desktop;org-editor.desktop;\n");
    EXPECT_EQ(defaultApplication("text/plain", folders), nested);

    // Ids that are paths are never followed.
    folder.write("config/mimeapps.list", "[Default Applications]\ntext/plain=../../x.desktop;\n");
    EXPECT_EQ(defaultApplication("text/plain", folders), system);
    EXPECT_FALSE(defaultApplication("image/png", folders));
}

} // namespace
} // namespace korvel
