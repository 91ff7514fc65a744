// Views drawn with QPainter into PNG files (offscreen), checked pixel by pixel where it matters.
#include <QDir>
#include "Platform/Testing/Await.h"
#include <QImage>

#include <random>

#include "Platform/Qt/Clipboard.h"
#include "Platform/Qt/DesktopAppearance.h"
#include "Platform/Qt/QtPainter.h"
#include "Platform/Qt/QtTextMeasurer.h"
#include "Platform/Qt/Tests/QtTestSupport.h"
#include "Platform/Qt/ViewHostWidget.h"

using namespace korvel::ui;

namespace korvel::qt {
namespace {

const Color surface = Color::rgb(0x2b2d31), borderStrong = Color::rgb(0x8a8f98), text = Color::rgb(0xf2f2f2);

// Lays the view out in a host of its own, paints it and also saves a PNG for looking at by eye;
// whether the save worked is not checked. `size` is in points and `scale` is pixels per point, so
// {100, 28} at 2 gives 200 × 56 pixels.
QImage render(const View& v, Size size, const char* name, double scale = 1) {
    testing::application();
    ViewHost host(korvel::test::idleExecutor(), [v](BuildContext&) { return v; }, qtTextMeasurer());
    QImage image = renderToImage(host, size, scale);
    QDir().mkpath(KORVEL_BINARY_DIR "/test-output/ui");
    image.save(QString(KORVEL_BINARY_DIR "/test-output/ui/") + name + ".png");
    return image;
}

// Takes points and cuts down to the pixel that holds them: at scale 2, x 16.75 becomes 33.5 and
// reads column 33.
QColor at(const QImage& image, double x, double y) {
    double s = image.devicePixelRatio();
    return image.pixelColor(int(x * s), int(y * s));
}

// Alpha is compared too, so a clear pixel does not pass for opaque black. The tolerance applies to
// each channel separately.
bool near(QColor a, const Color& b, int tolerance = 3) {
    QColor q = toQColor(b);
    return std::abs(a.red() - q.red()) <= tolerance && std::abs(a.green() - q.green()) <= tolerance &&
           std::abs(a.blue() - q.blue()) <= tolerance && std::abs(a.alpha() - q.alpha()) <= tolerance;
}

// A dialog button in the minimal look: a rounded fill, a 1-point border inside its edge, a bold label.
View dialogButton(const std::string& label) {
    // One shape serves as fill, clip and border, so their corners coincide. The padding and
    // minimum height come before the background, which therefore fills the whole button and not
    // just the label.
    Shape shape = RoundedRectangle(7);
    return Text(label)
        .bold()
        .foreground(text)
        .padding(Edge::leading | Edge::trailing, 14)
        .frame(FlexFrame().minHeight(28))
        .background(shape.fill(surface))
        .clipShape(shape)
        .overlay(shape.strokeBorder(borderStrong, StrokeStyle(1)));
}

TEST(Rendering, dialogButtonFillBorderCornersAndLabel) {
    QImage image = render(dialogButton("Close"), {100, 28}, "dialog-button", 2);
    // The button is centred: 39 + 28 wide.
    double w = 5 * 0.6 * 13, left = (100 - (w + 28)) / 2;
    (void)w;
    // `left` is (100 - 67) / 2 = 16.5, so this reads pixel (45, 10), between the border and the
    // label, which starts at 30.5 points.
    EXPECT_TRUE(near(at(image, left + 6, 5), surface)) << at(image, left + 6, 5).name().toStdString();
    // Pixel column 33 is the button's outermost one; the wide tolerance allows for a border
    // blended with what lies next to it.
    EXPECT_TRUE(near(at(image, left + 0.25, 14), borderStrong, 40));
    EXPECT_EQ(at(image, left, 0).alpha(), 0);  // the rounded corner is clear
    // Counts over pixel columns 60 to 137, the label's span at scale 2. The limit of 150 lies
    // between the label's lightness of 242 and the border's 145, so neither fill nor border can
    // add to the count.
    int lit = 0;
    for (int x = int(left + 14) * 2; x < int(100 - left - 14) * 2; ++x)
        for (int y = 16; y < 40; ++y) lit += image.pixelColor(x, y).lightness() > 150;
    EXPECT_GT(lit, 40);  // the label is drawn
}

TEST(Rendering, pinstripesAlternateHighlightAndShadowLines) {
    View v = Canvas([](GraphicsContext& g, Size size) {
        for (int n = 1;; ++n) {
            g.fill(Rect{0, 2.0 * (n - 1), size.width, 1}, Color::white());
            g.fill(Rect{0, 2.0 * (n - 1) + 1, size.width, 1}, Color::black());
            // Tested after drawing, so an odd height still gets its last highlight. For height 5
            // the third pair starts at row 4, its black line falls on row 5 outside the view, and
            // 6 >= 5 ends the loop.
            if (2 * n >= size.height) break;
        }
    }).frame(20, 5);
    QImage image = render(v.background(ColorView(Color::rgb(0x808080))), {20, 5}, "pinstripes");
    for (int y = 0; y < 5; ++y) EXPECT_TRUE(near(image.pixelColor(10, y), y % 2 ? Color::black() : Color::white())) << y;
}

TEST(Rendering, clippingGradientsAndDashes) {
    View v = VStack(HorizontalAlignment::leading(), 0,
                    {ColorView(Color::rgb(0xff0000)).frame(40, 40).clipShape(Circle()),
                     Rectangle().fill(LinearGradient::between(Color::black(), Color::white(), UnitPoint::leading(), UnitPoint::trailing())).frame(100, 10),
                     Line().stroke(Color::white(), StrokeStyle(2, LineCap::butt, LineJoin::miter, 10, {3, 3})).frame(30, 2)});
    // The parts stack without gaps to 40 + 10 + 2 = 52: the circle in rows 0 to 39, the gradient
    // in 40 to 49, the dashes in 50 and 51.
    QImage image = render(v, {100, 52}, "clip-gradient-dash");
    // About 26 points from the centre of a circle of radius 20, so clipped away.
    EXPECT_EQ(image.pixelColor(1, 1).alpha(), 0);
    EXPECT_TRUE(near(image.pixelColor(20, 20), Color::rgb(0xff0000)));
    EXPECT_LT(image.pixelColor(2, 45).lightness(), 20);
    EXPECT_GT(image.pixelColor(97, 45).lightness(), 235);
    // Halfway along the 100 points the gradient is at half light; columns 2 and 97 above are close
    // to its two ends.
    EXPECT_NEAR(image.pixelColor(50, 45).lightness(), 128, 12);
    // With a pattern of 3 on and 3 off, the dashes cover x 0 to 3 and 6 to 9, with a gap from 3 to
    // 6.
    EXPECT_GT(image.pixelColor(1, 51).alpha(), 200);  // dash on
    EXPECT_EQ(image.pixelColor(4, 51).alpha(), 0);    // gap
    EXPECT_GT(image.pixelColor(7, 51).alpha(), 200);
}

TEST(Rendering, opacityGroupsHardShadowsAndSoftShadows) {
    // Two overlapping squares in one half-opaque group: the overlap is no darker than the rest.
    View group = ZStack({ColorView(Color::black()).frame(20, 20).offset(-5, 0), ColorView(Color::black()).frame(20, 20).offset(5, 0)})
                     .frame(30, 20)
                     .opacity(0.5);
    // The CRT panel's hard shadow block, 6 points right and down, behind the content.
    View panel = ColorView(Color::rgb(0x00ff00))
                     .frame(40, 20)
                     .background(ColorView(Color::rgb(0x0000ff)).offset(6, 6));
    View soft = ColorView(Color::white()).frame(20, 20).shadow(Color::black(), 6, 0, 0);
    View v = HStack(VerticalAlignment::top(), 20, {group, panel, soft}).padding(10);
    QImage image = render(v, {150, 40}, "groups-shadows");
    // The squares cover x 10 to 30 and 20 to 40, so column 12 lies in one and column 25 in both.
    // Fading each square separately would give the overlap an alpha of about 191 instead of 128.
    EXPECT_EQ(image.pixelColor(12, 20).alpha(), image.pixelColor(25, 20).alpha());
    EXPECT_NEAR(image.pixelColor(25, 20).alpha(), 128, 2);
    double panelX = 10 + 30 + 20;
    EXPECT_TRUE(near(image.pixelColor(int(panelX + 10), 15), Color::rgb(0x00ff00)));
    // The green panel covers x 60 to 100 and y 10 to 30, the blue block 66 to 106 and 16 to 36.
    // Point (103, 33) is therefore in the block alone.
    EXPECT_TRUE(near(image.pixelColor(int(panelX + 43), 33), Color::rgb(0x0000ff)));
    double softX = panelX + 40 + 20;
    // Two points left of the square, which starts at x 120. The shadow has no offset, so only its
    // blur can put anything here.
    EXPECT_GT(image.pixelColor(int(softX - 2), 20).alpha(), 10);  // the shadow spreads beyond the square
    EXPECT_TRUE(near(image.pixelColor(int(softX + 10), 20), Color::white()));
}

TEST(Rendering, nestedLayersKeepPaintingIntoTheirOwnImages) {
    // Layers inside layers: each layer's painter must stay on its image while the stack grows.
    View inner = ColorView(Color::rgb(0xff0000)).frame(20, 20).opacity(0.9).shadow(Color::black(), 2, 1, 1);
    View nested = VStack(HorizontalAlignment::center(), 4, {inner, inner.opacity(0.8), Text("ok").foreground(text)})
                      .opacity(0.95)
                      .padding(6);
    // Static because the message handler is a plain function pointer, and a lambda that captures
    // could not be converted to one.
    static std::vector<std::string> warnings;
    warnings.clear();
    auto previous = qInstallMessageHandler([](QtMsgType, const QMessageLogContext&, const QString& message) {
        warnings.push_back(message.toStdString());
    });
    QImage image = render(nested, {60, 80}, "nested-layers");
    // The handler is global to the process, so the previous one goes back before any check can end
    // the test.
    qInstallMessageHandler(previous);
    for (const auto& warning : warnings) {
        // Only Qt's complaints about paint devices count as failures here; other messages are let
        // through.
        EXPECT_EQ(warning.find("paint device"), std::string::npos) << warning;
    }
    QColor red = at(image, 30, 16);
    EXPECT_GT(red.red(), 150);
    EXPECT_LT(red.green(), 40);
}

TEST(Rendering, blurIsThreeBoxPassesWithTransparentEdgesAndKeepsColoursUnderAlpha) {
    // The straightforward three box passes each way, dividing every sum.
    auto reference = [](QImage image, int r) {
        // A box of 2r + 1 pixels centred on the one being computed.
        const int w = image.width(), h = image.height(), window = 2 * r + 1;
        // Channel 0 is alpha, in the top byte, followed by red, green and blue.
        auto channel = [](QRgb p, int c) { return int((p >> (24 - 8 * c)) & 0xff); };
        // Averages one channel along a row or column. Neighbours beyond the edge add nothing but
        // still count in the divisor, so edges fade out: with r = 1, a lone pixel of 255 becomes
        // 255 / 3 = 85.
        auto blurred = [&](auto at, int count, int i, int c) {
            int sum = 0;
            for (int k = i - r; k <= i + r; ++k)
                if (k >= 0 && k < count) sum += channel(at(k), c);
            return uint32_t(sum / window);
        };
        auto sweep = [&](bool vertical) {
            // Results go into a copy, so the sweep reads only values from before it and never its
            // own output.
            QImage next = image;
            for (int y = 0; y < h; ++y)
                for (int x = 0; x < w; ++x) {
                    auto at = [&](int k) { return vertical ? image.pixel(x, k) : image.pixel(k, y); };
                    uint32_t p = 0;
                    for (int c = 0; c < 4; ++c) p |= blurred(at, vertical ? h : w, vertical ? y : x, c) << (24 - 8 * c);
                    next.setPixel(x, y, p);
                }
            image = next;
        };
        // Every sweep rounds down, so the number of passes and the order of directions affect the
        // exact values compared below.
        for (int pass = 0; pass < 3; ++pass) {
            sweep(false);
            sweep(true);
        }
        return image;
    };
    // A fixed seed gives the same sequence of numbers on every run, so a failure can be repeated.
    std::mt19937 random(7);
    // The sizes include a single pixel and images narrower than the box: radius 10 gives a box of
    // 11 pixels on an image of 3 × 2.
    for (auto [w, h, radius] : std::vector<std::tuple<int, int, double>>{{1, 1, 2}, {3, 2, 10}, {17, 9, 2}, {40, 23, 6}, {64, 5, 31}}) {
        QImage image(w, h, QImage::Format_ARGB32_Premultiplied);
        for (int y = 0; y < h; ++y)
            for (int x = 0; x < w; ++x) {
                int a = int(random() % 256);
                // In a premultiplied image no colour channel may exceed alpha, so each is drawn
                // from 0 to `a`.
                auto c = [&] { return a ? int(random() % (a + 1)) : 0; };
                image.setPixel(x, y, qRgba(c(), c(), c(), a));
            }
        QImage blurred = image;
        // `blurred` shares its pixels with `image` until it is written to; the copy leaves the
        // original as input for the reference.
        blurImage(blurred, radius);
        // The box reaches half the radius to each side, rounded and at least 1: radius 2 gives 1,
        // and 31 gives 16.
        QImage expected = reference(image, std::max(1, int(std::lround(radius / 2))));
        int differing = 0, overAlpha = 0;
        for (int y = 0; y < h; ++y)
            for (int x = 0; x < w; ++x) {
                QRgb p = blurred.pixel(x, y);
                differing += p != expected.pixel(x, y);
                // A colour above its alpha is not a valid premultiplied pixel, which separate
                // rounding of the channels could produce.
                overAlpha += qRed(p) > qAlpha(p) || qGreen(p) > qAlpha(p) || qBlue(p) > qAlpha(p);
            }
        EXPECT_EQ(differing, 0) << w << "x" << h << " radius " << radius;
        EXPECT_EQ(overAlpha, 0) << w << "x" << h << " radius " << radius;
    }
}

// A layer far larger than the device it is painted on (the CRT glow's spans the whole content and
// its margins) is drawn and blurred only as far as its effects reach the device: every pixel on the
// device is the one the whole layer gives. The reference is the same painting on a device large
// enough to hold the layer, moved by a whole number of pixels and not so far that the layer's
// origin turns positive (Qt rounds a half-pixel origin away from zero).
TEST(Rendering, aLayerLargerThanItsDeviceGivesTheDeviceTheSamePixels) {
    testing::application();
    struct Case {
        const char* name;
        double scale;
        double blur;
        std::vector<Shadow> shadows;
        bool nested;
        Point offset;
    };
    const std::vector<Case> cases{
        {"blur", 1, 12, {}, false, {0, 0}},
        {"blur at scale 2, moved by a fraction", 2, 9, {}, false, {0.5, 0.25}},
        {"soft shadow off to one side", 1, 0, {Shadow{Color::black(), 10, 14, -9}}, false, {3, 0}},
        {"blurred layer inside a blurred layer", 1, 6, {Shadow{Color::rgb(0x2040ff), 4, 0, 5}}, true, {0, 2}},
    };
    const Size device{120, 80};
    const double moved = 149;  // where the reference device starts, in points
    for (const auto& c : cases) {
        // Both devices get exactly the same drawing; the image's size and the origin are the only
        // differences, so a differing pixel comes from how the layer was cut to its device.
        auto paint = [&](QImage& image, Point origin) {
            // The ratio is set before the painter is created so that it draws in points. The fill
            // is needed because a new QImage holds uninitialised pixels.
            image.setDevicePixelRatio(c.scale);
            image.fill(Qt::transparent);
            QPainter painter(&image);
            QtPainter p(painter);
            p.transform(AffineTransform::translation(origin.x, origin.y));
            // The layer's bounds run from -150 to 350 across and to 250 down, far past the 120 ×
            // 80 device on every side.
            p.beginLayer({1, c.blur, c.shadows, Rect{-150, -150, 500, 400}, 0.1});
            // Bars across the device's edges, a block just beyond its right edge, one far beyond.
            p.fill(Path::rect({-100, 20, 400, 8}), Color::rgb(0x33ff66), FillRule::nonZero, true);
            p.fill(Path::rect({30, -100, 6, 300}), Color::rgb(0xff3366), FillRule::nonZero, true);
            // Starts at x 124, off the device, but a wide enough blur carries its light back over
            // the edge. Cutting the layer exactly at the device would lose that.
            p.fill(Path::rect({device.width + 4, 30, 20, 20}), Color::white(), FillRule::nonZero, true);
            p.fill(Path::rect({300, 200, 30, 30}), Color::white(), FillRule::nonZero, true);
            if (c.nested) {
                p.beginLayer({0.8, 5, {}, Rect{-40, -40, 260, 200}, 0});
                // Spans x 110 to 140 and y 68 to 98, across the device's bottom right corner, so
                // the inner layer is cut as well.
                p.fill(Path::ellipse({device.width - 10, device.height - 12, 30, 30}), Color::rgb(0xffcc00), FillRule::nonZero, true);
                p.endLayer();
            }
            p.endLayer();
        };
        QImage shown(int(device.width * c.scale), int(device.height * c.scale), QImage::Format_ARGB32_Premultiplied);
        paint(shown, c.offset);
        // Moved by 149, the layer ends near (499, 399), so 700 × 600 points hold its far sides
        // with room for the effects.
        QImage whole(int(700 * c.scale), int(600 * c.scale), QImage::Format_ARGB32_Premultiplied);
        paint(whole, {c.offset.x + moved, c.offset.y + moved});
        // A whole number of pixels at either scale, 149 or 298, so each shown pixel has one exact
        // counterpart.
        const int shift = int(moved * c.scale);
        int differing = 0, lit = 0;
        for (int y = 0; y < shown.height(); ++y)
            for (int x = 0; x < shown.width(); ++x) {
                differing += shown.pixel(x, y) != whole.pixel(x + shift, y + shift);
                // Two empty images would agree as well, so at least a twentieth of the device has
                // to carry some paint.
                lit += qAlpha(shown.pixel(x, y)) > 0;
            }
        EXPECT_EQ(differing, 0) << c.name;
        EXPECT_GT(lit, shown.width() * shown.height() / 20) << c.name << ": the layer is painted at all";
    }
}

TEST(Rendering, brightnessRaisesEveryChannel) {
    View v = HStack(VerticalAlignment::center(), 0,
                    {ColorView(Color::rgb(0x404040)).frame(20, 20), ColorView(Color::rgb(0x404040)).frame(20, 20).brightness(0.25),
                     ColorView(Color::rgb(0xf0f0f0)).frame(20, 20).brightness(0.5)});
    QImage image = render(v, {60, 20}, "brightness");
    EXPECT_TRUE(near(image.pixelColor(10, 10), Color::rgb(0x404040)));
    // 0.25 of full light is about 64, and 0x40 is 64, which makes 128 or 0x80. In the third square
    // 240 + 128 would overflow and has to stop at 255.
    EXPECT_TRUE(near(image.pixelColor(30, 10), Color::rgb(0x808080), 2));
    EXPECT_TRUE(near(image.pixelColor(50, 10), Color::rgb(0xffffff)));  // clamped at full light
}

TEST(Rendering, bevelCrescentsFromPathSubtraction) {
    View bevel = Canvas([](GraphicsContext& g, Size size) {
        Rect r{1, 1, size.width - 2, size.height - 2};
        Path base = Path::rect(r);
        // The base covers 1 to 9 each way. Taking away its copy moved up and left leaves the strip
        // from 8 to 9 on the right and bottom; the next line leaves 1 to 2 on the top and left.
        // Where the strips meet, white is painted last and wins.
        g.fill(base.subtracting(Path::rect(r.offsetBy(-1, -1))), Color::black());
        g.fill(base.subtracting(Path::rect(r.offsetBy(1, 1))), Color::white());
    }).frame(10, 10);
    QImage image = render(bevel.background(ColorView(Color::rgb(0x808080))), {10, 10}, "bevel");
    EXPECT_TRUE(near(image.pixelColor(5, 1), Color::white()));
    EXPECT_TRUE(near(image.pixelColor(1, 5), Color::white()));
    EXPECT_TRUE(near(image.pixelColor(5, 8), Color::black()));
    EXPECT_TRUE(near(image.pixelColor(8, 5), Color::black()));
    EXPECT_TRUE(near(image.pixelColor(5, 5), Color::rgb(0x808080)));
    EXPECT_TRUE(near(image.pixelColor(0, 0), Color::rgb(0x808080)));
}

TEST(Rendering, truncatedTextStaysInItsFrame) {
    View v = Text("A long tab title that does not fit").lineLimit(1).foreground(Color::white()).frame(80, 20).background(ColorView(Color::black()));
    // The outer frame adds 40 clear points to the right of the text's 80, so any light pixel there
    // is text that ran out of its frame.
    QImage image = render(v.frame(120, 20, Alignment::leading()), {120, 20}, "truncated-text");
    int inside = 0, outside = 0;
    for (int x = 0; x < 120; ++x)
        for (int y = 0; y < 20; ++y) {
            QColor c = image.pixelColor(x, y);
            if (c.lightness() > 128) (x < 80 ? inside : outside)++;
        }
    EXPECT_GT(inside, 30);
    EXPECT_EQ(outside, 0);
}

TEST(Rendering, measurerAgreesWithQtAndMapsCase) {
    testing::application();
    const auto& m = qtTextMeasurer();
    Font f = Font::system(13);
    QFontMetricsF qm(toQFont(f));
    EXPECT_NEAR(m.advance("Hello", f, false), qm.horizontalAdvance("Hello"), 1e-6);
    // Full Unicode mapping: one letter can turn into two, so the result may be longer than the
    // input, and Greek is mapped as well.
    EXPECT_EQ(m.uppercased("straße ω"), "STRASSE Ω");
    // With the last argument true, even narrow ones advance by the common digit width.
    EXPECT_NEAR(m.advance("1111", f, true), 4 * m.digitWidth(f), 1e-6);
    // Twice the font size should give about twice the line height; 1.8 leaves room for rounding in
    // the metrics.
    EXPECT_GT(m.metrics(Font::system(26)).lineHeight(), m.metrics(f).lineHeight() * 1.8);
}

}  // namespace
}  // namespace korvel::qt


namespace korvel::qt {
namespace {

TEST(DesktopAppearance, portalValuesReachTheViewsEnvironment) {
    testing::application();
    // Only the value 1 means dark; 0, 2 and no value at all give light.
    EXPECT_EQ(DesktopAppearance::schemeFromPortal(1u), ColorScheme::dark);
    for (auto v : {std::optional<unsigned>(0u), std::optional<unsigned>(2u), std::optional<unsigned>()})
        EXPECT_EQ(DesktopAppearance::schemeFromPortal(v), ColorScheme::light);
    // The view writes its environment into its text, so finding a text shows which values reached
    // it.
    ViewHostWidget widget([](BuildContext& cx) {
        std::string s = cx.environment<ColorSchemeKey>() == ColorScheme::dark ? "dark" : "light";
        if (cx.environment<ReduceMotionKey>()) s += " still";
        return Text(s);
    });
    widget.resize(100, 30);
    // The shared object outlives this test, so the second round of values also takes it back from
    // dark and still.
    auto& appearance = DesktopAppearance::shared();
    appearance.apply("org.freedesktop.appearance", "color-scheme", 1u, std::nullopt);
    // The setting says whether animations run, the environment whether motion is reduced, so false
    // here has to arrive as true.
    appearance.apply("org.gnome.desktop.interface", "enable-animations", std::nullopt, false);
    // The host is not invalidated by hand: the change of appearance alone must make this refresh
    // build the view again.
    widget.refresh();
    EXPECT_NE(widget.host().find("dark still"), nullptr);
    appearance.apply("org.freedesktop.appearance", "color-scheme", 0u, std::nullopt);
    appearance.apply("org.gnome.desktop.interface", "enable-animations", std::nullopt, true);
    widget.refresh();
    EXPECT_NE(widget.host().find("light"), nullptr);
}

TEST(Clipboard, roundTripsText) {
    testing::application();
    // The accented letter takes two bytes in UTF-8 and would come back changed if either direction
    // used another encoding.
    setClipboardText("echo héllo");
    EXPECT_EQ(clipboardText(), "echo héllo");
}

TEST(Rendering, rotatedAndScaledViewsAndUnderlinedRunsArePainted) {
    // A 60 × 10 bar turned upright in a 60 × 60 square, and a bar scaled to half from its top leading corner.
    View turned = ColorView(Color::rgb(0xff0000)).frame(60, 10).rotationEffect(Angle::degrees(90)).frame(60, 60);
    QImage image = render(turned, {60, 60}, "rotation");
    // Upright, the bar covers x 25 to 35 over the full height. The next probe, (5, 30), lies where
    // the bar would be without the turn.
    EXPECT_TRUE(near(at(image, 30, 5), Color::rgb(0xff0000)));
    EXPECT_EQ(at(image, 5, 30).alpha(), 0);
    View scaled = ColorView(Color::rgb(0x0000ff)).frame(40, 40).scaleEffect(0.5, UnitPoint::topLeading()).frame(40, 40, Alignment::topLeading());
    image = render(scaled, {40, 40}, "scale");
    // Half of 40 from the top leading corner covers 0 to 20, so 15 is inside and 25 outside.
    EXPECT_TRUE(near(at(image, 15, 15), Color::rgb(0x0000ff)));
    EXPECT_EQ(at(image, 25, 25).alpha(), 0);

    // The underlined run has a line under its baseline; the plain run beside it has none.
    AttributedString runs;
    runs.append("plain ").append("linked", TextAttributes().withUnderline());
    View label = Text(runs).foreground(Color::black()).fixedSize().padding(4);
    image = render(label, {120, 30}, "underline");
    // A second host lays out the same view to learn where the runs are. Its size has to equal the
    // image's, or the baselines would not match the pixels.
    ViewHost host(korvel::test::idleExecutor(), [label](BuildContext&) { return label; }, qtTextMeasurer());
    host.setSize({120, 30});
    host.update();
    const auto& items = host.displayList().items();
    // One item for each run; the checks below index them in that order.
    ASSERT_EQ(items.size(), 2u);
    // Samples three rows, 0.5, 1.5 and 2.5 points below the baseline, leaving out a point at each
    // end of the run so that a neighbour's line does not count.
    auto inkBelow = [&](const TextRun& run) {
        int ink = 0;
        for (double x = run.baseline.x + 1; x < run.baseline.x + run.width - 1; x += 1)
            for (double y = run.baseline.y + 0.5; y < run.baseline.y + 3; y += 1) ink += at(image, x, y).alpha() > 100;
        return ink;
    };
    EXPECT_GT(inkBelow(items[1].text), items[1].text.width * 0.6);
    // Not zero, because the "p" of "plain" reaches below the baseline.
    EXPECT_LT(inkBelow(items[0].text), items[0].text.width * 0.3);
}

TEST(Rendering, attributedTextPaintsEveryRunInItsColour) {
    // Ink counted in each run's box: a run is painted when enough of its pixels are near its colour.
    const Color red = Color::rgb(0xe01010), blue = Color::rgb(0x1030e0), green = Color::rgb(0x10c020);
    // Samples every half point from 0.8 of the font size above the baseline down to it, so at
    // scale 1 one pixel counts about four times. The tolerance of 40 takes in slightly blended
    // glyph edges.
    auto inkOf = [](const QImage& image, const TextRun& run, const Color& colour) {
        int ink = 0;
        for (double x = run.baseline.x; x < run.baseline.x + run.width; x += 0.5)
            for (double y = run.baseline.y - run.font.size * 0.8; y < run.baseline.y; y += 0.5) ink += near(at(image, x, y), colour, 40);
        return ink;
    };
    struct Case {
        const char* name;
        std::vector<std::pair<std::string, Color>> runs;
    };
    for (const auto& c : {Case{"one-run", {{"Warning", red}}},
                          Case{"three-runs", {{"Left ", red}, {"middle ", blue}, {"right", green}}}}) {
        AttributedString text;
        for (const auto& [part, colour] : c.runs) text.append(part, TextAttributes().withForeground(colour).withWeight(FontWeight::bold));
        View label = Text(text).font(Font::system(20)).foreground(Color::black()).fixedSize().padding(4);
        QImage image = render(label, {260, 40}, (std::string("attributed-") + c.name).c_str());
        ViewHost host(korvel::test::idleExecutor(), [label](BuildContext&) { return label; }, qtTextMeasurer());
        host.setSize({260, 40});
        host.update();
        std::vector<TextRun> drawn;
        // Keeps text items only, in drawing order, so that entry i can be compared with run i of
        // the case.
        for (const auto& i : host.displayList().items())
            if (i.kind == DisplayList::Kind::text) drawn.push_back(i.text);
        ASSERT_EQ(drawn.size(), c.runs.size()) << c.name;
        for (size_t i = 0; i < drawn.size(); ++i) {
            // Trailing spaces are part of the comparison, so "Left " has to keep its own.
            EXPECT_EQ(drawn[i].text, c.runs[i].first) << c.name;
            EXPECT_GT(inkOf(image, drawn[i], c.runs[i].second), 20) << c.name << " run " << i;
            // No run takes another's colour.
            for (size_t j = 0; j < drawn.size(); ++j)
                if (c.runs[j].second != c.runs[i].second) EXPECT_EQ(inkOf(image, drawn[i], c.runs[j].second), 0) << c.name << " run " << i;
        }
    }
}

}  // namespace
}  // namespace korvel::qt
