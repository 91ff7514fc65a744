// The profile save flow over a window model and a real profile store in a temporary folder:
// naming a new profile (taken and bad names refused), overwriting the tab's own profile, a save
// that fails on disk, and a second Return while a save runs.
#include "Vexo/Dialogs/WindowProfileDialog.h"
#include "Platform/Testing/Await.h"

#include "Vexo/Configuration/ThemeEnvironment.h"
#include "Vexo/Workspace/Tests/WorkspaceTestSupport.h"

#include "Platform/UI/ViewHost.h"
#include "Resources/Localized.h"

namespace korvel {
namespace {

using namespace std::chrono_literals;

// Runs the profile save flow without a window: a temporary folder holds the profile store, a view
// host builds the dialog from Navigation and Workspace, and the pending request lives in the tab
// as profileSave. The constructor waits until the store's names are read, then begins a request,
// so a test starts with the dialog already up. Changes in either model only invalidate the host;
// the dialog is rebuilt by the next update, which the helpers call after input. Saving finishes on
// the main loop, so tests go through settle to see its result.
struct ProfileFixture {
    testing::MainLoop loop;
    test::TempFolder folder;
    std::shared_ptr<Navigation> navigation = std::make_shared<Navigation>();
    std::shared_ptr<Workspace> workspace;
    std::unique_ptr<ui::ViewHost> host;
    Observers::Token navigationToken, workspaceToken;
    UUID tabID;

    // The argument decides which dialog opens: without it the tab has an environment but no
    // profile and the request starts as naming; with "work" it starts as overwriting.
    explicit ProfileFixture(std::optional<std::string> tabProfile = std::nullopt)
    {
        // Written before the store is created, so that the first reading of the folder finds
        // exactly one profile, "work".
        folder.write("env.d/work", "A=1\n");
        workspace = Workspace::make(Theme::minimal(Theme::Appearance::dark), navigation);
        workspace->useProfileStore(std::make_shared<ProfileStore>(folder.path));
        Tab tab;
        tab.environment = TabEnvironment{};
        if (tabProfile) tab.environment->profile = TabEnvironment::Profile{*tabProfile, {{"A", "1"}}};
        tabID = tab.id;
        navigation->append(tab);
        navigation->setSelectedTabID(tabID);
        // The names arrive through the loop. Going on before they do would leave the dialog with
        // no list in which to find "WORK" taken.
        loop.runUntil([&] { return workspace->profileNames() == std::vector<std::string>{"work"}; });
        host = std::make_unique<ui::ViewHost>(korvel::test::idleExecutor(), [this](ui::BuildContext&) {
            return ui::ZStack({ui::View(ui::Spacer()), WindowProfileDialog(navigation, workspace)}).environment<ThemeKey>(workspace->theme);
        });
        // The tokens are declared after host and so are destroyed before it; the callbacks they
        // stand for use host.
        navigationToken = navigation->observers.observe([this] { host->invalidate(); });
        workspaceToken = workspace->observers.observe([this] { host->invalidate(); });
        host->setSize({800, 600});
        workspace->beginProfileSave(tabID);
        host->update();
        host->update();
    }
    // Empty when no request is pending. The tab itself must still be in navigation, because the
    // lookup is dereferenced unchecked.
    std::optional<ProfileSave> profileSave() { return navigation->tab(tabID)->profileSave; }
    std::optional<std::string> tabProfile()
    {
        const auto& environment = navigation->tab(tabID)->environment;
        return environment && environment->profile ? std::optional(environment->profile->name) : std::nullopt;
    }
    // Looks the element up anew at each call, since an update may rebuild the tree. It gives
    // nullptr once the dialog is gone, so tests check it before typing.
    ui::Element* field() { return host->textField(host->root()); }
    void type(const std::string& name)
    {
        host->typeText(field(), name);
        host->update();
    }
    // Sends the key to the text field, so it fits the naming dialog; the overwrite dialog is
    // driven with host->keyPress instead. The result tells whether the key was taken, not whether
    // a save began.
    bool press(ui::Key key)
    {
        bool taken = host->keyPressIn(field(), ui::KeyCombo::of(key));
        host->update();
        return taken;
    }
    // Runs the loop until the condition holds, for five seconds at most, then updates once so that
    // lookups see the final state. A timeout is recorded as a failure but does not stop the test.
    void settle(const std::function<bool()>& condition)
    {
        EXPECT_TRUE(loop.runUntil(condition, 5s));
        host->update();
    }
    ui::Element* saveButton() { return host->find(localized("profile.save.button")); }
    bool saveEnabled() { return saveButton()->environment.get<ui::IsEnabledKey>(); }
    bool saveFailedShown() { return host->find(localized("profile.saveFailed.title")) != nullptr; }
};

TEST(ProfileSaveFlow, NamingSavesAValidFreeNameExactlyAsTyped)
{
    ProfileFixture f;
    ASSERT_EQ(f.profileSave(), ProfileSave::naming);
    ASSERT_NE(f.field(), nullptr);
    EXPECT_FALSE(f.saveEnabled()) << "an empty name cannot be saved";

    struct Case {
        std::string name;
        bool taken;
    };
    // "WORK" collides with the stored "work" although the case differs, and is the one name here
    // that shows the taken message. The others are refused for their form: a leading dot, a slash,
    // a line break, or nothing at all.
    for (const auto& c : std::vector<Case>{{"WORK", true}, {".hidden", false}, {"a/b", false}, {"two\nlines", false}, {"", false}}) {
        f.type(c.name);
        EXPECT_FALSE(f.saveEnabled()) << c.name;
        EXPECT_EQ(f.host->find(localized("profile.save.taken")) != nullptr, c.taken) << c.name;
        f.press(ui::Key::returnKey);
        EXPECT_EQ(f.profileSave(), ProfileSave::naming) << "Return does nothing for " << c.name;
    }
    f.type("dev ");
    EXPECT_TRUE(f.saveEnabled());
    f.press(ui::Key::returnKey);
    // A successful save clears the request, which makes the empty optional the sign that writing
    // is done.
    f.settle([&] { return !f.profileSave(); });
    EXPECT_EQ(f.tabProfile(), "dev ");
    EXPECT_TRUE(std::filesystem::exists(f.folder.path / "env.d" / "dev ")) << "the blank is kept";
    EXPECT_EQ(f.field(), nullptr) << "the dialog went with the request";

    // The tab now carries a profile: the next request offers to overwrite it.
    f.workspace->beginProfileSave(f.tabID);
    f.host->update();
    EXPECT_EQ(f.profileSave(), ProfileSave::overwriting);
    EXPECT_NE(f.host->find(localized("profile.overwrite.button")), nullptr);
}

TEST(ProfileSaveFlow, OverwriteDialogOverwritesCreatesNewOrCancels)
{
    {
        ProfileFixture f("work");
        ASSERT_EQ(f.profileSave(), ProfileSave::overwriting);
        // Creating a new profile turns the pending request from overwriting into naming; no second
        // beginProfileSave is needed.
        f.host->tap(f.host->find(localized("profile.createNew.minimal")));
        EXPECT_EQ(f.profileSave(), ProfileSave::naming);
        ASSERT_NE(f.field(), nullptr);
        EXPECT_TRUE(f.press(ui::Key::escape));
        EXPECT_FALSE(f.profileSave());
    }
    {
        ProfileFixture f("work");
        // No text field is involved here, so Return goes to the host as a whole and reaches the
        // dialog's default button.
        EXPECT_TRUE(f.host->keyPress(ui::KeyCombo::of(ui::Key::returnKey)));
        f.settle([&] { return !f.profileSave(); });
        EXPECT_FALSE(f.saveFailedShown());
        EXPECT_EQ(f.tabProfile(), "work");
    }
}

TEST(ProfileSaveFlow, AFailedSaveKeepsTheDialogAndShowsTheAlert)
{
    ProfileFixture f;
    // Another window made this profile after the list was read: the name is free here, taken on disk.
    f.folder.write("env.d/late", "B=2\n");
    f.type("late");
    // The button goes by the names read in the constructor, which hold "work" but not "late"; the
    // clash comes to light when the store writes.
    EXPECT_TRUE(f.saveEnabled());
    f.press(ui::Key::returnKey);
    // The alert is found in the built tree, so the condition has to update the host itself;
    // otherwise it would keep searching the old tree until the time ran out.
    f.settle([&] {
        f.host->update();
        return f.saveFailedShown();
    });
    EXPECT_EQ(f.profileSave(), ProfileSave::naming);
    EXPECT_EQ(test::readFile(f.folder.path / "env.d" / "late"), "B=2\n") << "nothing overwritten";
    // This Return closes the alert and leaves the request in place.
    EXPECT_TRUE(f.host->keyPress(ui::KeyCombo::of(ui::Key::returnKey)));
    EXPECT_FALSE(f.saveFailedShown());
    EXPECT_EQ(f.profileSave(), ProfileSave::naming) << "the user may try again";
}

TEST(ProfileSaveFlow, ASecondReturnWhileSavingWritesOnce)
{
    ProfileFixture f;
    f.type("fresh");
    f.press(ui::Key::returnKey);
    // The loop does not run between the two presses, so the first save cannot have reported back
    // yet when the second Return arrives.
    f.press(ui::Key::returnKey);
    f.settle([&] { return !f.profileSave(); });
    // Gives a second write, had one been started, time to fail and show itself after the request
    // was cleared.
    f.loop.runFor(100ms);
    // A second write of the same new name would have failed and raised the alert.
    f.workspace->beginProfileSave(f.tabID);
    f.host->update();
    // Overwriting is offered because the first save gave the tab its profile.
    EXPECT_EQ(f.profileSave(), ProfileSave::overwriting);
    EXPECT_FALSE(f.saveFailedShown());
}

TEST(ProfileSaveFlow, SwitchingTabsHidesTheDialogAndBringsItBackEmpty)
{
    ProfileFixture f;
    f.type("half");
    Tab other;
    f.navigation->append(other);
    f.navigation->setSelectedTabID(other.id);
    f.host->update();
    EXPECT_EQ(f.field(), nullptr);
    // The request belongs to the tab and outlives the switch, while the typed "half" belonged to
    // the field that was taken down.
    f.navigation->setSelectedTabID(f.tabID);
    f.host->update();
    ASSERT_NE(f.field(), nullptr);
    EXPECT_EQ(f.field()->dataAs<ui::TextFieldHandle>()->text, "");
    EXPECT_EQ(f.profileSave(), ProfileSave::naming);
}

} // namespace
} // namespace korvel
