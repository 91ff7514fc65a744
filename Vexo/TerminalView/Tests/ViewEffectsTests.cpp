#include "Vexo/TerminalView/ViewEffects.h"
#include "Vexo/TerminalView/Tests/GuiTestSupport.h"

#include "Platform/Runtime/Executors.h"
#include "Platform/Testing/TestSupport.h"

#include <asio/io_context.hpp>

#include <gtest/gtest.h>

using namespace korvel;
using namespace std::chrono_literals;

namespace {

// Runs the context until every task on it has finished: a check that something did not happen
// comes after it could have. False when work is still left at the limit.
bool drain(asio::io_context& io)
{
    io.restart();
    return korvel::test::waitUntil([&] {
        io.poll();
        return io.stopped();
    });
}

TerminalFrame::PromptPlacement prompt(int id, int row)
{
    TerminalFrame::PromptPlacement placement;
    placement.id = id;
    placement.row = row;
    return placement;
}

class ViewEffectsTests : public ::testing::Test {
protected:
    void SetUp() override
    {
        guitest::ensureApplication();
        renderer = std::make_unique<TerminalRenderer>("JetBrains Mono", theme.terminalPalette(), 13, 20, 2);
        flare.isEnabled = true;
        flare.now = [this] { return clock; };
    }

    Theme theme = Theme::crt(Theme::Appearance::dark, Configuration::Phosphor::amber);
    std::unique_ptr<TerminalRenderer> renderer;
    Flare flare;
    EffectsClock::time_point clock = referenceDate();
};

} // namespace

TEST_F(ViewEffectsTests, FlareFadesQuadraticallyAndEnds)
{
    ASSERT_TRUE(theme.effects);
    Theme::Effects effects = *theme.effects;
    effects.flareDuration = 1.0;
    auto placement = prompt(7, 3);
    startFlare(flare, placement, false);
    ASSERT_TRUE(flare.start);
    clock += 500ms;
    auto row = flaringRow(flare, effects, placement);
    ASSERT_TRUE(row);
    EXPECT_EQ(row->row, 4);
    EXPECT_FLOAT_EQ(row->color[3], static_cast<float>(0.25 * effects.flareColor.opacity));
    // The same prompt does not restart it; at the full duration it ends.
    startFlare(flare, placement, false);
    clock += 500ms;
    EXPECT_FALSE(flaringRow(flare, effects, placement));
    EXPECT_FALSE(flare.start);
}

TEST_F(ViewEffectsTests, QuietPromptsAreRecordedButNeverFlare)
{
    startFlare(flare, prompt(1, 0), true);
    EXPECT_FALSE(flare.start);
    EXPECT_EQ(flare.promptID, 1);
    // Turning the quiet setting off later does not flare the old prompt.
    startFlare(flare, prompt(1, 0), false);
    EXPECT_FALSE(flare.start);
    startFlare(flare, prompt(2, 0), false);
    EXPECT_TRUE(flare.start);
    startFlare(flare, std::nullopt, false);
    EXPECT_EQ(flare.promptID, 2);
}

TEST_F(ViewEffectsTests, VeilsDimOlderBlocksMore)
{
    ContentInsets insets{10, 20, 10, 20};
    std::vector<PointRect> blocks = {{0, 10, 0, 40}, {0, 50, 0, 40}, {0, 90, 0, 40}};
    updateEffects(*renderer, flare, theme, blocks, insets, 800, 2, std::nullopt);
    ASSERT_EQ(renderer->veils.size(), 3u);
    float opacity = static_cast<float>(theme.terminalBackground.opacity);
    EXPECT_FLOAT_EQ(renderer->veils[0].color[3], 0.1f * opacity);  // newest: the last placement
    EXPECT_FLOAT_EQ(renderer->veils[1].color[3], 0.28f * opacity);
    EXPECT_FLOAT_EQ(renderer->veils[2].color[3], 0.5f * opacity);
    const auto& metrics = theme.blockMetrics;
    double x = 20 - (metrics.gutterWidth + metrics.gutterGap) - metrics.horizontalPadding;
    EXPECT_FLOAT_EQ(renderer->veils[0].origin[0], static_cast<float>((x - 20) * 2));
    EXPECT_FLOAT_EQ(renderer->veils[0].origin[1], (90 - 10) * 2);
    EXPECT_FLOAT_EQ(renderer->veils[0].size[0], static_cast<float>((800 - 2 * x) * 2));
    EXPECT_FLOAT_EQ(renderer->veils[0].size[1], 80);

    // A theme without effects clears veils, flare and the running flare.
    startFlare(flare, prompt(3, 0), false);
    Theme plain = Theme::minimal(Theme::Appearance::dark);
    updateEffects(*renderer, flare, plain, blocks, insets, 800, 2, prompt(3, 0));
    EXPECT_TRUE(renderer->veils.empty());
    EXPECT_FALSE(renderer->flare);
    EXPECT_FALSE(flare.start);
}

TEST_F(ViewEffectsTests, CursorBlinksOnlyWhileEnabledInTheKeyWindow)
{
    asio::io_context io;
    setMainExecutor(io.get_executor());
    auto alive = std::make_shared<int>(0);
    Blink blink;
    blink.isEnabled = true;
    int toggles = 0;
    int changes = 0;
    auto startTask = [&] {
        return BlinkTask::start(alive, [&] {
            blink.isOn = !blink.isOn;
            renderer->isCursorOn = blink.isOn;
            ++toggles;
        }, 20ms);
    };
    auto changed = [&] { ++changes; };

    updateBlink(blink, *renderer, true, true, startTask, changed);
    ASSERT_TRUE(blink.task);
    io.run_for(50ms);
    EXPECT_GE(toggles, 1);
    // Leaving the key window stops it with the cursor visible.
    io.restart();
    while (blink.isOn) {
        io.run_one_for(100ms);
    }
    updateBlink(blink, *renderer, true, false, startTask, changed);
    EXPECT_FALSE(blink.task);
    EXPECT_TRUE(blink.isOn);
    EXPECT_TRUE(renderer->isCursorOn);
    EXPECT_EQ(changes, 1);
    int before = toggles;
    ASSERT_TRUE(drain(io)) << "the stopped blink leaves no work behind";
    EXPECT_EQ(toggles, before);

    // Not the CRT look: no blinking.
    updateBlink(blink, *renderer, false, true, startTask, changed);
    EXPECT_FALSE(blink.task);

    // A key press during the off phase shows the cursor at once.
    updateBlink(blink, *renderer, true, true, startTask, changed);
    io.restart();
    while (blink.isOn)
        io.run_one_for(100ms);
    restartBlink(blink, *renderer, startTask, changed);
    EXPECT_TRUE(blink.isOn);
    EXPECT_TRUE(renderer->isCursorOn);
    EXPECT_TRUE(blink.task);
    blink.task.cancel();
    io.run_for(10ms);
}

TEST_F(ViewEffectsTests, CancelledBlinkNeverTogglesEvenWhenItsTimerFired)
{
    asio::io_context io;
    setMainExecutor(io.get_executor());
    auto alive = std::make_shared<int>(0);
    int toggles = 0;
    BlinkTask task = BlinkTask::start(alive, [&] { ++toggles; }, 1ms);
    std::this_thread::sleep_for(5ms); // the timer has expired, its completion not yet run
    task.cancel();
    ASSERT_TRUE(drain(io));
    EXPECT_EQ(toggles, 0);

    // A view that went away ends the task quietly.
    BlinkTask orphan = BlinkTask::start(alive, [&] { ++toggles; }, 1ms);
    alive.reset();
    ASSERT_TRUE(drain(io));
    EXPECT_EQ(toggles, 0);
}
