// The window screen laid out without a display: panel widths, the looks' layouts, the change
// reactions and the tab bar's wiring.
#include "Vexo/Window/WindowScreen.h"
#include "Platform/Testing/Await.h"

#include "Vexo/Configuration/ThemeEnvironment.h"
#include "Vexo/Workspace/Tests/WorkspaceTestSupport.h"

#include "Resources/Localized.h"

#include "Platform/Log/LogCapture.h"
#include "Platform/Testing/TestSupport.h"
#include "Platform/UI/ViewHost.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>

namespace korvel {
namespace {

using namespace testing;

// Runs a WindowScreen over real navigation and workspace models, with callbacks that record
// instead of acting on a window. It registers no observer on the models, so a test that changes
// them calls modelsChanged() itself, or invalidates and updates the host, before it looks at the
// result. Members are destroyed in reverse order: the host goes before the screen its builder
// calls, and both go before the loop whose executor the host was given.
struct Screen : ::testing::Test {
    MainLoop loop;
    test::TempFolder folder;
    // Lives in the test's own temporary folder, so panel widths stored by one test never reach
    // another.
    UserDefaults defaults{folder.path / "defaults.json"};
    std::shared_ptr<Navigation> navigation = std::make_shared<Navigation>();
    std::shared_ptr<Workspace> workspace = Workspace::make(Theme::minimal(Theme::Appearance::dark), navigation);
    std::vector<UUID> focused;
    std::vector<UUID> refreshed;
    std::vector<std::string> searches;
    std::vector<std::string> windowActions;
    std::unique_ptr<WindowScreen> screen;
    std::unique_ptr<ui::ViewHost> host;
    // Set it before show(), which hands it to the host it makes; a host that already exists keeps
    // the clock it has.
    std::function<double()> clock; // the hosts' animation clock, when a test drives it

    Screen()
    {
        setenv("KORVEL_SHARE_DIR", KORVEL_SHARE_DIR, 1);
        workspace->home = "/home/ann";
        WindowScreen::Hosting hosting;
        hosting.refreshInspection = [this](const UUID& id) { refreshed.push_back(id); };
        hosting.focus = [this](const UUID& id) { focused.push_back(id); };
        hosting.close = [this] { windowActions.push_back("close"); };
        hosting.minimize = [this] { windowActions.push_back("minimize"); };
        hosting.zoom = [this] { windowActions.push_back("zoom"); };
        hosting.terminalHandle = [](const UUID&, const WindowScreen::Insets&) { return std::make_shared<ui::PlatformViewHandle>(); };
        // The coroutine is dropped without being started, so no search runs. What stays is the
        // screen's text at the moment it asked for one, which lets a test count the requests as
        // well as read them.
        hosting.spawn = [this](asio::awaitable<void>) { searches.push_back(screen->searchText()); };
        // The constructor calls modelsChanged() before show() has made a host, so a request to
        // redraw may come while the pointer is still null.
        hosting.invalidate = [this] {
            if (host) host->invalidate();
        };
        screen = std::make_unique<WindowScreen>(navigation, workspace, defaults, hosting);
        screen->modelsChanged();
    }

    // Puts a headless view straight into the workspace's map instead of going through newTab(), so
    // the tab has a terminal without a view maker or a shell. The tab is not explicitly selected
    // here; tests with several tabs select one themselves.
    UUID terminalTab(bool sidebar = false, bool gitPanel = false)
    {
        Tab tab;
        tab.sidebar.isOpen = sidebar;
        tab.gitPanel.isOpen = gitPanel;
        navigation->append(tab);
        workspace->terminalViews[tab.id] = std::make_shared<HeadlessTerminalView>();
        return tab.id;
    }

    // count tabs named "project 1" onwards, the last one selected.
    void projectTabs(int count)
    {
        // Starts from an empty list, so a loop can call this again with another count and the
        // names still begin at 1. The count must be at least 1, since back() is called on the
        // resulting list.
        navigation->setTabs({});
        for (int i = 1; i <= count; ++i) {
            Tab tab;
            tab.name = "project " + std::to_string(i);
            navigation->append(tab);
        }
        navigation->setSelectedTabID(navigation->tabs().back().id);
    }

    // Makes a fresh host on each call, while the screen and the models keep their state, so a test
    // can show the same screen again at another width or look.
    void show(double width, double height = 600)
    {
        host = std::make_unique<ui::ViewHost>(loop.context.get_executor(), [this](ui::BuildContext&) { return screen->view(); });
        if (clock) host->setClock(clock);
        host->setSize({width, height});
        // The first update always runs. Further ones follow only while the host asks for them, for
        // instance when a layout changes something it was built from; the limit of three keeps a
        // layout that never settles from hanging the test.
        for (int i = 0; i < 3 && (i == 0 || host->needsUpdate()); ++i) host->update();
    }

    ui::Rect terminalColumn() const
    {
        // Expects exactly one terminal on the screen. The check is an EXPECT because an ASSERT
        // cannot return from a function with a value, so the empty case has to yield a zero
        // rectangle itself rather than call front() on an empty list.
        auto views = host->platformViews();
        EXPECT_EQ(views.size(), 1u);
        return views.empty() ? ui::Rect{} : views.front().frame;
    }
};

// Checks how stored widths are fitted: 200 is the least for either panel, 320 is kept for the
// terminal while that is possible, and a closed panel has no width at all.
TEST_F(Screen, PanelWidthsFitTheWindow)
{
    struct Case {
        double window;
        bool sidebar, gitPanel;
        double storedSidebar, storedGit;
        std::optional<double> sidebarWidth, gitWidth;
    };
    // Before the first layout there is no width to fit to, so only the minimum applies: a stored
    // 150 becomes 200, while 900 stays as it is.
    const double unmeasured = std::numeric_limits<double>::infinity();
    // At 1400 both panels share 1400 - 320 = 1080: the sidebar keeps its 600 and the git panel
    // gets the remaining 480 of its 900. At 900 with the git panel alone, 900 - 320 = 580. At 700
    // only 380 is left for two panels, so both stop at 200 and the terminal gets less than its
    // 320; at 500 the sidebar's 180 is likewise raised to 200.
    for (const auto& c : std::vector<Case>{{unmeasured, true, true, 150, 900, 200, 900},
                                           {1000, true, true, 280, 280, 280, 280},
                                           {700, true, true, 280, 280, 200, 200},
                                           {900, false, true, 280, 600, std::nullopt, 580},
                                           {1400, true, true, 600, 900, 600, 480},
                                           {500, true, false, 280, 280, 200, std::nullopt}}) {
        // Drops the previous case's tab, so the panels' open state comes from this case alone.
        navigation->setTabs({});
        auto id = terminalTab(c.sidebar, c.gitPanel);
        navigation->setSelectedTabID(id);
        defaults.setNumber("sidebarWidth", c.storedSidebar);
        defaults.setNumber("gitPanelWidth", c.storedGit);
        screen->setWindowWidth(c.window);
        auto widths = screen->panelWidths();
        EXPECT_EQ(widths.sidebar, c.sidebarWidth) << c.window;
        EXPECT_EQ(widths.gitPanel, c.gitWidth) << c.window;
    }
}

TEST_F(Screen, ResizingStoresAWidthFittedAtTheTimeOfTheDrag)
{
    auto id = terminalTab(true, true);
    navigation->setSelectedTabID(id);
    screen->setWindowWidth(1200);
    // 150 is under the minimum, so 200 is what gets stored. The limits are applied when the drag
    // is stored, not only when the width is read back.
    screen->resizeSidebar(150);
    EXPECT_EQ(defaults.number("sidebarWidth"), 200);
    screen->resizeSidebar(5000); // 1200 - 320 - the fitted git panel (280)
    EXPECT_EQ(defaults.number("sidebarWidth"), 600);
    screen->resizeGitPanel(5000); // 1200 - 320 - the fitted sidebar (600)
    EXPECT_EQ(defaults.number("gitPanelWidth"), 280);
    // Stored in the shared defaults file.
    EXPECT_EQ(UserDefaults(folder.path / "defaults.json").number("sidebarWidth"), 600);
}

// Measures the terminal's frame against the panel widths the screen reports, at three window
// widths for each look, then once more with both panels closed.
TEST_F(Screen, LaysOutTheTerminalColumnBetweenThePanelsInEveryLook)
{
    auto id = terminalTab(true, true);
    navigation->setSelectedTabID(id);
    struct Look {
        Theme theme;
        double inset; // the row's horizontal inset on each side
    };
    for (const auto& look : std::vector<Look>{{Theme::minimal(Theme::Appearance::dark), 0},
                                              {Theme::minimalZero(Theme::Appearance::dark), 0},
                                              {Theme::crt(Theme::Appearance::dark, Configuration::Phosphor::green), 8},
                                              {Theme::classic(Theme::Appearance::light), 12},
                                              {Theme::win95Theme(Theme::Appearance::light), 11}}) {
        workspace->set(workspace->theme, look.theme);
        for (double width : {700.0, 1000.0, 1400.0}) {
            show(width);
            auto widths = screen->panelWidths();
            ASSERT_TRUE(widths.sidebar && widths.gitPanel);
            auto column = terminalColumn();
            // One point separates each panel from the column. With no inset and both panels 280
            // wide in a window of 1000, the column starts at 0 + 280 + 1 = 281 and is 1000 - 560 -
            // 2 = 438 wide.
            EXPECT_NEAR(column.x, look.inset + *widths.sidebar + 1, 0.5) << look.theme.isCRT << " " << width;
            EXPECT_NEAR(column.width, width - 2 * look.inset - *widths.sidebar - *widths.gitPanel - 2, 0.5) << width;
            EXPECT_EQ(screen->windowWidth(), width);
            // A press on the terminal reaches the terminal: nothing drawn over it takes the pointer
            // (the classic look's border once covered it and the keyboard never reached the shell).
            auto segments = host->displayList().segments();
            // Starts at 1 because the first segment is what is drawn beneath the terminal; the
            // later ones lie over it, and none of their hit areas may contain the column's centre.
            for (size_t k = 1; k < segments.size(); ++k)
                for (const auto& area : segments[k].hitAreas)
                    EXPECT_FALSE(area.contains({column.midX(), column.midY()})) << int(look.theme.name) << " " << width;
        }
    }
    // Without panels the column spans the row.
    navigation->updateTab(id, [](Tab& tab) {
        tab.sidebar.isOpen = false;
        tab.gitPanel.isOpen = false;
    });
    workspace->set(workspace->theme, Theme::minimal(Theme::Appearance::dark));
    show(900);
    EXPECT_EQ(terminalColumn().width, 900);
    EXPECT_EQ(terminalColumn().y, 40); // under the minimal tab bar
}

// The question dialog lies under the CRT look's scanlines and vignette, as the rest of the screen.
TEST_F(Screen, DialogsLieUnderTheScreenEffects)
{
    workspace->theme = Theme::crt(Theme::Appearance::dark, Configuration::Phosphor::green);
    terminalTab();
    Question question;
    question.title = "MOVE NOTES.TXT TO THE TRASH?";
    question.message = "It can be put back from the Trash.";
    question.confirmTitle = "Move";
    question.cancelTitle = "Cancel";
    question.answer = [](bool) {};
    navigation->ask(question);
    show(960);
    const auto& items = host->displayList().items();
    // The effect carries no text to search for, so it is recognised by its paint: black at the
    // theme's own scanline opacity.
    const auto scanline = ui::Color::black().withOpacity(workspace->theme.effects->scanlineOpacity);
    std::optional<size_t> title, scanlines;
    // Items are painted in list order, so a higher index lies on top. Both variables keep the last
    // match found, and they stay empty if nothing matched, which the assertions below catch before
    // the values are compared.
    for (size_t i = 0; i < items.size(); ++i) {
        if (items[i].kind == ui::DisplayList::Kind::text && items[i].text.text.find("NOTES.TXT") != std::string::npos) title = i;
        if (items[i].kind == ui::DisplayList::Kind::fill && items[i].paint.color() && *items[i].paint.color() == scanline) scanlines = i;
    }
    ASSERT_TRUE(title.has_value());
    ASSERT_TRUE(scanlines.has_value());
    EXPECT_GT(*scanlines, *title);
}

// The window's own close, minimise and zoom buttons at the top left, centred where each look
// puts them; none where the look has none; in the CRT look only while the pointer is near.
TEST_F(Screen, WindowButtonsByLook)
{
    terminalTab();
    struct Case {
        Theme theme;
        std::optional<double> centre;
    };
    const Case cases[] = {{Theme::classic(Theme::Appearance::light), 16}, {Theme::minimal(Theme::Appearance::dark), 20},
                          {Theme::minimalZero(Theme::Appearance::dark), std::nullopt}, {Theme::win95Theme(Theme::Appearance::light), std::nullopt}};
    // Counts only elements with a width whose centre is within 80 points of the left edge, so
    // something with the same label elsewhere in the window is not taken for one of these buttons.
    auto leftButtons = [&](const std::string& key) {
        std::vector<ui::Element*> found;
        for (auto* e : host->findAll(localized(key)))
            if (e->frame.midX() < 80 && e->frame.width > 0) found.push_back(e);
        return found;
    };
    for (const auto& c : cases) {
        workspace->theme = c.theme;
        show(960);
        auto close = leftButtons("window.close");
        if (!c.centre) {
            EXPECT_TRUE(close.empty());
            continue;
        }
        ASSERT_EQ(close.size(), 1u);
        EXPECT_NEAR(close.front()->frame.midY(), *c.centre, 0.5);
        ASSERT_EQ(leftButtons("window.minimize").size(), 1u);
        ASSERT_EQ(leftButtons("window.zoom").size(), 1u);
        host->tap(leftButtons("window.zoom").front());
        host->tap(leftButtons("window.close").front());
    }
    // Two of the four looks have the buttons, and each of those taps zoom and then close, which
    // makes four actions in this order. The looks without buttons leave the loop body early and
    // add nothing.
    EXPECT_EQ(windowActions, (std::vector<std::string>{"zoom", "close", "zoom", "close"}));

    workspace->theme = Theme::crt(Theme::Appearance::dark, Configuration::Phosphor::green);
    show(960);
    EXPECT_FALSE(navigation->areTrafficLightsShown());
    // Shows the buttons by bringing the pointer near the left edge. The flag is kept in the
    // navigation, so it survives the new host that show() makes next, and that host lays the
    // buttons out from its first update.
    host->pointerMove({6, 20});
    host->update();
    EXPECT_TRUE(navigation->areTrafficLightsShown());
    show(960);
    auto close = leftButtons("window.close");
    ASSERT_EQ(close.size(), 1u);
    EXPECT_NEAR(close.front()->frame.midY(), 19, 0.5);
    // Staying while within 80 points of the left edge, gone beyond.
    host->pointerMove({70, 20});
    host->update();
    EXPECT_TRUE(navigation->areTrafficLightsShown());
    host->pointerMove({300, 300});
    host->update();
    EXPECT_FALSE(navigation->areTrafficLightsShown());
}

TEST_F(Screen, TerminalInsetsByLook)
{
    auto zero = Theme::minimalZero(Theme::Appearance::dark);
    double gutter = zero.blockMetrics.gutterWidth + zero.blockMetrics.gutterGap;
    // The second value has the block gutter and its gap added to the base of 24; the other three
    // are plain margins.
    EXPECT_EQ(WindowScreen::terminalInsets(zero), (WindowScreen::Insets{20, 24 + gutter, 20, 24}));
    auto crt = Theme::crt(Theme::Appearance::dark, Configuration::Phosphor::amber);
    // The bottom has a floor: a line height of 16 gives max(21, 24) + 6 = 30, while one of 20
    // gives 25 + 6 = 31. From a line height of 19 upwards the inset grows with the font.
    EXPECT_EQ(WindowScreen::terminalInsets(crt).bottom, std::max(crt.terminalFont.lineHeight + 5, 24.0) + 6);
    auto classic = Theme::classic(Theme::Appearance::dark);
    EXPECT_EQ(WindowScreen::terminalInsets(classic).top, 14);
}

TEST_F(Screen, NoTabShowsAFillAndTheWarningBarFollowsTheWarnings)
{
    // With two warnings the bar spells out the first and counts the rest, hence "more" with 1
    // below.
    workspace->set(workspace->warnings, std::vector<Configuration::Warning>{Configuration::MalformedLine{2}, Configuration::UnknownKey{7, "colour"}});
    show(900);
    EXPECT_TRUE(host->platformViews().empty());
    auto first = localizedFormat("configWarning.malformedLine", 2);
    ASSERT_NE(host->find(first), nullptr);
    EXPECT_NE(host->find(localizedFormat("configWarning.more", 1)), nullptr);
    host->tap(host->findByLabel(localized("configWarning.dismiss")));
    EXPECT_TRUE(workspace->warnings.empty());
    // find() looks at the tree that was last laid out, so without a new layout the dismissed text
    // could still be found.
    host->invalidate();
    host->update();
    EXPECT_EQ(host->find(first), nullptr);

    // Parsing a text with problems again after dismissing brings the bar back.
    workspace->applyConfigurationText("theme = blue\n");
    auto bad = localizedFormat("configWarning.badValue", 1, "blue", "theme");
    host->invalidate();
    host->update();
    EXPECT_NE(host->find(bad), nullptr);
    host->tap(host->findByLabel(localized("configWarning.dismiss")));
    // The file watcher never delivers an unchanged text again, so only a changed text with
    // problems (here the same problem, saved with a comment) brings the dismissed bar back.
    workspace->applyConfigurationText("# saved again\ntheme = blue\n");
    host->invalidate();
    host->update();
    EXPECT_NE(host->find(localizedFormat("configWarning.badValue", 2, "blue", "theme")), nullptr);
}

// Steps through the screen's reactions to changes in its models. The recorded calls are cleared
// before each step that reads them, so an earlier reaction cannot satisfy a later check.
TEST_F(Screen, ReactionsCloseTransientStateAndGiveTheKeyboardBack)
{
    auto a = terminalTab(), b = terminalTab(true);
    navigation->setSelectedTabID(a);
    screen->modelsChanged();
    focused.clear();
    refreshed.clear();

    // Typing searches only while the bar is shown.
    screen->setSearchText("ls");
    // The text is accepted while the bar is hidden, but no search is requested for it.
    EXPECT_TRUE(searches.empty());
    navigation->showSearch();
    screen->modelsChanged();
    screen->setSearchText("git");
    EXPECT_EQ(searches, std::vector<std::string>{"git"});

    // Another tab: the search closes (clearing the text), renaming ends and the new tab is refreshed and focused.
    navigation->beginRenaming(a);
    screen->modelsChanged();
    // Only the difference matters, so the count is taken just before the tab changes: that change
    // must add exactly one.
    int historyCount = workspace->historySearchCount;
    navigation->setSelectedTabID(b);
    screen->modelsChanged();
    EXPECT_FALSE(navigation->isSearchShown());
    EXPECT_EQ(screen->searchText(), "");
    EXPECT_FALSE(navigation->renamingTabID());
    EXPECT_EQ(workspace->historySearchCount, historyCount + 1);
    // The order of these calls cannot be told apart, as both name the same tab; the list pins
    // their number. Tab b was made with its sidebar open and a was not, which is where the second
    // call comes from.
    EXPECT_EQ(refreshed, (std::vector<UUID>{b, b})); // the new selection and its sidebar
    ASSERT_FALSE(focused.empty());
    EXPECT_EQ(focused.back(), b);

    // Switching the sidebar's pane refreshes the inspector.
    refreshed.clear();
    navigation->setSidebar(Sidebar{true, SidebarPane::files});
    screen->modelsChanged();
    EXPECT_EQ(refreshed, std::vector<UUID>{b});

    // No tab: focusing does nothing.
    focused.clear();
    // No modelsChanged() follows here, so focusTerminal() alone is tested: without a selected tab
    // it must return without calling the focus callback.
    navigation->setSelectedTabID(std::nullopt);
    screen->focusTerminal();
    EXPECT_TRUE(focused.empty());
}

TEST_F(Screen, TabBarItemsAndAFailedNewTabIsLoggedAndShown)
{
    Tab named;
    named.name = "build";
    named.directory = "/home/ann/src";
    navigation->append(named);
    // A named tab shows its name, while one without a name takes the title the workspace works out
    // for it.
    auto item = screen->item(*navigation->tab(named.id));
    EXPECT_EQ(item.title, "build");
    EXPECT_TRUE(item.hasDirectory);
    Tab plain;
    navigation->append(plain);
    EXPECT_EQ(screen->item(*navigation->tab(plain.id)).title, workspace->tabTitle(plain));

    // No terminal view maker: opening a tab throws, and the screen says so instead of dropping it.
    LogCapture logs;
    workspace->configuration.shell = "/bin/sh";
    show(900);
    auto bar = screen->tabBar();
    bar.onNewTab();
    ASSERT_TRUE(screen->failedToOpenTab());
    EXPECT_FALSE(logs.matching("WindowScreen", "Could not open a new tab").empty());
    host->update();
    EXPECT_NE(host->find(localized("session.startFailed.title")), nullptr);
    // The reason is the log's: the error's own text is a developer's code.
    std::string reason;
    // Provokes the same failure directly to learn the text of its error. If newTab() did not
    // throw, the reason would stay empty and the assertion after this block would stop the test.
    try {
        workspace->newTab(false, std::nullopt);
    } catch (const std::exception& error) {
        reason = error.what();
    }
    ASSERT_FALSE(reason.empty());
    EXPECT_EQ(host->find(reason), nullptr);
    // Still the two tabs appended at the start: neither the button's attempt nor the direct one
    // left a half-opened tab behind.
    EXPECT_EQ(navigation->tabs().size(), 2u);
    host->tap(host->find(localized("alert.ok")));
    EXPECT_FALSE(screen->failedToOpenTab());
}

} // namespace
} // namespace korvel

namespace korvel {
namespace {

// Goes to b, to a and back to b, so that a terminal shown before is covered as well as one shown
// for the first time.
TEST_F(Screen, ShowingAnotherTerminalTabGivesItTheKeyboardEveryTime)
{
    auto a = terminalTab(), b = terminalTab();
    navigation->setSelectedTabID(a);
    screen->modelsChanged();
    show(900);
    focused.clear();
    for (auto id : {b, a, b}) {
        navigation->setSelectedTabID(id);
        screen->modelsChanged();
        host->invalidate();
        host->update();
        ASSERT_FALSE(focused.empty());
        // The list is not cleared inside the loop, but neighbouring ids differ, so an entry left
        // from the previous round cannot pass. Only the last one is compared, since a change of
        // tab may ask for focus more than once.
        EXPECT_EQ(focused.back(), id);
    }
    // Building the same tab again is no new appearance.
    focused.clear();
    host->invalidate();
    host->update();
    EXPECT_TRUE(focused.empty());
}

} // namespace
} // namespace korvel

namespace korvel {
namespace {

// Writes "-" for a tab without a name, so such a tab still holds its place when the order is
// compared.
std::vector<std::string> tabNames(const Navigation& navigation)
{
    std::vector<std::string> names;
    for (const auto& tab : navigation.tabs()) names.push_back(tab.name.value_or("-"));
    return names;
}

// Runs four endings of a rename on a tab called "old". Spaces around "build" are cut off; an empty
// text and one of spaces alone both remove the name; Escape leaves "old" in place.
TEST_F(Screen, RenamingATabCommitsTrimmedCancelsOrFallsBackToTheDefaultTitle)
{
    struct Case {
        std::optional<std::string> typed; // none: Escape
        std::optional<std::string> name;
    };
    for (const auto& c : std::vector<Case>{{"  build  ", "build"}, {"", std::nullopt}, {"   ", std::nullopt}, {std::nullopt, "old"}}) {
        SCOPED_TRACE(c.typed.value_or("<escape>"));
        navigation->setTabs({});
        Tab tab;
        tab.name = "old";
        tab.directory = "/home/ann/src";
        navigation->append(tab);
        navigation->setSelectedTabID(tab.id);
        screen->modelsChanged();
        show(900);
        navigation->beginRenaming(tab.id);
        screen->modelsChanged();
        host->invalidate();
        host->update();
        auto* field = host->textField(host->root());
        ASSERT_NE(field, nullptr);
        // Cleared once the field is open, so the single entry expected at the end can only come
        // from closing it.
        focused.clear();
        if (c.typed) {
            host->typeText(field, *c.typed);
            host->update();
            // The field is looked up again because the update after typing may have rebuilt the
            // elements. The cancel branch has had no update since its lookup and can use the
            // pointer it holds.
            host->submit(host->textField(host->root()));
        } else {
            host->cancel(field);
        }
        screen->modelsChanged();
        host->invalidate();
        host->update();
        EXPECT_FALSE(navigation->renamingTabID());
        EXPECT_EQ(navigation->tab(tab.id)->name, c.name);
        EXPECT_EQ(host->textField(host->root()), nullptr);
        EXPECT_EQ(focused, std::vector<UUID>{tab.id}); // the end of renaming gives the keyboard back
        if (!c.name) {
            EXPECT_NE(host->find(workspace->tabTitle(*navigation->tab(tab.id))), nullptr);
        }
    }
}

// Uses one drag to show that a tab moves as soon as the pointer enters another tab, before the
// drop, and that only a payload carrying the tab drag type can do this.
TEST_F(Screen, DraggingATabReordersTheWindowsTabsAndForeignTextChangesNothing)
{
    std::vector<UUID> ids;
    for (const char* name : {"one", "two", "three"}) {
        Tab tab;
        tab.name = name;
        navigation->append(tab);
        ids.push_back(tab.id);
    }
    navigation->setSelectedTabID(ids[0]);
    screen->modelsChanged();
    show(900);
    // Looks the tab up by its title each time, because the tabs change places during the drag and
    // a position kept from before a move would point at another tab.
    auto centre = [&](const char* title) {
        auto* e = host->find(title);
        EXPECT_NE(e, nullptr);
        return e ? ui::Point{e->frame.midX(), e->frame.midY()} : ui::Point{};
    };
    auto over = [&](const ui::DragPayload& payload, const char* title) {
        auto at = centre(title);
        host->dragMoved(payload, at);
        host->invalidate();
        host->update();
    };

    // Text dragged in from another application, even one naming a tab's id, moves nothing.
    over(ui::DragPayload::text(ids[0].text()), "three");
    host->dragExited();
    EXPECT_EQ(tabNames(*navigation), (std::vector<std::string>{"one", "two", "three"}));

    // The first tab walked over the second and the third ends last, one place per tab entered.
    auto payload = ui::DragPayload::text("one").adding(std::string(tabDragType), ids[0].text());
    over(payload, "two");
    EXPECT_EQ(tabNames(*navigation), (std::vector<std::string>{"two", "one", "three"}));
    EXPECT_TRUE(host->isAnimating()); // the tabs slide aside
    host->dragExited();
    over(payload, "three");
    EXPECT_EQ(tabNames(*navigation), (std::vector<std::string>{"two", "three", "one"}));
    // The order was already settled on the way, so the drop is accepted but changes nothing: the
    // pointer is now over the dragged tab itself.
    EXPECT_TRUE(host->performDrop(centre("one")));
    EXPECT_EQ(tabNames(*navigation), (std::vector<std::string>{"two", "three", "one"}));
}

} // namespace
} // namespace korvel

#include "Platform/UI/NodeTypes.h"

namespace korvel {
namespace {

// Climbs from the element, itself included, to the root and reports whether any node on the way is
// a scroll node. A null element gives false.
bool insideScrollView(const ui::Element* e)
{
    for (; e; e = e->parent)
        if (dynamic_cast<const ui::detail::ScrollNode*>(e->node)) return true;
    return false;
}

TEST_F(Screen, TheTabStripScrollsOnlyWhenItsTabsDoNotFitAndTheWarningBarHugsTheBottom)
{
    // The hosts read this variable as their time, so animations move only when the test adds to
    // it. It grows through all the rounds and is never set back.
    double now = 0;
    clock = [&] { return now; };
    workspace->set(workspace->warnings, std::vector<Configuration::Warning>{Configuration::MalformedLine{2}});
    auto message = localizedFormat("configWarning.malformedLine", 2);
    struct Look {
        const char* name;
        Theme theme;
        double barBottom; // the warning bar's distance from the window's bottom edge
    };
    for (const auto& look : std::vector<Look>{{"minimal", Theme::minimal(Theme::Appearance::dark), 8},
                                              {"minimal-zero", Theme::minimalZero(Theme::Appearance::light), 8},
                                              {"crt", Theme::crt(Theme::Appearance::dark, Configuration::Phosphor::amber), 32},
                                              {"classic", Theme::classic(Theme::Appearance::light), 8},
                                              {"win95", Theme::win95Theme(Theme::Appearance::dark), 8}}) {
        workspace->set(workspace->theme, look.theme);
        for (int count : {3, 30}) {
            projectTabs(count);
            for (double width : {700.0, 1000.0, 1400.0}) {
                SCOPED_TRACE(std::string(look.name) + " " + std::to_string(count) + " tabs at " + std::to_string(int(width)));
                show(width);
                now += 5; // past the strip's scrolling spring
                host->invalidate();
                host->update();
                // projectTabs() selects the last tab, whose number equals the count, so with 30
                // tabs the one looked for is "project 30" and the strip has to scroll to bring it
                // into view.
                auto n = std::to_string(count);
                // The tab, not the classic looks' window title, which names the selected tab too.
                auto found = host->findAll(look.theme.isMinimalZero ? " " + n + " project " + n + " " : "project " + n);
                ASSERT_FALSE(found.empty());
                auto* last = found.back();
                // Three tabs fit even at 700 points and thirty do not fit even at 1400, so the
                // count alone decides the expected result.
                EXPECT_EQ(insideScrollView(last), count == 30);
                // The selected tab is in view either way.
                EXPECT_GE(last->frame.x, 0);
                EXPECT_LE(last->frame.maxX(), width);

                auto* text = host->find(message);
                ASSERT_NE(text, nullptr);
                // Climbs from the message to the widest ancestor that is still narrower than the
                // window. The bar is 16 points narrower than the window, so the climb goes on as
                // far as the bar and stops below the parent that spans the full width.
                auto* bar = text;
                while (bar->parent && bar->parent->frame.width < width - 1) bar = bar->parent; // up to the bar itself
                // 600 is the default height of show(): the bar ends at 592 in most looks and at
                // 568 in the CRT look.
                EXPECT_NEAR(600 - bar->frame.maxY(), look.barBottom, 1);
                EXPECT_NEAR(bar->frame.x, 8, 1);
                EXPECT_NEAR(bar->frame.width, width - 16, 1);
            }
        }
    }
}

// Past the tabs that fit, the new-tab button keeps its size beside the scrolling strip, and a
// click on it opens a tab, in every look that has one.
TEST_F(Screen, TheNewTabButtonKeepsItsSizeWhenTheTabsOverflow)
{
    double now = 0;
    clock = [&] { return now; };
    // Without a view maker newTab() throws, and the click further down would open no tab.
    workspace->viewMaker = std::make_shared<HeadlessViewMaker>();
    workspace->home = folder.path.string();
    workspace->configuration.shell = "/bin/sh";
    for (const auto& theme : {Theme::classic(Theme::Appearance::light), Theme::minimal(Theme::Appearance::dark),
                              Theme::crt(Theme::Appearance::dark, Configuration::Phosphor::green),
                              Theme::win95Theme(Theme::Appearance::dark)}) {
        workspace->set(workspace->theme, theme);
        // Filled in the round with 3 tabs and compared in the round with 30. It is declared inside
        // the loop over the themes because the button's size may differ from look to look.
        std::optional<double> fittingWidth;
        for (int count : {3, 30}) {
            SCOPED_TRACE(std::to_string(int(theme.name)) + ", " + std::to_string(count) + " tabs");
            projectTabs(count);
            show(700);
            now += 5; // past the strip's scrolling spring
            host->invalidate();
            host->update();
            auto* button = host->findByLabel(localized("tabBar.newTab"));
            ASSERT_NE(button, nullptr);
            if (!fittingWidth) fittingWidth = button->frame.width;
            EXPECT_GE(button->frame.width, 10);
            EXPECT_EQ(button->frame.width, *fittingWidth);
            // The pointer works in window coordinates, so the button's centre is converted first.
            // Pressing at a position, rather than tapping the element, also shows that the button
            // can be reached where it is drawn.
            auto at = host->toWindow(button, {button->frame.midX(), button->frame.midY()});
            EXPECT_LT(at.x, 700);
            host->pointerDown(at);
            host->pointerUp(at);
            ASSERT_EQ(navigation->tabs().size(), size_t(count + 1));
            auto opened = *navigation->selectedTabID();
            EXPECT_FALSE(navigation->tab(opened)->name);
            // projectTabs() only resets the navigation's list, so the opened tab is removed
            // through the workspace, which also knows its terminal.
            workspace->removeTab(opened);
        }
    }
}

} // namespace
} // namespace korvel

#include "Vexo/Files/ItemReading.h"

namespace korvel {
namespace {

// Records the folders the files pane's following lists.
struct ListingReader : ItemReading {
    // In the order in which the listings ran; the other overrides record nothing and answer with
    // empty results.
    std::vector<std::string> listed;
    asio::awaitable<std::optional<InspectedItem>> inspect(std::string) override { co_return std::nullopt; }
    asio::awaitable<std::optional<ItemGit>> gitInfo(InspectedItem) override { co_return std::nullopt; }
    asio::awaitable<std::optional<RepositoryPaths>> repositoryRoot(std::string) override { co_return std::nullopt; }
    asio::awaitable<std::vector<FileItem>> items(std::string folder) override
    {
        // Runs when the coroutine is started, not when items() is called, so a listing shows up
        // here only after the loop has been polled.
        listed.push_back(folder);
        co_return std::vector<FileItem>{};
    }
    asio::awaitable<FileContents> contents(std::string) override { co_return FileContents(""); }
    asio::awaitable<std::optional<std::string>> thumbnail(std::string) override { co_return std::nullopt; }
    asio::awaitable<std::optional<int64_t>> folderSize(std::string, CancellationToken) override { co_return std::nullopt; }
};

TEST_F(Screen, TheSidebarFollowsTheFilesOfTheTabsFolderOnlyWhileTheFilesPaneShows)
{
    auto reader = std::make_shared<ListingReader>();
    workspace->itemReader = reader;
    Tab tab;
    tab.directory = "/home/ann/src";
    tab.sidebar = Sidebar{true, SidebarPane::inspector};
    navigation->append(tab);
    navigation->setSelectedTabID(tab.id);
    screen->modelsChanged();
    // The host posts to the same loop that settle() polls, so the tasks its views start run on the
    // test's own thread, at moments the test chooses.
    show(1000);
    // Lays the screen out and runs every task that is ready (the reader answers at once).
    auto settle = [&] {
        host->invalidate();
        host->update();
        // A context that has run out of work counts as stopped and would run nothing more until it
        // is restarted. Polling goes on until a pass runs no handler, since one handler may queue
        // another.
        loop.context.restart();
        while (loop.context.poll() > 0) {
        }
    };
    settle();
    EXPECT_TRUE(reader->listed.empty()); // the inspector pane follows nothing

    navigation->setSidebar(Sidebar{true, SidebarPane::files});
    settle();
    ASSERT_FALSE(reader->listed.empty());
    // The first listing is the tab's own folder.
    EXPECT_EQ(reader->listed.front(), "/home/ann/src");

    // A cd restarts the following for the new folder; re-rendering the same state does not.
    reader->listed.clear();
    settle();
    EXPECT_TRUE(reader->listed.empty());
    // The list was empty just before, so the last entry checked below can only come from this
    // change of directory.
    navigation->updateTab(tab.id, [](Tab& t) { t.directory = "/home/ann/docs"; });
    settle();
    ASSERT_FALSE(reader->listed.empty());
    EXPECT_EQ(reader->listed.back(), "/home/ann/docs");

    // Another pane, or a closed sidebar, lists nothing more.
    reader->listed.clear();
    navigation->setSidebar(Sidebar{true, SidebarPane::environment});
    settle();
    // The files pane is chosen here but the sidebar is closed, so the pane's choice alone must not
    // start a listing.
    navigation->setSidebar(Sidebar{false, SidebarPane::files});
    settle();
    EXPECT_TRUE(reader->listed.empty());
}

} // namespace
} // namespace korvel
