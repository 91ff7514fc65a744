// Lazy stacks: only the rows in view are built, laid out, drawn and hit; rows appear as they
// scroll into view.
#include <gtest/gtest.h>
#include "Platform/Testing/Await.h"

#include <set>

#include "Platform/UI/LazyStack.h"
#include "Platform/UI/ViewHost.h"

using namespace korvel::ui;

namespace {

struct Rows {
    size_t built = 0;
    std::vector<size_t> appeared, disappeared;
    std::optional<size_t> tapped;
    // Rows 20 points high, or 20 and 40 alternately.
    View list(size_t count, bool varied = false) {
        return ScrollView(LazyVStack(HorizontalAlignment::leading(), 0, count, [this, varied](size_t i) {
                   ++built;
                   return Text("row " + std::to_string(i))
                       .frame(100, varied && i % 2 ? 40 : 20)
                       .contentShape(Rectangle())
                       .onTapGesture([this, i] { tapped = i; })
                       .onAppear([this, i] { appeared.push_back(i); })
                       .onDisappear([this, i] { disappeared.push_back(i); });
               }))
            .frame(100, 100);
    }
};

size_t rowsDrawn(const ViewHost& host) { return host.displayList().texts().size(); }

TEST(LazyStack, buildsOnlyTheVisibleRowsOfAHundredThousand) {
    Rows rows;
    ViewHost host(korvel::test::idleExecutor(), [&](BuildContext&) { return rows.list(100000); });
    host.setSize({100, 100});
    host.update();
    // 5 rows in view and the margin below.
    EXPECT_LE(rows.built, 12u);
    EXPECT_EQ(std::set<size_t>(rows.appeared.begin(), rows.appeared.end()).size(), rows.appeared.size());
    EXPECT_LE(rows.appeared.size(), 8u);
    EXPECT_EQ(rowsDrawn(host), 5u);
    // The content has the height of all rows, so the scroll view reaches the last.
    host.scroll({50, 50}, 0, 1e9);
    EXPECT_NE(host.find("row 99999"), nullptr);
    EXPECT_EQ(host.find("row 99999")->frame.midY(), 90);
    EXPECT_EQ(host.find("row 0"), nullptr);
    EXPECT_LE(rows.built, 30u);
    // A rebuild of the window builds the same few rows again, with no new appearances.
    size_t appearances = rows.appeared.size();
    host.invalidate();
    host.update();
    EXPECT_EQ(rows.appeared.size(), appearances);
}

TEST(LazyStack, scrollingMakesNewRowsAppearAndOldOnesDisappear) {
    Rows rows;
    ViewHost host(korvel::test::idleExecutor(), [&](BuildContext&) { return rows.list(1000); });
    host.setSize({100, 100});
    host.update();
    rows.appeared.clear();
    host.scroll({50, 50}, 0, 100);  // one page: rows 5...9 come into view, 7 and on for the first time
    for (size_t i = 7; i < 10; ++i) EXPECT_NE(std::find(rows.appeared.begin(), rows.appeared.end(), i), rows.appeared.end()) << i;
    EXPECT_EQ(std::count(rows.appeared.begin(), rows.appeared.end(), 0u), 0);
    host.scroll({50, 50}, 0, 400);
    EXPECT_NE(std::find(rows.disappeared.begin(), rows.disappeared.end(), 0u), rows.disappeared.end());
    // Hits reach the row drawn at the point, and nothing outside the list is hit.
    host.pointerDown({50, 30});
    host.pointerUp({50, 30});
    EXPECT_EQ(rows.tapped, 26u);  // 500 points down: row 25 ends at 520
}

TEST(LazyStack, rowsOfDifferentHeightsArePlacedByTheirMeasuredHeights) {
    Rows rows;
    size_t count = 101;
    ViewHost host(korvel::test::idleExecutor(), [&](BuildContext&) { return rows.list(count, true); });
    host.setSize({100, 100});
    host.update();
    EXPECT_EQ(host.find("row 3")->frame.midY(), 20 + 40 + 20 + 20);
    // 51 short and 50 tall rows: 3020 points, found out while scrolling towards the end.
    for (int i = 0; i < 20 && host.scroll({50, 50}, 0, 1e9); ++i) {}
    Element* last = host.find("row 100");
    ASSERT_NE(last, nullptr);
    EXPECT_EQ(last->frame.midY(), 90);
    EXPECT_EQ(host.find("row 99")->frame.midY(), 60);
    // Rows added at the end (the next page) leave the measured ones where they are.
    count = 201;
    host.invalidate();
    host.update();
    EXPECT_EQ(host.find("row 100")->frame.midY(), 90);
    EXPECT_EQ(host.find("row 99")->frame.midY(), 60);
}

TEST(LazyStack, theLastRowAppearingLoadsTheNextPageOnce) {
    size_t count = 100, requests = 0;
    ViewHost* hostPointer = nullptr;
    ViewHost host(korvel::test::idleExecutor(), [&](BuildContext&) {
        return ScrollView(LazyVStack(HorizontalAlignment::leading(), 0, count, [&](size_t i) {
            View row = Text("commit " + std::to_string(i)).frame(100, 36);
            if (i + 1 == count) row = row.onAppear([&] { ++requests; count += 100; hostPointer->invalidate(); });
            return row.id(std::uint64_t(i));
        }));
    });
    hostPointer = &host;
    host.setSize({100, 360});
    host.update();
    EXPECT_EQ(requests, 0u);
    host.scroll({50, 50}, 0, 36 * 95);
    EXPECT_EQ(requests, 1u);
    EXPECT_EQ(count, 200u);
    host.scroll({50, 50}, 0, 36);  // the old last row stays in view: no second request
    EXPECT_EQ(requests, 1u);
    EXPECT_NE(host.find("commit 100"), nullptr);
}

}  // namespace

namespace {
TEST(LazyStack, aScrollProxyReachesARowThatIsNotBuiltYet) {
    std::optional<ScrollProxy> proxy;
    ViewHost host(korvel::test::idleExecutor(), [&](BuildContext&) {
        return ScrollViewReader([&](ScrollProxy p) {
            proxy = p;
            return ScrollView(LazyVStack(HorizontalAlignment::leading(), 0, 500, [](size_t i) {
                return Text("match " + std::to_string(i)).frame(100, 20).id(std::uint64_t(1000 + i));
            }));
        });
    });
    host.setSize({100, 180});  // nine rows
    host.update();
    EXPECT_EQ(host.find("match 300"), nullptr);
    proxy->scrollTo(1300);  // the least scrolling that shows it: it ends at the bottom edge
    host.update();
    ASSERT_NE(host.find("match 300"), nullptr);
    EXPECT_EQ(host.find("match 300")->frame.midY(), 170);
    proxy->scrollTo(1290, UnitPoint::top());
    host.update();
    EXPECT_EQ(host.find("match 290")->frame.midY(), 10);
}
}  // namespace

namespace {
// A list that names its rows by index (the history panel's) keeps a selection in view without
// building every row above it.
TEST(LazyStack, aScrollProxyFindsARowNamedByItsIndexWithoutBuildingTheRowsAbove) {
    std::optional<ScrollProxy> proxy;
    size_t built = 0;
    ViewHost host(korvel::test::idleExecutor(), [&](BuildContext&) {
        return ScrollViewReader([&](ScrollProxy p) {
            proxy = p;
            return ScrollView(LazyVStack(HorizontalAlignment::leading(), 0, 100000, [&built](size_t i) {
                ++built;
                return Text("match " + std::to_string(i)).frame(100, 20).id(std::uint64_t(i));
            }));
        });
    });
    host.setSize({100, 180});
    host.update();
    built = 0;
    proxy->scrollTo(60000);
    EXPECT_LT(built, 10u) << "rows built to find the row";
    host.update();
    ASSERT_NE(host.find("match 60000"), nullptr);
    EXPECT_EQ(host.find("match 60000")->frame.midY(), 170);
}
}  // namespace
