#pragma once

// vt::Terminal – one terminal: both screens with their scrollback, the parser, modes, colours and
// the callbacks through which it reports what the program asked for. Everything runs on the
// caller's thread; callbacks run synchronously inside write(), in the order of the bytes.

#include "engine/EngineCodes.h"
#include "engine/Modes.h"
#include "engine/Style.h"

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

namespace vt {

class Terminal;
class TerminalCore;
struct PageNode;

// Option ids of Terminal::set (the engine interface's numbers).
enum class Option : int {
    userData = 0,
    writeBack = 1,
    bell = 2,
    titleChanged = 5,
    foregroundColor = 11,
    backgroundColor = 12,
    cursorColor = 13,
    colorPalette = 14,
    selection = 21,
    workingDirectoryChanged = 25,
    scrollbackLimit = 28,
    desktopNotification = 29,
    tailLimit = 31,
    semanticPrompt = 42,
};

// Data ids of Terminal::get.
enum class Data : int {
    columns = 1,
    rows = 2,
    cursorColumn = 3,
    cursorRow = 4,
    activeScreen = 6, // 0 primary, 1 alternate
    scrollbar = 9,
    mouseTracking = 11,
    title = 12,
    workingDirectory = 13,
    colorPalette = 25,
    tailLimit = 36,
    modeState = 37,
    atBoundary = 38,
};

// Positions and sizes on the grid. A plain number, or a row, never turns into a column by
// itself: each is made explicitly (`vt::Column(x)`); reading one gives its number.
template<class Tag, class T>
struct GridUnit {
    T value = 0;
    constexpr GridUnit() = default;
    constexpr explicit GridUnit(T v) : value(v) {}
    constexpr operator T() const { return value; }
    friend constexpr bool operator==(GridUnit, GridUnit) = default;
};
using Column = GridUnit<struct ColumnTag, std::uint16_t>;           // 0 = leftmost
using Row = GridUnit<struct RowTag, std::uint32_t>;                 // counted in its point space
using ColumnCount = GridUnit<struct ColumnCountTag, std::uint16_t>;
using RowCount = GridUnit<struct RowCountTag, std::uint16_t>;

struct Point {
    PointSpace space = PointSpace::active;
    Column column;
    Row row;
    bool operator==(const Point&) const = default;
};

struct Scrollbar {
    std::uint64_t total = 0;  // all rows, scrollback included
    std::uint64_t offset = 0; // screen row of the viewport's first row
    std::uint64_t length = 0; // viewport rows
    bool operator==(const Scrollbar&) const = default;
};

// OSC 133 mark. kind: 1 prompt start, 2 input start, 3 command executed, 4 command finished.
struct SemanticPrompt {
    std::int32_t kind = 0;
    std::uint32_t promptKind = 0; // 0 primary prompt, 1 continuation, 2 right prompt, 3 secondary
    bool hasExitCode = false;
    std::int32_t exitCode = 0;
    std::string_view command; // command text of kind 3 (may be empty)
    // The mark's raw options: the text after the kind's ';' (for kind 4, after the exit code), so
    // a listener can read options the engine does not interpret, e.g. "k=abc;cmdline_url=...".
    std::string_view options;
};

struct Notification {
    std::string_view title;
    std::string_view body;
};

struct ModeQuery {
    std::uint16_t mode = 0;
    bool ansi = false;
};

// A reference to one cell, valid until the terminal is next written to, resized or scrolled.
struct GridRef {
    const PageNode* node = nullptr;
    std::uint64_t serial = 0;
    std::uint16_t column = 0;
    std::uint32_t row = 0; // row within the page
    bool operator==(const GridRef&) const = default;
};

// The selected span between two cells (option 21), both ends included; a rectangle selects the
// same columns on every row. (engine/Selection/Selection.h works with it.)
struct Selection {
    GridRef start;
    GridRef end;
    bool rectangle = false;
    bool operator==(const Selection&) const = default;
};

// A cell reference that follows its cell while the screen scrolls and reflows, and loses its value
// when its row leaves the scrollback (or the terminal goes).
class TrackedRef {
public:
    TrackedRef() = default;
    ~TrackedRef();
    TrackedRef(TrackedRef&&) noexcept;
    TrackedRef& operator=(TrackedRef&&) noexcept;
    TrackedRef(const TrackedRef&) = delete;
    TrackedRef& operator=(const TrackedRef&) = delete;

    bool hasValue() const;
    std::optional<Point> point(PointSpace space) const;
    std::optional<GridRef> gridRef() const;

    struct State;

private:
    friend class Terminal;
    explicit TrackedRef(std::shared_ptr<State> state);
    std::shared_ptr<State> state_;
};

using WriteBackCallback = std::function<void(Terminal&, std::span<const std::uint8_t>)>;
using SignalCallback = std::function<void(Terminal&)>;
using NotificationCallback = std::function<void(Terminal&, const Notification&)>;
using SemanticPromptCallback = std::function<void(Terminal&, const SemanticPrompt&)>;
// Cells of the primary screen's active area that an erase in display (ED, DECSED) has just
// blanked: from first to last in reading order, both included, as active points. Tracked
// references stay on erased cells; this tells a listener that what they marked is gone.
using DisplayErasedCallback = std::function<void(Terminal&, Point first, Point last)>;

// Values for Terminal::set(Option, ...).
using OptionValue = std::variant<std::monostate, void*, std::uint64_t, Rgb, Palette, WriteBackCallback,
    SignalCallback, NotificationCallback, SemanticPromptCallback, Selection>;

// Values returned by Terminal::get(Data, ...).
using DataValue = std::variant<std::monostate, std::uint16_t, std::uint64_t, bool, Scrollbar, std::string,
    Palette>;

class Terminal {
public:
    // Columns and rows are clamped to 1 ... limits::maxColumns / maxRows.
    Terminal(std::uint16_t columns, std::uint16_t rows);
    ~Terminal();
    Terminal(const Terminal&) = delete;
    Terminal& operator=(const Terminal&) = delete;

    // Feed program output. Chunks may be split anywhere; unfinished sequences and UTF-8 characters
    // are kept for the next write.
    void write(std::span<const std::uint8_t> bytes);
    void write(std::string_view bytes);

    // New grid size; the primary screen reflows soft-wrapped lines, keeping the cursor and tracked
    // references on their cells.
    void resize(ColumnCount columns, RowCount rows, std::uint32_t cellWidth = 1, std::uint32_t cellHeight = 1);

    // top / bottom ignore value; delta scrolls by value rows (negative: towards older rows);
    // row (the interface's request; scrollViewport(Row) says it in types) shows screen row value
    // at the top (clamped).
    void scrollViewport(ScrollRequest request, std::int64_t value = 0);
    // Show this screen row at the top (clamped).
    void scrollViewport(Row screenRow);

    // Options by the engine interface's ids. Result 0, or -2 when the value does not fit the option.
    int set(Option option, OptionValue value);
    // Data by id; monostate when the id is unknown. modeState reads query.
    DataValue get(Data data, ModeQuery query = {}) const;

    // Callbacks (the same ones the writeBack, bell, ... options set).
    struct Callbacks {
        WriteBackCallback writeBack;
        SignalCallback bell;
        SignalCallback titleChanged;
        SignalCallback workingDirectoryChanged;
        NotificationCallback desktopNotification;
        SemanticPromptCallback semanticPrompt;
        DisplayErasedCallback displayErased;
    };
    Callbacks callbacks;
    void* userData = nullptr;

    // Typed accessors.
    std::uint16_t columns() const;
    std::uint16_t rows() const;
    Point cursor() const; // active area
    bool cursorVisible() const;
    bool cursorPendingWrap() const;
    CursorShape cursorShape() const;
    bool cursorBlinking() const;
    bool isAlternateScreen() const;
    Scrollbar scrollbar() const;
    const std::string& title() const;
    const std::string& workingDirectory() const;
    bool mode(Mode mode) const;
    const ModeSet& modes() const;
    InputModes inputModes() const;
    const KittyFlagStack& kittyFlags() const;
    bool mouseTracking() const;
    std::uint64_t scrollbackLimit() const;
    std::uint8_t pointerShape() const;
    bool atBoundary() const; // parser in ground state and no UTF-8 bytes awaited

    Rgb foregroundColor() const;     // effective (program override, else default)
    Rgb backgroundColor() const;
    std::optional<Rgb> cursorColor() const;
    const Palette& palette() const;  // current (with the program's changes)

    // Text of one row (viewport, screen, active or history point space), one string per row with
    // trailing blanks trimmed; wide characters appear once. For tests and simple callers.
    std::string rowText(PointSpace space, Row row) const;
    // Text of the whole viewport, rows joined by '\n', trailing empty rows dropped.
    std::string viewportText() const;

    // Grid references.
    std::optional<GridRef> gridRef(Point point) const;
    std::optional<Point> pointFromGridRef(const GridRef& ref, PointSpace space) const;
    // The cell's grapheme cluster (empty for a blank cell or a spacer).
    std::u32string graphemes(const GridRef& ref) const;
    std::optional<std::string> hyperlinkUri(const GridRef& ref) const;
    std::optional<Style> cellStyle(const GridRef& ref) const;
    std::optional<std::uint64_t> cellWord(const GridRef& ref) const;
    // Track a cell; no value when the point does not exist.
    TrackedRef track(const GridRef& ref);
    TrackedRef track(Point point);

    // The full state, for the render state and the engine's own additions.
    TerminalCore& core() { return *core_; }
    const TerminalCore& core() const { return *core_; }

private:
    std::unique_ptr<TerminalCore> core_;
};

} // namespace vt
