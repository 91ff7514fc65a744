#include "Vexo/TerminalView/TerminalView.h"

#include "Platform/Log/Error.h"
#include "Platform/Log/Logger.h"
#include "Platform/Runtime/Executors.h"
#include "Platform/Runtime/Task.h"
#include "Platform/Qt/DesktopAppearance.h"
#include "Platform/Qt/ViewHostWidget.h"
#include "Platform/Qt/KeyboardLayout.h"
#include "Vexo/TerminalView/SecureKeyboardEntry.h"
#include "Vexo/TerminalView/TerminalCanvas.h"
#include "Vexo/TerminalView/ViewShortcuts.h"

#include <QCoreApplication>
#include <QGuiApplication>
#include <QKeyEvent>
#include <QOpenGLContext>
#include <QResizeEvent>
#include <QScreen>
#include <QStyle>
#include <QTimer>
#include <QWindow>

#include <algorithm>
#include <cmath>
#include <ctime>
#include <utility>

namespace korvel {

namespace {

const Logger log{"TerminalView"};

TerminalPalette paletteOf(const Theme& theme)
{
    return theme.terminalPalette();
}

double expectedScale(QWidget* parent)
{
    if (parent) {
        return parent->devicePixelRatioF();
    }
    if (QScreen* screen = QGuiApplication::primaryScreen()) {
        return screen->devicePixelRatio();
    }
    return 2.0;
}

// Keeps a std::function (and what it captures) alive for as long as the coroutine it makes runs.
asio::awaitable<void> runHeld(std::function<asio::awaitable<void>()> work)
{
    co_await work();
}

// CPU time of every thread of the process. A software renderer draws on threads of its own, so
// the wall time of a frame undercounts what it takes by as many times as it has threads; the
// parser's share while a frame is drawn counts too, which errs towards fewer frames in a flood.
std::chrono::nanoseconds processCpu()
{
    timespec now{};
    ::clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &now);
    return std::chrono::seconds(now.tv_sec) + std::chrono::nanoseconds(now.tv_nsec);
}

// The longest a new view holds its window's repaint back for its first frame: a few refreshes.
constexpr std::chrono::milliseconds firstFrameWait{100};

// Holds the session until its close has run: close() is a member coroutine, and the view's own
// reference may be the last one.
} // namespace

TerminalView::TerminalView(const Theme& theme, QWidget* parent)
    : QWidget(parent), theme_(theme), font_(theme.terminalFont), palette_(paletteOf(theme))
{
    assertOnMain();
    // Built once, at the scale the window will have: its parent's, else the screen's, so showing
    // the view does not build it a second time.
    renderer_ = std::make_unique<TerminalRenderer>(font_.family, palette_, font_.size, font_.lineHeight, expectedScale(parent));
    renderer_->effects = theme_.effects;
    setFocusPolicy(Qt::StrongFocus);
    setAttribute(Qt::WA_InputMethodEnabled);
    setMouseTracking(true);
    setAcceptDrops(true);
    setMinimumSize(1, 1);

    scrollerTimer_ = new QTimer(this);
    scrollerTimer_->setSingleShot(true);
    scrollerTimer_->setInterval(1200);
    connect(scrollerTimer_, &QTimer::timeout, this, [this] {
        scrollerRecent_ = false;
        needsDraw = true;
        markChanged();
    });

    // The frame clock: armed by a change, then once per refresh while changes keep coming.
    displayLink_ = new QTimer(this);
    displayLink_->setTimerType(Qt::PreciseTimer);
    displayLink_->setSingleShot(true);
    connect(displayLink_, &QTimer::timeout, this, [this] { displayLinkDidFire(); });
    // The widget bar's clock moves on with the minute even while the terminal is idle.
    minuteTimer_ = new QTimer(this);
    minuteTimer_->setInterval(15000);
    connect(minuteTimer_, &QTimer::timeout, this, [this] {
        if (theme_.isCRT && overlays_.widgetRow && WidgetRowBar::clockText(WidgetRowBar::Clock::now()) != barClock_) {
            needsDraw = true;
            markChanged();
        }
    });
    minuteTimer_->start();

    holdTimer_ = new QTimer(this);
    holdTimer_->setSingleShot(true);
    holdTimer_->setInterval(firstFrameWait);
    connect(holdTimer_, &QTimer::timeout, this, [this] { releaseWindow(); });
    prepareCanvas(false);
}

void TerminalView::prepareCanvas(bool polished)
{
    // Made before the window is shown: a GL surface added to a window on screen has the window
    // made again, which loses its focus. A view with a parent joins its parent's canvas when it
    // joins the parent; one shown as a window of its own makes one at its first show (polish comes
    // before the window is made), so a view made only to join a window makes none of its own.
    if (QWidget* parent = parentWidget()) {
        TerminalCanvas::of(parent);
        // The canvas the view had on its own goes; the renderers' objects there go with its context.
        delete TerminalCanvas::existing(this);
    } else if (polished) {
        TerminalCanvas::of(this);
    }
}

TerminalView::~TerminalView()
{
    releaseWindow();
    if (hasSecureInput_) {
        hasSecureInput_ = false;
        SecureKeyboardEntry::shared().disable(this);
    }
    blink.task.cancel();
    removeBlockOverlays();
    withGraphics([this] {
        renderer_.reset();
        previousRenderer_.reset();
    });
    if (canvas_) {
        canvas_->release(this);
    }
    if (session_) {
        spawnTask(poolExecutor(), Session::closeHeld(session_), "Closing a session");
    }
}

void TerminalView::canvasFrameSwapped()
{
    // What a drawn frame cost until it reached the screen: with a software renderer that is most
    // of the program's work under a flood of output.
    if (drawStart_) {
        drawCost_ = processCpu() - *drawStart_;
        drawStart_.reset();
    }
    if (std::exchange(firstFrameDrawn_, false) && onFirstFrame) {
        std::exchange(onFirstFrame, nullptr)();
    }
}

TerminalCanvas* TerminalView::takeCanvas(bool make)
{
    if (!isVisible()) {
        return nullptr;
    }
    QWidget* parent = parentWidget() ? parentWidget() : this;
    if (!canvas_ || canvas_->parentWidget() != parent) {
        canvas_ = make ? TerminalCanvas::of(parent) : TerminalCanvas::existing(parent);
        if (!canvas_) {
            return nullptr;
        }
    }
    if (canvas_->holder() != this) {
        canvas_->hold(this);
    }
    return canvas_;
}

void TerminalView::withGraphics(const std::function<void()>& work)
{
    // The renderers made their objects in the canvas of this view's parent (or its own).
    auto* canvas = canvas_ ? canvas_.data() : TerminalCanvas::existing(parentWidget() ? parentWidget() : this);
    const bool current = canvas && canvas->context() && canvas->context()->isValid();
    if (current) {
        canvas->makeCurrent();
    }
    work();
    if (current) {
        canvas->doneCurrent();
    }
}

QImage TerminalView::grabFramebuffer()
{
    auto* canvas = takeCanvas();
    return canvas ? canvas->grabFramebuffer() : QImage();
}

void TerminalView::spawn(std::function<asio::awaitable<void>()> work)
{
    spawnTask(mainExecutor(), runHeld(std::move(work)), "TerminalView");
}

double TerminalView::scale() const
{
    const QWidget* top = window();
    if (!top || !top->windowHandle()) {
        return 2.0;
    }
    return devicePixelRatioF();
}

double TerminalView::mediaTime()
{
    return std::chrono::duration<double>(std::chrono::steady_clock::now().time_since_epoch()).count();
}

bool TerminalView::isDisplayLinkRunning() const
{
    return displayLink_->isActive();
}

std::optional<std::chrono::milliseconds> TerminalView::nextTickIn() const
{
    if (!displayLink_->isActive()) {
        return std::nullopt;
    }
    return std::chrono::milliseconds(std::max(0, displayLink_->remainingTime()));
}

void TerminalView::markChanged()
{
    hasChanges = true;
    // The window waits for the first prompt to be read: it is read at once, not a refresh after
    // the empty screen read when the session came.
    if (readsAhead() && !isReadingFrame_) {
        displayLink_->start(0);
        return;
    }
    if ((!isVisible() && !readsAhead()) || displayLink_->isActive()) {
        return;
    }
    // The first change after a quiet moment (a key's echo, a prompt) is drawn at once; changes
    // that follow keep the pace of one frame per refresh.
    displayLink_->start(untilNextRefresh());
}

int TerminalView::untilNextRefresh() const
{
    const auto since = std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - lastTick_);
    return static_cast<int>(std::clamp<int64_t>((frameInterval_ - since).count(), 0, frameInterval_.count()));
}

// What typed input brought back (its echo) is read and drawn at once, within one frame per refresh,
// not at the pace of the output around it: a flood's frames keep their pace while the user types.
// The output that answered may have been read just before the echo: the frame after it comes a
// refresh later, not paced.
void TerminalView::answerArrived()
{
    markChanged();
    if (!isVisible()) {
        return;
    }
    echoFollowUp_ = true;
    ++answersRead_;
    if (isReadingFrame_) {
        answerDue_ = true; // the frame on its way may have been built before the answer
    } else {
        displayLink_->start(untilNextRefresh());
    }
}

void TerminalView::attachSession(std::shared_ptr<Session> session)
{
    assertOnMain();
    auto old = std::move(session_);
    session_ = std::move(session);
    hasPrompted_ = false;
    hasFrame_ = false;
    if (old) {
        spawnTask(poolExecutor(), Session::closeHeld(std::move(old)), "Closing a session");
    }
    grid = gridSize(width(), height());
    if (!session_) {
        return;
    }
    // A session comes with the colours it was made with.
    paletteGeneration_ = rendererGeneration_;
    needsEveryRow_ = true;
    std::weak_ptr<int> alive = alive_;
    auto attached = session_;
    spawn([this, alive, attached]() -> asio::awaitable<void> {
        auto changes = attached->screenChanges();
        while (auto change = co_await changes->next()) {
            if (alive.expired()) {
                co_return;
            }
            if (change->answersInput) {
                answerArrived();
            } else {
                markChanged();
            }
        }
        if (!alive.expired() && session_ == attached && onSessionEnd) {
            onSessionEnd();
        }
    });
    markChanged();
}

bool TerminalView::readsAhead() const
{
    // A view not shown yet reads its shell's start-up screen, so that its first paint shows the
    // prompt instead of an empty frame and then a second one.
    return !wasShown_ && !hasPrompted_ && session_;
}

void TerminalView::setContentInsets(ContentInsets insets)
{
    if (insets == contentInsets_) {
        return;
    }
    contentInsets_ = insets;
    // A view not shown yet may still have the size it had before its window's layout: its grid
    // comes with the show.
    if (isVisible()) {
        updateGrid();
    }
    needsDraw = true;
    markChanged();
}

void TerminalView::setNativePrompt(std::optional<NativePrompt> prompt)
{
    nativePrompt_ = std::move(prompt);
    needsDraw = true;
    markChanged();
}

void TerminalView::setMarkedText(std::string text)
{
    markedText_ = std::move(text);
    renderer_->markedText = markedText_;
    needsDraw = true;
    markChanged();
}

void TerminalView::setHoveredBlockID(std::optional<int> id)
{
    if (id == hoveredBlockID_) {
        return;
    }
    hoveredBlockID_ = id;
    needsDraw = true;
    markChanged();
}

void TerminalView::setHoveredURL(std::optional<std::pair<int, DetectedURL>> url)
{
    if (url == hoveredURL_) {
        return;
    }
    hoveredURL_ = std::move(url);
    setCursor(hoveredURL_ ? Qt::PointingHandCursor : Qt::ArrowCursor);
    needsDraw = true;
    markChanged();
}

TerminalView::Grid TerminalView::gridSize(double width, double height) const
{
    return gridSize(width, height, contentInsets_, renderer_->atlas().cellSize(), scale());
}

TerminalView::Grid TerminalView::gridSize(double width, double height, const ContentInsets& insets,
                                          std::array<float, 2> cellPixels, double backingScale)
{
    // Single precision, as the cell size is.
    const float scale = static_cast<float>(backingScale);
    auto count = [](float points, float cellPoints) -> uint16_t {
        float value = cellPoints > 0 ? points / cellPoints : 1;
        if (!(value >= 1)) {
            return 1;
        }
        return static_cast<uint16_t>(std::min(std::trunc(value), 65535.0f));
    };
    float columns = static_cast<float>(width - insets.left - insets.right);
    float rows = static_cast<float>(height - insets.top - insets.bottom);
    return {count(columns, cellPixels[0] / scale), count(rows, cellPixels[1] / scale)};
}

bool TerminalView::updateGrid()
{
    if (!session_ || !window()->windowHandle() || width() <= 0 || height() <= 0) {
        return false;
    }
    auto size = gridSize(width(), height());
    if (grid == size) {
        return false;
    }
    grid = size;
    auto cell = renderer_->atlas().cellSize();
    auto session = session_;
    uint32_t cellWidth = static_cast<uint32_t>(cell[0]);
    uint32_t cellHeight = static_cast<uint32_t>(cell[1]);
    spawn([session, size, cellWidth, cellHeight]() -> asio::awaitable<void> {
        co_await session->resize(size.first, size.second, cellWidth, cellHeight);
    });
    return true;
}

std::pair<double, double> TerminalView::cellPointSize() const
{
    auto cell = renderer_->atlas().cellSize();
    double scale = this->scale();
    return {cell[0] / scale, cell[1] / scale};
}

void TerminalView::applyTheme(const Theme& theme)
{
    assertOnMain();
    auto palette = paletteOf(theme);
    const bool keepsRenderer = theme.terminalFont == font_ && palette == palette_;
    if (theme != theme_) {
        theme_ = theme;
        // A renderer about to be replaced keeps its effects: it stays on screen, in the old look,
        // until its replacement is ready.
        if (keepsRenderer) {
            renderer_->effects = theme_.effects;
        }
        removeBlockOverlays();
        needsDraw = true;
        markChanged();
    }
    if (keepsRenderer) {
        return;
    }
    font_ = theme.terminalFont;
    palette_ = palette;
    rebuildRenderer(scale());
    updateGrid();
    needsEveryRow_ = true;
    needsDraw = true;
    if (session_) {
        // The new renderer is shown from the first whole screen in the new colours. The session
        // takes its calls in order: a frame asked for once the palette call is on its way is
        // built in the new colours.
        paletteGeneration_.reset();
        auto session = session_;
        std::weak_ptr<int> alive = alive_;
        spawn([this, alive, session, palette]() -> asio::awaitable<void> {
            if (alive.expired()) {
                co_return;
            }
            const bool current = session == session_ && palette == palette_;
            if (current) {
                paletteGeneration_ = rendererGeneration_;
                needsEveryRow_ = true;
                markChanged();
            }
            co_await session->setPalette(palette);
        });
    }
    markChanged();
}

void TerminalView::rebuildRenderer(double scale)
{
    withGraphics([&] { replaceRenderer(scale); });
}

void TerminalView::replaceRenderer(double scale)
{
    // The renderer on screen stays there until its replacement has a whole screen to draw: a
    // change of look or scale never shows an empty terminal in between. A replacement that never
    // got that far simply goes.
    const bool paletteCurrent = paletteGeneration_ == rendererGeneration_;
    ++rendererGeneration_;
    if (paletteCurrent) {
        paletteGeneration_ = rendererGeneration_;
    }
    if (!previousRenderer_ && session_ && isVisible() && renderer_->rowCount() > 0) {
        previousRenderer_ = std::move(renderer_);
    }
    renderer_ = std::make_unique<TerminalRenderer>(font_.family, palette_, font_.size, font_.lineHeight, scale);
    renderer_->markedText = markedText_;
    renderer_->effects = theme_.effects;
    renderer_->isCursorOn = blink.isOn;
}

void TerminalView::dropPreviousRenderer()
{
    if (!previousRenderer_) {
        return;
    }
    // Its GL objects go with it, in the context they were made in.
    withGraphics([this] { previousRenderer_.reset(); });
    needsDraw = true;
}

void TerminalView::paintCanvas(TerminalCanvas& canvas)
{
    const double scale = canvas.devicePixelRatioF();
    int width = static_cast<int>(std::lround(canvas.width() * scale));
    int height = static_cast<int>(std::lround(canvas.height() * scale));
    // A paint the view did not ask for (the window repainting around it) finds the last frame
    // still in the framebuffer, which keeps its contents between paints: drawing it again would
    // change nothing. Another view's frame there, as after a change of tabs, is drawn over.
    const DrawnTarget target{&drawnRenderer(), canvas.context(), canvas.defaultFramebufferObject(), width, height};
    if (!drawPending_ && drawnTarget_ == target && canvas.drawnBy() == this) {
        return;
    }
    std::array<float, 2> origin{static_cast<float>(contentInsets_.left * scale), static_cast<float>(contentInsets_.top * scale)};
    drawnRenderer().draw(canvas.defaultFramebufferObject(), width, height, origin);
    drawnTarget_ = target;
    canvas.setDrawnBy(this);
    if (!drawPending_) {
        return;
    }
    drawPending_ = false;
    didDraw();
    // Reported once the window shows it, at the swap.
    if (onFirstFrame && hasPrompted_) {
        firstFrameDrawn_ = true;
    }
    if (onFrame) {
        onFrame();
    }
}

void TerminalView::displayLinkDidFire()
{
    if (jumpHighlight_ && jumpHighlight_->start) {
        needsDraw = true;
        hasChanges = true;
    } else if (flare.start) {
        needsDraw = true;
        hasChanges = true;
    }
    if (!hasChanges) {
        return; // the clock stays stopped until the next change
    }
    lastTick_ = std::chrono::steady_clock::now();
    displayLink_->start(static_cast<int>(tickInterval().count()));
    if (isReadingFrame_ || !session_) {
        return;
    }
    echoFollowUp_ = false;
    tickStart_ = FrameStatistics::Clock::now();
    budget_ = std::chrono::duration_cast<std::chrono::nanoseconds>(frameInterval_);
    hasChanges = false;
    isReadingFrame_ = true;
    bool everyRow = needsEveryRow_;
    needsEveryRow_ = false;
    // A whole screen for the current renderer, in its colours: the previous one can go with it.
    const bool completesRenderer = everyRow && paletteGeneration_ == rendererGeneration_;
    const uint64_t generation = rendererGeneration_;
    std::weak_ptr<int> alive = alive_;
    auto session = session_;
    spawn([this, alive, session, everyRow, completesRenderer, generation]() -> asio::awaitable<void> {
        std::optional<TerminalFrame> frame;
        try {
            frame = co_await session->frame(everyRow);
        } catch (const std::exception& error) {
            log.error("Reading a frame failed: {}", errorLogText(error));
        }
        if (!alive.expired()) {
            if (frame && completesRenderer && generation == rendererGeneration_) {
                dropPreviousRenderer();
            }
            frameStep(std::move(frame));
        }
    });
}

// One refresh; but while output floods (a frame carried much output) the frames that follow leave
// the drawing at most a third of one core, so a renderer that draws slowly (a software one, a large
// window) does not take the CPU the output needs, and the main thread is free for the keys typed
// meanwhile, whose echo comes with a frame of its own (answerArrived()). Frames return to the
// refresh rate as soon as the flood ends.
std::chrono::milliseconds TerminalView::tickInterval() const
{
    constexpr int64_t floodBytes = 64 * 1024;
    constexpr std::chrono::milliseconds longest{100};
    if (lastFrameBytes_ < floodBytes || echoFollowUp_) {
        return frameInterval_;
    }
    auto paced = std::chrono::duration_cast<std::chrono::milliseconds>(3 * drawCost_);
    return std::clamp(paced, frameInterval_, std::max(frameInterval_, longest));
}

void TerminalView::frameStep(std::optional<TerminalFrame> frame)
{
    isReadingFrame_ = false;
    if (frame) {
        applyFrame(*frame);
    }
    // A change that came while this frame was read, before the first prompt or as typed input's
    // answer.
    const bool answered = std::exchange(answerDue_, false);
    if (hasChanges && readsAhead()) {
        displayLink_->start(0);
    } else if (hasChanges && answered) {
        displayLink_->start(untilNextRefresh());
    }
    if (!frame && !needsDraw) {
        return;
    }
    needsDraw = false;
    layoutDecorations();
    if (frame) {
        drawnFrame_ = std::pair<int, int64_t>(static_cast<int>(frame->changedRows.size()), frame->bytesRead);
    } else {
        drawnFrame_.reset();
    }
    lastFrameBytes_ = frame ? frame->bytesRead : 0;
    if (!drawStart_) {
        drawStart_ = processCpu();
    }
    drawPending_ = true;
    if (auto* canvas = takeCanvas()) {
        canvas->update();
    }
    if (frame) {
        releaseWindow();
    }
}

void TerminalView::holdWindowForFirstFrame()
{
    QWidget* top = window();
    if (hasFrame_ || !session_ || heldWindow_ || top == this || !top->windowHandle() || !top->windowHandle()->isExposed()) {
        return;
    }
    heldWindow_ = top;
    top->installEventFilter(this);
    holdTimer_->start();
}

void TerminalView::releaseWindow()
{
    holdTimer_->stop();
    QPointer<QWidget> top = std::exchange(heldWindow_, nullptr);
    const bool asked = std::exchange(heldUpdate_, false);
    if (!top) {
        return;
    }
    top->removeEventFilter(this);
    // The repaint asked for meanwhile, with everything marked dirty since.
    if (asked) {
        QCoreApplication::postEvent(top, new QEvent(QEvent::UpdateRequest), Qt::LowEventPriority);
    }
}

bool TerminalView::eventFilter(QObject* watched, QEvent* event)
{
    if (watched == heldWindow_ && event->type() == QEvent::UpdateRequest) {
        heldUpdate_ = true;
        return true;
    }
    return QWidget::eventFilter(watched, event);
}

void TerminalView::applyFrame(const TerminalFrame& frame)
{
    hasFrame_ = true;
    cursor_ = frame.cursor;
    renderer_->apply(frame);
    if (hoveredURL_ && frame.changedRows.contains(hoveredURL_->first)) {
        // The link's row was written again (a prompt redrawn, say): look again under the pointer.
        setHoveredURL(std::nullopt);
        if (lastHover_) updateHover(lastHover_->first, lastHover_->second);
    }
    if (OverlayScroller::isUserScroll(scrollbar_, frame.scrollbar)) {
        showScroller();
    }
    scrollbar_ = frame.scrollbar;
    blocks_ = frame.blocks;
    isCommandRunning_ = frame.isCommandRunning;
    isReadingPassword_ = frame.isReadingPassword;
    updateSecureInput();
    startFlare(flare, frame.prompt, !theme_.effects.has_value() || qt::DesktopAppearance::shared().reducesMotion());
    prompt_ = frame.prompt;
    hasPrompted_ = frame.hasPrompted;
    searchResult_ = frame.search;
    searchMatches_ = frame.searchMatches;
}

double TerminalView::scrollerHeight() const
{
    // The CRT look's widget bar lies across the bottom; the scroller stops above it.
    if (theme_.isCRT && overlays_.widgetRow && overlays_.widgetRow->second) {
        return std::max(0, overlays_.widgetRow->second->y());
    }
    return height();
}

bool TerminalView::isScrollerShown() const
{
    return scrollbar_ && OverlayScroller::isScrollable(*scrollbar_) && (scrollerRecent_ || scrollerHovered_ || scrollerGrab_);
}

std::optional<OverlayScroller::Rect> TerminalView::scrollerKnob() const
{
    if (!scrollbar_) {
        return std::nullopt;
    }
    return OverlayScroller::knob(*scrollbar_, width(), scrollerHeight(), scrollerHovered_ || scrollerGrab_);
}

void TerminalView::showScroller()
{
    scrollerRecent_ = true;
    scrollerTimer_->start();
    needsDraw = true;
    markChanged();
}

void TerminalView::layoutDecorations()
{
    layoutBlocks();
    renderer_->overlays = scrollerDecorations();
}

std::vector<TerminalRenderer::Decoration> TerminalView::scrollerDecorations() const
{
    std::vector<TerminalRenderer::Decoration> result;
    auto knob = scrollerKnob();
    if (!isScrollerShown() || !knob) {
        return result;
    }
    const bool active = scrollerHovered_ || scrollerGrab_;
    const double scale = this->scale();
    const bool square = theme_.controlCornerRadius() == 0;
    auto decoration = [&](const OverlayScroller::Rect& rect, const ThemeColor& color) {
        TerminalRenderer::Decoration d;
        d.origin = {float((rect.x - contentInsets_.left) * scale), float((rect.y - contentInsets_.top) * scale)};
        d.size = {float(rect.width * scale), float(rect.height * scale)};
        d.color = {float(color.red), float(color.green), float(color.blue), float(color.opacity)};
        d.cornerRadius = square ? 0 : float(rect.width * 0.5 * scale);
        return d;
    };
    if (active) {
        result.push_back(decoration(OverlayScroller::track(width(), scrollerHeight(), true), OverlayScroller::trackColor(theme_)));
    }
    result.push_back(decoration(*knob, OverlayScroller::knobColor(theme_, active)));
    return result;
}

void TerminalView::scrollTo(int64_t row)
{
    if (!session_) {
        return;
    }
    row = std::max<int64_t>(row, 0);
    auto session = session_;
    spawn([session, row]() -> asio::awaitable<void> {
        co_await session->withTerminal([row](vt::Terminal& terminal) { terminal.scrollViewport(vt::Row(uint32_t(std::min<int64_t>(row, UINT32_MAX)))); });
        co_await session->redrawEveryRow();
    });
}

bool TerminalView::scrollerPress(QPointF point)
{
    if (!scrollbar_ || !OverlayScroller::isScrollable(*scrollbar_) || point.x() < width() - OverlayScroller::stripWidth) {
        return false;
    }
    scrollerHovered_ = true;
    scrollerHasPress_ = true;
    auto knob = scrollerKnob();
    if (knob && point.y() >= knob->y && point.y() < knob->y + knob->height) {
        scrollerGrab_ = point.y() - knob->y;
    } else if (knob) {
        // A click in the track pages towards it.
        scrollTo(point.y() < knob->y ? scrollbar_->offset - scrollbar_->length : scrollbar_->offset + scrollbar_->length);
    }
    showScroller();
    return true;
}

bool TerminalView::scrollerMove(QPointF point, bool isLeftDown)
{
    if (scrollerHasPress_ && !isLeftDown) {
        scrollerHasPress_ = false;
        scrollerGrab_.reset();
    }
    if (scrollerGrab_ && scrollbar_) {
        if (!isLeftDown) {
            scrollerGrab_.reset();
        } else {
            scrollTo(OverlayScroller::rowForKnobTop(*scrollbar_, scrollerHeight(), point.y() - *scrollerGrab_));
            showScroller();
            return true;
        }
    }
    if (scrollerHasPress_) {
        return true; // a press in the track: the terminal saw no press, so it sees no drag
    }
    const bool over = scrollbar_ && OverlayScroller::isScrollable(*scrollbar_) && !isLeftDown &&
                      point.x() >= width() - OverlayScroller::stripWidth && rect().contains(point.toPoint());
    if (over != scrollerHovered_) {
        scrollerHovered_ = over;
        if (over) {
            showScroller();
        } else {
            needsDraw = true;
            markChanged();
        }
    }
    return over;
}

void TerminalView::resizeEvent(QResizeEvent* event)
{
    bool needsFrame = false;
    if (std::abs(renderer_->scale() - scale()) > 1e-6) {
        rebuildRenderer(scale());
        needsEveryRow_ = true;
        needsFrame = true;
    }
    needsFrame = updateGrid() || needsFrame;
    // The framebuffer is made again at the new size and painted at once. While the grid stays,
    // that paint, with the decorations laid out for the new size, is the whole resize: no frame
    // is read and drawn again after it. A new grid's frame follows the session's resize.
    if (!needsFrame) {
        layoutDecorations();
    }
    drawnTarget_.reset();
    QWidget::resizeEvent(event);
    if (canvas_ && canvas_->holder() == this) {
        canvas_->follow();
    }
    if (needsFrame) {
        needsDraw = true;
        markChanged();
    }
}

void TerminalView::moveEvent(QMoveEvent* event)
{
    QWidget::moveEvent(event);
    if (canvas_ && canvas_->holder() == this) {
        canvas_->follow();
    }
}

void TerminalView::showEvent(QShowEvent* event)
{
    wasShown_ = true;
    holdWindowForFirstFrame();
    QWidget::showEvent(event);
    if (std::abs(renderer_->scale() - scale()) > 1e-6) {
        rebuildRenderer(scale());
        needsEveryRow_ = true;
    }
    if (auto* screen = this->screen(); screen && screen->refreshRate() > 1) {
        frameInterval_ = std::chrono::milliseconds(std::max(1, static_cast<int>(1000.0 / screen->refreshRate())));
    }
    updateGrid();
    updateSecureInput();
    updateBlinkState();
    // A canvas the window already has is taken at once, so a tab shown again never shows the tab
    // before it for a moment; the first one is made with the view's first frame, outside painting.
    takeCanvas(false);
    needsDraw = true;
    markChanged();
}

bool TerminalView::event(QEvent* event)
{
    switch (event->type()) {
    case QEvent::ScreenChangeInternal:
        if (std::abs(renderer_->scale() - scale()) > 1e-6) {
            rebuildRenderer(scale());
            updateGrid();
            needsEveryRow_ = true;
            markChanged();
        }
        break;
    case QEvent::ParentChange:
        prepareCanvas(false);
        break;
    case QEvent::Polish:
        prepareCanvas(true);
        break;
    case QEvent::Hide:
        if (canvas_) {
            canvas_->release(this);
        }
        releaseWindow();
        QTimer::singleShot(0, this, [this] { updateSecureInput(); });
        break;
    case QEvent::KeyboardLayoutChange:
        qt::KeyboardLayout::reload();
        break;
    case QEvent::ShortcutOverride: {
        // The view's own Ctrl+Shift commands win over application shortcuts while it has focus.
        auto* key = static_cast<QKeyEvent*>(event);
        if (viewCommand(key->key(), key->modifiers())) {
            event->accept();
            return true;
        }
        break;
    }
    default: break;
    }
    return QWidget::event(event);
}

void TerminalView::changeEvent(QEvent* event)
{
    QWidget::changeEvent(event);
    if (event->type() == QEvent::ActivationChange) {
        updateSecureInput();
        updateBlinkState();
    }
}

BlinkTask TerminalView::startBlinkTask()
{
    return BlinkTask::start(alive_, [this] {
        blink.isOn = !blink.isOn;
        renderer_->isCursorOn = blink.isOn;
        needsDraw = true;
        markChanged();
    });
}

void TerminalView::updateBlinkState()
{
    updateBlink(blink, *renderer_, theme_.isCRT, isActiveWindow(), [this] { return startBlinkTask(); },
                [this] {
                    needsDraw = true;
                    markChanged();
                });
}

void TerminalView::didDraw()
{
    if (drawnFrame_ && drawnFrame_->second > 0 && pendingKeystroke_) {
        double elapsed = std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - *pendingKeystroke_).count();
        log.debug("Keystroke ({:.1f} ms)", elapsed);
        pendingKeystroke_.reset();
    }
    if (recordsStatistics) {
        if (budget_) {
            statistics.budget = *budget_;
        }
        auto now = FrameStatistics::Clock::now();
        statistics.append({now, now - tickStart_, drawnFrame_ ? drawnFrame_->first : 0, drawnFrame_ ? drawnFrame_->second : 0});
    }
}

void TerminalView::beginKeystroke()
{
    if (!pendingKeystroke_) {
        pendingKeystroke_ = std::chrono::steady_clock::now();
    }
}

} // namespace korvel
