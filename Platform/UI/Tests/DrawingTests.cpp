// What views leave in the display list: shapes, strokes, clips, groups, text and canvases.
#include <gtest/gtest.h>
#include "Platform/Testing/Await.h"

#include "Platform/UI/ViewHost.h"

using namespace korvel::ui;

namespace {

// Small view trees are laid out in a ViewHost of a fixed size, and the items they leave in its
// display list are compared with expected kinds, bounds, paints and text. Most tests read the list
// through draw, which sets the size and updates first, so the host must outlive the reference it
// returns. State captured by the build closures shows only after invalidate and update. Timed
// tests give the host a clock set by hand, move it, then call tick. The path tests need no host.
const DisplayList& draw(ViewHost& host, Size size) {
    host.setSize(size);
    host.update();
    return host.displayList();
}

// Keeps only the kinds, so a test can compare the whole nesting of groups, clips and fills in one
// assertion.
std::vector<DisplayList::Kind> kinds(const DisplayList& list) {
    std::vector<DisplayList::Kind> k;
    for (const auto& i : list.items()) k.push_back(i.kind);
    return k;
}

TEST(Drawing, zIndexAndHiddenDecideWhatIsDrawnOnTop) {
    // Red comes first in the stack, but its zIndex of 1 moves it behind blue in the list, which is
    // drawn front to back of the vector. The hidden green view leaves no item at all, hence two.
    View v = ZStack({ColorView(Color::rgb(0xff0000)).zIndex(1), ColorView(Color::rgb(0x0000ff)), ColorView(Color::rgb(0x00ff00)).hidden()});
    ViewHost host(korvel::test::idleExecutor(), [v](BuildContext&) { return v; });
    const auto& list = draw(host, {10, 10});
    // An ASSERT, because the indexing below would read past the end of a shorter list.
    ASSERT_EQ(list.size(), 2u);
    EXPECT_EQ(*list.items()[0].paint.color(), Color::rgb(0x0000ff));
    EXPECT_EQ(*list.items()[1].paint.color(), Color::rgb(0xff0000));
}

TEST(Drawing, strokeBorderStaysInsideAndStrokeIsCentred) {
    StrokeStyle style(2, LineCap::butt, LineJoin::miter, 10, {3, 3});
    // Two frames 20 wide with no spacing fill the 40 wide host, so the second starts at x 20.
    View v = HStack(VerticalAlignment::center(), 0,
                    {Rectangle().strokeBorder(Color::black(), style).frame(20, 10), Rectangle().stroke(Color::black(), style).frame(20, 10)});
    ViewHost host(korvel::test::idleExecutor(), [v](BuildContext&) { return v; });
    const auto& list = draw(host, {40, 10});
    ASSERT_EQ(list.size(), 2u);
    // strokeBorder moves the path in by half the line width, 1 on each side: 20 × 10 becomes 18 ×
    // 8 at (1, 1), and the line's outer edge meets the frame.
    EXPECT_EQ(list.items()[0].path.boundingRect(), (Rect{1, 1, 18, 8}));
    // stroke leaves the path on the frame's edge, so half the line falls outside. The bounds
    // compared here are the path's, without the line's width.
    EXPECT_EQ(list.items()[1].path.boundingRect(), (Rect{20, 0, 20, 10}));
    EXPECT_EQ(list.items()[0].stroke.dash, (std::vector<double>{3, 3}));
}

TEST(Drawing, clipOpacityShadowAndBlurWrapTheirContent) {
    // Each modifier wraps what stands before it, so the last one, blur, becomes the outermost
    // group and the first item in the list.
    View v = ColorView(Color::black())
                 .frame(20, 20)
                 .clipShape(Circle())
                 .opacity(0.5)
                 .shadow(Color::black(), 4, 6, 6)
                 .blur(2);
    ViewHost host(korvel::test::idleExecutor(), [v](BuildContext&) { return v; });
    const auto& list = draw(host, {20, 20});
    using K = DisplayList::Kind;
    // The groups open in the order blur, shadow, opacity. The clip is no group: it lasts from the
    // save to the restore around the fill. Each opening item has its closing one, in reverse
    // order.
    EXPECT_EQ(kinds(list), (std::vector<K>{K::beginLayer, K::beginLayer, K::beginLayer, K::save, K::clip, K::fill, K::restore,
                                           K::endLayer, K::endLayer, K::endLayer}));
    EXPECT_EQ(list.items()[0].layer.blurRadius, 2);
    EXPECT_EQ(list.items()[1].layer.shadows.size(), 1u);
    EXPECT_EQ(list.items()[2].layer.opacity, 0.5);
    // The point lies 5 beyond the 20 × 20 view on both axes, so a group bounded by the view's own
    // frame would fail here.
    EXPECT_TRUE(list.items()[1].layer.bounds.insetBy(0, 0).contains({25, 25}));  // room for the shadow
}

TEST(Drawing, gradientsResolveAgainstTheShapesFrame) {
    View v = Rectangle().fill(LinearGradient::between(Color::black(), Color::white(), UnitPoint::leading(), UnitPoint::trailing())).frame(40, 10);
    ViewHost host(korvel::test::idleExecutor(), [v](BuildContext&) { return v; });
    const auto& list = draw(host, {100, 10});
    ASSERT_EQ(list.size(), 1u);
    // The 40 wide shape is centred in the 100 wide host: (100 - 40) / 2 = 30. The gradient
    // therefore runs from x 30 to 70 and not across the host.
    EXPECT_EQ(list.items()[0].paint.bounds, (Rect{30, 0, 40, 10}));
    EXPECT_EQ(list.items()[0].paint.gradient()->colorAt(0.5).red, 0.5);
}

TEST(Drawing, foregroundAndFontReachTextAndSymbols) {
    // Colour and font are set on the stack only; both children have to inherit them.
    View v = HStack(VerticalAlignment::center(), 4, {Image::symbol("plus"), Text("Tab")})
                 .foreground(Color::rgb(0x336699))
                 .font(Font::system(10, FontWeight::bold));
    ViewHost host(korvel::test::idleExecutor(), [v](BuildContext&) { return v; });
    const auto& list = draw(host, {100, 20});
    ASSERT_EQ(list.size(), 2u);
    EXPECT_EQ(list.items()[0].kind, DisplayList::Kind::stroke);
    EXPECT_EQ(*list.items()[0].paint.color(), Color::rgb(0x336699));
    // This comes to 6.875: the symbol's size follows the font's size, 10 here.
    EXPECT_EQ(list.items()[0].path.boundingRect().width, 11 * 10.0 / 16);
    const auto& run = list.items()[1].text;
    EXPECT_EQ(run.text, "Tab");
    EXPECT_EQ(run.font.weight, FontWeight::bold);
    // The line's top is at (20 - 10) / 2 = 5 in the 20 high host; the ascent of 8 puts the
    // baseline at 13.
    EXPECT_EQ(run.baseline.y, 5 + 8);  // centred 10-high line, ascent 8
    // Nothing is drawn for these; a name without a symbol fails with that name in the message.
    for (const char* name : {"plus", "xmark", "chevron.down", "chevron.up", "chevron.right", "magnifyingglass",
                             "exclamationmark.triangle", "arrow.clockwise", "doc.on.doc"})
        EXPECT_TRUE(Image::hasSymbol(name)) << name;
}

TEST(Drawing, canvasDrawsInItsOwnCoordinates) {
    View v = HStack(VerticalAlignment::top(), 0, {ColorView(Color::white()).frame(30, 12),
                                                  Canvas([](GraphicsContext& g, Size size) {
                                                      // Pinstripes: a highlight over a shadow line every 2 points.
                                                      for (double y = 0; y < size.height; y += 2) {
                                                          // With a height of 5, y takes the values 0, 2 and 4:
                                                          // three pairs, six fills. The last black line covers
                                                          // y 5 to 6, wholly below the canvas.
                                                          g.fill(Rect{0, y, size.width, 1}, Color::white());
                                                          g.fill(Rect{0, y + 1, size.width, 1}, Color::black());
                                                      }
                                                  }).frame(20, 5)});
    ViewHost host(korvel::test::idleExecutor(), [v](BuildContext&) { return v; });
    const auto& list = draw(host, {50, 12});
    // Item 0 is the white view's fill. The canvas follows with a save at 1, its clip at 2 and the
    // six fills at 3 to 8.
    ASSERT_EQ(list.items()[1].kind, DisplayList::Kind::save);
    // The closure drew at x 0; the canvas's own origin, x 30 beside the first view, has been added
    // in the list.
    EXPECT_EQ(list.items()[3].path.boundingRect(), (Rect{30, 0, 20, 1}));
    EXPECT_EQ(list.items()[8].path.boundingRect(), (Rect{30, 5, 20, 1}));  // the last pair reaches below; the clip cuts it
    EXPECT_EQ(list.items()[2].path.boundingRect(), (Rect{30, 0, 20, 5}));
}

TEST(Paths, roundedRectanglesCapsulesAndSubtraction) {
    Rect r{0, 0, 40, 20};
    Path rounded = Path::roundedRect(r, 5);
    EXPECT_TRUE(rounded.contains({20, 10}));
    // The point is about 6.36 away from (5, 5), beyond a corner of radius 5. The plain rectangle
    // below still contains it.
    EXPECT_FALSE(rounded.contains({0.5, 0.5}));
    EXPECT_TRUE(Path::rect(r).contains({0.5, 0.5}));
    // A continuous corner blends into the edges 1.52866 radii from the corner, a circular one at 1.
    Path circular = Path::roundedRect(r, 5, CornerStyle::circular);
    // About 7.64. Two such corners take 15.3 of a side, which fits the height of 20 here but not
    // the side of 10 further down.
    EXPECT_NEAR(rounded.elements()[0].points[0].x, 5 * 1.52866483, 1e-9);
    EXPECT_EQ(circular.elements()[0].points[0].x, 5);
    // Rounding leaves the bounds alone, since the straight part of each edge still touches its
    // side.
    EXPECT_EQ(rounded.boundingRect(), r);
    // Too small for the smooth corner: it falls back to a circular one of at most half the side.
    EXPECT_EQ(Path::roundedRect({0, 0, 10, 10}, 5).elements()[0].points[0].x, 5);
    Path uneven;
    // Only the third radius is set. The two checks below show that it rounds the corner at (40,
    // 20) and leaves the one at (0, 0) square.
    uneven.addRoundedRect(r, CornerRadii{0, 0, 8, 0});
    EXPECT_TRUE(uneven.contains({0.5, 0.5}));
    EXPECT_FALSE(uneven.contains({39.5, 19.5}));
    // The ends have a radius of half the shorter side, 10. Seen from the centre of the left end,
    // (10, 10), the point (1, 1) is 12.7 away and outside, while (1, 10) is 9 away and inside.
    Path capsule = Capsule()(r);
    EXPECT_FALSE(capsule.contains({1, 1}));
    EXPECT_TRUE(capsule.contains({1, 10}));
    // A bevel crescent: the rectangle minus itself moved by (1, 1) leaves the top and left edges.
    Path crescent = Path::rect(r).subtracting(Path::rect(r.offsetBy(1, 1)));
    // The moved rectangle starts at (1, 1), so only points with x or y below 1 are left over; the
    // far corner is covered.
    EXPECT_TRUE(crescent.contains({20, 0.5}));
    EXPECT_TRUE(crescent.contains({0.5, 10}));
    EXPECT_FALSE(crescent.contains({20, 10}));
    EXPECT_FALSE(crescent.contains({39.5, 19.5}));
    Path line = Line()(Rect{0, 0, 30, 1});
    // The line runs along the middle of its rectangle, at y 0.5, and the path's bounds have no
    // height.
    EXPECT_EQ(line.boundingRect(), (Rect{0, 0.5, 30, 0}));
}

}  // namespace

namespace {
// Time that moves only when a test sets now. The function from fn holds a pointer to this object,
// so the clock must stay in place and outlive the host; the tests declare it before the host,
// which is then destroyed first.
struct Clock {
    double now = 0;
    std::function<double()> fn() { return [this] { return now; }; }
};
}  // namespace

TEST(Drawing, rotationAndScaleTransformDrawingAndHits) {
    int taps = 0;
    // A 100 × 10 bar turned upright about its centre: it now covers x 45...55, y -45...55.
    View v = ZStack({ColorView(Color::black()).frame(100, 10).contentShape(Rectangle()).onTapGesture([&] { ++taps; }).rotationEffect(Angle::degrees(90))},
                    Alignment::center())
                 .frame(100, 10);
    ViewHost host(korvel::test::idleExecutor(), [v](BuildContext&) { return v; });
    const auto& list = draw(host, {100, 10});
    using K = DisplayList::Kind;
    // The save and restore keep the rotation from reaching items drawn later. The stack and the
    // frames add no items of their own.
    EXPECT_EQ(kinds(list), (std::vector<K>{K::save, K::transform, K::fill, K::restore}));
    // The bar turns about (50, 5). Its left end is 50 to the left of that and goes to 50 above it:
    // 5 - 50 = -45. Sine and cosine round, hence NEAR.
    EXPECT_NEAR(list.items()[1].transform.map({0, 5}).y, -45, 1e-9);
    // Hits go through the inverse rotation: 40 to the right of the centre becomes 40 above it in
    // the bar's own coordinates, y -35, outside its height of 10.
    host.pointerDown({90, 5});  // on the untransformed bar only
    host.pointerUp({90, 5});
    EXPECT_EQ(taps, 0);
    // Turned back, 35 above the centre becomes 35 to its left: (15, 5) in the bar's own
    // coordinates, which is inside it.
    host.pointerDown({50, -30});  // outside the frame, on the turned bar
    host.pointerUp({50, -30});
    EXPECT_EQ(taps, 1);

    ViewHost scaled(korvel::test::idleExecutor(), [](BuildContext&) { return ColorView(Color::black()).frame(20, 20).onTapGesture([] {}).scaleEffect(0.5, UnitPoint::topLeading()); });
    // Called for the layout alone: toWindow needs elements that have been placed.
    draw(scaled, {20, 20});
    // The anchor is the top left corner, so (20, 20) is simply halved. About the centre it would
    // have come to (15, 15).
    EXPECT_EQ(scaled.toWindow(scaled.root()->child(), {20, 20}), (Point{10, 10}));
}

TEST(Drawing, opacityChangesAnimateUnderAnAnimation) {
    Clock clock;
    bool shown = false;
    ViewHost host(korvel::test::idleExecutor(), [&](BuildContext&) { return ColorView(Color::black()).frame(10, 10).opacity(shown ? 1 : 0.2); });
    // Set before anything animates, so that the animation below starts at the test's time 0.
    host.setClock(clock.fn());
    draw(host, {10, 10});
    // Reads the list anew at each call, since updates and ticks change what is drawn. at() throws
    // on an empty list instead of reading past it.
    auto opacity = [&] { return host.displayList().items().at(0).layer.opacity; };
    EXPECT_EQ(opacity(), 0.2);
    // Both the change and the invalidate happen inside withAnimation; the update that follows then
    // animates from the old opacity. No time has passed yet, so it still reads 0.2.
    host.withAnimation(Animation::linear(1), [&] { shown = true; host.invalidate(); });
    host.update();
    EXPECT_NEAR(opacity(), 0.2, 1e-9);
    EXPECT_TRUE(host.isAnimating());
    clock.now = 0.5;
    host.tick();
    // Half of the one second has gone: 0.2 + 0.8 × 0.5 = 0.6.
    EXPECT_NEAR(opacity(), 0.6, 1e-9);
    // Beyond the end of the animation. The value must stop at its target; carried on in a line it
    // would be 1.4.
    clock.now = 1.5;
    host.tick();
    EXPECT_EQ(opacity(), 1);
    EXPECT_FALSE(host.isAnimating());
    shown = false;  // without an animation it jumps
    host.invalidate();
    host.update();
    EXPECT_EQ(opacity(), 0.2);
}

TEST(Drawing, scrollIndicatorsShowWhileScrollingFadeAndCanBeHidden) {
    for (bool indicators : {true, false}) {
        Clock clock;
        std::vector<View> rows;
        // Twenty rows of 20 make 400 of content in a viewport of 100, which leaves 300 to scroll.
        for (int i = 0; i < 20; ++i) rows.push_back(ColorView(Color::rgb(0x00ff00)).frame(50, 20));
        View v = ScrollView(VStack(HorizontalAlignment::center(), 0, rows), ScrollView::vertical, indicators).frame(50, 100);
        ViewHost host(korvel::test::idleExecutor(), [v](BuildContext&) { return v; });
        host.setClock(clock.fn());
        draw(host, {50, 100});
        auto bars = [&] {
            std::vector<Rect> found;
            // The rows' green has no red in it either, so the colour alone would not tell them
            // from a bar; passesHits does.
            for (const auto& i : host.displayList().items())
                if (i.kind == DisplayList::Kind::fill && i.paint.color() && i.paint.color()->red == 0 && i.passesHits)
                    found.push_back(i.path.boundingRect());
            return found;
        };
        EXPECT_TRUE(bars().empty());  // nothing before scrolling
        // No update is needed after a scroll: the list is read straight away.
        host.scroll({25, 50}, 0, 150);
        if (!indicators) {
            EXPECT_TRUE(bars().empty());
            continue;
        }
        ASSERT_EQ(bars().size(), 1u);
        // This gives 24. The track is 96 long because 2 of the 100 are kept free at each end.
        EXPECT_EQ(bars()[0].height, 96.0 * 100 / 400);  // the viewport's share of the content
        // The bar can travel 96 - 24 = 72; half of that plus the margin of 2 puts it at 38.
        EXPECT_NEAR(bars()[0].y, 2 + (96 - 24) * 0.5, 1e-9);  // half-way: 150 of 300
        // The clock still stands at 0, so the wake-up time equals the delay before the fade.
        EXPECT_EQ(host.nextWakeUp(), scrollIndicatorShown);
        clock.now = scrollIndicatorShown + scrollIndicatorFade / 2;
        host.tick();
        EXPECT_TRUE(host.isAnimating());
        // The bar is the last item, above the rows. Its full opacity is 0.45, and half the fade
        // leaves 0.225.
        EXPECT_NEAR(host.displayList().items().back().paint.color()->opacity, 0.45 / 2, 1e-6);
        // Must lie past the shown time plus the fade, or the bar would still be in the list.
        clock.now = 5;
        host.tick();
        EXPECT_TRUE(bars().empty());
    }
}

TEST(Drawing, viewsOutsideAScrollViewAreNeitherDrawnNorHit) {
    int tapped = -1;
    std::vector<View> rows;
    // i is captured by value so that each row reports its own number; tapped is shared by
    // reference.
    for (int i = 0; i < 1000; ++i)
        rows.push_back(Text("row " + std::to_string(i)).frame(100, 20).contentShape(Rectangle()).onTapGesture([&tapped, i] { tapped = i; }));
    View v = ScrollView(VStack(HorizontalAlignment::center(), 0, rows)).frame(100, 100);
    ViewHost host(korvel::test::idleExecutor(), [v](BuildContext&) { return v; });
    draw(host, {100, 100});
    // Five rows of 20 fill the viewport exactly. Row 5 starts at y 100, and touching the edge does
    // not count as visible.
    EXPECT_EQ(host.displayList().texts(), (std::vector<std::string>{"row 0", "row 1", "row 2", "row 3", "row 4"}));
    // 10010 / 20 = 500.5, so the upper half of row 500 is cut off. The viewport ends at 10110,
    // halfway into row 505.
    host.scroll({50, 50}, 0, 10010);  // row 500 starts at the top edge
    EXPECT_EQ(host.displayList().texts().front(), "row 500");
    EXPECT_EQ(host.displayList().texts().size(), 6u);  // rows 500-505, the first and last cut
    // The press goes through the scroll offset: 10010 + 15 = 10025, within row 501, which covers
    // 10020 to 10040.
    host.pointerDown({50, 15});
    host.pointerUp({50, 15});
    EXPECT_EQ(tapped, 501);
}

TEST(Drawing, platformViewsCutTheListIntoSegmentsWithTheirState) {
    // An empty handle will do: the test looks at where the view cuts the list and not at what it
    // shows.
    class Handle : public PlatformViewHandle {};
    auto terminal = std::make_shared<Handle>();
    View v = ZStack({ColorView(Color::white()),
                     PlatformView(terminal).frame(100, 100),
                     VStack({Text("find bar").padding(4).background(Color::rgb(0x333333)),
                             ColorView(Color::rgb(0xff0000)).frame(10, 10).allowsHitTesting(false)})
                         .clipped()
                         .opacity(0.9)},
                    Alignment::center())
                 .frame(100, 100);
    ViewHost host(korvel::test::idleExecutor(), [v](BuildContext&) { return v; });
    const auto& list = draw(host, {100, 100});
    auto segments = list.segments();
    ASSERT_EQ(segments.size(), 2u);
    // 0 marks the segment drawn before any platform view; the one above the terminal carries a
    // number other than 0.
    EXPECT_EQ(segments[0].platformView, 0u);
    EXPECT_NE(segments[1].platformView, 0u);
    EXPECT_TRUE(segments[1].paints);
    ASSERT_EQ(segments[1].hitAreas.size(), 2u);  // the bar's background and text; the red square lets hits through
    Rect bar = segments[1].hitAreas[0];
    // The hit areas follow what is drawn: the bar is narrower than the terminal, and its area must
    // not stretch to the full width.
    EXPECT_LT(bar.width, 100);
    // Replaying the second segment draws only it, inside the group and clip it sits in, balanced.
    struct Recording : Painting {
        // Each painting call is logged as a word, so order and balance can be compared as one
        // list.
        std::vector<std::string> calls;
        void save() override { calls.push_back("save"); }
        void restore() override { calls.push_back("restore"); }
        void clip(const Path&, bool) override { calls.push_back("clip"); }
        // White is told apart so that the background can be recognised in the base segment; the
        // bar's grey and the red square both log as "fill". The colour is read without a check, so
        // this works for plain colours and not for gradients.
        void fill(const Path&, const Paint& p, FillRule, bool) override { calls.push_back(p.color()->red == 1 && p.color()->green == 1 ? "fill white" : "fill"); }
        void stroke(const Path&, const Paint&, const StrokeStyle&) override { calls.push_back("stroke"); }
        void drawText(const TextRun& r) override { calls.push_back(r.text); }
        void drawImage(const Rect&, const std::string&) override {}
        void beginLayer(const LayerStyle&) override { calls.push_back("layer"); }
        void endLayer() override { calls.push_back("end layer"); }
        void transform(const AffineTransform&) override { calls.push_back("transform"); }
    } base, above;
    list.replay(base, segments[0].begin, segments[0].end);
    // The five items are the layer, save, clip, fill and text. The range ends before the group's
    // own restore and end of layer, so replay has to add those two itself to leave the painting
    // balanced.
    list.replay(above, segments[1].begin, segments[1].begin + 5);  // cut inside the group
    EXPECT_EQ(base.calls, (std::vector<std::string>{"fill white"}));
    EXPECT_EQ(above.calls, (std::vector<std::string>{"layer", "save", "clip", "fill", "find bar", "restore", "end layer"}));
}

TEST(Drawing, anOutlineOverAPlatformViewTakesThePointerAlongItsLineOnly) {
    class Handle : public PlatformViewHandle {};
    auto terminal = std::make_shared<Handle>();
    View v = PlatformView(terminal).frame(100, 100).overlay(Rectangle().stroke(Color::black(), StrokeStyle(1)));
    ViewHost host(korvel::test::idleExecutor(), [v](BuildContext&) { return v; });
    auto segments = draw(host, {100, 100}).segments();
    ASSERT_EQ(segments.size(), 2u);
    // True if the drawing above the platform view would take a press at this point.
    auto taken = [&](Point p) {
        for (const auto& area : segments[1].hitAreas)
            if (area.contains(p)) return true;
        return false;
    };
    // Both points are inside the frame but off the line. One hit area made of the outline's
    // bounding rectangle would wrongly hold them.
    EXPECT_FALSE(taken({50, 50}));
    EXPECT_FALSE(taken({10, 90}));
    // The line is 1 wide and centred on the frame's edge, so it reaches 0.5 inwards. The four
    // points lie right at that limit, one on each side.
    for (Point edge : {Point{50, 0.5}, Point{0.5, 50}, Point{99.5, 50}, Point{50, 99.5}}) EXPECT_TRUE(taken(edge)) << edge.x << "," << edge.y;
}

TEST(Drawing, attributedTextIsOneParagraphOfRunsInTheirOwnStyles) {
    // Fixed measurer: each character advances 0.6 of its font's size.
    AttributedString note;
    note.append("Line ")
        .append("**x = 1**", TextAttributes().withMonospaced())  // taken literally: no markup is read
        .append(" is wrong", TextAttributes().withFont(Font::system(20)).withForeground(Color::rgb(0xff0000)).withUnderline());
    // Keeps the text items only, as copies, so the result does not depend on the host or its list.
    auto runsOf = [](const DisplayList& list) {
        std::vector<TextRun> runs;
        for (const auto& i : list.items())
            if (i.kind == DisplayList::Kind::text) runs.push_back(i.text);
        return runs;
    };
    {
        // fixedSize lets the text take its own width of 39 + 70.2 + 108 = 217.2 on one line.
        ViewHost host(korvel::test::idleExecutor(), [&](BuildContext&) { return Text(note).fixedSize(); });
        const auto& list = draw(host, {400, 100});
        auto runs = runsOf(list);
        ASSERT_EQ(runs.size(), 3u);
        EXPECT_EQ(runs[0].text, "Line ");
        EXPECT_EQ(runs[1].text, "**x = 1**");
        EXPECT_TRUE(runs[1].font.monospaced);
        EXPECT_EQ(runs[2].font.size, 20);
        EXPECT_TRUE(runs[2].underline);
        EXPECT_FALSE(runs[0].underline);
        EXPECT_EQ(*runs[2].paint.color(), Color::rgb(0xff0000));
        EXPECT_EQ(*runs[0].paint.color(), Color::black());
        // Five characters at the default size of 13 advance 39; the nine of the second run,
        // asterisks included, advance 70.2.
        EXPECT_NEAR(runs[1].baseline.x - runs[0].baseline.x, 5 * 13 * 0.6, 1e-9);
        EXPECT_NEAR(runs[2].baseline.x - runs[1].baseline.x, 9 * 13 * 0.6, 1e-9);
        EXPECT_EQ(runs[0].baseline.y, runs[2].baseline.y);  // one line, on the baseline of its tallest font
        EXPECT_EQ(host.root()->frame.height, 20);
        // The element is found by the joined text of its three runs.
        EXPECT_NE(host.find("Line **x = 1** is wrong"), nullptr);
    }
    {
        // Wrapped as one paragraph: the break falls inside the large run, which keeps its style.
        ViewHost host(korvel::test::idleExecutor(), [&](BuildContext&) { return Text(note).frame(200, std::nullopt); });
        auto runs = runsOf(draw(host, {200, 100}));
        // The first two runs take 109.2 and " is" another 36, making 145.2. " wrong" needs 72 more
        // and passes 200, so the third run is split there, and the space at the break is dropped.
        ASSERT_EQ(runs.size(), 4u);
        EXPECT_EQ(runs[2].text, " is");
        EXPECT_EQ(runs[3].text, "wrong");
        EXPECT_EQ(runs[3].font.size, 20);
        EXPECT_TRUE(runs[3].underline);
        EXPECT_EQ(runs[3].baseline.x, runs[0].baseline.x);
        // The distance between the lines is that of the large font, which is present on both.
        EXPECT_EQ(runs[3].baseline.y - runs[0].baseline.y, 20);
    }
    {
        // Shortened on one line: the ellipsis takes the style of the text it follows.
        ViewHost host(korvel::test::idleExecutor(), [&](BuildContext&) { return Text(note).lineLimit(1).frame(120, std::nullopt); });
        auto runs = runsOf(draw(host, {120, 100}));
        // The first two runs and an ellipsis of 7.8 make 117 of the 120. One more character of the
        // large run, 12 wide, would not fit, so that run disappears.
        ASSERT_EQ(runs.size(), 2u);
        EXPECT_EQ(runs[1].text, "**x = 1**\u2026");
        EXPECT_TRUE(runs[1].font.monospaced);
    }
    // Nine characters at 7.8 make 70.2: one line without a width, two within 40, where "Bold"
    // takes 31.2.
    for (std::optional<double> width : {std::optional<double>(), std::optional<double>(40.0)}) {
        // One run alone is drawn in its own style, whole or wrapped.
        AttributedString one("Bold text", TextAttributes().withWeight(FontWeight::bold).withForeground(Color::rgb(0xff0000)));
        ViewHost host(korvel::test::idleExecutor(), [&](BuildContext&) { return Text(one).frame(width, std::nullopt); });
        auto runs = runsOf(draw(host, {200, 100}));
        ASSERT_EQ(runs.size(), width ? 2u : 1u);
        EXPECT_EQ(runs[0].text, width ? "Bold" : "Bold text");
        EXPECT_EQ(runs[0].font.weight, FontWeight::bold);
        EXPECT_EQ(*runs.back().paint.color(), Color::rgb(0xff0000));
    }
}

TEST(Drawing, anOpacityTransitionFadesAViewInWhenAddedAndOutWhenRemoved) {
    Clock clock;
    bool shown = false;
    ViewHost host(korvel::test::idleExecutor(), [&](BuildContext&) {
        return ZStack({ColorView(Color::white()).frame(80, 40), shown ? Text("find bar").transition(Transition::opacity) : View()});
    });
    host.setClock(clock.fn());
    draw(host, {80, 40});
    // The text and the opacity of the group it is drawn in, if any.
    auto look = [&]() -> std::pair<std::vector<std::string>, double> {
        // Stays 1 when there is no group, so a faded-in text and an empty list both report 1.
        double opacity = 1;
        for (const auto& i : host.displayList().items())
            if (i.kind == DisplayList::Kind::beginLayer) opacity = i.layer.opacity;
        return {host.displayList().texts(), opacity};
    };
    using Look = std::pair<std::vector<std::string>, double>;
    const std::vector<std::string> text{"find bar"};
    // The flag and the invalidate go together, inside withAnimation when animated; the update then
    // rebuilds the tree and starts the transition.
    auto change = [&](bool show, bool animated) {
        if (animated) host.withAnimation(Animation::linear(1), [&] { shown = show; host.invalidate(); });
        else { shown = show; host.invalidate(); }
        host.update();
    };
    change(true, true);
    // The text is in the list from the first frame, though still fully transparent.
    EXPECT_EQ(look(), (Look{text, 0}));
    clock.now = 0.5;
    host.tick();
    EXPECT_EQ(look(), (Look{text, 0.5}));
    clock.now = 1.5;
    host.tick();
    EXPECT_EQ(look(), (Look{text, 1}));
    EXPECT_FALSE(host.isAnimating());

    change(false, true);  // removed: drawn as it was, fading out
    EXPECT_EQ(look(), (Look{text, 1}));
    // The fade out began at 1.5, where the clock stood, so 2 is halfway and 3 is past its end at
    // 2.5.
    clock.now = 2;
    host.tick();
    EXPECT_EQ(look(), (Look{text, 0.5}));
    clock.now = 3;
    host.tick();
    // Once the fade is over the text and its group both leave the list, and the opacity falls back
    // to the 1 that look starts with.
    EXPECT_EQ(look(), (Look{{}, 1}));
    EXPECT_FALSE(host.isAnimating());

    change(true, false);  // without an animation it simply comes and goes
    EXPECT_EQ(look(), (Look{text, 1}));
    change(false, false);
    EXPECT_EQ(look(), (Look{{}, 1}));
}
