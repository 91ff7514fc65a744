#include "Vexo/TerminalView/ViewEffects.h"

#include "Platform/Runtime/Executors.h"

#include <asio/redirect_error.hpp>
#include <asio/steady_timer.hpp>
#include <asio/this_coro.hpp>
#include <asio/use_awaitable.hpp>

#include <algorithm>

namespace korvel {

EffectsClock::time_point referenceDate()
{
    return EffectsClock::time_point(std::chrono::seconds(978307200));
}

BlinkTask BlinkTask::start(std::weak_ptr<void> alive, std::function<void()> toggle, std::chrono::milliseconds period)
{
    BlinkTask handle;
    auto cancelled = std::make_shared<bool>(false);
    handle.cancelled_ = cancelled;
    auto body = [](std::shared_ptr<bool> cancelled, std::weak_ptr<void> alive, std::function<void()> toggle,
                   std::chrono::milliseconds period) -> asio::awaitable<void> {
        auto executor = co_await asio::this_coro::executor;
        asio::steady_timer timer(executor);
        while (!*cancelled) {
            timer.expires_after(period);
            std::error_code error;
            // An interrupted sleep counts as a finished one; the checks below decide.
            co_await timer.async_wait(asio::redirect_error(asio::use_awaitable, error));
            if (*cancelled || alive.expired())
                co_return;
            toggle();
        }
    };
    handle.task_ = spawnTask(mainExecutor(), body(cancelled, std::move(alive), std::move(toggle), period), "Cursor blink");
    return handle;
}

void BlinkTask::cancel()
{
    if (cancelled_)
        *cancelled_ = true;
    task_.cancel();
    cancelled_.reset();
    task_ = Task();
}

void startFlare(Flare& flare, const std::optional<TerminalFrame::PromptPlacement>& prompt, bool quiet)
{
    if (!prompt)
        return;
    if (!flare.promptID || *flare.promptID != prompt->id) {
        flare.promptID = prompt->id;
        if (flare.isEnabled && !quiet)
            flare.start = flare.now();
    }
}

std::optional<TerminalRenderer::FlaringRow> flaringRow(Flare& flare, const Theme::Effects& effects,
                                                       const std::optional<TerminalFrame::PromptPlacement>& prompt)
{
    if (!flare.start)
        return std::nullopt;
    double elapsed = std::chrono::duration<double>(flare.now() - *flare.start).count();
    if (elapsed >= effects.flareDuration) {
        flare.start.reset();
        return std::nullopt;
    }
    if (!prompt)
        return std::nullopt;
    double p = std::max(1 - elapsed / effects.flareDuration, 0.0);
    const ThemeColor& color = effects.flareColor;
    return TerminalRenderer::FlaringRow{
        static_cast<int>(prompt->row + 1),
        {static_cast<float>(color.red), static_cast<float>(color.green), static_cast<float>(color.blue),
         static_cast<float>(p * p * color.opacity)}};
}

TerminalRenderer::Decoration veil(int index, const PointRect& block, const ContentInsets& insets, double boundsWidth,
                                  double scale, const Theme& theme)
{
    const auto& metrics = theme.blockMetrics;
    double x = insets.left - (metrics.gutterWidth + metrics.gutterGap) - metrics.horizontalPadding;
    double width = boundsWidth - 2 * x;
    double factor = index == 0 ? 0.1 : index == 1 ? 0.28 : 0.5;
    const ThemeColor& background = theme.terminalBackground;
    TerminalRenderer::Decoration decoration;
    decoration.origin = {static_cast<float>((x - insets.left) * scale), static_cast<float>((block.y - insets.top) * scale)};
    decoration.size = {static_cast<float>(width * scale), static_cast<float>(block.height * scale)};
    decoration.color = {static_cast<float>(background.red), static_cast<float>(background.green),
                        static_cast<float>(background.blue), static_cast<float>(factor * background.opacity)};
    decoration.cornerRadius = 0;
    return decoration;
}

void updateEffects(TerminalRenderer& renderer, Flare& flare, const Theme& theme, const std::vector<PointRect>& blockRects,
                   const ContentInsets& insets, double boundsWidth, double scale,
                   const std::optional<TerminalFrame::PromptPlacement>& prompt)
{
    if (!theme.effects) {
        renderer.veils.clear();
        renderer.flare.reset();
        flare.start.reset();
        return;
    }
    std::vector<TerminalRenderer::Decoration> veils;
    veils.reserve(blockRects.size());
    int index = 0;
    for (auto rect = blockRects.rbegin(); rect != blockRects.rend(); ++rect, ++index)
        veils.push_back(veil(index, *rect, insets, boundsWidth, scale, theme));
    renderer.veils = std::move(veils);
    renderer.flare = flaringRow(flare, *theme.effects, prompt);
}

void updateBlink(Blink& blink, TerminalRenderer& renderer, bool isCRT, bool isKeyWindow,
                 const std::function<BlinkTask()>& startTask, const std::function<void()>& changed)
{
    if (blink.isEnabled && isCRT && isKeyWindow) {
        if (!blink.task)
            blink.task = startTask();
    } else {
        if (blink.task)
            blink.task.cancel();
        bool wasOff = !blink.isOn;
        blink.isOn = true;
        if (wasOff)
            changed();
    }
    renderer.isCursorOn = blink.isOn;
}

void restartBlink(Blink& blink, TerminalRenderer& renderer, const std::function<BlinkTask()>& startTask,
                  const std::function<void()>& changed)
{
    if (!blink.task)
        return;
    blink.task.cancel();
    blink.isOn = true;
    renderer.isCursorOn = true;
    blink.task = startTask();
    changed();
}

} // namespace korvel
