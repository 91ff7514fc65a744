// The profiles pane and its rename and delete dialogs against a real profiles folder.
#include "Vexo/Settings/Tests/SettingsTestSupport.h"

#include "Vexo/Files/ProfileStore.h"
#include "Vexo/Files/Trash.h"

#include "Resources/Localized.h"

#include <gtest/gtest.h>

namespace korvel {
namespace {

using namespace settingstest;
namespace fs = std::filesystem;

// Works on real files in an env.d folder below the fixture's temporary folder. Each test starts
// the screen on the profiles pane, most of them with two profiles already listed, then presses
// buttons through the accessibility tree and checks the dialog, the workspace's list and the files
// on disk. Renames, deletes and list updates finish later on the loop, so their results are
// awaited with runUntil before they are checked.
struct Profiles : ScreenFixture {
    fs::path configFolder = folder.path / "korvel";
    fs::path profilesFolder = configFolder / "env.d";

    // The work file holds two variables and home none, which gives the counts 2 and 0. The list
    // fills only after the store is attached, so this waits for both names. A failed ASSERT here
    // leaves only this helper, not the calling test.
    void startWithProfiles(const std::string& theme, bool withTrash = true)
    {
        test::writeFile(profilesFolder / "work", "A=1\nB=2\n");
        test::writeFile(profilesFolder / "home", "");
        start("theme = " + theme + "\n", SettingsPane::profiles);
        if (withTrash) workspace->trash = std::make_shared<Trash>(folder.path / "Trash");
        workspace->useProfileStore(std::make_shared<ProfileStore>(configFolder));
        ASSERT_TRUE(runUntil([&] { return workspace->profiles.size() == 2; }));
    }
    // Each row has buttons with the same labels, so the row is found first and the button is then
    // searched for inside it. Asking for children skips a bare text node that carries the
    // profile's name.
    void pressInRow(const std::string& profile, const std::string& button)
    {
        update();
        auto tree = host->accessibilityTree();
        auto row = search(tree, [&](const auto& n) { return n.label == profile && !n.children.empty(); });
        ASSERT_NE(row, nullptr) << profile;
        auto target = search(*row, [&](const auto& n) { return n.label == button; });
        ASSERT_NE(target, nullptr) << button;
        host->accessibilityPress(target->identity);
        update();
    }
    // False both for a disabled control and for a label that is not found.
    bool canPress(const std::string& label)
    {
        auto element = reach(label);
        return element && element->environment.get<ui::IsEnabledKey>();
    }
};

TEST_F(Profiles, ListsProfilesWithTheirCounts)
{
    startWithProfiles("classic");
    EXPECT_TRUE(host->find(localizedFormat("settings.profiles.variables ", 2LL)));
    EXPECT_TRUE(host->find(localizedFormat("settings.profiles.variables ", 0LL)));
    // The second argument is the number of open tabs: at 0 the caption is the variable count
    // alone, at 2 the tab count is joined to it.
    EXPECT_EQ(profileCaption({"work", 2}, 0), localizedFormat("settings.profiles.variables ", 2LL));
    EXPECT_EQ(profileCaption({"work", 2}, 2),
              localizedFormat("settings.profiles.row ", localizedFormat("settings.profiles.variables ", 2LL),
                              localizedFormat("settings.profiles.openTabs ", 2LL)));
    press(localized("settings.configurationFile.showInFinder"));
    EXPECT_EQ(revealed, std::vector<std::string>{profilesFolder.string()});
}

TEST_F(Profiles, RenamesThroughTheDialogInEveryLook)
{
    for (std::string theme : {"classic", "minimal", "crt"}) {
        SCOPED_TRACE(theme);
        // The round before left a file named Work. Where file names are case-sensitive, writing
        // work beside it would make three profiles, and the start waits for exactly two.
        fs::remove_all(profilesFolder);
        startWithProfiles(theme);
        pressInRow("work", localized("settings.profiles.rename"));
        ASSERT_TRUE(screen->profileDialog());
        auto name = localized("profile.save.name");
        auto rename = localized("profile.rename.button");
        EXPECT_FALSE(canPress(rename)); // unchanged name

        struct Case {
            std::string typed;
            bool allowed, taken;
        };
        // HOME clashes with home because case is ignored, and only a clash shows the taken note.
        // Work differs from the profile's own name in case alone, so it is allowed; it stands last
        // because the press after the loop renames to whatever was typed last.
        for (const auto& c : std::vector<Case>{{"HOME", false, true},
                                               {".hidden", false, false},
                                               {"a/b", false, false},
                                               {"", false, false},
                                               {"Work", true, false}}) {
            SCOPED_TRACE(c.typed);
            auto field = host->textField(reach(name));
            ASSERT_NE(field, nullptr);
            host->typeText(field, c.typed);
            update();
            EXPECT_EQ(canPress(rename), c.allowed);
            EXPECT_EQ(host->find(localized("profile.rename.taken")) != nullptr, c.taken);
        }
        press(rename);
        ASSERT_TRUE(runUntil([&] { return !screen->profileDialog(); }));
        EXPECT_TRUE(fs::exists(profilesFolder / "Work"));
        // On a file system that ignores case, the path work still exists after the rename but is
        // the same file as Work. Only a separate leftover file fails.
        EXPECT_FALSE(fs::exists(profilesFolder / "work") && !fs::equivalent(profilesFolder / "work", profilesFolder / "Work"));
        // The dialog can close before the workspace has read the folder again, so this waits for
        // the new name and for the old one to be gone.
        ASSERT_TRUE(runUntil([&] {
            auto names = workspace->profileNames();
            return std::find(names.begin(), names.end(), "Work") != names.end() && names.size() == 2;
        }));
        screen.reset();
        host.reset();
    }
}

TEST_F(Profiles, DeletesOnceAndShowsAFailureOverTheOpenDialog)
{
    startWithProfiles("minimal", false);
    pressInRow("home", localized("settings.profiles.delete"));
    ASSERT_TRUE(screen->profileDialog());
    // No trash service: the delete fails, the alert shows over the dialog, which stays.
    press(localized("profile.delete.button"));
    ASSERT_TRUE(runUntil([&] { return screen->failedToDeleteProfile(); }));
    EXPECT_TRUE(host->find(localized("profile.deleteFailed.title")));
    press(localized("settings.alert.ok"));
    // Dismissing the alert clears the failure only; the dialog stays open for another try.
    EXPECT_FALSE(screen->failedToDeleteProfile());
    ASSERT_TRUE(screen->profileDialog());

    workspace->trash = std::make_shared<Trash>(folder.path / "Trash");
    // Called directly, with no turn of the loop between the two calls, so the second surely
    // arrives before the first has finished.
    screen->deleteProfile("home");
    screen->deleteProfile("home"); // a second press while the first runs is ignored
    ASSERT_TRUE(runUntil([&] { return !screen->profileDialog(); }));
    EXPECT_FALSE(fs::exists(profilesFolder / "home"));
    // A second run would have had no file left to move, so a failure here would mean it was not
    // ignored.
    EXPECT_FALSE(screen->failedToDeleteProfile());
    ASSERT_TRUE(runUntil([&] { return workspace->profiles.size() == 1; }));

    pressInRow("work", localized("settings.profiles.delete"));
    press(localized("profile.cancel"));
    // Cancelling closes the dialog at once, with nothing to wait for.
    EXPECT_FALSE(screen->profileDialog());
    EXPECT_TRUE(fs::exists(profilesFolder / "work"));
}

TEST_F(Profiles, WithoutProfilesTheEmptyStateShows)
{
    // Uses the plain start, so no profile store is attached and the list stays empty.
    start("theme = classic\n", SettingsPane::profiles);
    EXPECT_TRUE(host->find(localized("settings.profiles.empty.classic")));
    EXPECT_FALSE(host->find(localized("settings.profiles.caption")));
    press(localized("settings.configurationFile.showInFinder")); // no store: nothing happens
    EXPECT_TRUE(revealed.empty());
}

} // namespace
} // namespace korvel
