// A glowing embedded view: the shadow spills outside its frame in the glow colour, and switching
// the glow off leaves no trace.
#include <QGraphicsDropShadowEffect>
#include <QLabel>

#include "Platform/Qt/Tests/QtTestSupport.h"
#include "Platform/Qt/ViewHostWidget.h"

using namespace korvel::ui;

namespace korvel::qt {
namespace {

TEST(PlatformGlow, embeddedViewsGlowOutsideTheirFrameUntilSwitchedOff) {
    testing::application();
    auto* label = new QLabel("IIIIIIII");
    label->setStyleSheet("QLabel { color: #33ff66; background: transparent; font-size: 20px; }");
    auto handle = std::make_shared<QtWidgetHandle>(label);
    std::optional<GlowEffects> effects = GlowEffects{Color::rgb(0x33ff66, 0.8), {4, 12}};
    ViewHostWidget w([&](BuildContext&) {
        return PlatformView(handle).platformGlow(effects, GlowLevel::last).frame(100, 30).frame(160, 90).background(Color::black());
    });
    w.resize(160, 90);
    w.refresh();
    auto* effect = qobject_cast<QGraphicsDropShadowEffect*>(label->graphicsEffect());
    ASSERT_NE(effect, nullptr);
    EXPECT_TRUE(effect->isEnabled());
    EXPECT_EQ(effect->offset(), QPointF(0, 0));
    EXPECT_EQ(effect->blurRadius(), 12);
    EXPECT_EQ(effect->color().alpha(), 204);

    // Green light left of the label's frame, where nothing else draws (its text starts at its edge).
    auto glowOutside = [&] {
        QImage shot = w.grab().toImage();
        QRect frame = label->geometry();
        int lit = 0;
        for (int x = frame.left() - 6; x < frame.left(); ++x)
            for (int y = frame.top(); y < frame.bottom(); ++y) lit += shot.pixelColor(x, y).green() > 8;
        return lit;
    };
    EXPECT_GT(glowOutside(), 10);

    effects.reset();
    w.host().invalidate();
    w.refresh();
    EXPECT_FALSE(effect->isEnabled());
    EXPECT_EQ(effect->blurRadius(), 12);
    EXPECT_EQ(glowOutside(), 0);
}

}  // namespace
}  // namespace korvel::qt
