// Drag gestures with their translation, pointer shapes, and payloads dragged between views.
#include <gtest/gtest.h>
#include "Platform/Testing/Await.h"

#include <algorithm>

#include "Platform/UI/ViewHost.h"

using namespace korvel::ui;

namespace {

ViewHost& ready(ViewHost& host, Size size) {
    host.setSize(size);
    host.update();
    return host;
}

// A resize handle in the manner of a side panel's edge: the width at the drag's start plus the
// horizontal translation, reported to an owner that clamps what it shows.
struct Panel {
    double width = 200;
    std::vector<double> requested;
    int taps = 0;
};

View panelEdge(Panel& panel, BuildContext& cx) {
    auto startWidth = cx.state<std::optional<double>>(std::nullopt);
    DragGesture drag;
    drag.minimumDistance = 0;
    drag.onChanged = [&panel, startWidth](const DragValue& v) {
        double start = startWidth->value_or(panel.width);
        startWidth.set(start);
        panel.requested.push_back(start + v.translation.x);
        panel.width = std::clamp(start + v.translation.x, 150.0, 400.0);
    };
    drag.onEnded = [startWidth](const DragValue&) { startWidth.set(std::nullopt); };
    View handle = ColorView(Color::clear()).frame(6, std::nullopt).contentShape(Rectangle()).pointerShape(PointerShape::columnResize).gesture(drag);
    return HStack(VerticalAlignment::center(), 0,
                  {ColorView(Color::white()).frame(panel.width, std::nullopt).onTapGesture([&panel] { ++panel.taps; }),
                   handle, Spacer()});
}

TEST(Gestures, dragReportsTheWidthAtItsStartPlusTheTranslation) {
    Panel panel;
    ViewHost host(korvel::test::idleExecutor(), [&](BuildContext& cx) { return panelEdge(panel, cx); });
    ready(host, {600, 100});
    double x = panel.width + 3;
    EXPECT_EQ(host.pointerShapeAt({x, 50}), PointerShape::columnResize);
    EXPECT_EQ(host.pointerShapeAt({x + 20, 50}), PointerShape::arrow);

    // A press without movement already reports the start width.
    host.pointerDown({x, 50});
    EXPECT_EQ(panel.requested, std::vector<double>{200});
    host.pointerMove({x + 30, 50}, true);
    // While the drag runs the pointer keeps its shape off the handle.
    EXPECT_EQ(host.pointerShapeAt({x + 30, 50}), PointerShape::columnResize);
    host.pointerMove({x - 80, 50}, true);  // the owner clamps to 150 ...
    host.pointerMove({x - 70, 50}, true);  // ... and the next request still derives from the start
    host.pointerUp({x - 70, 50});
    EXPECT_EQ(panel.requested, (std::vector<double>{200, 230, 120, 130}));
    EXPECT_EQ(panel.width, 150);
    EXPECT_EQ(host.pointerShapeAt({x + 30, 50}), PointerShape::arrow);

    // The second drag starts from the width shown at its own start.
    panel.requested.clear();
    host.pointerDown({153, 50});
    host.pointerMove({183, 50}, true);
    host.pointerUp({183, 50});
    EXPECT_EQ(panel.requested, (std::vector<double>{150, 180}));
}

TEST(Gestures, aDragPastItsMinimumDistanceIsNoTap) {
    int taps = 0;
    std::vector<Point> changes;
    DragGesture drag;
    drag.onChanged = [&](const DragValue& v) { changes.push_back(v.translation); };
    ViewHost host(korvel::test::idleExecutor(), [&](BuildContext&) {
        return ColorView(Color::white()).onTapGesture([&] { ++taps; }).gesture(drag).frame(100, 100);
    });
    ready(host, {100, 100});
    host.pointerDown({10, 10});
    host.pointerMove({14, 10}, true);  // under the default 10 points: still a tap
    host.pointerUp({14, 10});
    EXPECT_EQ(taps, 1);
    EXPECT_TRUE(changes.empty());
    host.pointerDown({10, 10});
    host.pointerMove({25, 18}, true);
    host.pointerUp({25, 18});
    EXPECT_EQ(taps, 1);
    EXPECT_EQ(changes, (std::vector<Point>{Point{15, 8}}));
}

// Tabs that reorder live while one of them is dragged over the others. Only drags carrying the
// tab type reorder; the plain text in the payload is for other applications.
constexpr const char* tabType = "application/x-korvel-tab";

struct TabStrip {
    std::vector<std::string> tabs{"a", "b", "c"};
    std::optional<std::string> dragged;
    std::vector<std::string> log;
    View body() {
        std::vector<View> items;
        for (const auto& t : tabs) {
            DropDelegate drop;
            drop.types = {tabType};
            drop.entered = [this, t](const DragPayload&, Point) {
                if (!dragged || *dragged == t) return;
                log.push_back("move " + *dragged + " to " + t);
                auto from = std::find(tabs.begin(), tabs.end(), *dragged), to = std::find(tabs.begin(), tabs.end(), t);
                std::string moving = *from;
                tabs.erase(from);
                to = std::find(tabs.begin(), tabs.end(), t);
                tabs.insert(to + (from <= to ? 1 : 0), moving);
            };
            drop.performDrop = [this](const DragPayload&, Point) {
                dragged.reset();
                return true;
            };
            items.push_back(Text(t)
                                .frame(40, 20)
                                .draggable(DragPayload::text("title " + t).adding(tabType, t), [this, t] { dragged = t; })
                                .dropDestination(drop)
                                .id(t));
        }
        return HStack(VerticalAlignment::center(), 0, items);
    }
};

TEST(Gestures, liveReorderingFollowsTheDraggedTabAndIgnoresForeignDrags) {
    TabStrip strip;
    ViewHost host(korvel::test::idleExecutor(), [&](BuildContext&) { return strip.body(); });
    ready(host, {120, 20});
    auto centre = [&](const std::string& id) {
        Rect r = host.findById(id)->frame;
        return Point{r.midX(), r.midY()};
    };
    host.pointerDown(centre("a"));
    host.pointerMove({25, 10}, true);  // past the slop, still over itself: nothing moves
    EXPECT_EQ(strip.dragged, "a");
    EXPECT_TRUE(strip.log.empty());
    host.pointerMove({60, 10}, true);  // over b
    host.pointerMove({100, 10}, true);  // over c
    EXPECT_EQ(strip.log, (std::vector<std::string>{"move a to b", "move a to c"}));
    EXPECT_EQ(strip.tabs, (std::vector<std::string>{"b", "c", "a"}));
    host.pointerUp({100, 10});  // over a itself now: the drop only clears the dragged tab
    EXPECT_EQ(strip.log.size(), 2u);
    EXPECT_FALSE(strip.dragged);

    // Text dragged in from another application reaches no tab.
    strip.dragged = "b";  // left over from a drag that ended elsewhere
    EXPECT_FALSE(host.dragMoved(DragPayload::text("hello"), centre("c")));
    EXPECT_FALSE(host.performDrop(centre("c")));
    EXPECT_EQ(strip.tabs, (std::vector<std::string>{"b", "c", "a"}));
}

struct RecordingDrags : DragPresenting {
    std::vector<DragPayload> started;
    void startDrag(const DragPayload& payload) override { started.push_back(payload); }
};

TEST(Gestures, aBackendTakesOverTheDragOfAPayload) {
    TabStrip strip;
    RecordingDrags drags;
    ViewHost host(korvel::test::idleExecutor(), [&](BuildContext&) { return strip.body(); });
    host.setDragPresenter(&drags);
    ready(host, {120, 20});
    host.pointerDown({20, 10});
    host.pointerMove({30, 10}, true);
    ASSERT_EQ(drags.started.size(), 1u);
    EXPECT_EQ(*drags.started[0].data(DragPayload::plainText), "title a");
    EXPECT_EQ(*drags.started[0].data(tabType), "a");
    EXPECT_EQ(strip.dragged, "a");
    // The toolkit reports the drag back over the host.
    EXPECT_TRUE(host.dragMoved(drags.started[0], {60, 10}));
    EXPECT_EQ(strip.tabs, (std::vector<std::string>{"b", "a", "c"}));
    EXPECT_TRUE(host.performDrop({60, 10}));
    EXPECT_FALSE(strip.dragged);
}

}  // namespace
