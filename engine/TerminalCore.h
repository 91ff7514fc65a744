#pragma once

// The whole state of a terminal behind vt::Terminal, and the parser handler that changes it.
// Engine-internal: the render state and the engine's own additions read it; the application
// uses vt::Terminal.

#include "engine/Kitty/ImageStorage.h"
#include "engine/Modes.h"
#include "engine/PageList.h"
#include "engine/Parser.h"
#include "engine/Snapshot/PendingTail.h"
#include "engine/Style.h"
#include "engine/Terminal.h"
#include "engine/Unicode/Width.h"

#include <algorithm>
#include <array>
#include <bit>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace vt {

struct KittyCommand;

struct Charsets {
    std::array<Charset, 4> designations{Charset::ascii, Charset::ascii, Charset::ascii, Charset::ascii};
    std::uint8_t gl = 0;
    std::uint8_t gr = 2;
    std::int8_t singleShift = -1; // slot for the next character only, -1 none
};

struct CurrentHyperlink {
    bool active = false;
    bool explicitId = false;
    std::uint32_t implicitNumber = 0;
    std::string id;
    std::string uri;
};

struct CursorState {
    std::uint16_t x = 0;
    std::uint16_t y = 0;
    bool pendingWrap = false;
    bool protectedText = false;
    SemanticContent semantic = SemanticContent::output;
    Style style;
};

struct SavedCursor {
    std::uint16_t x = 0;
    std::uint16_t y = 0;
    Style style;
    bool protectedText = false;
    bool pendingWrap = false;
    bool origin = false;
    Charsets charsets;
};

struct Screen {
    std::unique_ptr<PageList> pages;
    // Kitty graphics. Declared after `pages`, so it goes first: its placements hold pins there.
    std::unique_ptr<ImageStorage> images;
    CursorState cursor;
    std::optional<SavedCursor> saved;
    Charsets charsets;
    KittyFlagStack kitty;
    CurrentHyperlink hyperlink;
    std::uint32_t nextImplicitId = 1;
    std::uint8_t protectionMode = 0; // 0 off, 1 ISO (SPA), 2 DEC (DECSCA)
    // Cached page ids of the pen's style and hyperlink for the page they were made in.
    std::uint64_t styleSerial = 0;
    std::uint32_t styleGeneration = 0;
    std::uint32_t stylePen = 0;
    std::uint16_t styleId = 0;
    bool styleAnyPage = false; // the pen has the default style: id 0 on every page
    // The styles the pen had lately and the ids they had: a program that switches among a few
    // colours finds each again without a look-up in the page's style set. Only a hint: the page
    // confirms the id (rows move between pages, pages are swept and rebuilt).
    struct RecentStyle {
        std::uint32_t hash = 0; // styleHash of the style
        std::uint16_t id = 0;
    };
    std::array<RecentStyle, 64> recentStyles{};
    // The style ids of the pens SGR makes of the default pen with one attribute ("ESC[31m" after
    // "ESC[m", what programs send most), each with the page it was found in: such a pen takes its
    // id from here, checked against the cursor row's page like styleSerial and styleGeneration.
    struct AttributeStyle {
        std::uint64_t serial = 0;
        std::uint32_t generation = 0;
        std::uint16_t id = 0;
    };
    static constexpr std::size_t sgrAttributes = 108; // attributes SGR knows without parameters
    static constexpr std::uint8_t noPenAttribute = 0xFF;
    std::array<AttributeStyle, sgrAttributes> attributeStyles{};
    std::uint8_t penAttribute = noPenAttribute; // the attribute the pen is the default with, if any
    std::uint64_t linkSerial = 0;
    std::uint32_t linkGeneration = 0;
    std::uint32_t linkPen = 0;
    std::uint16_t linkId = 0;
};

struct DynamicColor {
    std::optional<Rgb> defaultValue;
    std::optional<Rgb> override;
    std::optional<Rgb> value() const { return override ? override : defaultValue; }
};

struct TrackedRef::State {
    TerminalCore* core = nullptr;
    Pin* pin = nullptr;
    bool alternate = false;
    ~State();
};

class TerminalCore {
public:
    TerminalCore(Terminal& owner, std::uint16_t columns, std::uint16_t rows);
    ~TerminalCore();

    // Parser handler.
    void printAscii(const std::uint8_t* bytes, std::size_t count);
    [[gnu::noinline]] void printAsciiSlow(const std::uint8_t* bytes, std::size_t count);
    void printAsciiGeneral(const std::uint8_t* bytes, std::size_t count);
    void finishAsciiRun(Page& page, std::uint64_t& word, Cell* cells, const std::uint8_t* bytes, std::size_t count, std::uint16_t x,
                        std::uint16_t styleId);
    void printCodepoint(char32_t codepoint);
    void printCodepoints(const char32_t* codepoints, std::size_t count);
    void execute(std::uint8_t control);
    void escDispatch(const Sequence& seq);
    void csiDispatch(const Sequence& seq);
#if defined(__SSE2__)
    // Short sequences the parser reads whole: SGR, SGR with one number (0 for none), and CUP /
    // HVP with at most two parameters (0 for an empty or missing one).
    void sgr(detail::ShortParams params);
    void sgr(std::uint32_t attribute);
    void cursorPosition(std::uint32_t row, std::uint32_t column)
    {
        lastCellValid = false;
        setCursorOrigin(static_cast<int>(column ? column : 1) - 1, static_cast<int>(row ? row : 1) - 1);
    }
#endif
    void oscDispatch(std::string_view payload, bool bel);
    void dcsDispatch(const Sequence& seq, std::string_view data);
    void apcDispatch(std::string_view data);
    // Kitty graphics (Terminal+Kitty.cpp).
    void kittyGraphics(std::string_view apc);
    void kittyFinishTransmission(KittyLoading& load);
    std::string kittyPlace(const KittyImage& image, const KittyLoading& loading); // "OK" or the error reply
    void kittyDelete(const KittyCommand& command);

    void write(std::span<const std::uint8_t> bytes);
    void resize(std::uint16_t columns, std::uint16_t rows, std::uint32_t cellWidth, std::uint32_t cellHeight);
    void scrollViewport(ScrollRequest request, std::int64_t value);

    // State, read by Terminal, RenderState and the engine's additions.
    Terminal& owner;
    Parser parser;
    TailCapture tail; // option 31
    std::uint16_t columns;
    std::uint16_t rows;
    std::uint32_t cellWidth = 1;
    std::uint32_t cellHeight = 1;
    Screen primary;
    Screen alternate;
    bool alternateActive() const { return current_ == &alternate; }
    void activateScreen(bool toAlternate) { current_ = toAlternate ? &alternate : &primary; }
    Screen& screen() { return *current_; }
    const Screen& screen() const { return *current_; }
    PageList& pages() { return *screen().pages; }
    const PageList& pages() const { return *screen().pages; }

    ModeSet modes = ModeSet::defaults();
    ModeSet savedModes = ModeSet::defaults(); // XTSAVE / XTRESTORE
    bool modifyOtherKeys2 = false;
    bool keypadApplication = false;
    std::uint16_t scrollTop = 0;
    std::uint16_t scrollBottom = 0;
    std::uint16_t scrollLeft = 0;
    std::uint16_t scrollRight = 0;
    std::vector<bool> tabStops;

    Palette defaultPalette;
    Palette currentPalette;
    std::array<std::uint8_t, 32> paletteMask{};
    DynamicColor foreground;
    DynamicColor background;
    DynamicColor cursorColor;

    std::string title;
    std::vector<std::string> titleStack;
    std::string workingDirectory;
    char32_t previousCodepoint = 0xFFFFFFFF;
    bool cursorStyleDefault = true;
    CursorShape defaultCursorShape = CursorShape::block;
    std::uint8_t defaultCursorBlink = 0; // 0 unset, 1 false, 2 true
    CursorShape cursorShape = CursorShape::block;
    bool cursorBlink = true;
    std::uint8_t pointerShape = defaultPointerShape;
    std::optional<std::uint64_t> scrollbackLimit = 10000;

    // Viewport: none while it follows the active area.
    Pin* viewportPin = nullptr;
    // The prompt the shell is editing on the primary screen, from OSC 133 A until the command
    // starts: its first row, and the row where the typed line starts (B). None when unknown.
    Pin* promptTopPin = nullptr;
    Pin* inputStartPin = nullptr;
    bool fullDirty = true;

    // Grapheme joining: the cell printed last, while nothing else happened since.
    bool lastCellValid = false;
    std::uint16_t lastCellX = 0;
    GraphemeBreaker breaker;
    char32_t lastFed_ = 0; // the code point the breaker saw last
    bool lastFedPulls_ = false; // ... and whether it may pull the next one into its cluster

    // Helpers shared by the sequence families.
    const RowRef& activeRow(std::size_t y) const { return pages().active(y); }
    void markDirty(std::size_t y) { activeRow(y).word() |= row::dirty; }
    std::uint16_t leftMargin() const { return modes.get(Mode::leftRightMargins) ? scrollLeft : 0; }
    std::uint16_t rightMargin() const { return modes.get(Mode::leftRightMargins) ? scrollRight : static_cast<std::uint16_t>(columns - 1); }
    // moved, when given, is set when the page had to make room (the cursor's row may be in
    // another page now).
    std::uint16_t penStyleIdSlow(PageNode* node, bool* moved = nullptr);
    // penStyleIdSlow inlined, for printAscii: a new pen for nearly every character is common.
    std::uint16_t penStyleIdInline(PageNode* node, bool* moved);
    // penStyleIdSlow once the page's set has no room without a sweep.
    [[gnu::noinline]] std::uint16_t penStyleIdSweeping(PageNode* node, bool* moved, std::uint32_t hash);
    // What penStyleIdSlow caches of the id it found in node's page.
    std::uint16_t keepPenStyleId(PageNode* node, std::uint16_t id);
    // The pen's style and hyperlink ids for the cursor's row, and that row: the slow paths may
    // move the row to another page, so the reference is looked up again only after them.
    struct PenIds {
        const RowRef* row;
        std::uint16_t style;
        std::uint16_t link;
    };
    PenIds penIds(std::uint16_t y)
    {
        const Screen& s = screen();
        const RowRef* r = &activeRow(y);
        PenIds ids{r, 0, 0};
        if (s.stylePen == penVersion_
            && (s.styleAnyPage || (s.styleSerial == r->node->serial && s.styleGeneration == r->node->fields().styleGeneration()))) {
            ids.style = s.styleId;
        } else {
            ids.style = penStyleIdSlow(r->node);
            ids.row = &activeRow(y);
        }
        if (s.hyperlink.active) {
            ids.link = penHyperlinkId(ids.row->node);
            ids.row = &activeRow(y);
            ids.style = s.styleId; // again: room for the link may have moved the row to another page
        }
        return ids;
    }
    // The pen's hyperlink id in the cursor row's page. When it has to make room there, which may
    // move the row to another page, the pen's style id is looked up again for the row's new page.
    std::uint16_t penHyperlinkId(PageNode* node);
    // A single shift, a national charset in GL or insert mode: text is printed a character at a
    // time, each through printCodepoint.
    bool printsOneByOne() const
    {
        const Screen& s = screen();
        const Charset gl = s.charsets.designations[s.charsets.gl];
        return s.charsets.singleShift >= 0 || (gl != Charset::ascii && gl != Charset::utf8) || modes.get(Mode::insert);
    }
    void penChanged() { penChangedTo(screen().cursor.style.isDefault()); }
    // SGR has the new pen's two words at hand: the default is told from them rather than from the
    // pen just stored.
    void setPen(std::uint64_t low, std::uint64_t high)
    {
        screen().cursor.style = std::bit_cast<Style>(std::array<std::uint64_t, 2>{low, high});
        penChangedTo((low | high) == 0);
    }
    void penChangedTo(bool isDefault)
    {
        ++penVersion_;
        // Resetting the pen is the most common change, and needs no look-up in any page.
        Screen& s = screen();
        s.penAttribute = Screen::noPenAttribute;
        if (isDefault) {
            s.stylePen = penVersion_;
            s.styleId = 0;
            s.styleAnyPage = true;
        }
    }
    void linkChanged() { ++linkVersion_; }
    Cell blankCell() const;
    void writeBack(std::string_view bytes);

    // Cursor motion and editing (Terminal+Edit.cpp).
    // Absolute in the active area, clamped. Inline: every cursor motion sequence lands here.
    void setCursor(int x, int y)
    {
        Screen& s = screen();
        s.cursor.x = static_cast<std::uint16_t>(std::clamp(x, 0, columns - 1));
        s.cursor.y = static_cast<std::uint16_t>(std::clamp(y, 0, rows - 1));
        s.cursor.pendingWrap = false;
        lastCellValid = false;
    }
    // Relative to the origin (DECOM).
    void setCursorOrigin(int x, int y)
    {
        if (modes.get(Mode::origin)) {
            const int left = leftMargin();
            const int right = rightMargin();
            setCursor(std::clamp(x + left, left, right), std::clamp(y + scrollTop, int{scrollTop}, int{scrollBottom}));
        } else {
            setCursor(x, y);
        }
    }
    void linefeed();
    void index();
    void reverseIndex();
    void carriageReturn();
    void backspace();
    void horizontalTab(int count);
    void backTab(int count);
    void wrapLine();
    // SU and index: the scroll region up, into the scrollback when it starts at the top.
    void scrollUp(std::size_t count);
    void scrollDown(std::size_t count);
    // A rectangle of the active area, bounds included, that region operations act on.
    struct Area {
        std::uint16_t top;
        std::uint16_t bottom;
        std::uint16_t left;
        std::uint16_t right;
    };
    Area scrollArea() const { return {scrollTop, scrollBottom, leftMargin(), rightMargin()}; }
    // Rows of the area move up (or down) by count; blank rows enter at the far end. Never into
    // the scrollback; the cursor stays.
    void scrollAreaRows(Area area, std::size_t count, bool up);
    void eraseDisplay(int mode, bool selective);
    void eraseLine(int mode, bool selective);
    void eraseCells(std::size_t y, std::size_t x0, std::size_t x1, bool selective);
    void eraseChars(int count);
    // What ICH and DCH work on: the cursor's column, how many cells move (count, at least 1, at
    // most up to the margin) and the right margin; none when the cursor is outside the margins.
    struct CharShift {
        std::size_t x;
        std::size_t n;
        std::size_t right;
    };
    std::optional<CharShift> charShift(int count) const;
    // Cells [x, right] of a row move right (left) by n, blanks entering at x (at right); n is at
    // most right - x + 1. A wide character cut by an edge of the move is erased, both halves.
    void insertCells(std::size_t y, std::size_t x, std::size_t right, std::size_t n);
    void deleteCells(std::size_t y, std::size_t x, std::size_t right, std::size_t n);
    void insertChars(int count);
    void deleteChars(int count);
    // SR, DECBI, DECIC (right) and SL, DECFI, DECDC: the region's rows from column x to the right
    // margin shift by count columns. The cursor stays.
    void shiftColumns(std::size_t x, int count, bool right);
    // Inside the scroll region and the left and right margins, where IL and DL act.
    bool cursorInScrollArea() const
    {
        const CursorState& c = screen().cursor;
        return c.y >= scrollTop && c.y <= scrollBottom && c.x >= leftMargin() && c.x <= rightMargin();
    }
    void insertLines(int count);
    void deleteLines(int count);
    // Clear the halves of wide characters that a write over [x0, x1) would cut.
    void fixWideBoundaries(const RowRef& r, std::size_t x0, std::size_t x1)
    {
        const Cell* cells = r.cells();
        const bool cutsTail = x0 > 0 && x0 < columns && cell::width(cells[x0]) == WidthKind::spacerTail;
        const bool cutsHead = x1 > 0 && x1 < r.page().columns() && cell::width(cells[x1 - 1]) == WidthKind::wide;
        if (cutsTail || cutsHead)
            fixWideBoundariesSlow(r, x0, x1);
    }
    void fixWideBoundariesSlow(const RowRef& r, std::size_t x0, std::size_t x1);
    // Erase, both halves, a wide character whose halves lie either side of column x's left edge.
    void splitWide(const RowRef& r, std::size_t x);
    void writeCell(std::uint16_t x, char32_t cp, int width);
    // The code point after the cell printed last, when segmentation may join them: true when it
    // joined that cell's cluster (or was dropped with it); `moved` when rows may have moved pages.
    // `cursorRow`: the cursor's row when the caller has it at hand.
    bool joinCluster(char32_t cp, const RowRef* cursorRow, bool& moved);
    // The rest of joinCluster, once segmentation has said the code point joins.
    void appendToCluster(char32_t cp, const RowRef* cursorRow, bool& moved);
    void printWide(char32_t cp);
    void printWidth(char32_t cp, int width); // a new cluster at the cursor
    void saveCursor();
    void restoreCursor();
    void fullReset();
    void markPromptRow(Pin*& pin);
    void dropPromptTop();
    std::optional<std::uint64_t> activeRowOf(const Pin* pin) const;
    std::optional<std::uint16_t> cursorRowsBelowPrompt() const;
    void keepCursorRowsBelowPrompt(std::uint16_t offset);
    void softReset();
    void switchScreen(bool alternate, bool clear, bool saveRestoreCursor);
    void resetTabStops();
    void setMode(std::uint16_t number, bool ansi, bool value);
    void decaln();
    void repeatPrevious(int count);

    // Sequence families.
    void selectGraphicRendition(const Sequence& seq);
    void deviceStatusReport(const Sequence& seq);
    void requestMode(const Sequence& seq);
    void windowOps(const Sequence& seq);
    void oscColor(int which, std::string_view rest, bool bel);
    void oscPalette(std::string_view rest, bool bel);
    void oscResetPalette(std::string_view rest);
    void oscHyperlink(std::string_view rest);
    void oscSemanticPrompt(std::string_view rest);
    void oscNotification(int number, std::string_view rest);
    void requestStatusString(std::string_view request);
    void requestTermcap(std::string_view request);

    // Grid refs and tracking.
    std::optional<RowRef> rowForPoint(PointSpace space, std::uint32_t row) const;
    std::uint64_t viewportTop() const;

    // Tracked references created through this terminal.
    std::vector<TrackedRef::State*> tracked;

    // The selection (option 21); its ends follow their cells while the screen scrolls and
    // reflows. Declared after `tracked`, so it goes first when the terminal does.
    struct SelectionPins {
        TrackedRef start;
        TrackedRef end;
        bool rectangle = false;
    };
    std::optional<SelectionPins> selection;

    std::uint32_t penVersion() const { return penVersion_; }

private:
    Screen* current_ = &primary; // the screen in use: one load on every print
    std::uint32_t penVersion_ = 1;
    std::uint32_t linkVersion_ = 1;
    std::string reply_;
};

// Parse "rgb:r/g/b", "#rrggbb" and the other X colour forms programs send.
std::optional<Rgb> parseXColor(std::string_view text);

} // namespace vt
