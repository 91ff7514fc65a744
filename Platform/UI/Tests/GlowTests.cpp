// The glow a platform view takes from the look: radius by level, opaque colour, opacity apart.
#include <gtest/gtest.h>
#include "Platform/Testing/Await.h"

#include "Platform/UI/ViewHost.h"

using namespace korvel::ui;

namespace {

// Checks how a look's effects become the glow on a platform view, first by calling applyGlow on
// plain values and then through the platformGlow modifier inside a host. The host test reads
// results from the handles that the modifier writes to, so it has to update the host before
// looking at them.
const Color green = Color::rgb(0x33ff66, 0.6);

TEST(Glow, levelsPickTheirRadiusAndTooFewRadiiSwitchTheGlowOff) {
    struct Case {
        std::vector<double> radii;
        GlowLevel level;
        double radius, opacity;
    };
    // The resulting radius is half of the listed one: 4, 8 and 12 give 2, 4 and 6. With a single
    // radius, first and last both take it, 5 giving 2.5, while second finds none and ends at
    // opacity 0.
    const Case cases[] = {
        {{4, 8, 12}, GlowLevel::first, 2, 0.6},
        {{4, 8, 12}, GlowLevel::second, 4, 0.6},
        {{4, 8, 12}, GlowLevel::last, 6, 0.6},
        {{5}, GlowLevel::first, 2.5, 0.6},
        {{5}, GlowLevel::last, 2.5, 0.6},
        {{5}, GlowLevel::second, 9, 0},  // off: the radius set before stays
        {{}, GlowLevel::first, 9, 0},
    };
    for (const auto& c : cases) {
        // Starts from radius 9 and opacity 1, values that no lit row produces, so a row that
        // switches the glow off shows which fields were left alone.
        PlatformGlow glow{Color::white(), 9, 1};
        applyGlow(glow, GlowEffects{green, c.radii}, c.level);
        EXPECT_EQ(glow.radius, c.radius) << c.radii.size() << " radii, level " << int(c.level);
        EXPECT_EQ(glow.opacity, c.opacity);
    }
    // The colour is opaque; its transparency moves into the opacity.
    PlatformGlow glow;
    applyGlow(glow, GlowEffects{green, {6}}, GlowLevel::last);
    EXPECT_EQ(glow.color, Color::rgb(0x33ff66));
    EXPECT_EQ(glow.opacity, 0.6);
    // A look without effects switches it off and leaves the rest.
    applyGlow(glow, std::nullopt, GlowLevel::last);
    // Radius 3 is half of the 6 applied before, and the colour also stays from that call; the
    // missing effects change the opacity alone.
    EXPECT_EQ(glow, (PlatformGlow{Color::rgb(0x33ff66), 3, 0}));
}

TEST(Glow, theModifierSetsTheGlowOfTheFieldOrPlatformViewItWraps) {
    std::optional<GlowEffects> effects = GlowEffects{green, {4, 8}};
    // The test keeps its own pointer to this handle, so the glow can be read directly after the
    // host has rebuilt its views.
    auto terminal = std::make_shared<PlatformViewHandle>();
    std::string text;
    ViewHost host(korvel::test::idleExecutor(), [&](BuildContext&) {
        return VStack({TextField("Rename", Binding<std::string>([&] { return text; }, [&](std::string s) { text = s; }))
                           .platformGlow(effects, GlowLevel::last),
                       PlatformView(terminal).platformGlow(effects, GlowLevel::first).frame(50, 50)});
    });
    host.setSize({200, 200});
    host.update();
    auto views = host.platformViews();
    ASSERT_EQ(views.size(), 2u);
    // The last of {4, 8} is 8 and the first is 4, halved to 4 and 2.
    EXPECT_EQ(views[0].handle->glow.radius, 4);
    EXPECT_EQ(views[1].handle->glow.radius, 2);
    effects.reset();
    // The builder reads effects by reference, so the reset reaches the handles once the host is
    // invalidated and builds again.
    host.invalidate();
    host.update();
    EXPECT_EQ(host.platformViews()[0].handle->glow.opacity, 0);
    EXPECT_EQ(terminal->glow.opacity, 0);
    EXPECT_EQ(terminal->glow.radius, 2);
}

}  // namespace
