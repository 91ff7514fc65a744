/*
 * Drives a Navigation directly, without windows or shells, and checks its tab order, selection,
 * questions, search focus and renaming. Each test gets a fresh Navigation from the fixture, which
 * also counts how often observers are told of a change. That counter is how the tests show that
 * writes which change nothing stay silent.
 */
#include "Vexo/Workspace/Tests/WorkspaceTestSupport.h"

#include "Vexo/Workspace/Navigation.h"

namespace korvel {
namespace {

using testing::MainLoop;

struct NavigationTest : ::testing::Test {
    MainLoop loop;
    Navigation navigation;
    int notifications = 0;
    // Declared last so that it is destroyed first: the callback captures this and writes to
    // notifications, which has to outlive the subscription.
    Observers::Token token = navigation.observers.observe([this] { ++notifications; });

    // Appending selects the new tab, so after a call the last id returned is the selected one.
    // Tests that need another start select it themselves.
    std::vector<UUID> add(int count)
    {
        std::vector<UUID> ids;
        for (int i = 0; i < count; ++i) {
            Tab tab;
            ids.push_back(tab.id);
            navigation.append(tab);
        }
        return ids;
    }
    // Needs a selected tab that is still in the list, as both optionals are dereferenced
    // unchecked.
    int selectedIndex() const { return int(*navigation.index(*navigation.selectedTabID())); }
};

TEST_F(NavigationTest, AdjacentSelectionWrapsBothWays)
{
    auto ids = add(5);
    struct Case { int offset; int expected; };
    // Each case starts again from index 2 of 5. For +12 that is 14 mod 5 = 4. For -4 it is -2,
    // which has to wrap to 3; the C++ remainder alone would stay at -2.
    for (auto [offset, expected] : {Case{+1, 3}, Case{+3, 0}, Case{-4, 3}, Case{-7, 0}, Case{+12, 4}}) {
        navigation.selectTab(2);
        navigation.selectAdjacentTab(offset);
        EXPECT_EQ(selectedIndex(), expected) << "offset " << offset;
    }
}

TEST_F(NavigationTest, SelectionEdges)
{
    navigation.selectAdjacentTab(1); // nothing selected, nothing to do
    EXPECT_FALSE(navigation.selectedTabID());
    auto ids = add(3);
    // Indexes just outside the range are ignored instead of being clamped or wrapped, so the last
    // tab added stays selected.
    navigation.selectTab(-1);
    navigation.selectTab(3);
    EXPECT_EQ(navigation.selectedTabID(), ids[2]);
    navigation.setSelectedTabID(UUID::make());
    EXPECT_FALSE(navigation.selectedTab());
}

TEST_F(NavigationTest, MovingLandsBesideTheTarget)
{
    auto ids = add(4); // A B C D
    // The side depends on the direction: a tab moved to the right lands after its target, one
    // moved to the left lands before it.
    navigation.moveTab(ids[0], ids[2]);
    std::vector<UUID> order;
    for (auto& tab : navigation.tabs()) order.push_back(tab.id);
    EXPECT_EQ(order, (std::vector<UUID>{ids[1], ids[2], ids[0], ids[3]}));
    navigation.moveTab(ids[3], ids[2]); // B C A D → B D C A
    order.clear();
    for (auto& tab : navigation.tabs()) order.push_back(tab.id);
    EXPECT_EQ(order, (std::vector<UUID>{ids[1], ids[3], ids[2], ids[0]}));
    int before = notifications;
    // Moving a tab onto itself or onto an unknown id changes nothing and must not wake observers.
    navigation.moveTab(ids[1], ids[1]);
    navigation.moveTab(ids[1], UUID::make());
    EXPECT_EQ(notifications, before);
}

TEST_F(NavigationTest, RemovingRepairsTheSelection)
{
    auto ids = add(3);
    navigation.removeTab(ids[2]); // the selected last tab
    EXPECT_EQ(navigation.selectedTabID(), ids[1]);
    navigation.selectTab(0);
    // Removing the first tab selects the one that takes its place, whereas removing the last falls
    // back to its left neighbour.
    navigation.removeTab(ids[0]);
    EXPECT_EQ(navigation.selectedTabID(), ids[1]);
    auto more = add(1);
    navigation.removeTab(ids[1]); // not selected
    EXPECT_EQ(navigation.selectedTabID(), more[0]);
    navigation.removeTab(more[0]);
    EXPECT_FALSE(navigation.selectedTabID());
}

TEST_F(NavigationTest, QuestionsAreAnsweredOnceAndReplacedWithFalse)
{
    std::vector<std::string> answers;
    Question first{.title = "first", .message = "", .confirmTitle = "Yes", .cancelTitle = "No", .answer = [&](bool value) { answers.push_back(std::string("first ") + (value ? "yes" : "no")); }};
    Question second{.title = "second", .message = "", .confirmTitle = "Yes", .cancelTitle = "No", .answer = [&](bool value) { answers.push_back(std::string("second ") + (value ? "yes" : "no")); }};
    auto secondID = second.id;
    navigation.ask(first);
    // Only one question can be open, so asking the second answers the first with false, and its
    // caller is not left waiting.
    navigation.ask(second);
    EXPECT_EQ(answers, std::vector<std::string>{"first no"});
    // The id guards against a late click: an answer meant for the replaced question must not
    // settle the one now shown.
    navigation.answer(true, first.id); // stale
    EXPECT_TRUE(navigation.question());
    navigation.answer(true, secondID);
    EXPECT_EQ(answers, (std::vector<std::string>{"first no", "second yes"}));
    EXPECT_FALSE(navigation.question());
}

TEST_F(NavigationTest, ShowingSearchAlwaysRequestsFocus)
{
    navigation.showSearch();
    // The search is already shown, yet the request count still rises, so asking again can bring
    // the focus back.
    navigation.showSearch();
    EXPECT_TRUE(navigation.isSearchShown());
    EXPECT_EQ(navigation.searchFocusRequests(), 2);
}

TEST_F(NavigationTest, IdListsAndRenaming)
{
    auto ids = add(3);
    EXPECT_EQ(navigation.tabIDsAfter(ids[0]), (std::vector<UUID>{ids[1], ids[2]}));
    EXPECT_TRUE(navigation.tabIDsAfter(ids[2]).empty());
    // An unknown id has nothing after it, but all tabs count as other than it.
    EXPECT_TRUE(navigation.tabIDsAfter(UUID::make()).empty());
    EXPECT_EQ(navigation.otherTabIDs(ids[1]), (std::vector<UUID>{ids[0], ids[2]}));
    EXPECT_EQ(navigation.otherTabIDs(UUID::make()).size(), 3u);

    auto file = Tab::fileTab("/tmp/notes.txt", nullptr);
    navigation.append(file);
    // File tabs cannot be renamed, so the request is dropped without starting anything.
    navigation.beginRenaming(file.id);
    EXPECT_FALSE(navigation.renamingTabID());
    navigation.beginRenaming(ids[0]);
    EXPECT_EQ(navigation.renamingTabID(), ids[0]);
}

TEST_F(NavigationTest, EqualWritesNotifyNobody)
{
    add(1);
    int before = notifications;
    navigation.setSearchShown(false);
    navigation.setSelectedTabID(navigation.selectedTabID());
    // The callback leaves the tab as it was, so running an update is not by itself a reason to
    // notify.
    navigation.updateTab(navigation.tabs()[0].id, [](Tab&) {});
    EXPECT_EQ(notifications, before);
    // The sidebar belongs to the selected tab, and a real change notifies exactly once.
    navigation.setSidebar(Sidebar{true, SidebarPane::files});
    EXPECT_EQ(notifications, before + 1);
    EXPECT_EQ(navigation.tabs()[0].sidebar, (Sidebar{true, SidebarPane::files}));
}

} // namespace
} // namespace korvel
