#pragma once

#include "Platform/Qt/ViewHostWidget.h"
#include "Vexo/Configuration/TerminalPalette.h"
#include "Vexo/Configuration/Theme.h"
#include "Vexo/Git/NativePrompt.h"
#include "Vexo/Session/Session.h"
#include "Vexo/Session/TerminalFrame.h"
#include "Vexo/TerminalView/FrameStatistics.h"
#include "Vexo/TerminalView/LinkOpening.h"
#include "Vexo/TerminalView/OverlayScroller.h"
#include "Vexo/Window/Overlays/CommandStatus.h"
#include "Vexo/Window/Overlays/WidgetRow.h"
#include "Vexo/Window/Overlays/WidgetRowBar.h"
#include "Vexo/TerminalView/PathMenuItem.h"
#include "Vexo/TerminalView/TerminalRenderer.h"
#include "Vexo/TerminalView/ViewEffects.h"

#include <QClipboard>
#include <QMenu>
#include <QImage>
#include <QWidget>
#include <QPointer>

#include <asio/awaitable.hpp>

#include <chrono>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

class QMimeData;
class QTimer;

namespace korvel {

class TerminalCanvas;

// The view of one tab's terminal: owns the tab's Session, asks it for a frame of changed rows once
// per screen refresh while something changed, hands it to its renderer and draws it with OpenGL,
// into the canvas it shares with the other tabs of its window while it is on screen. It takes
// typing (with input methods), the mouse, links, drops and secure keyboard entry, and lays the
// block overlays over the terminal. Main thread only.
class TerminalView : public QWidget {
public:
    using Grid = std::pair<uint16_t, uint16_t>; // columns, rows

    struct JumpHighlight {
        int id = 0;
        Session::JumpDirection direction = Session::JumpDirection::next;
        std::optional<double> start; // media time in seconds; absent: full strength
    };

    struct ToolbarContent {
        int id = 0;
        bool canRunAgain = false;
        bool operator==(const ToolbarContent&) const = default;
    };

    // The hosted overlay views (children of this widget).
    struct BlockOverlays {
        std::map<int, QPointer<qt::ViewHostWidget>> statuses;
        std::optional<std::pair<Session::JumpDirection, QPointer<qt::ViewHostWidget>>> chip;
        std::optional<std::pair<ToolbarContent, QPointer<qt::ViewHostWidget>>> toolbar;
        std::optional<std::pair<NativePrompt, QPointer<qt::ViewHostWidget>>> widgetRow;
        std::optional<WidgetRowBar::LastCommand> barCommand;
        std::optional<EffectsClock::time_point> barFlare;
        std::optional<std::pair<int, QPointer<qt::ViewHostWidget>>> lastCommand;
    };

    struct ContextMenuEntry {
        std::string title;
        bool isSeparator = false;
        bool isEnabled = true;
        std::function<void()> action;
    };

    explicit TerminalView(const Theme& theme, QWidget* parent = nullptr);
    ~TerminalView() override;

    // Callbacks, wired by the window model.
    std::function<void()> onSessionEnd;
    std::function<void()> onFrame;
    std::function<void(const std::string& fileURL)> onInspectPath;
    std::function<void(const std::string& fileURL)> onFollowPath;
    std::function<asio::awaitable<std::vector<PathMenuItem>>(std::string fileURL)> pathMenuItems;
    std::function<void()> onFind;
    // The first frame on screen with the shell's start-up screen (see TerminalFrame::hasPrompted).
    std::function<void()> onFirstFrame;
    // Where links go; the desktop's opener unless replaced.
    std::shared_ptr<LinkOpening> linkOpener = std::make_shared<DesktopLinkOpener>();

    FrameStatistics statistics;
    bool recordsStatistics = false;
    Flare flare;
    Blink blink;

    void attachSession(std::shared_ptr<Session> session);
    const std::shared_ptr<Session>& session() const { return session_; }
    void applyTheme(const Theme& theme);
    const Theme& theme() const { return theme_; }
    const TerminalPalette& palette() const { return palette_; }

    ContentInsets contentInsets() const { return contentInsets_; }
    void setContentInsets(ContentInsets insets);

    const std::optional<NativePrompt>& nativePrompt() const { return nativePrompt_; }
    void setNativePrompt(std::optional<NativePrompt> prompt);

    void markChanged();
    // Resizes the session to the grid the view's size holds; whether that grid is a new one.
    bool updateGrid();
    Grid gridSize(double width, double height) const;
    // The grid that fits a size in points, given the cell size in pixels and the backing scale.
    static Grid gridSize(double width, double height, const ContentInsets& insets, std::array<float, 2> cellPixels,
                         double scale);
    std::optional<Grid> grid;
    bool needsDraw = false;
    bool hasChanges = false;
    bool isDisplayLinkRunning() const;
    // How long until the frame clock's next tick; none while it is stopped.
    std::optional<std::chrono::milliseconds> nextTickIn() const;
    // How many answers to typed input (see Session::ScreenChange) were read at once.
    uint64_t answersRead() const { return answersRead_; }

    // The commands of the view (menu actions and their keyboard shortcuts).
    void copy();
    void paste();
    void selectAll();
    void jumpToPreviousCommand();
    void jumpToNextCommand();
    void find();

    // State read by the window and by tests.
    const std::string& markedText() const { return markedText_; }
    const std::optional<TerminalFrame::Cursor>& cursor() const { return cursor_; }
    const std::optional<TerminalFrame::Scrollbar>& scrollbar() const { return scrollbar_; }
    const std::optional<std::pair<int, DetectedURL>>& hoveredURL() const { return hoveredURL_; }
    const std::optional<int>& hoveredBlockID() const { return hoveredBlockID_; }
    const std::optional<JumpHighlight>& jumpHighlight() const { return jumpHighlight_; }
    const std::vector<TerminalFrame::BlockPlacement>& blocks() const { return blocks_; }
    const std::optional<TerminalFrame::PromptPlacement>& prompt() const { return prompt_; }
    // The latest frame had the shell's start-up screen (TerminalFrame::hasPrompted).
    bool hasPrompted() const { return hasPrompted_; }
    const std::optional<SearchResult>& searchResult() const { return searchResult_; }
    const std::vector<TerminalFrame::SearchMatchPlacement>& searchMatches() const { return searchMatches_; }
    bool isCommandRunning() const { return isCommandRunning_; }
    bool isReadingPassword() const { return isReadingPassword_; }
    bool hasSecureInput() const { return hasSecureInput_; }
    const BlockOverlays& overlays() const { return overlays_; }
    TerminalRenderer& renderer() { return *renderer_; }
    // The renderer whose frames are on screen: the one before `renderer()` while that one waits
    // for a whole screen (after a change of look or scale), else `renderer()` itself.
    TerminalRenderer& drawnRenderer() { return previousRenderer_ ? *previousRenderer_ : *renderer_; }
    // The overlay scroller: shown while the user scrolls or points at it; its knob in points.
    bool isScrollerShown() const;
    std::optional<OverlayScroller::Rect> scrollerKnob() const;
    // The entries of the last context menu shown (its QMenu lives until the next one).
    const std::vector<ContextMenuEntry>& lastContextMenu() const { return lastContextMenu_; }
    QMenu* contextMenu() const { return menu_; }

    // Geometry in view points.
    std::pair<double, double> cellPointSize() const;
    PointRect blockRect(const TerminalFrame::BlockPlacement& placement) const;
    double scale() const;
    double jumpIntensity(double now) const;
    // Seconds on a monotonic clock (the media time of the jump highlight).
    static double mediaTime();

    // The block layout pass, the decorations it collects and the overlays it places.
    void layoutBlocks();
    // The blocks and the scroller laid out for the view's present size and frame.
    void layoutDecorations();
    std::vector<TerminalRenderer::Decoration> searchDecorations() const;
    std::vector<TerminalRenderer::Decoration> hoverDecorations() const;
    void removeBlockOverlays();
    static std::optional<WidgetRowBar::LastCommand> lastCommand(const Block& block);
    // Running a block's command again is offered only for command text from the shell's signed
    // marks (other marks leave it empty) and while no command runs.
    static bool canRunAgain(const Block& block, bool isCommandRunning);
    // Pastes the block's command and a carriage return; nothing for a block without command text.
    void runAgain(const Block& block);
    static std::vector<WidgetRow::Symbol> widgetSymbols(const GitStatus& status);
    static std::optional<WidgetRow::Git> widgetGit(const std::optional<GitWidget>& widget);

    // Link hover and clicks (modifiers are engine bits: the Ctrl key is the link key).
    void updateHover(uint16_t modifiers, QPointF point);
    bool openHoveredLink(uint16_t modifiers, QPointF point);
    void showContextMenu(QPointF point);

    void updateSecureInput();

    // File drops: the local files of a drop, and what they type.
    static std::vector<std::string> droppedFiles(const QMimeData* data);

    // Called by the canvas this view holds: draws the frame into it (its context current), and
    // the frame reached the screen.
    void paintCanvas(TerminalCanvas& canvas);
    void canvasFrameSwapped();
    // What the view shows, drawn now; nothing while it is hidden.
    QImage grabFramebuffer();

protected:
    void resizeEvent(QResizeEvent* event) override;
    void moveEvent(QMoveEvent* event) override;
    bool event(QEvent* event) override;
    void showEvent(QShowEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    void keyReleaseEvent(QKeyEvent* event) override;
    // Tab and Shift+Tab are the program's keys (completion), not a move to the window's next view.
    bool focusNextPrevChild(bool) override { return false; }
    void inputMethodEvent(QInputMethodEvent* event) override;
    QVariant inputMethodQuery(Qt::InputMethodQuery query) const override;
    void focusInEvent(QFocusEvent* event) override;
    void focusOutEvent(QFocusEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseDoubleClickEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void leaveEvent(QEvent* event) override;
    void wheelEvent(QWheelEvent* event) override;
    void dragEnterEvent(QDragEnterEvent* event) override;
    void dropEvent(QDropEvent* event) override;
    void changeEvent(QEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    // Frame loop.
    void displayLinkDidFire();
    void answerArrived();
    // Milliseconds until one refresh has passed since the last tick.
    int untilNextRefresh() const;
    std::chrono::milliseconds tickInterval() const;
    void frameStep(std::optional<TerminalFrame> frame);
    void applyFrame(const TerminalFrame& frame);
    void didDraw();
    // A view shown into a window already on screen (a new tab) before its first frame has come
    // holds back the window's repaint until that frame is drawn, or a short while at most: the
    // window is then composed once, with the prompt, not first with an empty terminal and again.
    void holdWindowForFirstFrame();
    void releaseWindow();
    void rebuildRenderer(double scale);
    void replaceRenderer(double scale); // with the renderers' context current, if any
    void dropPreviousRenderer();
    bool readsAhead() const;
    void setMarkedText(std::string text);
    void setHoveredURL(std::optional<std::pair<int, DetectedURL>> url);
    void setHoveredBlockID(std::optional<int> id);
    void showScroller();
    double scrollerHeight() const;
    void scrollTo(int64_t row);
    std::vector<TerminalRenderer::Decoration> scrollerDecorations() const;
    // Pointer events over the scroller; true when the scroller took them.
    bool scrollerPress(QPointF point);
    bool scrollerMove(QPointF point, bool isLeftDown);
    void updateBlinkState();
    BlinkTask startBlinkTask();
    void spawn(std::function<asio::awaitable<void>()> work);

    // Input.
    void sendKey(QKeyEvent* event, uint8_t action);
    void beginKeystroke();
    void sendPointer(PointerEvent::Kind kind, uint8_t button, QPointF point, int clickCount,
                     Qt::KeyboardModifiers modifiers);
    std::pair<int, int> cellAt(QPointF point) const;
    int clickCount(QMouseEvent* event);
    void copySelectionToPrimary();
    void pastePrimarySelection();
    void copySelectionTo(QClipboard::Mode mode); // the session's selected text, when it arrives
    bool runShortcut(QKeyEvent* event);

    // Overlays.
    qt::ViewHostWidget* hostOverlay(std::function<ui::View()> root, bool interactive);
    void updateStatusChips(int rows);
    void updateShortcutChip(int rows, double intensity);
    void updateBlockToolbar();
    void updatePromptOverlays();
    void updateLastCommandChip(const std::optional<TerminalFrame::PromptPlacement>& prompt);
    void updateWidgetBar(const NativePrompt& prompt, const std::optional<Block>& lastBlock);
    void copyOutput(int blockID);
    std::string home() const;

    std::shared_ptr<int> alive_ = std::make_shared<int>(0);
    Theme theme_;
    Theme::TerminalFont font_;
    TerminalPalette palette_;
    std::unique_ptr<TerminalRenderer> renderer_;
    std::unique_ptr<TerminalRenderer> previousRenderer_; // still drawn until renderer_ has a whole screen
    uint64_t rendererGeneration_ = 0;                    // renderers made so far
    std::optional<uint64_t> paletteGeneration_ = 0;      // the renderer whose colours the session has
    std::shared_ptr<Session> session_;
    QTimer* scrollerTimer_ = nullptr;
    bool scrollerRecent_ = false;             // the user scrolled a moment ago
    bool scrollerHovered_ = false;
    std::optional<double> scrollerGrab_;      // where in the knob a drag holds it
    bool scrollerHasPress_ = false;           // the left button went down on the scroller
    QTimer* displayLink_ = nullptr;
    std::chrono::milliseconds frameInterval_{16}; // one refresh of the view's screen
    std::chrono::steady_clock::time_point lastTick_{};
    // While output floods, frames keep the drawing to a share of one core (see tickInterval()):
    // the process's CPU time from a frame's update() to its swap.
    std::optional<std::chrono::nanoseconds> drawStart_;
    std::chrono::nanoseconds drawCost_{};
    int64_t lastFrameBytes_ = 0;
    ContentInsets contentInsets_;

    std::string markedText_;
    std::optional<TerminalFrame::Cursor> cursor_;
    std::optional<TerminalFrame::Scrollbar> scrollbar_;
    double scrollRemainder_ = 0;
    bool isReadingFrame_ = false;
    bool answerDue_ = false;    // typed input's answer came while a frame was read
    bool echoFollowUp_ = false; // the tick after an answer's comes at the refresh rate
    uint64_t answersRead_ = 0;
    bool needsEveryRow_ = true;
    bool drawPending_ = false;
    // Where the last frame was drawn; a paint into the same framebuffer with no new frame keeps it.
    struct DrawnTarget {
        const TerminalRenderer* renderer = nullptr;
        const void* context = nullptr;
        unsigned framebuffer = 0;
        int width = 0;
        int height = 0;
        bool operator==(const DrawnTarget&) const = default;
    };
    std::optional<DrawnTarget> drawnTarget_;
    // The canvas this view holds while it is on screen; taken when it is shown or has a frame.
    QPointer<TerminalCanvas> canvas_;
    TerminalCanvas* takeCanvas(bool make = true);
    void prepareCanvas(bool polished);
    // Runs `work` with the context the renderers' GL objects were made in current, if there is one.
    void withGraphics(const std::function<void()>& work);
    std::optional<std::pair<int, int64_t>> drawnFrame_; // changed rows, bytes read of the frame drawn next
    FrameStatistics::Clock::time_point tickStart_{};
    std::optional<std::chrono::nanoseconds> budget_;
    std::optional<std::chrono::steady_clock::time_point> pendingKeystroke_;

    std::vector<TerminalFrame::BlockPlacement> blocks_;
    bool isCommandRunning_ = false;
    bool isReadingPassword_ = false;
    bool hasSecureInput_ = false;
    std::optional<int> hoveredBlockID_;
    std::optional<JumpHighlight> jumpHighlight_;
    std::optional<TerminalFrame::PromptPlacement> prompt_;
    bool hasPrompted_ = false;
    bool hasFrame_ = false; // a frame of the attached session was applied
    QPointer<QWidget> heldWindow_;
    bool heldUpdate_ = false; // the held window asked to be repainted
    QTimer* holdTimer_ = nullptr;
    bool firstFrameDrawn_ = false;
    bool wasShown_ = false;
    std::optional<NativePrompt> nativePrompt_;
    std::optional<std::pair<int, DetectedURL>> hoveredURL_;
    std::optional<SearchResult> searchResult_;
    std::vector<TerminalFrame::SearchMatchPlacement> searchMatches_;
    BlockOverlays overlays_;

    std::string barClock_; // the time of day the widget bar shows
    QTimer* minuteTimer_ = nullptr;
    uint64_t hoverGeneration_ = 0;
    // The pointer and modifiers of the last hover look-up, to look again when that row changes.
    std::optional<std::pair<uint16_t, QPointF>> lastHover_;
    uint64_t menuGeneration_ = 0;
    std::vector<ContextMenuEntry> lastContextMenu_;
    QPointer<QMenu> menu_;
    bool leftDragged_ = false;
    QPointF leftPressAt_; // where the left button went down on the grid
    QPointF lastPointer_;
    struct Click {
        std::chrono::steady_clock::time_point time;
        QPointF point;
        int count = 0;
    } lastClick_;
};

} // namespace korvel
