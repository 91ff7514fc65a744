#include "Vexo/TerminalView/TerminalView.h"

#include <cmath>

namespace korvel {

namespace {

FrameColor frameColor(const ThemeColor& color, double opacityFactor = 1)
{
    return {float(color.red), float(color.green), float(color.blue), float(color.opacity * opacityFactor)};
}

double strength(double start, double now)
{
    return std::clamp((start - now + 1.5) * 2, 0.0, 1.0);
}

} // namespace

PointRect TerminalView::blockRect(const TerminalFrame::BlockPlacement& placement) const
{
    auto [cellWidth, cellHeight] = cellPointSize();
    (void)cellWidth;
    PointRect rect;
    rect.x = contentInsets_.left;
    rect.y = contentInsets_.top + static_cast<double>(placement.rows.first) * cellHeight;
    rect.width = 0;
    rect.height = static_cast<double>(placement.rows.second - placement.rows.first + 1) * cellHeight;
    return rect;
}

double TerminalView::jumpIntensity(double now) const
{
    if (!jumpHighlight_) {
        return 0;
    }
    if (!jumpHighlight_->start) {
        return 1;
    }
    return strength(*jumpHighlight_->start, now);
}

void TerminalView::jumpToPreviousCommand()
{
    if (!session_) {
        return;
    }
    auto session = session_;
    std::weak_ptr<int> alive = alive_;
    spawn([this, alive, session]() -> asio::awaitable<void> {
        auto id = co_await session->jump(Session::JumpDirection::previous);
        if (alive.expired()) {
            co_return;
        }
        if (id) {
            jumpHighlight_ = JumpHighlight{*id, Session::JumpDirection::previous, mediaTime()};
        } else {
            jumpHighlight_.reset();
        }
        needsDraw = true;
        markChanged();
    });
}

void TerminalView::jumpToNextCommand()
{
    if (!session_) {
        return;
    }
    auto session = session_;
    std::weak_ptr<int> alive = alive_;
    spawn([this, alive, session]() -> asio::awaitable<void> {
        auto id = co_await session->jump(Session::JumpDirection::next);
        if (alive.expired()) {
            co_return;
        }
        if (id) {
            jumpHighlight_ = JumpHighlight{*id, Session::JumpDirection::next, mediaTime()};
        } else {
            jumpHighlight_.reset();
        }
        needsDraw = true;
        markChanged();
    });
}

void TerminalView::layoutBlocks()
{
    const double now = mediaTime();
    if (jumpHighlight_ && jumpHighlight_->start) {
        double v = (*jumpHighlight_->start - now + 1.5) * 2;
        if (!(v >= 0) || (v < 1 && static_cast<float>(std::clamp(v, 0.0, 1.0)) == 0.0f)) {
            jumpHighlight_.reset();
        }
    }
    const auto& metrics = theme_.blockMetrics;
    const float scale = static_cast<float>(this->scale());
    const double backgroundInset = contentInsets_.left - (metrics.gutterWidth + metrics.gutterGap) - metrics.horizontalPadding;
    const double gutterX = contentInsets_.left - (metrics.gutterWidth + metrics.gutterGap);
    auto decoration = [&](double x, double y, double width, double height, FrameColor color, double radius) {
        TerminalRenderer::Decoration d;
        d.origin = {static_cast<float>(x - contentInsets_.left) * scale, static_cast<float>(y - contentInsets_.top) * scale};
        d.size = {static_cast<float>(width) * scale, static_cast<float>(height) * scale};
        d.color = color;
        d.cornerRadius = static_cast<float>(radius) * scale;
        return d;
    };

    std::vector<TerminalRenderer::Decoration> decorations;
    for (const auto& placement : blocks_) {
        auto rect = blockRect(placement);
        const double backgroundWidth = width() - 2 * backgroundInset;
        if (hoveredBlockID_ == placement.block.id) {
            decorations.push_back(decoration(backgroundInset, rect.y, backgroundWidth, rect.height,
                                             frameColor(theme_.blockHoverBackground), metrics.cornerRadius));
        }
        double a = 0;
        if (jumpHighlight_ && jumpHighlight_->id == placement.block.id) {
            a = jumpHighlight_->start ? strength(*jumpHighlight_->start, now) : 1;
        }
        if (a > 0) {
            decorations.push_back(decoration(backgroundInset, rect.y, backgroundWidth, rect.height,
                                             frameColor(theme_.blockJumpBackground, a), metrics.cornerRadius));
        }
        const bool failed = placement.block.exitCode && *placement.block.exitCode != 0;
        if (failed && theme_.isCRT) {
            const double bottom = rect.y + rect.height;
            for (double start = rect.y; start < bottom; start += 6) {
                decorations.push_back(decoration(gutterX, start, metrics.gutterWidth, std::min(3.0, bottom - start),
                                                 frameColor(theme_.blockGutterFailed), 0));
            }
        } else {
            decorations.push_back(decoration(gutterX, rect.y, metrics.gutterWidth, rect.height,
                                             frameColor(failed ? theme_.blockGutterFailed : theme_.blockGutter), 0));
        }
        if (a > 0) {
            decorations.push_back(decoration(gutterX, rect.y, metrics.gutterWidth, rect.height,
                                             frameColor(theme_.blockGutterJumpTarget, a), 0));
        }
    }
    for (auto& d : searchDecorations()) {
        decorations.push_back(d);
    }
    for (auto& d : hoverDecorations()) {
        decorations.push_back(d);
    }
    renderer_->decorations = std::move(decorations);

    std::vector<PointRect> rects;
    for (const auto& placement : blocks_) {
        rects.push_back(blockRect(placement));
    }
    updateEffects(*renderer_, flare, theme_, rects, contentInsets_, width(), scale, prompt_);
    updateBlinkState();

    const double b = jumpIntensity(now);
    const int rows = gridSize(width(), height()).second;
    updateStatusChips(rows);
    updateShortcutChip(rows, b);
    updateBlockToolbar();
    updatePromptOverlays();
}

} // namespace korvel
