/*
 * Lays small Qt child widgets over the terminal grid: status chips for commands, a jump hint, a
 * toolbar on the hovered block, and the prompt's directory and git row or bar. The update methods
 * read what applyFrame() stored, decide what should show, and keep a widget in overlays_ while its
 * stored key still matches; otherwise they remove it and build another through hostOverlay().
 * Positions are worked out afresh on each update, since rows scroll and the view resizes.
 * overlays_ holds QPointers, which own nothing, so a widget has to pass through removeView()
 * before its entry is dropped. Toolbar clicks end in coroutines that call the session.
 */
#include "Vexo/Window/Overlays/BlockToolbar.h"
#include "Vexo/Controls/ThemeStyle.h"
#include "Vexo/TerminalView/TerminalView.h"

#include "Platform/Paths/Paths.h"
#include "Platform/Qt/ViewHostWidget.h"
#include "Resources/Localized.h"

#include <QClipboard>
#include <QGraphicsOpacityEffect>
#include <QGuiApplication>

#include <cmath>

namespace korvel {

namespace {

// Hides the view at once because deleteLater() acts only when control returns to the event loop.
// The delay also means a view can be removed from inside one of its own event handlers. A null
// pointer is accepted, and the caller's pointer is null afterwards.
void removeView(QPointer<qt::ViewHostWidget>& view)
{
    if (view) {
        view->hide();
        view->deleteLater();
    }
    view = nullptr;
}

void place(qt::ViewHostWidget* view, double x, double y)
{
    if (view) {
        view->move(static_cast<int>(std::lround(x)), static_cast<int>(std::lround(y)));
    }
}

} // namespace

std::string TerminalView::home() const
{
    return session_ ? paths::home().string() : std::string();
}

// The closure is the view's whole content, so callers capture plain values in it and build a new
// view when those values change. The new widget is a child of this view and sits at its default
// position until the caller places it.
qt::ViewHostWidget* TerminalView::hostOverlay(std::function<ui::View()> root, bool interactive)
{
    auto* view = new qt::ViewHostWidget([root](ui::BuildContext&) { return root(); }, this);
    // Set before measuring, as the theme can affect the fitted size. It is given only here, which
    // is why applyTheme() removes the overlays when the theme changes.
    view->host().setEnvironmentValue<ThemeKey>(theme_);
    // Keyboard focus stays with the terminal, even when a toolbar button is clicked.
    view->setFocusPolicy(Qt::NoFocus);
    if (!interactive) {
        // Clicks on a chip reach the terminal underneath.
        view->setAttribute(Qt::WA_TransparentForMouseEvents);
    }
    auto size = view->host().fittingSize();
    // Rounded up so that a fractional size does not clip the content: 80.2 by 17.5 becomes 81 by
    // 18.
    view->resize(static_cast<int>(std::ceil(size.width)), static_cast<int>(std::ceil(size.height)));
    view->show();
    return view;
}

void TerminalView::removeBlockOverlays()
{
    for (auto& [id, view] : overlays_.statuses) {
        removeView(view);
    }
    if (overlays_.chip) removeView(overlays_.chip->second);
    if (overlays_.toolbar) removeView(overlays_.toolbar->second);
    if (overlays_.widgetRow) removeView(overlays_.widgetRow->second);
    if (overlays_.lastCommand) removeView(overlays_.lastCommand->second);
    // Also clears barCommand and barFlare, so the next widget bar is compared with nothing left
    // from the old one. This has to follow the removals: the widgets are children of this view and
    // would stay on screen once their pointers were gone.
    overlays_ = BlockOverlays{};
}

// Returns nothing when there is nothing worth showing. Exit code 0 with a duration count of 1
// gives nullopt, exit code 1 with the same duration gives the code alone, and exit code 0 with a
// count of 5 gives the duration alone.
std::optional<WidgetRowBar::LastCommand> TerminalView::lastCommand(const Block& block)
{
    std::optional<int> code;
    if (block.exitCode && *block.exitCode != 0) {
        code = block.exitCode;
    }
    std::optional<CommandDuration> duration;
    if (block.ended) {
        CommandDuration ran = *block.ended - block.started;
        if (ran.count() >= 2) {
            duration = ran;
        }
    }
    if (!code && !duration) {
        return std::nullopt;
    }
    return WidgetRowBar::LastCommand{code, duration};
}

// The order of the checks is the order of the symbols. The working tree flags come first, then the
// commit counts, which are left out at zero.
std::vector<WidgetRow::Symbol> TerminalView::widgetSymbols(const GitStatus& status)
{
    std::vector<WidgetRow::Symbol> symbols;
    if (status.hasModified) symbols.push_back(WidgetRow::Symbol::modified());
    if (status.hasStaged) symbols.push_back(WidgetRow::Symbol::staged());
    if (status.hasUntracked) symbols.push_back(WidgetRow::Symbol::untracked());
    if (status.ahead > 0) symbols.push_back(WidgetRow::Symbol::ahead(status.ahead));
    if (status.behind > 0) symbols.push_back(WidgetRow::Symbol::behind(status.behind));
    return symbols;
}

std::optional<WidgetRow::Git> TerminalView::widgetGit(const std::optional<GitWidget>& widget)
{
    if (!widget) {
        return std::nullopt;
    }
    switch (widget->kind) {
    case GitWidget::Kind::status: return WidgetRow::Git::branch(widget->status.branch, widgetSymbols(widget->status));
    case GitWidget::Kind::gaveUp: return WidgetRow::Git::gaveUp();
    case GitWidget::Kind::loading: return WidgetRow::Git::loading();
    case GitWidget::Kind::placeholder: return WidgetRow::Git::placeholder();
    }
    // Reached only if kind holds a value outside the cases above; it is then treated like an
    // absent widget.
    return std::nullopt;
}

void TerminalView::updateStatusChips(int rows)
{
    // These pointers lead into blocks_, so blocks_ must not change before the function ends.
    std::vector<const TerminalFrame::BlockPlacement*> selected;
    for (const auto& placement : blocks_) {
        const auto& block = placement.block;
        // Only finished commands with a non-zero exit code get a chip, and only while their
        // command row is inside the viewport. The check on ended is also what permits the
        // dereference when the duration is computed below.
        if (block.exitCode && *block.exitCode != 0 && block.ended && placement.commandRow >= 0 && placement.commandRow < rows) {
            selected.push_back(&placement);
        }
    }
    for (auto it = overlays_.statuses.begin(); it != overlays_.statuses.end();) {
        bool kept = std::any_of(selected.begin(), selected.end(), [&](auto* p) { return p->block.id == it->first; });
        if (kept) {
            ++it;
        } else {
            removeView(it->second);
            // erase() returns the next entry, so the loop advances only in the other branch.
            it = overlays_.statuses.erase(it);
        }
    }
    auto [cellWidth, cellHeight] = cellPointSize();
    for (const auto* placement : selected) {
        // A new id gets a null entry here, filled just below. The same test rebuilds a chip whose
        // widget Qt has destroyed, since the QPointer is null by then.
        auto& view = overlays_.statuses[placement->block.id];
        if (!view) {
            CommandStatus status;
            status.exitCode = placement->block.exitCode;
            CommandDuration ran = *placement->block.ended - placement->block.started;
            if (ran.count() >= 2) {
                status.duration = ran;
            }
            view = hostOverlay([status] { return status.view(); }, false);
        }
        const int row = static_cast<int>(placement->commandRow);
        auto last = renderer_->lastNonBlankColumn(row);
        const double right = width() - contentInsets_.right;
        // Leaves one blank cell after the text: with the last character in column 10, the chip
        // starts at column 12. An empty row gives column 2.
        auto chipX = [&](std::optional<int> column) { return contentInsets_.left + (column ? *column + 2 : 2) * cellWidth; };
        // A right prompt fills the line to its end: the chip goes into the first gap from the right
        // that holds it (after the command), and in any case keeps inside the terminal.
        for (auto end = chipX(last) + view->width() > right ? last : std::nullopt; end;) {
            // Each pass takes one unbroken run of text, from the right. The inner loop moves start
            // to the run's first column, and before becomes the last text column left of the gap.
            // Say cells are 10 wide, the left inset is 0, the right edge is 800 and the chip is
            // 100 wide, with a command in columns 0 to 3 and a right prompt in 70 to 79. The chip
            // would end at 910, so the loop runs: start becomes 70 and before 3, and 50 + 100 + 10
            // fits within 700, so the chip goes to x 50.
            auto start = *end;
            while (start > 0 && renderer_->lastNonBlankColumn(row, start) == start - 1) {
                --start;
            }
            auto before = renderer_->lastNonBlankColumn(row, start);
            // Nothing stands further left, so no gap follows a command; last keeps its first value
            // and the clamp below places the chip at the right edge.
            if (!before) {
                break;
            }
            // The extra cell width keeps a blank cell between the chip and the text to its right.
            if (chipX(before) + view->width() + cellWidth <= contentInsets_.left + start * cellWidth) {
                last = before;
                break;
            }
            end = before;
        }
        // The left inset wins over the right edge, so a chip wider than the terminal still shows
        // its beginning.
        double x = std::max(contentInsets_.left, std::min(chipX(last), right - view->width()));
        double y = contentInsets_.top + (static_cast<double>(placement->commandRow) + 0.5) * cellHeight - 0.5 * view->height();
        place(view, x, y);
    }
}

void TerminalView::updateShortcutChip(int rows, double intensity)
{
    const TerminalFrame::BlockPlacement* target = nullptr;
    if (jumpHighlight_ && intensity > 0) {
        for (const auto& placement : blocks_) {
            if (placement.block.id == jumpHighlight_->id) {
                target = &placement;
                break;
            }
        }
        // The highlighted block can be scrolled out of the viewport; its chip is removed then, not
        // placed outside the grid.
        if (target && (target->commandRow < 0 || target->commandRow >= rows)) {
            target = nullptr;
        }
    }
    if (!target) {
        if (overlays_.chip) {
            removeView(overlays_.chip->second);
            overlays_.chip.reset();
        }
        return;
    }
    const auto direction = jumpHighlight_->direction;
    // The direction is the whole key. The theme's name also picks the text, but a change of theme
    // removes the overlays, so a kept chip cannot carry the wrong wording.
    if (!overlays_.chip || overlays_.chip->first != direction || !overlays_.chip->second) {
        if (overlays_.chip) {
            removeView(overlays_.chip->second);
        }
        const bool minimal = theme_.name == Theme::Name::minimal;
        const char* key = direction == Session::JumpDirection::previous
                              ? (minimal ? "jumpChip.previous.minimal" : "jumpChip.previous.classic")
                              : (minimal ? "jumpChip.next.minimal" : "jumpChip.next.classic");
        ShortcutChip chip{localized(key), false};
        overlays_.chip = std::pair(direction, QPointer<qt::ViewHostWidget>(hostOverlay([chip] { return chip.view(); }, false)));
    }
    auto* view = overlays_.chip->second.data();
    // The chip fades with the highlight.
    auto* fade = qobject_cast<QGraphicsOpacityEffect*>(view->graphicsEffect());
    // The effect is made once per chip and owned by its widget; later calls only change the
    // opacity.
    if (!fade) {
        fade = new QGraphicsOpacityEffect(view);
        view->setGraphicsEffect(fade);
    }
    fade->setOpacity(intensity);
    const auto& metrics = theme_.blockMetrics;
    // The margin left of the block's gutter, used again on the right. With a left inset of 40,
    // gutter width 4, gap 8 and padding 12, it is 16; a chip 100 wide in a view of 800 then starts
    // at 800 - 16 - 12 - 100 = 672.
    const double inset = contentInsets_.left - (metrics.gutterWidth + metrics.gutterGap) - metrics.horizontalPadding;
    auto [cellWidth, cellHeight] = cellPointSize();
    (void)cellWidth;
    double x = (width() - inset) - metrics.horizontalPadding - view->width();
    double y = contentInsets_.top + (static_cast<double>(target->commandRow) + 0.5) * cellHeight - 0.5 * view->height();
    place(view, x, y);
}

void TerminalView::updateBlockToolbar()
{
    const TerminalFrame::BlockPlacement* hovered = nullptr;
    if (hoveredBlockID_) {
        for (const auto& placement : blocks_) {
            if (placement.block.id == *hoveredBlockID_) {
                hovered = &placement;
                break;
            }
        }
    }
    if (!hovered) {
        if (overlays_.toolbar) {
            removeView(overlays_.toolbar->second);
            overlays_.toolbar.reset();
        }
        return;
    }
    // canRunAgain is part of the key, so the toolbar is rebuilt when a command starts or ends
    // while the pointer stays on the block.
    ToolbarContent content{hovered->block.id, canRunAgain(hovered->block, isCommandRunning_)};
    if (!overlays_.toolbar || !(overlays_.toolbar->first == content) || !overlays_.toolbar->second) {
        if (overlays_.toolbar) {
            removeView(overlays_.toolbar->second);
        }
        std::weak_ptr<int> alive = alive_;
        // Copied because applyFrame() replaces blocks_ with every frame, while the toolbar's
        // callbacks can run much later.
        Block block = hovered->block;
        BlockToolbar toolbar;
        toolbar.canRunAgain = content.canRunAgain;
        toolbar.onCopyOutput = [this, alive, id = block.id] {
            if (!alive.expired()) {
                copyOutput(id);
            }
        };
        toolbar.onRunAgain = [this, alive, block] {
            if (!alive.expired()) {
                runAgain(block);
            }
        };
        overlays_.toolbar = std::pair(content, QPointer<qt::ViewHostWidget>(hostOverlay([toolbar] { return toolbar.view(); }, true)));
    }
    auto* view = overlays_.toolbar->second.data();
    const auto& metrics = theme_.blockMetrics;
    const double inset = contentInsets_.left - (metrics.gutterWidth + metrics.gutterGap) - metrics.horizontalPadding;
    auto rect = blockRect(*hovered);
    double x = (width() - inset) - metrics.toolbarTrailing - view->width();
    // Keeps the toolbar at least 4 below the view's top: a block at y 10 with a rise of 14 would
    // put it at -4, so it goes to 4.
    double y = std::max(rect.y - metrics.toolbarRise, 4.0);
    place(view, x, y);
    view->raise();
}

void TerminalView::copyOutput(int blockID)
{
    if (!session_) {
        return;
    }
    // The coroutine keeps its own reference, so the text comes from the session the block belonged
    // to even if another is attached meanwhile.
    auto session = session_;
    std::weak_ptr<int> alive = alive_;
    spawn([session, alive, blockID]() -> asio::awaitable<void> {
        auto text = co_await session->outputText(blockID);
        // Checked after the wait, as the view may have gone by then. Missing or empty output
        // leaves the clipboard as it was.
        if (!alive.expired() && text && !text->empty()) {
            QGuiApplication::clipboard()->setText(QString::fromStdString(*text), QClipboard::Clipboard);
        }
    });
}

bool TerminalView::canRunAgain(const Block& block, bool isCommandRunning)
{
    return !isCommandRunning && !block.command.empty();
}

void TerminalView::runAgain(const Block& block)
{
    if (!session_ || block.command.empty()) {
        return;
    }
    // The command runs alone: what the user left typed at the prompt is cleared first, or the
    // shell would run the two run together, a command nobody saw.
    auto session = session_;
    // The command is copied into the closure because the caller's block may not outlive this call.
    // A coroutine lambda reads its captures from the closure object, which spawn() keeps alive
    // until the work ends.
    spawn([session, command = block.command]() -> asio::awaitable<void> { co_await session->runCommand(command); });
}

void TerminalView::updatePromptOverlays()
{
    if (!prompt_) {
        if (overlays_.widgetRow) {
            removeView(overlays_.widgetRow->second);
            overlays_.widgetRow.reset();
        }
        updateLastCommandChip(std::nullopt);
        return;
    }
    NativePrompt effective;
    // The native prompt can lag behind the shell. After a move from /a to /b it may still describe
    // /a; the row then shows /b without git details until a matching one is set.
    if (nativePrompt_ && nativePrompt_->directory == std::filesystem::path(prompt_->directory)) {
        effective = *nativePrompt_;
    } else {
        effective = NativePrompt{std::filesystem::path(prompt_->directory), std::nullopt};
    }
    // The bar uses the same widgetRow slot as the row below. The two never mix, because switching
    // themes empties the slot first.
    if (theme_.isCRT) {
        updateWidgetBar(effective, prompt_->lastBlock);
        return;
    }
    // The row is drawn over the empty row the integration leaves above the input line. A prompt
    // of the user's own leaves none: the row above holds the previous command's output then.
    if (renderer_->lastNonBlankColumn(static_cast<int>(prompt_->row))) {
        if (overlays_.widgetRow) {
            removeView(overlays_.widgetRow->second);
            overlays_.widgetRow.reset();
        }
        updateLastCommandChip(std::nullopt);
        return;
    }
    if (!overlays_.widgetRow || !(overlays_.widgetRow->first == effective) || !overlays_.widgetRow->second) {
        if (overlays_.widgetRow) {
            removeView(overlays_.widgetRow->second);
        }
        WidgetRow row{effective.displayDirectory(home()), widgetGit(effective.git)};
        overlays_.widgetRow = std::pair(effective, QPointer<qt::ViewHostWidget>(hostOverlay([row] { return row.view(); }, false)));
    }
    auto* view = overlays_.widgetRow->second.data();
    auto [cellWidth, cellHeight] = cellPointSize();
    (void)cellWidth;
    place(view, contentInsets_.left, contentInsets_.top + (static_cast<double>(prompt_->row) + 0.5) * cellHeight - 0.5 * view->height());
    updateLastCommandChip(prompt_);
}

// Passing no prompt removes the chip, as does a last command with neither a failure nor a long
// enough duration to report.
void TerminalView::updateLastCommandChip(const std::optional<TerminalFrame::PromptPlacement>& prompt)
{
    std::optional<WidgetRowBar::LastCommand> last;
    if (prompt && prompt->lastBlock) {
        last = lastCommand(*prompt->lastBlock);
    }
    if (!last) {
        if (overlays_.lastCommand) {
            removeView(overlays_.lastCommand->second);
            overlays_.lastCommand.reset();
        }
        return;
    }
    // Both dereferences hold here: last is set only when the prompt and its last block exist.
    const int id = prompt->lastBlock->id;
    if (!overlays_.lastCommand || overlays_.lastCommand->first != id || !overlays_.lastCommand->second) {
        if (overlays_.lastCommand) {
            removeView(overlays_.lastCommand->second);
        }
        CommandStatus status{last->exitCode, last->duration};
        overlays_.lastCommand = std::pair(id, QPointer<qt::ViewHostWidget>(hostOverlay([status] { return status.view(); }, false)));
    }
    auto* view = overlays_.lastCommand->second.data();
    auto [cellWidth, cellHeight] = cellPointSize();
    // Aligns the chip with the end of the last whole column, not the view's edge. With a width of
    // 805, insets of 10 on each side and cells 9 wide, 87 columns fit and the chip ends at 793.
    const int columns = gridSize(width(), height()).first;
    place(view, contentInsets_.left + columns * cellWidth - view->width(),
          contentInsets_.top + (static_cast<double>(prompt->row) + 0.5) * cellHeight - 0.5 * view->height());
}

void TerminalView::updateWidgetBar(const NativePrompt& prompt, const std::optional<Block>& lastBlock)
{
    // The bar shows the last command itself, so a separate chip would repeat it.
    updateLastCommandChip(std::nullopt);
    std::optional<WidgetRowBar::LastCommand> last;
    if (lastBlock) {
        last = lastCommand(*lastBlock);
    }
    // Only a flare with a new start forces a rebuild; one whose start has been cleared does not.
    const bool flareChanged = flare.start && flare.start != overlays_.barFlare;
    if (!overlays_.widgetRow || !(overlays_.widgetRow->first == prompt) || overlays_.barCommand != last || flareChanged ||
        !overlays_.widgetRow->second) {
        if (overlays_.widgetRow) {
            removeView(overlays_.widgetRow->second);
        }
        WidgetRowBar bar{prompt.displayDirectory(home()), widgetGit(prompt.git), last, flare.start};
        overlays_.widgetRow = std::pair(prompt, QPointer<qt::ViewHostWidget>(hostOverlay([bar] { return bar.view(); }, false)));
        overlays_.barCommand = last;
        overlays_.barFlare = flare.start;
    }
    auto* view = overlays_.widgetRow->second.data();
    // At least 24 high: a line height of 17 gives 22 and is raised to 24, while 21.6 gives 26.6
    // and rounds to 27.
    const int h = static_cast<int>(std::lround(std::max(theme_.terminalFont.lineHeight + 5, 24.0)));
    // Replaces the fitted size from hostOverlay() with the full width along the bottom.
    // scrollerHeight() reads this widget's y to stop the scroller above the bar.
    view->setGeometry(0, height() - h, width(), h);
    // While the flare fades, and at each new minute for the clock, the bar is drawn again.
    if (WidgetRowBar::flareStrength(theme_, overlays_.barFlare, WidgetRowBar::Clock::now()) > 0 ||
        WidgetRowBar::clockText(WidgetRowBar::Clock::now()) != barClock_) {
        // The minute timer compares against this text, so storing it stops the timer from asking
        // for another draw until the clock's text changes again.
        barClock_ = WidgetRowBar::clockText(WidgetRowBar::Clock::now());
        view->host().invalidate();
    }
}

} // namespace korvel
