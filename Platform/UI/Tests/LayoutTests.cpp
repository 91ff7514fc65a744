// Layout rules: a table of view trees and the frames they produce (fixed-advance text: every
// character is 0.6 of the font size wide, lines are as high as the font size).
#include <gtest/gtest.h>
#include "Platform/Testing/Await.h"

#include "Platform/UI/ViewHost.h"
#include "Platform/UI/Views.h"

using namespace korvel::ui;

namespace {

// A bare colour fills whatever it is offered; the frame turns it into a block of known size. The
// id is set outside the frame, so a lookup by id finds the element of exactly w by h.
View box(double w, double h, const char* id) { return ColorView(Color::black()).frame(w, h).id(id); }

// One expected result: the element found under this id must have this frame.
struct Expect {
    const char* id;
    // Written as x, y, width, height in window coordinates, not relative to the parent: in
    // paddingPerEdge the padded view sits at x 37 and its child, 2 further in, is listed at 39.
    Rect frame;
};

// One row of the table: a tree, the window it is laid out in, and the frames to look up
// afterwards. The frames need not cover the whole tree, just the elements the rule is about.
struct LayoutCase {
    const char* name;
    // A function rather than a finished View, so the tree is built inside the running test and not
    // while the table is being registered at program start.
    std::function<View()> make;
    Size window;
    std::vector<Expect> frames;
};

// googletest finds this overload by argument-dependent lookup and uses it to print the parameter.
// Without it a failing case would be shown as the raw bytes of the struct.
void PrintTo(const LayoutCase& c, std::ostream* os) { *os << c.name; }

// Holds no state of its own; it is the fixture that hands each LayoutCase to the test body through
// GetParam().
class LayoutTable : public testing::TestWithParam<LayoutCase> {};

TEST_P(LayoutTable, producesFrames) {
    const auto& c = GetParam();
    View v = c.make();
    // The tree is captured by value and handed back on each build, so the host lays out the same
    // tree however often it asks for it.
    ViewHost host(korvel::test::idleExecutor(), [v](BuildContext&) { return v; });
    host.setSize(c.window);
    // The frames checked below are the result of this pass, so the window size has to be set
    // before it and the lookups have to come after it.
    host.update();
    for (const auto& e : c.frames) {
        Element* el = host.findById(std::string(e.id));
        // ASSERT rather than EXPECT: a missing element ends the case here instead of being
        // dereferenced in the next line. The id is streamed because one case checks several
        // elements.
        ASSERT_NE(el, nullptr) << e.id;
        // The tolerance covers table values that are rounded, such as 41.6667 for (100 - 16.6667)
        // / 2, and multiples of 0.6, which binary fractions cannot hold exactly.
        EXPECT_NEAR(el->frame.x, e.frame.x, 0.01) << e.id;
        EXPECT_NEAR(el->frame.y, e.frame.y, 0.01) << e.id;
        EXPECT_NEAR(el->frame.width, e.frame.width, 0.01) << e.id;
        EXPECT_NEAR(el->frame.height, e.frame.height, 0.01) << e.id;
    }
}

// A constant at namespace scope can be used in the table's lambdas although they capture nothing.
const double inf = infinity;

// A root smaller than its window is centred in it, which is where most x and y values come from:
// in hstackSpacingCentred the row is 20 + 10 + 20 = 50 wide, so it starts at (200 - 50) / 2 = 75.
// A root that is too wide is centred as well and gets a negative x, as in
// spacerMinimumLengthOverflows: (200 - 230) / 2 = -15. Text without a font is 13 high and 7.8 per
// character. The case names become part of the test names, so they must be unique and free of
// spaces and punctuation.
INSTANTIATE_TEST_SUITE_P(
    Rules, LayoutTable,
    testing::Values(
        LayoutCase{"hstackSpacingCentred", [] { return HStack(VerticalAlignment::center(), 10, {box(20, 10, "a"), box(20, 20, "b")}); },
                   {200, 100}, {{"a", {75, 45, 20, 10}}, {"b", {105, 40, 20, 20}}}},
        LayoutCase{"hstackTopAlignment", [] { return HStack(VerticalAlignment::top(), 0, {box(20, 10, "a"), box(20, 20, "b")}); },
                   {200, 100}, {{"a", {80, 40, 20, 10}}, {"b", {100, 40, 20, 20}}}},
        LayoutCase{"hstackDefaultSpacingIs8", [] { return HStack({box(20, 10, "a"), box(20, 10, "b")}); },
                   {100, 100}, {{"a", {26, 45, 20, 10}}, {"b", {54, 45, 20, 10}}}},
        LayoutCase{"spacerPushesApart",
                   [] { return HStack(VerticalAlignment::center(), 0, {box(20, 10, "a"), Spacer(), box(20, 10, "b")}).id("s"); },
                   {200, 100}, {{"s", {0, 45, 200, 10}}, {"a", {0, 45, 20, 10}}, {"b", {180, 45, 20, 10}}}},
        // A label, a spacer and a value: the value keeps its whole width while the spacer has room.
        LayoutCase{"spacerTakesOnlyWhatTheOthersLeave",
                   [] {
                       // "Kind" is 31.2 wide, the value 19 * 7.8 = 148.2 and the two gaps 24,
                       // which leaves the spacer 220 - 203.4 = 16.6. The value therefore starts at
                       // 31.2 + 12 + 16.6 + 12 = 71.8 and ends at the window's edge.
                       return HStack(VerticalAlignment::center(), 12,
                                     {Text("Kind").id("l"), Spacer(0), Text("plain text document").lineLimit(1).id("v")});
                   },
                   {220, 100}, {{"l", {0, 43.5, 31.2, 13}}, {"v", {71.8, 43.5, 148.2, 13}}}},
        // Lines that all fit keep their whole width, also once the stack is placed at the size it
        // measured: an even share of that would squeeze the less flexible line.
        LayoutCase{"linesThatFitKeepTheirWidthWhenPlaced",
                   [] {
                       // The inner row needs 16 + 8 + 85.8 = 109.8 and the note 101.4, together
                       // 219.2 with the gap. Halving the 211.2 left without the gap gives 105.6
                       // each, less than the inner row needs, so its title would be cut although
                       // everything fits.
                       return HStack(VerticalAlignment::center(), 8,
                                     {HStack(VerticalAlignment::center(), 8, {box(16, 10, "icon"), Text("insert path").lineLimit(1).id("title")}),
                                      Text("at the prompt").lineLimit(1).id("note")})
                           .frame(FlexFrame().maxWidth(inf).alignment(Alignment::leading()));
                   },
                   {300, 100}, {{"title", {24, 43.5, 85.8, 13}}, {"note", {117.8, 43.5, 101.4, 13}}}},
        LayoutCase{"wideImageFitsItsBoxKeepingItsShape",
                   [] { return Image::file("wide.png", {1200, 100}).scaledToFit().id("i").frame(200, 88); },
                   {200, 100}, {{"i", {0, 41.6667, 200, 16.6667}}}},
        LayoutCase{"tallImageFitsItsBoxKeepingItsShape",
                   [] { return Image::file("tall.png", {100, 400}).scaledToFit().id("i").frame(200, 88); },
                   {200, 100}, {{"i", {89, 6, 22, 88}}}},
        LayoutCase{"spacerMinimumLengthOverflows",
                   [] { return HStack(VerticalAlignment::center(), 0, {box(100, 10, "a"), Spacer(30), box(100, 10, "b")}); },
                   {200, 100}, {{"a", {-15, 45, 100, 10}}, {"b", {115, 45, 100, 10}}}},
        LayoutCase{"spacerInVStackIsVertical",
                   [] { return VStack(HorizontalAlignment::leading(), 0, {box(20, 10, "a"), Spacer(), box(40, 10, "b")}).id("s"); },
                   {200, 100}, {{"s", {80, 0, 40, 100}}, {"a", {80, 0, 20, 10}}, {"b", {80, 90, 40, 10}}}},
        LayoutCase{"vstackLeading", [] { return VStack(HorizontalAlignment::leading(), 5, {box(20, 10, "a"), box(40, 10, "b")}); },
                   {200, 100}, {{"a", {80, 37.5, 20, 10}}, {"b", {80, 52.5, 40, 10}}}},
        LayoutCase{"vstackTrailing", [] { return VStack(HorizontalAlignment::trailing(), 0, {box(20, 10, "a"), box(40, 10, "b")}); },
                   {200, 100}, {{"a", {100, 40, 20, 10}}, {"b", {80, 50, 40, 10}}}},
        LayoutCase{"emptyViewsTakeNoSpacing",
                   [] { return HStack(VerticalAlignment::center(), 10, {box(20, 10, "a"), View(), box(20, 10, "b")}); },
                   {100, 100}, {{"a", {25, 45, 20, 10}}, {"b", {55, 45, 20, 10}}}},
        LayoutCase{"paddingPerEdge", [] { return box(20, 10, "a").padding({1, 2, 3, 4}).id("p"); },
                   {100, 100}, {{"p", {37, 43, 26, 14}}, {"a", {39, 44, 20, 10}}}},
        LayoutCase{"negativePaddingReachesOut", [] { return box(20, 10, "a").padding(Edge::bottom, -2).id("p"); },
                   {100, 100}, {{"p", {40, 46, 20, 8}}, {"a", {40, 46, 20, 10}}}},
        LayoutCase{"fixedFrameAlignsContent", [] { return Text("ab").id("t").frame(100, 50, Alignment::bottomTrailing()).id("f"); },
                   {200, 100}, {{"f", {50, 25, 100, 50}}, {"t", {150 - 15.6, 62, 15.6, 13}}}},
        LayoutCase{"frameWithOnlyWidthKeepsChildHeight", [] { return Text("ab").frame(60, std::nullopt).id("f"); },
                   {200, 100}, {{"f", {70, 43.5, 60, 13}}}},
        LayoutCase{"infiniteMaxWidthTakesOffer", [] { return Text("abc").id("t").frame(FlexFrame().maxWidth(inf)).id("f"); },
                   {200, 100}, {{"f", {0, 43.5, 200, 13}}, {"t", {88.3, 43.5, 23.4, 13}}}},
        LayoutCase{"minWidthGrowsShortContentOnly", [] {
                       // "ab" is 15.6 wide and grows to 80; sixteen characters are 124.8 wide and
                       // stay so. The wider one sets the stack's width, hence the shared left edge
                       // at (300 - 124.8) / 2 = 87.6.
                       return VStack(HorizontalAlignment::leading(), 0,
                                     {Text("ab").frame(FlexFrame().minWidth(80).alignment(Alignment::leading())).id("short"),
                                      Text("abcdefghijklmnop").frame(FlexFrame().minWidth(80)).id("long")});
                   },
                   {300, 100}, {{"short", {87.6, 37, 80, 13}}, {"long", {87.6, 50, 124.8, 13}}}},
        // A fixed-size child wider than the offer: with a minimum and a maximum the frame takes the
        // offer, with a minimum alone it shrinks to the offer no further than that minimum.
        LayoutCase{"minAndMaxWidthTakeTheOfferOverAWiderChild", [] {
                       // The text is 26 * 7.8 = 202.8 wide and refuses to shrink. The frame still
                       // reports 100, and leading alignment puts the whole overflow of 102.8 past
                       // its right edge.
                       return Text("abcdefghijklmnopqrstuvwxyz").fixedSize().id("t")
                           .frame(FlexFrame().minWidth(0).maxWidth(inf).alignment(Alignment::leading())).id("f");
                   },
                   {100, 100}, {{"f", {0, 43.5, 100, 13}}, {"t", {0, 43.5, 202.8, 13}}}},
        LayoutCase{"minWidthShrinksToTheOffer",
                   [] { return Text("abcdefghijklmnopqrstuvwxyz").fixedSize().frame(FlexFrame().minWidth(40)).id("f"); },
                   {100, 100}, {{"f", {0, 43.5, 100, 13}}}},
        LayoutCase{"minWidthShrinksNoFurtherThanItself",
                   [] { return Text("abcdefghijklmnopqrstuvwxyz").fixedSize().frame(FlexFrame().minWidth(150)).id("f"); },
                   {100, 100}, {{"f", {-25, 43.5, 150, 13}}}},
        LayoutCase{"maxWidthCapsGreedyChild", [] { return ColorView(Color::black()).frame(FlexFrame().maxWidth(50)).id("c"); },
                   {200, 100}, {{"c", {75, 0, 50, 100}}}},
        LayoutCase{"minHeightOnText", [] { return Text("a").frame(FlexFrame().minHeight(28)).id("b"); },
                   {100, 100}, {{"b", {46.1, 36, 7.8, 28}}}},
        LayoutCase{"idealWidthWhenUnproposed", [] { return Text("a").frame(FlexFrame().idealWidth(70).maxWidth(inf)).fixedSize().id("b"); },
                   {200, 100}, {{"b", {65, 43.5, 70, 13}}}},
        LayoutCase{"textWrapsToWidth", [] { return Text("hello world").frame(50, std::nullopt).id("t"); },
                   {200, 100}, {{"t", {75, 37, 50, 26}}}},
        LayoutCase{"fixedSizeIgnoresOffer", [] { return Text("hello world").fixedSize().id("t").frame(30, 20); },
                   {200, 100}, {{"t", {57.1, 43.5, 85.8, 13}}}},
        LayoutCase{"layoutPriorityGetsWidthFirst", [] {
                       // "b" has priority and takes its full 78 of the 100, leaving 22 for "a".
                       // Two characters (15.6) fit in that, and the height of 20 has room for one
                       // line of 13. The row is then 93.6 wide and is centred in the frame: 50 +
                       // 3.2 = 53.2.
                       return HStack(VerticalAlignment::center(), 0,
                                     {Text("aaaaaaaaaa").id("a"), Text("bbbbbbbbbb").layoutPriority(1).id("b")})
                           .frame(100, 20);
                   },
                   {200, 100}, {{"a", {53.2, 43.5, 15.6, 13}}, {"b", {68.8, 43.5, 78, 13}}}},
        LayoutCase{"flexibilityOrderSharesWidth", [] {
                       // The box cannot change its width, so it keeps 30 and the colour gets the
                       // remaining 70. An even split would offer the colour just 50 and leave a
                       // hole in the row.
                       return HStack(VerticalAlignment::center(), 0, {box(30, 10, "fixed"), ColorView(Color::black()).id("flex")}).frame(100, 10);
                   },
                   {100, 100}, {{"fixed", {0, 45, 30, 10}}, {"flex", {30, 45, 70, 10}}}},
        LayoutCase{"overlayBottomTrailing", [] { return box(100, 50, "m").overlay(box(10, 10, "o"), Alignment::bottomTrailing()); },
                   {200, 100}, {{"m", {50, 25, 100, 50}}, {"o", {140, 65, 10, 10}}}},
        LayoutCase{"backgroundGetsMainSize", [] { return box(100, 50, "m").background(ColorView(Color::white()).id("bg")); },
                   {200, 100}, {{"bg", {50, 25, 100, 50}}}},
        LayoutCase{"overlayCustomGuideCentresOnTopEdge", [] {
                       // The guide says where in the title its "top" lies, here its middle, 5
                       // down. Aligning that with the top of the main view at y 25 puts the title
                       // at 20, half above the edge.
                       return box(100, 50, "m").overlay(box(20, 10, "title").alignmentGuide(VerticalAlignment::top(), [](ViewDimensions d) {
                           return d[VerticalAlignment::center()];
                       }),
                                                       Alignment::topLeading());
                   },
                   {200, 100}, {{"title", {50, 20, 20, 10}}}},
        LayoutCase{"zstackAlignmentAndSize", [] { return ZStack({box(100, 50, "big"), box(20, 10, "small")}, Alignment::bottomLeading()).id("z"); },
                   {200, 100}, {{"z", {50, 25, 100, 50}}, {"small", {50, 65, 20, 10}}}},
        LayoutCase{"zstackGuideGrowsStack", [] {
                       // The small box claims its top is 5 down, so it rises 5 above the big one.
                       // Unlike an overlay, a ZStack grows to hold both: 50 + 5 = 55 high,
                       // starting at 22.5 with the big box at 27.5.
                       return ZStack({box(100, 50, "big"),
                                      box(20, 10, "small").alignmentGuide(VerticalAlignment::top(), [](ViewDimensions d) { return d.height / 2; })},
                                     Alignment::topLeading())
                           .id("z");
                   },
                   {200, 100}, {{"z", {50, 22.5, 100, 55}}, {"big", {50, 27.5, 100, 50}}, {"small", {50, 22.5, 20, 10}}}},
        LayoutCase{"offsetLeavesSiblings",
                   [] { return HStack(VerticalAlignment::center(), 0, {box(20, 10, "a").offset(5, -3), box(20, 10, "b")}); },
                   {100, 100}, {{"a", {35, 42, 20, 10}}, {"b", {50, 45, 20, 10}}}},
        LayoutCase{"hiddenKeepsItsSize", [] { return HStack(VerticalAlignment::center(), 0, {box(20, 10, "a").hidden(), box(20, 10, "b")}); },
                   {100, 100}, {{"b", {50, 45, 20, 10}}}},
        LayoutCase{"gridColumnsAndAlignment", [] {
                       // The columns are max(10, 40) = 40 and max(30, 10) = 30 wide, so the grid
                       // is 40 + 12 + 30 = 82 by 10 + 6 + 20 = 36. The alignment set on "a2"
                       // counts for its whole column: "b2" in the next row ends at the column's
                       // right edge, 111 + 30 - 10 = 131. Across the row cells are centred, so
                       // "b2" sits 5 down in its row of 20.
                       return Grid({GridRow({box(10, 10, "a1"), gridColumnAlignment(box(30, 10, "a2"), HorizontalAlignment::trailing())}),
                                    GridRow({box(40, 20, "b1"), box(10, 10, "b2")})},
                                   Alignment::leading(), 12, 6)
                           .id("g");
                   },
                   {200, 100}, {{"g", {59, 32, 82, 36}}, {"a1", {59, 32, 10, 10}}, {"a2", {111, 32, 30, 10}},
                                {"b1", {59, 48, 40, 20}}, {"b2", {131, 53, 10, 10}}}},
        // Label / value rows: columns as wide as their widest cell, the font reaching every cell, rows
        // that carry their own modifiers still laid out as rows.
        LayoutCase{"gridOfTextRows", [] {
                       // At size 20 a character is 12 wide. "Shell" makes the first column 60 and
                       // "korvel" the second 72, so both values start at 72 + 60 + 24 = 156. The
                       // row ids must resolve to frames spanning the full 156 of both columns and
                       // the gap.
                       return Grid({GridRow({Text("Name").id("n1"), Text("korvel").id("v1")}).id("r1"),
                                    GridRow({Text("Shell").id("n2"), Text("zsh").id("v2")}).id("r2")},
                                   Alignment::leading(), 24, 8)
                           .font(Font::system(20));
                   },
                   {300, 100}, {{"r1", {72, 26, 156, 20}}, {"n1", {72, 26, 48, 20}}, {"v1", {156, 26, 72, 20}},
                                {"r2", {72, 54, 156, 20}}, {"n2", {72, 54, 60, 20}}, {"v2", {156, 54, 36, 20}}}},
        LayoutCase{"gridWidensFlexibleCells", [] {
                       // The name column stays at its text's 31.2; the flexible cell takes what is
                       // left after the gap, 200 - 31.2 - 12 = 156.8, and so makes the grid as
                       // wide as the window.
                       return Grid({GridRow({Text("Name").id("n"), Text("x").frame(FlexFrame().maxWidth(inf).alignment(Alignment::trailing())).id("v")})},
                                   Alignment::leading(), 12, 0)
                           .id("g");
                   },
                   {200, 100}, {{"g", {0, 43.5, 200, 13}}, {"n", {0, 43.5, 31.2, 13}}, {"v", {43.2, 43.5, 156.8, 13}}}},
        LayoutCase{"gridRowSpacerWidensOnlyItsColumn", [] {
                       // The two letters keep 7.8 each and the spacer's column gets 100 - 15.6 =
                       // 84.4. The spacer adds no height: it is 0 high, centred in the row of 13,
                       // so its y is 43.5 + 6.5 = 50.
                       return Grid({GridRow({Text("a").id("a"), Spacer(0).id("s"), Text("b").id("b")})}, Alignment::leading(), 0, 0).id("g");
                   },
                   {100, 100}, {{"g", {0, 43.5, 100, 13}}, {"s", {7.8, 50, 84.4, 0}}, {"b", {92.2, 43.5, 7.8, 13}}}},
        LayoutCase{"gridGreedyCellFillsBothWays", [] {
                       // The colour stretches its column to 100 - 7.8 - 8 = 84.2 and its row to
                       // 100 - 13 - 8 = 79. The row without a flexible cell keeps its 13, and "a"
                       // is centred in the tall row at (79 - 13) / 2 = 33.
                       return Grid({GridRow({Text("a").id("t"), ColorView(Color::black()).id("c")}), GridRow({Text("b").id("b")})},
                                   Alignment::leading(), 8, 8)
                           .id("g");
                   },
                   {100, 100}, {{"g", {0, 0, 100, 100}}, {"t", {0, 33, 7.8, 13}}, {"c", {15.8, 0, 84.2, 79}}, {"b", {0, 87, 7.8, 13}}}},
        LayoutCase{"gridRowBaselinesMeetAsInAStack", [] {
                       // The baseline lies 0.8 of the font size below the top of a line: 16 for
                       // the larger text, 10.4 for the smaller. Both meet at 40 + 16 = 45.6 + 10.4
                       // = 56.
                       return Grid({GridRow({Text("ab").id("n"), Text("cd").font(Font::system(20)).id("v")}, VerticalAlignment::firstTextBaseline())},
                                   Alignment::leading(), 8, 0);
                   },
                   {100, 100}, {{"n", {26.2, 45.6, 15.6, 13}}, {"v", {49.8, 40, 24, 20}}}},
        LayoutCase{"gridWrapsValuesToTheOfferedWidth", [] {
                       // After the name and the gap 58.8 is left, room for seven characters, so no
                       // two words share a line. The column then shrinks to the wrapped text's
                       // 31.2 rather than keeping the offer, which makes the grid 72.4 wide.
                       return Grid({GridRow({Text("Path").id("n"), Text("aaaa bbbb cccc").id("v")})}, Alignment::leading(), 10, 0).id("g");
                   },
                   {100, 100}, {{"g", {13.8, 30.5, 72.4, 39}}, {"n", {13.8, 43.5, 31.2, 13}}, {"v", {55, 30.5, 31.2, 39}}}},
        LayoutCase{"paddingThenFrameIncludesPadding", [] {
                       // The frame is applied after the padding, so its 380 includes the insets:
                       // the text starts at 10 + 20 = 30. With no height given, the frame is as
                       // high as the padded text, 13 + 32 = 45.
                       return Text("ab").id("t").padding(EdgeInsets{16, 20, 16, 20}).frame(380, std::nullopt, Alignment::leading()).id("box");
                   },
                   {400, 200}, {{"box", {10, 77.5, 380, 45}}, {"t", {30, 93.5, 15.6, 13}}}}),
    [](const testing::TestParamInfo<LayoutCase>& i) { return std::string(i.param.name); });

// The tab strip: plain while the tabs fit, scrolling once they do not.
View tabStrip(int count) {
    // Builds one complete row per call. The prefix keeps the ids of the two candidates apart, p0,
    // p1 and so on against s0, s1 and so on, so a lookup tells which of them was placed.
    auto tabs = [count](const char* prefix) {
        std::vector<View> v;
        for (int i = 0; i < count; ++i) v.push_back(box(60, 20, (std::string(prefix) + std::to_string(i)).c_str()));
        return HStack(VerticalAlignment::center(), 4, v);
    };
    // The candidates are tried in order and judged by width alone. The scroll view has to come
    // last: it can live with any width, so placed first it would be chosen even when the plain row
    // fits.
    return ViewThatFits({tabs("p").id("plain"), ScrollView(tabs("s"), ScrollView::horizontal, false).id("scroll")}, ViewThatFits::horizontal);
}

// A row of n tabs is 64n - 4 wide, and the strip has 320 - 8 = 312 at its disposal.
TEST(ViewThatFits, usesNoScrollViewWhileTheTabsFit) {
    // Five tabs are the telling count: 316 would fit the window of 320 but not the 312 beside the
    // spacer. Zero tabs must count as fitting, and the formula below agrees with its -4.
    for (int count : {0, 1, 4, 5, 8}) {
        View v = tabStrip(count);
        // The priority lets the strip choose its width before the spacer shares in it. At equal
        // priority the spacer could claim room that the tabs still need.
        ViewHost host(korvel::test::idleExecutor(), [v](BuildContext&) { return HStack(VerticalAlignment::center(), 0, {v.layoutPriority(1), Spacer()}); });
        host.setSize({320, 40});
        host.update();
        bool fits = count * 60 + (count - 1) * 4 <= 320 - 8;  // the spacer keeps its minimum
        EXPECT_EQ(host.findById(std::string("plain")) != nullptr, fits) << count;
        // Exactly one of the two ids may be found: the candidate not chosen must leave no element
        // behind.
        EXPECT_EQ(host.findById(std::string("scroll")) != nullptr, !fits) << count;
        // In the plain case the lookup yields null, so the width can be read only here.
        if (!fits) {
            EXPECT_EQ(host.findById(std::string("scroll"))->frame.width, 312);
        }
    }
}

// The tab strip's animations (a scroll to the selected tab, tabs sliding) may still run when the
// tabs fit again and the scroll view is no longer placed: they end by their time all the same.
TEST(ViewThatFits, animationsOfAScrollViewNoLongerPlacedEndByTheirTime) {
    // Two kinds of animation are interrupted in turn: a scroll towards the last tab and a change
    // of the spacing that moves the tabs.
    for (bool slide : {false, true}) {
        // The test's own clock, in seconds. The host reads it through a reference, as the builder
        // does count and spacing, so these variables must be declared before the host and outlive
        // it.
        double now = 0;
        int count = 8;
        double spacing = 4;
        // Reads count and spacing afresh on each build, so changing them and then invalidating is
        // enough to get a new strip.
        auto strip = [&] {
            auto tabs = [&](const char* prefix) {
                std::vector<View> v;
                for (int i = 0; i < count; ++i) v.push_back(box(60, 20, (std::string(prefix) + std::to_string(i)).c_str()));
                return HStack(VerticalAlignment::center(), spacing, v);
            };
            return ViewThatFits({tabs("p"), ScrollView(tabs("s"), ScrollView::horizontal, false).id("scroll")}, ViewThatFits::horizontal);
        };
        ViewHost host(korvel::test::idleExecutor(), [&](BuildContext&) { return HStack(VerticalAlignment::center(), 0, {strip().layoutPriority(1), Spacer()}); });
        host.setClock([&] { return now; });
        host.setSize({320, 40});
        host.update();
        ASSERT_NE(host.findById(std::string("scroll")), nullptr);
        if (slide) {
            // The change and the invalidation both happen inside the closure, so the rebuild they
            // ask for belongs to the animation. The tabs then slide instead of jumping to the new
            // gap.
            host.withAnimation(Animation::spring(0.5, 0.85), [&] { spacing = 8; host.invalidate(); });
        } else {
            // The target is named by the hash of its id. Eight tabs are 508 wide in a viewport of
            // 312, so the last one needs a scroll of 196.
            host.scrollTo(hashValue("s7"), std::nullopt, Animation::spring(0.5, 0.85));
        }
        host.update();
        // Well inside the spring's 0.5 seconds, so either animation must still be under way.
        now = 0.1;
        host.tick();
        EXPECT_TRUE(host.isAnimating()) << slide;
        // Tabs close: the plain row fits and the scroll view drops out of the layout mid-animation.
        count = 3;
        // The host cannot see that a plain variable changed; without this call update() would have
        // no reason to build the shorter strip. Three tabs take 188 or, with the wider gap, 196,
        // and fit.
        host.invalidate();
        host.update();
        ASSERT_EQ(host.findById(std::string("scroll")), nullptr);
        // Far beyond the spring's duration. A single tick must finish the animation although its
        // scroll view is not there to be moved.
        now = 5;
        host.tick();
        EXPECT_FALSE(host.isAnimating()) << slide;
        // A scroll view that comes back shows where its scroll was going, not a stale midpoint.
        count = 8;
        host.invalidate();
        host.update();
        // Checked just for the scroll: in the sliding case nothing asked for the last tab, which
        // with a gap of 8 ends at 536, outside the viewport.
        if (!slide) EXPECT_EQ(host.findById(std::string("s7"))->frame.maxX(), 312) << "the selected tab stays in view";
        EXPECT_FALSE(host.isAnimating()) << slide;
    }
}

// A row filled by a spacer is as wide as its window to the last bit, whatever its texts measure:
// views that read their own width (a window learning its size) must not see rounding residue.
TEST(Stack, filledByASpacerReportsExactlyTheOfferedLength) {
    // Deviations are counted rather than reported one by one: 11 texts, 3 gaps and 3 widths give
    // 99 layouts and a single result.
    int drifted = 0;
    for (int letters = 1; letters < 12; ++letters)
        for (double spacing : {0.0, 7.8, 18.0})
            for (double width : {700.0, 1000.0, 1333.0}) {
                // The text widths are multiples of 7.8, which has no exact binary form, so summing
                // the parts of the row can miss the offered width by a last bit.
                View row = HStack(VerticalAlignment::center(), spacing,
                                  {Text(std::string(letters, 'x')).font(Font::system(13)), Text("+").font(Font::system(13)), Spacer()})
                               .padding(EdgeInsets{0, 10, 12, 0});
                double seen = 0;
                // The callback sits outside the padding of 8, so it reports the full width of the
                // root, which should be the window's.
                View root = VStack(HorizontalAlignment::center(), 0, {row}).padding(8).onFrameChange([&](Rect r) { seen = r.width; });
                ViewHost host(korvel::test::idleExecutor(), [root](BuildContext&) { return root; });
                host.setSize({width, 300});
                host.update();
                // Compared without a tolerance on purpose, since a last-bit difference is what is
                // being looked for. A callback that never ran leaves 0 here and counts as a
                // deviation too.
                if (seen != width) ++drifted;
            }
    EXPECT_EQ(drifted, 0);
}

// The steps build on each other: each scroll starts from the offset the previous one left.
TEST(ScrollView, scrollsTheLeastToBringATargetIntoView) {
    std::vector<View> items;
    // Ten items of 30 make 300 of content in a viewport of 100, so the offset can run from 0 to
    // 200.
    for (int i = 0; i < 10; ++i) items.push_back(box(30, 10, ("i" + std::to_string(i)).c_str()));
    View v = ScrollView(HStack(VerticalAlignment::center(), 0, items), ScrollView::horizontal).frame(100, 10);
    ViewHost host(korvel::test::idleExecutor(), [v](BuildContext&) { return v; });
    host.setSize({100, 10});
    host.update();
    EXPECT_EQ(host.findById(std::string("i0"))->frame.x, 0);
    // "i7" covers 210 to 240 of the content. Without an anchor the offset goes just to 240 - 100 =
    // 140, which shows the item at 70. The frames are read after the update() that follows.
    host.scrollTo(hashValue("i7"), std::nullopt, std::nullopt);
    host.update();
    EXPECT_EQ(host.findById(std::string("i7"))->frame.x, 70);  // its trailing edge at the viewport's
    // At offset 140 the item "i5" covers 10 to 40 of the viewport.
    host.scrollTo(hashValue("i5"), std::nullopt, std::nullopt);  // already visible: nothing moves
    host.update();
    EXPECT_EQ(host.findById(std::string("i7"))->frame.x, 70);
    // This target lies before the visible part, so its leading edge is brought to the viewport's:
    // offset 30, item at 0.
    host.scrollTo(hashValue("i1"), std::nullopt, std::nullopt);
    host.update();
    EXPECT_EQ(host.findById(std::string("i1"))->frame.x, 0);
    // An anchor overrides the least movement: although "i5" may already be in view, its middle at
    // 165 is moved to the viewport's middle, offset 115.
    host.scrollTo(hashValue("i5"), UnitPoint::center(), std::nullopt);
    host.update();
    EXPECT_EQ(host.findById(std::string("i5"))->frame.midX(), 50);
    // Wheel scrolling stops at the content's end.
    host.scroll({50, 5}, 1000, 0);
    EXPECT_EQ(host.findById(std::string("i9"))->frame.maxX(), 100);
}

TEST(ScrollView, animatedScrollIntoViewMovesOverTimeUnlessMotionIsReduced) {
    for (bool reduce : {false, true}) {
        double now = 0;
        std::vector<View> items;
        for (int i = 0; i < 10; ++i) items.push_back(box(30, 10, ("i" + std::to_string(i)).c_str()));
        View v = ScrollView(HStack(VerticalAlignment::center(), 0, items), ScrollView::horizontal).frame(100, 10);
        ViewHost host(korvel::test::idleExecutor(), [v](BuildContext&) { return v; });
        host.setClock([&] { return now; });
        // Set before the first update, so the preference is already in force when the scroll is
        // requested.
        host.setEnvironmentValue<ReduceMotionKey>(reduce);
        host.setSize({100, 10});
        host.update();
        host.scrollTo(hashValue("i9"), std::nullopt, Animation::spring(0.5, 0.85));
        host.update();
        // Taken with the clock still at 0. With reduced motion the item is already at its goal of
        // 70; otherwise it has not yet left 270, its place in the unscrolled content.
        double start = host.findById(std::string("i9"))->frame.x;
        if (reduce) {
            EXPECT_EQ(start, 70);
            continue;
        }
        EXPECT_EQ(start, 270);
        now = 0.2;
        host.tick();
        double mid = host.findById(std::string("i9"))->frame.x;
        EXPECT_LT(mid, 270);
        // The bound lies 10 beyond the goal of 70, so a spring that swings slightly past its
        // target still passes.
        EXPECT_GT(mid, 60);
        now = 5;
        host.tick();
        // Compared exactly: a finished spring has to rest on the goal itself, not merely near it.
        EXPECT_EQ(host.findById(std::string("i9"))->frame.x, 70);
        EXPECT_FALSE(host.isAnimating());
    }
}

TEST(ScrollView, theWheelScrollsWhereNothingOfItIsDrawn) {
    // Rows 10 high with 20 of nothing between them; the pointer rests in a gap, over nothing or
    // over the window's background behind the scroll view.
    for (bool background : {false, true}) {
        SCOPED_TRACE(background);
        std::vector<View> rows;
        // The rows start at 0, 30, 60 and so on; the content is 6 * 10 + 5 * 20 = 160 high in a
        // viewport of 60.
        for (int i = 0; i < 6; ++i) rows.push_back(box(50, 10, ("r" + std::to_string(i)).c_str()));
        View v = ScrollView(VStack(HorizontalAlignment::center(), 20, rows)).frame(50, 60);
        // Applied outside the scroll view, so the colour is what lies under the pointer in the
        // gap, and it is not part of the scrolled content.
        if (background) v = v.background(ColorView(Color::black()));
        ViewHost host(korvel::test::idleExecutor(), [v](BuildContext&) { return v; });
        // As large as the viewport, so the point at y 70 used at the end lies outside it.
        host.setSize({50, 60});
        host.update();
        // y 20 falls between "r0", which ends at 10, and "r1", which starts at 30. The return
        // value tells whether a scroll view took the wheel.
        EXPECT_TRUE(host.scroll({25, 20}, 0, 30));
        host.update();
        EXPECT_EQ(host.findById(std::string("r1"))->frame.y, 0);
        // Outside every scroll view the wheel does nothing.
        EXPECT_FALSE(host.scroll({25, 70}, 0, 30));
    }
}

TEST(ScrollView, hidesContentOutsideItsViewportFromHits) {
    bool tapped = false;
    // The scroll view fills the upper 50 but holds 100 of content. Its second child, the one that
    // listens for taps, therefore has a frame from 50 to 100, the same area as the box below.
    View v = VStack(HorizontalAlignment::center(), 0,
                    {ScrollView(VStack(HorizontalAlignment::center(), 0, {box(50, 50, "top"), ColorView(Color::black()).frame(50, 50).onTapGesture([&] { tapped = true; })}))
                         .frame(50, 50),
                     box(50, 50, "below")});
    ViewHost host(korvel::test::idleExecutor(), [v](BuildContext&) { return v; });
    host.setSize({50, 100});
    host.update();
    // The point lies within the frame of the clipped child as well as in "below". Press and
    // release at the same spot make up a tap, so the handler would run if the viewport did not
    // limit hits.
    host.pointerDown({25, 75});
    host.pointerUp({25, 75});
    EXPECT_FALSE(tapped);
}

TEST(FittingSize, isTheContentsChoiceForAnUnlimitedOffer) {
    View v = HStack(VerticalAlignment::center(), 4, {Text("abc"), box(10, 30, "b")}).padding(10);
    ViewHost host(korvel::test::idleExecutor(), [v](BuildContext&) { return v; });
    // Called without setSize() or update(): the measurement depends on no window.
    Size s = host.fittingSize();
    // "abc" is 23.4, the gap 4, the box 10 and the padding 10 on either side. The height is that
    // of the taller child, 30, plus the same padding.
    EXPECT_NEAR(s.width, 23.4 + 4 + 10 + 20, 1e-9);
    EXPECT_EQ(s.height, 50);
}

// A line far wider than its room (a 40 KB value in a pane) is cut by measuring pieces about the
// size of what fits, not halves of the whole line again and again.
TEST(TextLayout, truncatingAVeryLongLineMeasuresLittleMoreThanTheLineOnce) {
    // Passes measuring on to the fixed-advance measurer and adds up the length of the text it was
    // asked about, which makes the work countable without timing anything.
    struct Counting final : TextMeasuring {
        // Mutable because advance() is const in the interface it overrides.
        mutable size_t bytes = 0;
        FontMetrics metrics(const Font& font) const override { return fixedTextMeasurer().metrics(font); }
        double advance(std::string_view text, const Font& font, bool tabular) const override {
            bytes += text.size();
            return fixedTextMeasurer().advance(text, font, tabular);
        }
    };
    // The distinct letters at the start show which end of the line survived: the tail and middle
    // modes keep some of them, the head mode none.
    const std::string line = "abcdefghij" + std::string(40000, 'x');
    // 60 has room for ten characters, one of which is the ellipsis. Of the nine left the middle
    // mode keeps five in front and four behind, so the odd one goes to the front.
    for (auto [mode, expected] : {std::pair{TruncationMode::tail, "abcdefghi\u2026"}, std::pair{TruncationMode::head, "\u2026xxxxxxxxx"},
                                  std::pair{TruncationMode::middle, "abcde\u2026xxxx"}}) {
        // A new counter per mode, so the limit below applies to one truncation and not to the sum
        // of three.
        Counting m;
        TextStyle style;
        style.font.size = 10;  // 6 per character
        style.lineLimit = 1;
        style.truncation = mode;
        auto cut = layoutText(m, line, style, 60, std::nullopt);
        ASSERT_EQ(cut.lines.size(), 1u);
        EXPECT_EQ(cut.lines[0].text, expected);
        // The limit of four line lengths is about 160,000 bytes. It leaves room for measuring the
        // line once and some pieces, while cutting that remeasures long halves again and again
        // would go past it.
        EXPECT_LT(m.bytes, 4 * line.size()) << int(mode);
    }
}

TEST(TextLayout, truncationLineLimitSpacingAndScale) {
    const auto& m = fixedTextMeasurer();
    // One style is changed from step to step, so settings that would disturb a later check are put
    // back on the way.
    TextStyle style;
    style.font.size = 10;  // 6 per character
    // Room for five characters and no space to break at, so the word itself is split into two
    // lines.
    auto one = layoutText(m, "abcdefghij", style, 30, std::nullopt);
    ASSERT_EQ(one.lines.size(), 2u);
    style.lineLimit = 1;
    auto cut = layoutText(m, "abcdefghij", style, 30, std::nullopt);
    ASSERT_EQ(cut.lines.size(), 1u);
    EXPECT_EQ(cut.lines[0].text, "abcd\u2026");
    EXPECT_TRUE(cut.truncated);
    style.truncation = TruncationMode::head;
    EXPECT_EQ(layoutText(m, "abcdefghij", style, 30, std::nullopt).lines[0].text, "\u2026ghij");
    style.truncation = TruncationMode::tail;
    // The limit of one line has to go before the text with line breaks is laid out, or there would
    // be no three lines to space.
    style.lineLimit.reset();
    style.lineSpacing = 2;
    auto spaced = layoutText(m, "ab\ncd\nef", style, std::nullopt, std::nullopt);
    // Spacing is added between lines, not after the last: two gaps for three lines, 34 in all.
    EXPECT_EQ(spaced.size.height, 3 * 10 + 2 * 2);
    // The first baseline is 8 down, 0.8 of the size, and each further line adds its height and the
    // spacing, 12; the third is at 32.
    EXPECT_EQ(spaced.lastBaseline(), 8 + 2 * 12);
    style.tracking = 1;
    // Tracking is added after each character, the last included: 3 * 6 + 3 * 1 = 21.
    EXPECT_EQ(layoutText(m, "abc", style, std::nullopt, std::nullopt).size.width, 21);
    style.tracking = 0;
    style.lineLimit = 1;
    style.minimumScaleFactor = 0.5;
    // Unscaled the text is 60 wide, so it fits 40 at two thirds, about 6.67, which is above the
    // floor of 5. Just the bounds are checked, so the step in which the size is searched may
    // change.
    auto scaled = layoutText(m, "abcdefghij", style, 40, std::nullopt);
    EXPECT_FALSE(scaled.truncated);
    EXPECT_LT(scaled.font.size, 10);
    EXPECT_GE(scaled.font.size, 5);
    EXPECT_LE(scaled.size.width, 40);
    // At 0.9 the text is still 54 wide.
    style.minimumScaleFactor = 0.9;  // cannot shrink enough: truncates at the smallest size
    EXPECT_TRUE(layoutText(m, "abcdefghij", style, 40, std::nullopt).truncated);
}

TEST(TextLayout, controlsAndDirectionOverridesAreDrawnVisibly) {
    struct Case {
        // The input, then the result with line breaks kept, then the result for a text limited to
        // one line.
        std::string text, multiLine, oneLine;
    };
    // A line break is kept in multi-line text and becomes a picture in a single line; a tab is
    // replaced in both. Some literals are split in two because a hex escape takes in all hex
    // digits that follow: unsplit, the "31" after \x9B would become part of the escape.
    const std::vector<Case> cases{
        {"plain … text", "plain … text", "plain … text"},
        {"new\nline", "new\nline", "new\u240Aline"},
        {"esc\x1b[31mred\x7f\t", "esc\u241B[31mred\u2421\u2409", "esc\u241B[31mred\u2421\u2409"},
        // Embeddings, overrides and isolates would reorder what follows them.
        {"rtl\u202Eexe.txt \u2066x\u2069 \u202A", "rtl\uFFFDexe.txt \uFFFDx\uFFFD \uFFFD", "rtl\uFFFDexe.txt \uFFFDx\uFFFD \uFFFD"},
        // C1 controls (CSI, NEL, OSC as single characters) have no pictures; a lone C2 stays.
        {"c1\xC2\x9B" "31m\xC2\x85\xC2\x9D x\u00A0\xC2", "c1\uFFFD" "31m\uFFFD\uFFFD x\u00A0\xC2", "c1\uFFFD" "31m\uFFFD\uFFFD x\u00A0\xC2"},
        // Marks and other punctuation of the same block are left alone; a cut sequence too.
        {"a\u200Fb\u2028c\u2030\xE2\x80", "a\u200Fb\u2028c\u2030\xE2\x80", "a\u200Fb\u2028c\u2030\xE2\x80"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(visibleText(c.text), c.multiLine) << c.text;
        EXPECT_EQ(visibleText(c.text, false), c.oneLine) << c.text;
    }
    // What a one-line text draws.
    View v = Text("a\nb\u202Ec").font(Font::system(10)).lineLimit(1);
    ViewHost host(korvel::test::idleExecutor(), [v](BuildContext&) { return v; });
    host.setSize({200, 40});
    host.update();
    std::vector<std::string> drawn;
    // Looks at what is handed over for drawing, which shows that the text view itself applies the
    // replacement and not just the helper tested above.
    for (const auto& item : host.displayList().items())
        if (item.kind == DisplayList::Kind::text) drawn.push_back(item.text.text);
    // A single item also proves that the line break did not split the text.
    EXPECT_EQ(drawn, std::vector<std::string>{"a\u240Ab\uFFFDc"});
}

TEST(TextLayout, heightOfferLimitsLinesButKeepsOne) {
    TextStyle style;
    style.font.size = 10;
    // Two characters fit per line, so the words need three lines of 10. The height of 25 has room
    // for two, and the result counts as truncated.
    auto t = layoutText(fixedTextMeasurer(), "aa bb cc", style, 15, 25);
    EXPECT_EQ(t.lines.size(), 2u);
    EXPECT_TRUE(t.truncated);
    // A height of 3 is less than one line, yet one is kept, so a text never vanishes for lack of
    // height.
    EXPECT_EQ(layoutText(fixedTextMeasurer(), "aa bb", style, 15, 3).lines.size(), 1u);
}

TEST(TextModifiers, uppercaseTrackingAndBaselineAlignment) {
    View v = HStack(VerticalAlignment::firstTextBaseline(), 0,
                    {Text("big").font(Font::system(20)).id("big"), Text("small").textCase(TextCase::uppercase).tracking(1).id("small")});
    ViewHost host(korvel::test::idleExecutor(), [v](BuildContext&) { return v; });
    host.setSize({300, 100});
    host.update();
    auto* big = host.findById(std::string("big"));
    auto* small = host.findById(std::string("small"));
    // 16 and 10.4 are the baselines of sizes 20 and 13, each 0.8 of the size below the top of its
    // frame.
    EXPECT_EQ(big->frame.y + 16, small->frame.y + 10.4);  // baselines line up
    EXPECT_NEAR(small->frame.width, 5 * 7.8 + 5, 1e-9);
    // The display list carries the upper-case form, so the case is changed before the text is
    // drawn and the caller's string can stay as written.
    EXPECT_EQ(host.displayList().texts(), (std::vector<std::string>{"big", "SMALL"}));
}

}  // namespace
