// The window's smaller views and their rules, laid out without a display.
#include "Vexo/Window/ConfigurationWarningBar.h"
#include "Platform/Testing/Await.h"
#include "Vexo/Window/DebugOverlay.h"
#include "Vexo/Window/FindBar.h"
#include "Vexo/Window/PanelEdge.h"
#include "Vexo/Window/TabBar.h"
#include "Vexo/Window/UserDefaults.h"

#include "Vexo/Configuration/ThemeEnvironment.h"
#include "Vexo/Controls/Tests/ControlsTestSupport.h"

#include "Resources/Localized.h"

#include "Platform/Testing/TestSupport.h"
#include "Vexo/Workspace/Tests/WorkspaceTestSupport.h"
#include "Platform/UI/ViewHost.h"

#include <gtest/gtest.h>

#include <cstdlib>

namespace korvel {
namespace {

using namespace std::chrono_literals;

// Checks the stored defaults and the window's small views. A view is built as a plain value, then
// either its rule methods are asked directly or it is mounted in a ViewHost and driven with
// made-up pointer, key, drag and accessibility input. What it does comes back through callbacks
// that write to locals of the test, and the checks read those. A test that changes a mounted
// view's value from outside calls invalidate and update before it looks at the result. The three
// themes here are constants shared by the tests.
const Theme minimal = Theme::minimal(Theme::Appearance::dark);
const Theme crt = Theme::crt(Theme::Appearance::dark, Configuration::Phosphor::green);
const Theme classic = Theme::classic(Theme::Appearance::dark);

// Mounts a view and lays it out once at the given size. The make callback is kept and run again on
// a rebuild, which is how later changes to captured locals reach the screen; callers capture by
// reference, so those locals have to outlive the returned host. The theme also goes into the
// environment, for parts that read it there instead of taking it as an argument.
std::unique_ptr<ui::ViewHost> host(std::function<ui::View()> make, const Theme& theme, ui::Size size)
{
    // Comes before the first build, since views look up their localized texts while they are
    // built. The final 1 replaces a value inherited from the shell.
    setenv("KORVEL_SHARE_DIR", KORVEL_SHARE_DIR, 1);
    auto h = std::make_unique<ui::ViewHost>(korvel::test::idleExecutor(), [make](ui::BuildContext&) { return make(); });
    h->setEnvironmentValue<ThemeKey>(theme);
    h->setSize(size);
    h->update();
    return h;
}

TEST(UserDefaults, KeepsNumbersAcrossInstancesAndSurvivesADamagedFile)
{
    test::TempFolder folder;
    // The test doesn't create the state folder, so the first write has to make it.
    auto file = folder.path / "state" / "defaults.json";
    {
        UserDefaults defaults(file);
        EXPECT_EQ(defaults.number("sidebarWidth", 280), 280);
        defaults.setNumber("sidebarWidth", 333.5);
        defaults.setNumber("gitPanelWidth", 250);
    }
    // The first instance is gone by now, so these numbers have to come from the file.
    UserDefaults again(file);
    EXPECT_EQ(again.number("sidebarWidth"), 333.5);
    EXPECT_EQ(again.number("gitPanelWidth"), 250);

    test::writeFile(file, "{ not json");
    UserDefaults damaged(file);
    // Unreadable content counts as no stored value: without a fallback argument the result is
    // empty, and nothing is thrown.
    EXPECT_FALSE(damaged.number("sidebarWidth"));
    damaged.setNumber("sidebarWidth", 300); // writing replaces the damaged file
    // Read through a new instance, so this checks what reached the disk and not what the damaged
    // instance holds in memory.
    EXPECT_EQ(UserDefaults(file).number("sidebarWidth"), 300);
}

TEST(PanelEdge, DragsFromTheWidthAtTheDragStartOnEitherSide)
{
    // A leading panel grows when dragged right, a trailing one when dragged left: 280 + 30 and 280
    // - (-30) both give 310.
    EXPECT_EQ(PanelEdge::draggedWidth(PanelEdge::Side::leading, 280, 30), 310);
    EXPECT_EQ(PanelEdge::draggedWidth(PanelEdge::Side::trailing, 280, -30), 310);

    // The owner clamps what it shows; each change still derives from the start width.
    double shown = 280;
    std::vector<double> reported;
    // Plays the owner: it records the width as reported, then shows at most 300. The edge is made
    // from shown on each call, so the clamped value feeds back into the next build.
    auto edge = [&] {
        return PanelEdge{shown, PanelEdge::Side::leading, "sidebar.edge", [&](double w) {
                             reported.push_back(w);
                             shown = std::min(w, 300.0);
                         }}
            .view(minimal)
            .id("edge");
    };
    // The spacers put the edge in the middle of the 200-point row, which leaves room to drag
    // either way.
    auto h = host([&] { return ui::HStack({ui::Spacer(), edge(), ui::Spacer()}); }, minimal, {200, 100});
    auto* e = h->findById("edge");
    ASSERT_NE(e, nullptr);
    ui::Point at{e->frame.x + 0.5, 50}; // on the line, in the middle of the row
    EXPECT_EQ(h->pointerShapeAt({at.x - 4.5, 50}), ui::PointerShape::columnResize); // the handle reaches into the panel
    // The handle isn't centred on the line: 4.5 points to the left still resize, while 3 points to
    // the right belong to the neighbour again.
    EXPECT_EQ(h->pointerShapeAt({at.x + 3, 50}), ui::PointerShape::arrow);
    EXPECT_EQ(h->pointerShapeAt(at), ui::PointerShape::columnResize);
    h->pointerDown(at);
    h->pointerMove({at.x + 10, at.y}, true);
    // Rebuilds in the middle of the drag with shown at 290. An edge that took its start width anew
    // here would report 290 + 40 = 330 for the next move.
    h->update();
    h->pointerMove({at.x + 40, at.y}, true);
    h->update();
    h->pointerUp({at.x + 40, at.y});
    h->update();
    // A lower bound, because the test leaves open whether releasing the pointer reports once more.
    ASSERT_GE(reported.size(), 2u);
    EXPECT_EQ(reported.back(), 320); // 280 + 40, not 300 + 30
    // A second drag starts from the width shown at its own start.
    reported.clear();
    h->pointerDown(at);
    h->pointerMove({at.x - 20, at.y}, true);
    h->update();
    h->pointerUp({at.x - 20, at.y});
    ASSERT_FALSE(reported.empty());
    // The first drag left shown at the clamped 300, so 300 - 20 = 280. Starting from the reported
    // 320 would give 300.
    EXPECT_EQ(reported.back(), 280);
}

TEST(PanelEdge, AccessibilityStepsAreTwentyPointsFromTheShownWidth)
{
    std::vector<double> reported;
    auto h = host([&] { return PanelEdge{280, PanelEdge::Side::trailing, "gitPanel.edge", [&](double w) { reported.push_back(w); }}.view(minimal); },
                  minimal, {10, 100});
    // Kept in a local because the search below returns a pointer into this tree.
    auto tree = h->accessibilityTree();
    // Searches depth first for an adjustable node. It is a std::function and not auto because the
    // lambda has to call itself by name.
    std::function<const ui::AccessibilityNode*(const ui::AccessibilityNode&)> adjustable = [&](const ui::AccessibilityNode& n) -> const ui::AccessibilityNode* {
        if (n.traits & ui::Trait::adjustable) return &n;
        for (const auto& c : n.children)
            if (auto f = adjustable(c)) return f;
        return nullptr;
    };
    auto node = adjustable(tree);
    ASSERT_NE(node, nullptr);
    EXPECT_EQ(node->label, localized("gitPanel.edge"));
    EXPECT_EQ(node->value, "280");
    h->accessibilityAdjust(node->identity, ui::AccessibilityAdjustment::increment);
    h->accessibilityAdjust(node->identity, ui::AccessibilityAdjustment::decrement);
    // The shown width stays at 280 since the callback just records, so both steps start there: 280
    // + 20 and 280 - 20. The decrement doesn't undo the increment.
    EXPECT_EQ(reported, (std::vector<double>{300, 260}));
}

TEST(ConfigurationWarning, MessagesFillTheirArgumentsInOrder)
{
    setenv("KORVEL_SHARE_DIR", KORVEL_SHARE_DIR, 1);
    // The struct holds line, key, value, but the message takes line, value, key; swapping the last
    // two would still give a readable but wrong sentence.
    EXPECT_EQ(warningMessage(Configuration::BadValue{4, "theme", "blue"}), localizedFormat("configWarning.badValue", 4, "blue", "theme"));
    // The comparison above would also pass if the format dropped its arguments on both sides; this
    // checks that the value is really in the text.
    EXPECT_NE(warningMessage(Configuration::BadValue{4, "theme", "blue"}).find("blue"), std::string::npos);
    EXPECT_EQ(warningMessage(Configuration::UnknownKey{7, "colour"}), localizedFormat("configWarning.unknownKey", 7, "colour"));
    EXPECT_EQ(warningMessage(Configuration::MalformedLine{2}), localizedFormat("configWarning.malformedLine", 2));
    EXPECT_EQ(warningMessage(Configuration::MalformedLine{2}).find("configWarning"), std::string::npos); // in the catalog
}

TEST(ConfigurationWarningBar, ShowsTheMoreCountOnlyForFurtherWarningsAndDismisses)
{
    for (const Theme* theme : {&minimal, &crt}) {
        for (int more : {0, 2}) {
            int dismissed = 0;
            ConfigurationWarningBar bar{"Line 2 is broken", more, [&] { ++dismissed; }};
            auto h = host([&] { return bar.view(*theme); }, *theme, {600, 60});
            EXPECT_NE(h->find("Line 2 is broken"), nullptr);
            // Looks for the text with 2 in both rounds, so the same line checks that it is there
            // for two further warnings and absent for none.
            EXPECT_EQ(h->find(localizedFormat("configWarning.more", 2)) != nullptr, more == 2);
            // The CRT look writes the button out as text; the other look is searched by its
            // accessibility label.
            auto dismiss = theme->isCRT ? h->find(localized("configWarning.dismiss")) : h->findByLabel(localized("configWarning.dismiss"));
            ASSERT_NE(dismiss, nullptr);
            h->tap(dismiss);
            EXPECT_EQ(dismissed, 1);
        }
    }
}

TEST(FrameTimeStrip, FillsSlotsFromTheRightAndScalesAgainstTheBudget)
{
    FrameTimeStrip strip{{8ms, 20ms, 16ms}, 16ms};
    // With gaps between them, n slots take 4n - 2 points, so 58 points hold 15 slots, numbered 0
    // to 14. Three samples fill the last three: 12, 13 and 14.
    auto bars = strip.bars({58, 40}); // slots of 2 points, gaps of 2
    ASSERT_EQ(bars.size(), 3u);
    EXPECT_EQ(bars[0].rect.x, 4 * 12);
    EXPECT_EQ(bars[2].rect.x, 4 * 14);
    EXPECT_TRUE(bars[2].isNewest);
    // A frame as long as the budget takes 0.6 of the height, the others in proportion: 8 / 16 *
    // 0.6 = 0.3, and 20 / 16 * 0.6 = 0.75 for the next bar.
    EXPECT_NEAR(bars[0].rect.height, 40 * 0.3, 1e-9);
    EXPECT_TRUE(bars[1].isOverBudget);
    EXPECT_NEAR(bars[1].rect.height, 40 * 0.75, 1e-9);
    EXPECT_NEAR(bars[2].rect.height, 40 * 0.6, 1e-9); // a frame at the budget reaches 60 %
    // A budget bar is 24 of 40 points high, so its top is at 16; the line lies half a point below
    // that.
    EXPECT_EQ(FrameTimeStrip::budgetLineY(40), 16.5);

    std::vector<FrameTimeStrip::Duration> many(20, std::chrono::microseconds(100));
    FrameTimeStrip full{many, 16ms};
    // Twenty samples meet 15 slots, so five are dropped. In proportion, 0.1 ms would be 40 * 0.6 *
    // 0.1 / 16 = 0.15 points high, which is raised to 1.
    EXPECT_EQ(full.bars({58, 40}).size(), 15u);
    EXPECT_EQ(full.bars({58, 40})[0].rect.height, 1); // at least one point
}

TEST(FrameTimeStrip, AZeroBudgetDrawsWithoutDividing)
{
    FrameTimeStrip strip{{0ms, 5ms}, FrameTimeStrip::Duration::zero()};
    auto bars = strip.bars({58, 40});
    ASSERT_EQ(bars.size(), 2u);
    // A plain division would give 0 / 0 and 5 / 0 here, so NaN and infinity. Instead an empty
    // frame gets the minimum of 1 and a longer one the full height of 40.
    for (const auto& bar : bars) EXPECT_TRUE(std::isfinite(bar.rect.height) && std::isfinite(bar.rect.y));
    EXPECT_EQ(bars[0].rect.height, 1);
    EXPECT_EQ(bars[1].rect.height, 40);
    // And the whole overlay draws.
    DebugOverlay overlay;
    overlay.frameTimes = {5ms};
    for (const Theme* theme : {&minimal, &crt, &classic}) {
        auto h = host([&] { return overlay.view(*theme); }, *theme, {300, 300});
        EXPECT_FALSE(h->displayList().texts().empty());
    }
}

TEST(DebugOverlay, RowsReadDashesWithoutFramesAndFormatTheirValues)
{
    setenv("KORVEL_SHARE_DIR", KORVEL_SHARE_DIR, 1);
    DebugOverlay empty;
    auto rows = empty.rows();
    // The rows are addressed by position below: 0 is the frame time, 1 the renders per second, 3
    // the byte rate and 4 the launch time. Moving a row means changing these numbers.
    ASSERT_EQ(rows.size(), 6u);
    EXPECT_EQ(rows[0].second, "—");
    // A rate without frames is a true zero, while a missing duration has no value and reads as a
    // dash.
    EXPECT_EQ(rows[1].second, "0");
    EXPECT_EQ(rows[4].second, "—");

    DebugOverlay full;
    full.frameTimes = {std::chrono::microseconds(4250)};
    full.rendersPerSecond = 1234;
    full.bytesPerSecond = 12345;
    full.launch = std::chrono::microseconds(182500);
    rows = full.rows();
    EXPECT_EQ(rows[0].second, "4.2 ms"); // ties to even
    EXPECT_EQ(rows[1].second, "1,234");
    // Kilobytes are counted as 1000 bytes: 12345 / 1000 gives 12.3, where 1024 would give 12.1.
    EXPECT_EQ(rows[3].second, localizedFormat("debugOverlay.kilobytesPerSecond ", "12.3"));
    // 182.5 lies halfway and goes to the even 182, the same rule as for the frame time.
    EXPECT_EQ(rows[4].second, "182 ms");
}

TEST(DebugOverlay, FilledFromTheStatisticsOfTheLastSecond)
{
    testing::MainLoop loop;
    auto navigation = std::make_shared<Navigation>();
    auto workspace = Workspace::make(minimal, navigation);
    workspace->isSpareShellReady = true;
    workspace->launchDuration = 120ms;
    auto now = FrameStatistics::Clock::now();
    FrameStatistics statistics;
    // Two seconds old, so this one stays out of both rates but still counts among the frame times.
    statistics.append({now - 2s, 3ms, 1, 1000});
    statistics.append({now - 500ms, 4ms, 2, 200});
    statistics.append({now, 5ms, 7, 30});
    // Takes the moment as an argument, so the one-second span is measured from the same now as the
    // samples, however slowly the test runs.
    auto overlay = debugOverlay(statistics, *workspace, now);
    EXPECT_EQ(overlay.frameTimes.size(), 3u);
    EXPECT_EQ(overlay.rendersPerSecond, 2);
    // 200 + 30 from the two recent samples; the 1000 is too old.
    EXPECT_EQ(overlay.bytesPerSecond, 230);
    // Taken from the newest sample, not added up: the two recent ones together would give 9.
    EXPECT_EQ(overlay.dirtyRows, 7);
    EXPECT_EQ(overlay.launch, std::optional<DebugOverlay::Duration>(120ms));
    EXPECT_EQ(overlay.spareShell, DebugOverlay::SpareShell::ready);
}

TEST(FindBar, CountTextAndWhichArrowGoesNext)
{
    setenv("KORVEL_SHARE_DIR", KORVEL_SHARE_DIR, 1);
    std::string query = "abc";
    // Reads and writes the local query, so changing query changes what a bar built earlier sees.
    auto binding = ui::Binding<std::string>([&] { return query; }, [&](std::string t) { query = t; });
    struct Case {
        std::string text;
        std::optional<int> count, selected;
        std::optional<std::string> expected;
    };
    // An unset count gives no text, zero has a message of its own, and a selected match turns the
    // plain count into a position. An empty query hides the count even when one of 5 is still set.
    for (const auto& c : std::vector<Case>{{"abc", std::nullopt, std::nullopt, std::nullopt},
                                           {"abc", 0, std::nullopt, localized("findBar.noMatches")},
                                           {"abc", 12, std::nullopt, localizedFormat("findBar.count ", 12)},
                                           {"abc", 12, 3, localizedFormat("findBar.matches ", 3, 12)},
                                           {"", 5, std::nullopt, std::nullopt}}) {
        query = c.text;
        FindBar bar{binding, c.count, c.selected};
        EXPECT_EQ(bar.countText(), c.expected) << c.text << " " << c.count.value_or(-1);
    }

    query = "abc";
    for (bool nextGoesDown : {false, true}) {
        int next = 0, previous = 0, closed = 0;
        FindBar bar{binding, 5, 1, 0, [&] { ++next; }, [&] { ++previous; }, [&] { ++closed; }, nextGoesDown};
        auto h = host([&] { return bar.view(minimal); }, minimal, {500, 60});
        // The upward arrow means previous when next goes down, and next otherwise. Its label has
        // to change along with it, since that is how the button is found here.
        auto up = h->findByLabel(localized(nextGoesDown ? "findBar.previous" : "findBar.next"));
        ASSERT_NE(up, nullptr);
        h->tap(up);
        EXPECT_EQ(next, nextGoesDown ? 0 : 1);
        EXPECT_EQ(previous, nextGoesDown ? 1 : 0);
        auto field = h->textField(h->root());
        ASSERT_NE(field, nullptr);
        h->keyPressIn(field, ui::KeyCombo::of(ui::Key::returnKey));
        EXPECT_EQ(next, nextGoesDown ? 1 : 2); // Return is next in both cases
        h->update();
        // The field is looked up afresh, as a node pointer from before the update may no longer be
        // good after a rebuild. With nextGoesDown the tap above already counted one previous, so
        // this makes two; otherwise it is the first.
        h->keyPressIn(h->textField(h->root()), ui::KeyCombo::of(ui::Key::returnKey, ui::Modifier::shift));
        EXPECT_EQ(previous, nextGoesDown ? 2 : 1);
        h->keyPressIn(h->textField(h->root()), ui::KeyCombo::of(ui::Key::escape));
        EXPECT_EQ(closed, 1);
    }

    // Without matches the arrows are disabled; Return still steps.
    int next = 0;
    FindBar none{binding, 0, std::nullopt, 0, [&] { ++next; }, [] {}, [] {}, false};
    auto h = host([&] { return none.view(crt); }, crt, {600, 60});
    // The CRT look draws the arrow as text, so it can be found by its character. The tap must
    // leave next at 0, and the later Return brings it to 1.
    h->tap(h->find("↑"));
    EXPECT_EQ(next, 0);
    h->update();
    h->keyPressIn(h->textField(h->root()), ui::KeyCombo::of(ui::Key::returnKey));
    EXPECT_EQ(next, 1);
}

TEST(TerminalOverlays, TheirTextsReadInEveryLook)
{
    // Win95's light look once drew the overlays' values in its light grey terminal text on their
    // light grey panels, and their labels in a mid grey that barely showed there.
    std::string query = "abc";
    auto binding = ui::Binding<std::string>([&] { return query; }, [&](std::string t) { query = t; });
    FindBar bar{binding, 12, 3};
    DebugOverlay overlay;
    overlay.frameTimes = {5ms};
    overlay.launch = 120ms;
    for (const auto& [name, theme] : controlstest::allThemes()) {
        // The host is a temporary that lives to the end of this full expression, long enough for
        // its display list to be read. The terminal background is passed because the overlays lie
        // over the terminal. Comparing with an empty list makes a failure print the texts
        // concerned.
        EXPECT_EQ(controlstest::unreadableTexts(host([&] { return bar.view(theme); }, theme, {500, 60})->displayList(), theme.terminalBackground),
                  std::vector<std::string>{})
            << "find bar, " << name;
        // Both states are drawn, as each may bring its own text and colour.
        for (auto spare : {DebugOverlay::SpareShell::starting, DebugOverlay::SpareShell::ready}) {
            overlay.spareShell = spare;
            auto h = host([&] { return overlay.view(theme); }, theme, {300, 300});
            EXPECT_EQ(controlstest::unreadableTexts(h->displayList(), theme.terminalBackground), std::vector<std::string>{})
                << "debug overlay, " << name;
        }
    }
}

// Gives each item a fresh ID, so that two tabs with the same title remain different tabs.
TabBar::Item tabItem(std::string title)
{
    TabBar::Item item;
    item.id = UUID::make();
    item.title = std::move(title);
    return item;
}

TEST(TabBar, ADragReordersOnlyWithATabOfThisBar)
{
    TabBar bar;
    bar.items = {tabItem("one"), tabItem("two")};
    auto one = bar.items[0].id, two = bar.items[1].id;
    // Builds what a dragged tab carries: its title as plain text, and its ID under the tab type.
    // The bar goes by the typed part alone, as the checks below show.
    auto tabPayload = [](const UUID& id, std::string title) { return ui::DragPayload::text(std::move(title)).adding(std::string(tabDragType), id.text()); };
    EXPECT_EQ(bar.movedTab(tabPayload(one, "one"), two), one);
    EXPECT_FALSE(bar.movedTab(tabPayload(one, "one"), one)); // over itself
    EXPECT_FALSE(bar.movedTab(ui::DragPayload::text(one.text()), two)); // plain text, even an id
    EXPECT_FALSE(bar.movedTab(tabPayload(UUID::make(), "elsewhere"), two)); // another window's tab
    // The right type isn't enough; a value that doesn't parse as an ID is turned down as well.
    EXPECT_FALSE(bar.movedTab(ui::DragPayload::text("x").adding(std::string(tabDragType), "garbage"), two));

    // Through the host: text dragged in from elsewhere moves nothing, a tab moves live on entering.
    std::vector<std::pair<UUID, UUID>> moves;
    bar.onMove = [&](const UUID& a, const UUID& b) { moves.emplace_back(a, b); };
    auto h = host([&] { return bar.view(minimal); }, minimal, {800, 40});
    // Sweeps the bar in steps of 2 points, so the test needn't know where the tabs lie. Leaving
    // after each step makes the next one count as entering again.
    for (double x = 0; x < 800; x += 2) {
        EXPECT_FALSE(h->dragMoved(ui::DragPayload::text("rm -rf /"), {x, 20}));
        h->dragExited();
    }
    EXPECT_TRUE(moves.empty());
    std::optional<ui::Point> over;
    // Stops at the first move. The steps over tab one itself give none, so the first comes on
    // entering tab two.
    for (double x = 0; x < 800 && moves.empty(); x += 2) {
        if (h->dragMoved(tabPayload(one, "one"), {x, 20})) over = ui::Point{x, 20};
        // Skipped once a move has come, so the drag is still over the bar when performDrop is
        // called.
        if (moves.empty()) h->dragExited();
    }
    EXPECT_EQ(moves, (std::vector<std::pair<UUID, UUID>>{{one, two}}));
    ASSERT_TRUE(over);
    EXPECT_TRUE(h->performDrop(*over));
    EXPECT_EQ(moves.size(), 1u); // dropping adds no move
}

TEST(TabBar, TabMenuEnablesByTabAndPosition)
{
    setenv("KORVEL_SHARE_DIR", KORVEL_SHARE_DIR, 1);
    TabBar bar;
    bar.items = {tabItem("one"), tabItem("two"), tabItem("three")};
    bar.items[0].isFile = true;
    bar.items[1].profile = "work";
    bar.items[1].hasDirectory = true;
    std::vector<UUID> withProfile;
    bar.tabMenu.onNewTabWithProfile = [&](const UUID& id) { withProfile.push_back(id); };
    // Leaves out the separators, so the lists below match the entries one to one.
    auto enabled = [](const std::vector<ui::MenuItem>& menu) {
        std::vector<bool> out;
        for (const auto& m : menu)
            if (!m.isSeparator) out.push_back(m.isEnabled);
        return out;
    };
    // Compared across the four menus, the first entry is off for a file tab, the second needs a
    // profile, the third a directory, the fifth another tab in the bar and the sixth a tab after
    // this one. The fourth is on throughout.
    EXPECT_EQ(enabled(bar.menu(bar.items[0])), (std::vector<bool>{false, false, false, true, true, true}));
    EXPECT_EQ(enabled(bar.menu(bar.items[1])), (std::vector<bool>{true, true, true, true, true, true}));
    EXPECT_EQ(enabled(bar.menu(bar.items[2])), (std::vector<bool>{true, false, false, true, true, false}));
    // Without a profile the entry stays in place, disabled and under another title, so the
    // positions don't shift.
    EXPECT_EQ(bar.menu(bar.items[0])[1].title, localized("tabBar.menu.newProfileTabNone"));
    auto menu = bar.menu(bar.items[1]);
    EXPECT_EQ(menu[1].title, localizedFormat("tabBar.menu.newProfileTab ", "work"));
    menu[1].action();
    EXPECT_EQ(withProfile, std::vector<UUID>{bar.items[1].id});

    TabBar single;
    single.items = {tabItem("only")};
    EXPECT_EQ(enabled(single.menu(single.items[0])), (std::vector<bool>{true, false, false, true, false, false}));

    // The new-tab menu: the profiles, or a disabled note when there are none.
    auto titles = [](const std::vector<ui::MenuItem>& menu) {
        std::vector<std::string> out;
        for (const auto& m : menu) out.push_back(m.isSeparator ? "-" : m.title);
        return out;
    };
    // The keys mirror the main menu's; none is a bare Ctrl+letter, which belongs to the terminal.
    auto keys = bar.newTabMenuItems();
    EXPECT_EQ(keys[0].shortcut, ui::KeyCombo::of(U't', ui::Modifier::control | ui::Modifier::shift));
    EXPECT_EQ(keys[1].shortcut, ui::KeyCombo::of(U't', ui::Modifier::control | ui::Modifier::shift | ui::Modifier::alt));
    EXPECT_EQ(keys[2].shortcut, ui::KeyCombo::of(U't', ui::Modifier::control | ui::Modifier::alt));
    EXPECT_EQ(titles(bar.newTabMenuItems()).back(), localized("tabBar.menu.noProfiles"));
    EXPECT_FALSE(bar.newTabMenuItems().back().isEnabled);
    // The entry for the current profile's tab is disabled too, as no profile is set yet.
    EXPECT_FALSE(bar.newTabMenuItems()[2].isEnabled);
    std::vector<std::string> opened;
    bar.newTabMenu.profiles = {"a", "b"};
    bar.newTabMenu.currentProfile = "b";
    bar.newTabMenu.onNewProfileTab = [&](const std::string& name) { opened.push_back(name); };
    auto items = bar.newTabMenuItems();
    EXPECT_EQ(titles(items).back(), "b");
    // Entry 2 opens the current profile, b. The listed profiles keep their given order, so entry 4
    // is a and the last is b.
    items[2].action();
    items[4].action();
    EXPECT_EQ(opened, (std::vector<std::string>{"b", "a"}));
}

TEST(TabBar, RenamingCommitsOnceAndEscapeOnlyCancels)
{
    TabBar bar;
    bar.items = {tabItem("zsh")};
    std::vector<std::string> commits;
    int cancels = 0;
    bar.renaming = TabBar::Renaming{bar.items[0].id, [&](const UUID&, const std::string& name) { commits.push_back(name); }, [&] { ++cancels; }};
    {
        // This host is destroyed at the end of the block, so a commit made while the field is torn
        // down would be counted too.
        auto h = host([&] { return bar.view(minimal); }, minimal, {800, 40});
        auto field = h->textField(h->root());
        ASSERT_NE(field, nullptr);
        h->typeText(field, "build");
        h->update();
        h->submit(h->textField(h->root()));
        h->update();
        // Submitting has already committed the name; losing the focus afterwards is a second end
        // of the same edit and must not commit again.
        h->clearFocus();
        h->update();
        // The owner ends the rename by clearing this. The rebuild then removes the field, a third
        // chance for a double commit.
        bar.renaming.reset();
        h->invalidate();
        h->update();
    }
    EXPECT_EQ(commits, std::vector<std::string>{"build"});
    EXPECT_EQ(cancels, 0);

    commits.clear();
    bar.renaming = TabBar::Renaming{bar.items[0].id, [&](const UUID&, const std::string& name) { commits.push_back(name); }, [&] { ++cancels; }};
    auto h = host([&] { return bar.view(minimal); }, minimal, {800, 40});
    h->cancel(h->textField(h->root()));
    bar.renaming.reset();
    h->invalidate();
    h->update();
    // Taking the field away after Escape must not commit either, or a cancelled name would still
    // be applied.
    EXPECT_TRUE(commits.empty());
    EXPECT_EQ(cancels, 1);
}

TEST(TabBar, MinimalZeroDrawsOnlyFromTwoTabs)
{
    auto zero = Theme::minimalZero(Theme::Appearance::dark);
    TabBar bar;
    bar.items = {tabItem("zsh")};
    // A single tab gives an empty view, so the bar takes no room until there is a second tab to
    // choose.
    EXPECT_TRUE(bar.view(zero).isEmpty());
    bar.items.push_back(tabItem("vim"));
    bar.selection = bar.items[1].id;
    auto h = host([&] { return bar.view(zero); }, zero, {800, 60});
    // The number is the tab's position counted from one, set between blanks before the title.
    EXPECT_NE(h->find(" 1 zsh"), nullptr);
    EXPECT_NE(h->find(" 2 vim "), nullptr); // the selected one ends with a blank
}

} // namespace
} // namespace korvel

namespace korvel {
namespace {

TEST(TabBar, TabHeightsAndInsetsByLook)
{
    // Laid-out heights of a selected and an unselected tab; win95's selected tab draws 2 past
    // its 26-point frame (28 high).
    auto zero = Theme::minimalZero(Theme::Appearance::dark);
    auto win95 = Theme::win95Theme(Theme::Appearance::dark);
    struct Case {
        const char* name;
        Theme theme;
        double selected, other;
    } cases[] = {
        {"classic", classic, 26, 23},
        {"win95", win95, 26, 24},
        {"minimal", minimal, 26, 26},
        {"minimal-zero", zero, zero.terminalFont.lineHeight, zero.terminalFont.lineHeight},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        TabBar bar;
        bar.items = {tabItem("alpha"), tabItem("alpha")};
        bar.selection = bar.items[0].id;
        auto h = host([&] { return bar.view(c.theme); }, c.theme, {900, 120});
        // Finds the node by the hash of the tab's ID text, because both tabs are titled "alpha"
        // and a search by title couldn't tell them apart.
        auto* selected = h->findById(ui::hashValue(bar.items[0].id.text()));
        auto* other = h->findById(ui::hashValue(bar.items[1].id.text()));
        ASSERT_TRUE(selected && other);
        EXPECT_EQ(selected->frame.height, c.selected);
        EXPECT_EQ(other->frame.height, c.other);

        // The callbacks are left empty because the rename is just drawn here, not finished.
        bar.renaming = TabBar::Renaming{bar.items[0].id, {}, {}};
        h->invalidate();
        h->update();
        // Looked up again after the rebuild instead of reusing the earlier pointer.
        auto* editing = h->findById(ui::hashValue(bar.items[0].id.text()));
        ASSERT_TRUE(editing);
        EXPECT_EQ(editing->frame.height, c.selected); // keeps its selected look
        bar.renaming.reset();
    }
}

TEST(TabBar, TheScrollingStripBringsTheSelectedTabIntoView)
{
    TabBar bar;
    // Thirty tabs are far too many for 500 points, so the last one can come into view by scrolling
    // alone.
    for (int i = 0; i < 30; ++i) bar.items.push_back(tabItem("tab " + std::to_string(i)));
    bar.selection = bar.items.back().id;
    double now = 0;
    // Made by hand and not with the host helper, which already updates once: the test's clock has
    // to be in place before the first update.
    auto h = std::make_unique<ui::ViewHost>(korvel::test::idleExecutor(), [&](ui::BuildContext&) { return bar.view(minimal); });
    h->setClock([&] { return now; });
    h->setEnvironmentValue<ThemeKey>(minimal);
    h->setSize({500, 40});
    h->update();
    // Moves the test's clock 5 seconds on and rebuilds, so a scroll under way is at its end
    // without real waiting.
    auto settle = [&] { // past the spring
        now += 5;
        h->invalidate();
        h->update();
    };
    settle();
    auto* last = h->find("tab 29");
    ASSERT_NE(last, nullptr);
    EXPECT_LE(last->frame.maxX(), 500);
    EXPECT_GE(last->frame.x, 0);

    bar.selection = bar.items.front().id;
    // This update lets the scroll back begin at the current time; settle then jumps past its end.
    // With settle alone, the clock would move before the scroll had started.
    h->invalidate();
    h->update();
    settle();
    auto* first = h->find("tab 0");
    ASSERT_NE(first, nullptr);
    EXPECT_GE(first->frame.x, 86); // the strip starts after the minimal look's inset
}

} // namespace
} // namespace korvel
