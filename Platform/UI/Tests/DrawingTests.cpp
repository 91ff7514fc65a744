// What views leave in the display list: shapes, strokes, clips, groups, text and canvases.
#include <gtest/gtest.h>

#include "Platform/UI/ViewHost.h"

using namespace korvel::ui;

namespace {

const DisplayList& draw(ViewHost& host, Size size) {
    host.setSize(size);
    host.update();
    return host.displayList();
}

std::vector<DisplayList::Kind> kinds(const DisplayList& list) {
    std::vector<DisplayList::Kind> k;
    for (const auto& i : list.items()) k.push_back(i.kind);
    return k;
}

TEST(Drawing, zIndexAndHiddenDecideWhatIsDrawnOnTop) {
    View v = ZStack({ColorView(Color::rgb(0xff0000)).zIndex(1), ColorView(Color::rgb(0x0000ff)), ColorView(Color::rgb(0x00ff00)).hidden()});
    ViewHost host([v](BuildContext&) { return v; });
    const auto& list = draw(host, {10, 10});
    ASSERT_EQ(list.size(), 2u);
    EXPECT_EQ(*list.items()[0].paint.color(), Color::rgb(0x0000ff));
    EXPECT_EQ(*list.items()[1].paint.color(), Color::rgb(0xff0000));
}

TEST(Drawing, strokeBorderStaysInsideAndStrokeIsCentred) {
    StrokeStyle style(2, LineCap::butt, LineJoin::miter, 10, {3, 3});
    View v = HStack(VerticalAlignment::center(), 0,
                    {Rectangle().strokeBorder(Color::black(), style).frame(20, 10), Rectangle().stroke(Color::black(), style).frame(20, 10)});
    ViewHost host([v](BuildContext&) { return v; });
    const auto& list = draw(host, {40, 10});
    ASSERT_EQ(list.size(), 2u);
    EXPECT_EQ(list.items()[0].path.boundingRect(), (Rect{1, 1, 18, 8}));
    EXPECT_EQ(list.items()[1].path.boundingRect(), (Rect{20, 0, 20, 10}));
    EXPECT_EQ(list.items()[0].stroke.dash, (std::vector<double>{3, 3}));
}

TEST(Drawing, clipOpacityShadowAndBlurWrapTheirContent) {
    View v = ColorView(Color::black())
                 .frame(20, 20)
                 .clipShape(Circle())
                 .opacity(0.5)
                 .shadow(Color::black(), 4, 6, 6)
                 .blur(2);
    ViewHost host([v](BuildContext&) { return v; });
    const auto& list = draw(host, {20, 20});
    using K = DisplayList::Kind;
    EXPECT_EQ(kinds(list), (std::vector<K>{K::beginLayer, K::beginLayer, K::beginLayer, K::save, K::clip, K::fill, K::restore,
                                           K::endLayer, K::endLayer, K::endLayer}));
    EXPECT_EQ(list.items()[0].layer.blurRadius, 2);
    EXPECT_EQ(list.items()[1].layer.shadows.size(), 1u);
    EXPECT_EQ(list.items()[2].layer.opacity, 0.5);
    EXPECT_TRUE(list.items()[1].layer.bounds.insetBy(0, 0).contains({25, 25}));  // room for the shadow
}

TEST(Drawing, gradientsResolveAgainstTheShapesFrame) {
    View v = Rectangle().fill(LinearGradient::between(Color::black(), Color::white(), UnitPoint::leading(), UnitPoint::trailing())).frame(40, 10);
    ViewHost host([v](BuildContext&) { return v; });
    const auto& list = draw(host, {100, 10});
    ASSERT_EQ(list.size(), 1u);
    EXPECT_EQ(list.items()[0].paint.bounds, (Rect{30, 0, 40, 10}));
    EXPECT_EQ(list.items()[0].paint.gradient()->colorAt(0.5).red, 0.5);
}

TEST(Drawing, foregroundAndFontReachTextAndSymbols) {
    View v = HStack(VerticalAlignment::center(), 4, {Image::symbol("plus"), Text("Tab")})
                 .foreground(Color::rgb(0x336699))
                 .font(Font::system(10, FontWeight::bold));
    ViewHost host([v](BuildContext&) { return v; });
    const auto& list = draw(host, {100, 20});
    ASSERT_EQ(list.size(), 2u);
    EXPECT_EQ(list.items()[0].kind, DisplayList::Kind::stroke);
    EXPECT_EQ(*list.items()[0].paint.color(), Color::rgb(0x336699));
    EXPECT_EQ(list.items()[0].path.boundingRect().width, 11 * 10.0 / 16);
    const auto& run = list.items()[1].text;
    EXPECT_EQ(run.text, "Tab");
    EXPECT_EQ(run.font.weight, FontWeight::bold);
    EXPECT_EQ(run.baseline.y, 5 + 8);  // centred 10-high line, ascent 8
    for (const char* name : {"plus", "xmark", "chevron.down", "chevron.up", "chevron.right", "magnifyingglass",
                             "exclamationmark.triangle", "arrow.clockwise", "doc.on.doc"})
        EXPECT_TRUE(Image::hasSymbol(name)) << name;
}

TEST(Drawing, canvasDrawsInItsOwnCoordinates) {
    View v = HStack(VerticalAlignment::top(), 0, {ColorView(Color::white()).frame(30, 12),
                                                  Canvas([](GraphicsContext& g, Size size) {
                                                      // Pinstripes: a highlight over a shadow line every 2 points.
                                                      for (double y = 0; y < size.height; y += 2) {
                                                          g.fill(Rect{0, y, size.width, 1}, Color::white());
                                                          g.fill(Rect{0, y + 1, size.width, 1}, Color::black());
                                                      }
                                                  }).frame(20, 5)});
    ViewHost host([v](BuildContext&) { return v; });
    const auto& list = draw(host, {50, 12});
    ASSERT_EQ(list.items()[1].kind, DisplayList::Kind::save);
    EXPECT_EQ(list.items()[3].path.boundingRect(), (Rect{30, 0, 20, 1}));
    EXPECT_EQ(list.items()[8].path.boundingRect(), (Rect{30, 5, 20, 1}));  // the last pair reaches below; the clip cuts it
    EXPECT_EQ(list.items()[2].path.boundingRect(), (Rect{30, 0, 20, 5}));
}

TEST(Paths, roundedRectanglesCapsulesAndSubtraction) {
    Rect r{0, 0, 40, 20};
    Path rounded = Path::roundedRect(r, 5);
    EXPECT_TRUE(rounded.contains({20, 10}));
    EXPECT_FALSE(rounded.contains({0.5, 0.5}));
    EXPECT_TRUE(Path::rect(r).contains({0.5, 0.5}));
    // A continuous corner blends into the edges 1.52866 radii from the corner, a circular one at 1.
    Path circular = Path::roundedRect(r, 5, CornerStyle::circular);
    EXPECT_NEAR(rounded.elements()[0].points[0].x, 5 * 1.52866483, 1e-9);
    EXPECT_EQ(circular.elements()[0].points[0].x, 5);
    EXPECT_EQ(rounded.boundingRect(), r);
    // Too small for the smooth corner: it falls back to a circular one of at most half the side.
    EXPECT_EQ(Path::roundedRect({0, 0, 10, 10}, 5).elements()[0].points[0].x, 5);
    Path uneven;
    uneven.addRoundedRect(r, CornerRadii{0, 0, 8, 0});
    EXPECT_TRUE(uneven.contains({0.5, 0.5}));
    EXPECT_FALSE(uneven.contains({39.5, 19.5}));
    Path capsule = Capsule()(r);
    EXPECT_FALSE(capsule.contains({1, 1}));
    EXPECT_TRUE(capsule.contains({1, 10}));
    // A bevel crescent: the rectangle minus itself moved by (1, 1) leaves the top and left edges.
    Path crescent = Path::rect(r).subtracting(Path::rect(r.offsetBy(1, 1)));
    EXPECT_TRUE(crescent.contains({20, 0.5}));
    EXPECT_TRUE(crescent.contains({0.5, 10}));
    EXPECT_FALSE(crescent.contains({20, 10}));
    EXPECT_FALSE(crescent.contains({39.5, 19.5}));
    Path line = Line()(Rect{0, 0, 30, 1});
    EXPECT_EQ(line.boundingRect(), (Rect{0, 0.5, 30, 0}));
}

}  // namespace
