// The reconnect bar's two states: the reason as given and a button that reconnects, disabled
// with its own label while a reconnection runs.
#include "Vexo/Dialogs/ReconnectBar.h"
#include "Platform/Testing/Await.h"

#include "Vexo/Configuration/ThemeEnvironment.h"

#include "Platform/UI/ViewHost.h"
#include "Resources/Localized.h"

#include <gtest/gtest.h>

namespace korvel {
namespace {

// Builds the bar in a fresh view host for both values of reconnecting in three looks, six
// combinations in all, and clicks its button. The press callback counts into a local variable, so
// a click that gets through shows as 1 and a disabled button leaves 0.
TEST(ReconnectBar, ButtonReconnectsOnlyWhileNoReconnectionRuns)
{
    for (bool reconnecting : {false, true}) {
        for (auto theme : {Theme::minimal(Theme::Appearance::dark), Theme::classic(Theme::Appearance::light),
                           Theme::crt(Theme::Appearance::dark, Configuration::Phosphor::amber)}) {
            int presses = 0;
            // The tags show that the reason is not parsed as markup: the lookup below needs the
            // whole string, tags included.
            const std::string reason = "The connection to <b>mini</b> was lost.";
            ui::ViewHost host(korvel::test::idleExecutor(), [&](ui::BuildContext&) {
                // The spacer takes the free height and pushes the bar to the bottom edge, below an
                // empty area.
                return ui::VStack(ui::HorizontalAlignment::center(), 0,
                                  {ui::View(ui::Spacer()), ReconnectBar{reason, reconnecting, [&] { ++presses; }}.view()})
                    .environment<ThemeKey>(theme);
            });
            host.setSize({600, 300});
            host.update();
            auto* text = host.find(reason);
            ASSERT_NE(text, nullptr) << "the reason is drawn as it stands";
            EXPECT_EQ(text->environment.get<ui::TextStyleKey>().truncation, ui::TruncationMode::middle);
            EXPECT_NEAR(text->frame.x, 12, 0.5) << "12 points from the bar's side";
            auto* button = host.find(localized(reconnecting ? "remoteTab.reconnecting" : "remoteTab.reconnect"));
            ASSERT_NE(button, nullptr);
            // The two labels exclude each other: a bar that showed both would pass the check above
            // but fail here.
            EXPECT_EQ(host.find(localized(reconnecting ? "remoteTab.reconnect" : "remoteTab.reconnecting")), nullptr);
            // Pressing and releasing at a point goes through hit testing, so the disabled state is
            // tested as a user would meet it.
            ui::Point p{button->frame.midX(), button->frame.midY()};
            host.pointerDown(p);
            host.pointerUp(p);
            EXPECT_EQ(presses, reconnecting ? 0 : 1) << "reconnecting " << reconnecting;
            EXPECT_FALSE(host.keyPress(ui::KeyCombo::of(ui::Key::returnKey))) << "the bar has no keyboard shortcut";
        }
    }
}

} // namespace
} // namespace korvel
