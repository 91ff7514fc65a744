#pragma once

#include "Vexo/Configuration/Theme.h"
#include "Vexo/Session/TerminalFrame.h"
#include "Vexo/TerminalView/TerminalRenderer.h"

#include "Platform/Runtime/Task.h"

#include <chrono>
#include <functional>
#include <memory>
#include <optional>
#include <vector>

namespace korvel {

// The time-dependent effects of the terminal view: the prompt flare, the veils over older command
// blocks and the blinking cursor. The view keeps a `Flare` and a `Blink` and calls these
// functions from its frame step; they hand their results to the renderer. Main thread only.

using EffectsClock = std::chrono::system_clock;

// 1 January 2001, 00:00:00 UTC: what the placeholder clock of a new view returns.
EffectsClock::time_point referenceDate();

struct Flare {
    std::optional<EffectsClock::time_point> start; // set while a flare runs
    std::optional<int> promptID;                    // the last prompt placement seen
    bool isEnabled = false;
    std::function<EffectsClock::time_point()> now = referenceDate;
};

// A running blink task. Cancelling is synchronous: once cancel() returned the task never toggles
// again, even when its timer already fired.
class BlinkTask {
public:
    // Toggles every `period` on the main executor while `alive` lives.
    static BlinkTask start(std::weak_ptr<void> alive, std::function<void()> toggle,
                           std::chrono::milliseconds period = std::chrono::milliseconds(530));
    void cancel();
    explicit operator bool() const { return cancelled_ != nullptr; }

private:
    Task task_;
    std::shared_ptr<bool> cancelled_;
};

struct Blink {
    bool isEnabled = false;
    bool isOn = true; // true whenever blinking is not running
    BlinkTask task;
};

// A block's rectangle in view points, from the block layout.
struct PointRect {
    double x = 0;
    double y = 0;
    double width = 0;
    double height = 0;
};

struct ContentInsets {
    double top = 0;
    double left = 0;
    double bottom = 0;
    double right = 0;
    bool operator==(const ContentInsets&) const = default;
};

// A new prompt placement starts a flare when the flare is enabled and motion is not reduced;
// `quiet` is true for a theme without effects or with reduce motion on. Seen ids never flare again.
void startFlare(Flare& flare, const std::optional<TerminalFrame::PromptPlacement>& prompt, bool quiet);

// The row after the prompt and its fading colour; ends the flare once its duration has passed.
std::optional<TerminalRenderer::FlaringRow> flaringRow(Flare& flare, const Theme::Effects& effects,
                                                       const std::optional<TerminalFrame::PromptPlacement>& prompt);

// The veil of one block: index 0 is the newest block.
TerminalRenderer::Decoration veil(int index, const PointRect& block, const ContentInsets& insets, double boundsWidth,
                                  double scale, const Theme& theme);

// Sets the renderer's veils and flare before a draw. `blockRects` are the block placements' rects
// in the frame's order (oldest first).
void updateEffects(TerminalRenderer& renderer, Flare& flare, const Theme& theme, const std::vector<PointRect>& blockRects,
                   const ContentInsets& insets, double boundsWidth, double scale,
                   const std::optional<TerminalFrame::PromptPlacement>& prompt);

// Starts or stops blinking to match the conditions. `startTask` starts a blink task for the view;
// `changed` sets needsDraw and marks the view changed. The renderer's isCursorOn follows the blink.
void updateBlink(Blink& blink, TerminalRenderer& renderer, bool isCRT, bool isKeyWindow,
                 const std::function<BlinkTask()>& startTask, const std::function<void()>& changed);

// On a key press: a running blink starts a full on-phase again.
void restartBlink(Blink& blink, TerminalRenderer& renderer, const std::function<BlinkTask()>& startTask,
                  const std::function<void()>& changed);

} // namespace korvel
