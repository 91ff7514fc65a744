/*
 * Gives the outside its access to a terminal whose state lives in a TerminalCore: bytes, sizes,
 * scrolling and options go in, and values, text and cell references come out. Written bytes pass
 * through the core first and then to its tail. Positions take two forms, a Point counted in one of
 * four row spaces and a GridRef naming a page, its serial and a cell. The lookups that take a
 * GridRef go through resolve(), which checks it against the pages still listed, so a stale one
 * gives an empty result. track() turns a reference into a TrackedRef, whose pin and core are
 * shared state that is checked again at each read.
 */
#include "engine/Terminal.h"

#include "engine/Selection/Selection.h"
#include "engine/TerminalCore.h"
#include "engine/Unicode/Utf8.h"

#include <algorithm>

namespace vt {

namespace {


// The page row a grid reference names, when its page is still part of the terminal.
std::optional<RowRef> resolve(const TerminalCore& core, const GridRef& ref)
{
    // Both screens are searched, so a reference into the one that is not shown still resolves.
    // ref.node is only compared with listed pages and never followed itself, because the page it
    // names may be gone by now.
    for (const PageList* list : {core.primary.pages.get(), core.alternate.pages.get()}) {
        for (auto* n = list->first(); n; n = n->next) {
            if (n == ref.node) {
                // The address alone does not prove it is the same page: a later page may sit where
                // an old one was, and then the serials differ. Row and column are checked against
                // this page's own size, so callers can index its cells with ref.column without
                // another check.
                if (n->serial != ref.serial || ref.row >= n->fields().rows() || ref.column >= n->fields().columns())
                    return std::nullopt;
                // The first page can begin with rows that no longer belong to the list. With
                // firstOffset() 5, rows 0 to 4 are refused and row 5 is the oldest one that
                // resolves.
                if (n == list->first() && ref.row < list->firstOffset())
                    return std::nullopt;
                // Reached only once the reference has passed the checks, so a refused one leaves
                // the page as it was.
                n->restored();
                return RowRef{n, ref.row};
            }
        }
    }
    return std::nullopt;
}

} // namespace

// ---------------------------------------------------------------------------------------- tracked

TrackedRef::TrackedRef(std::shared_ptr<State> state) : state_(std::move(state)) {}
TrackedRef::~TrackedRef() = default;
// Moving empties the source's state_, so the moved-from object simply reports no value.
TrackedRef::TrackedRef(TrackedRef&&) noexcept = default;
TrackedRef& TrackedRef::operator=(TrackedRef&&) noexcept = default;

// The order of the tests matters: a default-made reference has no state, and the pin is not read
// unless the core is still set.
bool TrackedRef::hasValue() const
{
    return state_ && state_->core && state_->pin && state_->pin->valid && state_->pin->node;
}

std::optional<GridRef> TrackedRef::gridRef() const
{
    if (!hasValue())
        return std::nullopt;
    // The serial is read from the node now, so the result is a fresh GridRef for wherever the pin
    // has moved to, not the one given to track().
    const Pin& pin = *state_->pin;
    return GridRef{pin.node, pin.node->serial, pin.x, pin.y};
}

std::optional<Point> TrackedRef::point(PointSpace space) const
{
    const auto ref = gridRef();
    if (!ref)
        return std::nullopt;
    // Points of references on the screen that is not shown are given in its own terms.
    const TerminalCore& core = *state_->core;
    // The list is the one the cell was tracked on, whichever screen is shown now.
    const PageList& list = state_->alternate ? *core.alternate.pages : *core.primary.pages;
    const auto screenRow = list.screenRowOf(ref->node, ref->row);
    if (!screenRow)
        return std::nullopt;
    // The active area is the last core.rows rows of the list. With 124 rows in total and 24 on
    // screen it starts at screen row 100, so screen row 110 is active row 10 and row 99 has no
    // active point. The subtraction is unsigned and relies on the list holding at least core.rows
    // rows.
    const std::uint64_t activeTop = list.totalRows() - core.rows;
    switch (space) {
    case PointSpace::screen:
        return Point{space, Column(ref->column), Row(static_cast<std::uint32_t>(*screenRow))};
    case PointSpace::active:
        if (*screenRow < activeTop)
            return std::nullopt;
        return Point{space, Column(ref->column), Row(static_cast<std::uint32_t>(*screenRow - activeTop))};
    case PointSpace::history:
        // History counts from the same oldest row as screen space, so the number stays the same
        // and only the upper bound differs.
        if (*screenRow >= list.historyRows())
            return std::nullopt;
        return Point{space, Column(ref->column), Row(static_cast<std::uint32_t>(*screenRow))};
    case PointSpace::viewport: {
        // The viewport shows one screen at a time, so a cell on the other one has no place in it,
        // though it still has points in the other spaces.
        if (state_->alternate != core.alternateActive())
            return std::nullopt;
        const std::uint64_t top = core.viewportTop();
        if (*screenRow < top || *screenRow >= top + core.rows)
            return std::nullopt;
        return Point{space, Column(ref->column), Row(static_cast<std::uint32_t>(*screenRow - top))};
    }
    }
    return std::nullopt;
}

// ---------------------------------------------------------------------------------------- terminal

Terminal::Terminal(std::uint16_t columns, std::uint16_t rows) : core_(std::make_unique<TerminalCore>(*this, columns, rows)) {}

// Defined here because destroying the unique_ptr needs the full TerminalCore type, which the
// header only declares.
Terminal::~Terminal() = default;

void Terminal::write(std::span<const std::uint8_t> bytes)
{
    core_->write(bytes);
    // Runs after the core has parsed the bytes, so the tail is given the parser in the state this
    // chunk left it in.
    core_->tail.capture(bytes, core_->parser);
}

void Terminal::write(std::string_view bytes)
{
    write(std::span(reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size()));
}

void Terminal::resize(ColumnCount columns, RowCount rows, std::uint32_t cellWidth, std::uint32_t cellHeight)
{
    core_->resize(columns, rows, cellWidth, cellHeight);
}

void Terminal::scrollViewport(ScrollRequest request, std::int64_t value)
{
    core_->scrollViewport(request, value);
}

void Terminal::scrollViewport(Row screenRow)
{
    // The row is 32 bits and unsigned, so it fits the signed 64-bit value without loss or change
    // of sign.
    core_->scrollViewport(ScrollRequest::row, screenRow.value);
}

// The variant must hold exactly the type the option expects. For the options handled here a wrong
// type returns invalidValue before anything is changed, and monostate clears the setting, except
// for colorPalette, which has no unset form.
int Terminal::set(Option option, OptionValue value)
{
    TerminalCore& c = *core_;
    // Shared by the three dynamic colours. Only the default is replaced or cleared; a colour set
    // by the program is kept apart from it.
    auto rgbOrUnset = [&](DynamicColor& color) {
        if (auto* rgb = std::get_if<Rgb>(&value))
            color.defaultValue = *rgb;
        else if (std::holds_alternative<std::monostate>(value))
            color.defaultValue.reset();
        else
            return result::invalidValue;
        c.fullDirty = true;
        return result::success;
    };
    switch (option) {
    case Option::userData:
        if (auto* p = std::get_if<void*>(&value))
            userData = *p;
        else if (std::holds_alternative<std::monostate>(value))
            userData = nullptr;
        else
            return result::invalidValue;
        return result::success;
    case Option::writeBack:
        if (auto* f = std::get_if<WriteBackCallback>(&value))
            callbacks.writeBack = *f;
        else if (std::holds_alternative<std::monostate>(value))
            callbacks.writeBack = nullptr;
        else
            return result::invalidValue;
        return result::success;
    case Option::bell:
    case Option::titleChanged:
    case Option::workingDirectoryChanged: {
        // The three signals share one callback type, so a reference to the chosen slot lets one
        // block set or clear it.
        SignalCallback& target = option == Option::bell ? callbacks.bell
            : option == Option::titleChanged          ? callbacks.titleChanged
                                                      : callbacks.workingDirectoryChanged;
        if (auto* f = std::get_if<SignalCallback>(&value))
            target = *f;
        else if (std::holds_alternative<std::monostate>(value))
            target = nullptr;
        else
            return result::invalidValue;
        return result::success;
    }
    case Option::desktopNotification:
        if (auto* f = std::get_if<NotificationCallback>(&value))
            callbacks.desktopNotification = *f;
        else if (std::holds_alternative<std::monostate>(value))
            callbacks.desktopNotification = nullptr;
        else
            return result::invalidValue;
        return result::success;
    case Option::semanticPrompt:
        if (auto* f = std::get_if<SemanticPromptCallback>(&value))
            callbacks.semanticPrompt = *f;
        else if (std::holds_alternative<std::monostate>(value))
            callbacks.semanticPrompt = nullptr;
        else
            return result::invalidValue;
        return result::success;
    case Option::foregroundColor:
        return rgbOrUnset(c.foreground);
    case Option::backgroundColor:
        return rgbOrUnset(c.background);
    case Option::cursorColor:
        return rgbOrUnset(c.cursorColor);
    case Option::colorPalette:
        if (auto* p = std::get_if<Palette>(&value)) {
            c.defaultPalette = *p;
            // Entries the program changed keep the program's colour.
            for (std::size_t i = 0; i < 256; ++i) {
                // The mask holds one bit per entry, eight to a byte, and a set bit means the
                // program changed that entry. Entry 10 is bit 2 of byte 1. defaultPalette above
                // still takes the whole new palette, including the entries skipped here.
                if (!(c.paletteMask[i / 8] >> (i % 8) & 1))
                    c.currentPalette[i] = (*p)[i];
            }
            c.fullDirty = true;
            return result::success;
        }
        return result::invalidValue;
    case Option::scrollbackLimit:
        if (auto* n = std::get_if<std::uint64_t>(&value)) {
            c.scrollbackLimit = *n;
        } else if (std::holds_alternative<std::monostate>(value)) {
            // No value means no limit, which scrollbackLimit() reports as the largest 64-bit
            // number. A limit of 0 is a different setting.
            c.scrollbackLimit.reset();
        } else {
            return result::invalidValue;
        }
        // The limit goes to the primary screen's list only.
        c.primary.pages->setScrollbackLimit(c.scrollbackLimit);
        // A new limit can drop the row the viewport was pinned to. The dead pin is given back to
        // the list that owns it, and the pointer is cleared with it so that nothing reads it
        // afterwards.
        if (c.viewportPin && !c.viewportPin->valid) {
            c.primary.pages->destroyPin(c.viewportPin);
            c.viewportPin = nullptr;
        }
        c.fullDirty = true;
        return result::success;
    case Option::selection:
        return applySelectionOption(*this, value);
    case Option::tailLimit:
        // Here unset and 0 mean the same, unlike scrollbackLimit, where unset lifts the limit.
        if (auto* n = std::get_if<std::uint64_t>(&value))
            c.tail.setLimit(*n, c.parser);
        else if (std::holds_alternative<std::monostate>(value))
            c.tail.setLimit(0, c.parser);
        else
            return result::invalidValue;
        return result::success;
    }
    // Reached only when option holds a number outside the enum, since each case above returns.
    return result::invalidValue;
}

// The type of each returned expression picks the variant member, so a caller has to read the
// member that belongs to the id. Strings and the palette are copied into the result and stay
// unchanged by later writes.
DataValue Terminal::get(Data data, ModeQuery query) const
{
    const TerminalCore& c = *core_;
    switch (data) {
    case Data::columns: return c.columns;
    case Data::rows: return c.rows;
    case Data::cursorColumn: return c.screen().cursor.x;
    case Data::cursorRow: return c.screen().cursor.y;
    // The cast is needed: a plain int converts to none of the variant's number types without
    // narrowing.
    case Data::activeScreen: return static_cast<std::uint16_t>(c.alternateActive() ? 1 : 0);
    case Data::scrollbar: return scrollbar();
    case Data::mouseTracking: return mouseTracking();
    case Data::title: return c.title;
    case Data::workingDirectory: return c.workingDirectory;
    case Data::colorPalette: return c.currentPalette;
    case Data::tailLimit: return c.tail.limit();
    case Data::modeState: {
        // The number alone is ambiguous, as ANSI and private modes are numbered separately;
        // query.ansi says which set is meant. An unknown mode gives monostate, not false.
        const auto mode = modeFor(query.mode, query.ansi);
        if (!mode)
            return std::monostate{};
        // This mode is kept in its own flag and not read from the mode set. mode() makes the same
        // exception, and code that reads modes() directly has to do so too.
        if (*mode == Mode::keypadKeys)
            return c.keypadApplication;
        return c.modes.get(*mode);
    }
    case Data::atBoundary: return c.parser.atBoundary();
    }
    return std::monostate{};
}

std::uint16_t Terminal::columns() const { return core_->columns; }
std::uint16_t Terminal::rows() const { return core_->rows; }
Point Terminal::cursor() const
{
    return {PointSpace::active, Column(core_->screen().cursor.x), Row(core_->screen().cursor.y)};
}
bool Terminal::cursorVisible() const { return core_->modes.get(Mode::cursorVisible); }
bool Terminal::cursorPendingWrap() const { return core_->screen().cursor.pendingWrap; }
CursorShape Terminal::cursorShape() const { return core_->cursorShape; }
bool Terminal::cursorBlinking() const { return core_->cursorBlink; }
bool Terminal::isAlternateScreen() const { return core_->alternateActive(); }
// Returns the live string, so a caller that needs the text beyond the next write must copy it. The
// same holds for the other accessors that return references.
const std::string& Terminal::title() const { return core_->title; }
const std::string& Terminal::workingDirectory() const { return core_->workingDirectory; }
bool Terminal::mode(Mode m) const { return m == Mode::keypadKeys ? core_->keypadApplication : core_->modes.get(m); }
const ModeSet& Terminal::modes() const { return core_->modes; }
// The flags belong to the screen being shown, so switching screens changes which stack this
// returns.
const KittyFlagStack& Terminal::kittyFlags() const { return core_->screen().kitty; }
std::uint64_t Terminal::scrollbackLimit() const { return core_->scrollbackLimit.value_or(~std::uint64_t{0}); }
std::uint8_t Terminal::pointerShape() const { return core_->pointerShape; }
bool Terminal::atBoundary() const { return core_->parser.atBoundary(); }
const Palette& Terminal::palette() const { return core_->currentPalette; }
// With neither a program colour nor a default, text is white on black. cursorColor() has no such
// fallback and returns nothing, leaving the choice to the caller.
Rgb Terminal::foregroundColor() const { return core_->foreground.value().value_or(Rgb{0xFF, 0xFF, 0xFF}); }
Rgb Terminal::backgroundColor() const { return core_->background.value().value_or(Rgb{0, 0, 0}); }
std::optional<Rgb> Terminal::cursorColor() const { return core_->cursorColor.value(); }

Scrollbar Terminal::scrollbar() const
{
    const PageList& list = core_->pages();
    // When the viewport shows the newest rows, offset plus length equals total: 100 + 24 = 124.
    return {list.totalRows(), core_->viewportTop(), core_->rows};
}

bool Terminal::mouseTracking() const
{
    const auto& m = core_->modes;
    // Only the modes that ask for mouse events count; a report format such as SGR alone does not
    // turn tracking on.
    return m.get(Mode::mouseX10) || m.get(Mode::mouseNormal) || m.get(Mode::mouseButton) || m.get(Mode::mouseAny);
}

// Collects a copy of the settings that input encoding depends on. It does not follow later
// changes, so take a new one after a write.
InputModes Terminal::inputModes() const
{
    const auto& c = *core_;
    const auto& m = c.modes;
    InputModes in;
    in.cursorKeysApplication = m.get(Mode::cursorKeys);
    in.keypadApplication = c.keypadApplication;
    in.backarrowSendsBackspace = m.get(Mode::backarrowSendsBs);
    in.altEscPrefix = m.get(Mode::altEscPrefix);
    in.altSendsEscape = m.get(Mode::altSendsEscape);
    in.numLockKeypad = m.get(Mode::numLockKeypad);
    in.bracketedPaste = m.get(Mode::bracketedPaste);
    in.focusEvents = m.get(Mode::focusEvents);
    in.modifyOtherKeys2 = c.modifyOtherKeys2;
    in.kittyFlags = c.screen().kitty.current();
    // If several tracking modes are on, the one reporting the most events wins, so the order of
    // the tests is the rule.
    in.mouseEvents = m.get(Mode::mouseAny) ? MouseEvents::any
        : m.get(Mode::mouseButton)         ? MouseEvents::button
        : m.get(Mode::mouseNormal)         ? MouseEvents::normal
        : m.get(Mode::mouseX10)            ? MouseEvents::x10
                                           : MouseEvents::none;
    // The same scheme for the format: the first match in this order wins, and x10 remains when no
    // format mode is set.
    in.mouseFormat = m.get(Mode::mouseSgrPixels) ? MouseFormat::sgrPixels
        : m.get(Mode::mouseSgr)                  ? MouseFormat::sgr
        : m.get(Mode::mouseUrxvt)                ? MouseFormat::urxvt
        : m.get(Mode::mouseUtf8)                 ? MouseFormat::utf8
                                                 : MouseFormat::x10;
    in.mouseAlternateScroll = m.get(Mode::mouseAlternateScroll);
    in.alternateScreen = c.alternateActive();
    in.linefeedMode = m.get(Mode::linefeed);
    return in;
}

std::string Terminal::rowText(PointSpace space, Row row) const
{
    // A row that does not exist and a blank row both give an empty string.
    const auto r = core_->rowForPoint(space, row);
    if (!r)
        return {};
    std::string out;
    const Cell* cells = r->cells();
    std::size_t pendingSpaces = 0;
    // A page has its own column count, which can differ from the terminal's, so the loop stops at
    // the smaller of the two.
    for (std::size_t x = 0; x < core_->columns && x < r->node->fields().columns(); ++x) {
        const Cell c = cells[x];
        const WidthKind w = cell::width(c);
        // The spacers of wide characters are skipped without counting as blanks; otherwise a wide
        // character would be followed by a space that is not in the text.
        if (w == WidthKind::spacerTail || w == WidthKind::spacerHead)
            continue;
        if (!cell::hasText(c) || cell::codepoint(c) == ' ') {
            // Blanks are only counted, and written once text follows them. The cells a, blank,
            // blank, b, blank give "a", two spaces and "b", and the last blank is never written.
            ++pendingSpaces;
            continue;
        }
        out.append(pendingSpaces, ' ');
        pendingSpaces = 0;
        appendUtf8(out, cell::codepoint(c));
        for (char32_t extra : r->page().graphemes(&cells[x]))
            appendUtf8(out, extra);
    }
    return out;
}

std::string Terminal::viewportText() const
{
    std::vector<std::string> lines;
    for (std::uint32_t y = 0; y < core_->rows; ++y)
        lines.push_back(rowText(PointSpace::viewport, Row(y)));
    // Only empty rows at the end go. Rows "a", "", "b", "" become "a\n\nb", so the gap in the
    // middle keeps later rows in place.
    while (!lines.empty() && lines.back().empty())
        lines.pop_back();
    std::string out;
    for (std::size_t i = 0; i < lines.size(); ++i) {
        if (i)
            out.push_back('\n');
        out += lines[i];
    }
    return out;
}

std::optional<GridRef> Terminal::gridRef(Point point) const
{
    // rowForPoint() is given only the row, so the column has to be checked here.
    if (point.column >= core_->columns)
        return std::nullopt;
    const auto r = core_->rowForPoint(point.space, point.row);
    if (!r)
        return std::nullopt;
    // The row stored is the one within the page, not point.row, which depends on the point space.
    return GridRef{r->node, r->node->serial, point.column, r->y};
}

std::optional<Point> Terminal::pointFromGridRef(const GridRef& ref, PointSpace space) const
{
    const auto r = resolve(*core_, ref);
    if (!r)
        return std::nullopt;
    const TerminalCore& c = *core_;
    // This is the list of the shown screen, while resolve() accepts both. TrackedRef::point()
    // differs here, as it also gives points for the hidden screen.
    const PageList& list = c.pages();
    const auto screenRow = list.screenRowOf(r->node, r->y);
    if (!screenRow)
        return std::nullopt; // a reference on the screen that is not shown
    const std::uint64_t activeTop = list.totalRows() - c.rows;
    switch (space) {
    case PointSpace::screen:
        return Point{space, Column(ref.column), Row(static_cast<std::uint32_t>(*screenRow))};
    case PointSpace::active:
        if (*screenRow < activeTop)
            return std::nullopt;
        return Point{space, Column(ref.column), Row(static_cast<std::uint32_t>(*screenRow - activeTop))};
    case PointSpace::history:
        if (*screenRow >= list.historyRows())
            return std::nullopt;
        return Point{space, Column(ref.column), Row(static_cast<std::uint32_t>(*screenRow))};
    case PointSpace::viewport: {
        const std::uint64_t top = c.viewportTop();
        // With the viewport's top at 90 and 24 rows, screen rows 90 to 113 become viewport rows 0
        // to 23 and row 114 is outside.
        if (*screenRow < top || *screenRow >= top + c.rows)
            return std::nullopt;
        return Point{space, Column(ref.column), Row(static_cast<std::uint32_t>(*screenRow - top))};
    }
    }
    return std::nullopt;
}

std::u32string Terminal::graphemes(const GridRef& ref) const
{
    const auto r = resolve(*core_, ref);
    if (!r)
        return {};
    const Cell* c = r->cells() + ref.column;
    if (!cell::hasText(*c) || cell::width(*c) == WidthKind::spacerTail || cell::width(*c) == WidthKind::spacerHead)
        return {};
    // The cell holds the first code point; any others of the cluster are kept by the page and
    // follow in order.
    std::u32string out(1, cell::codepoint(*c));
    for (char32_t extra : r->page().graphemes(c))
        out.push_back(extra);
    return out;
}

std::optional<std::string> Terminal::hyperlinkUri(const GridRef& ref) const
{
    const auto r = resolve(*core_, ref);
    if (!r)
        return std::nullopt;
    const Cell* c = r->cells() + ref.column;
    const auto id = r->page().cellHyperlink(c);
    if (!id)
        return std::nullopt;
    // The URI is copied into a string of its own, so the result does not depend on the page
    // staying in place.
    return std::string(r->page().hyperlink(id).uri);
}

std::optional<Style> Terminal::cellStyle(const GridRef& ref) const
{
    const auto r = resolve(*core_, ref);
    if (!r)
        return std::nullopt;
    // The style id is looked up in the page that holds the cell, so the cell and the table always
    // come from the same page.
    return r->page().style(cell::styleId(r->cells()[ref.column]));
}

std::optional<std::uint64_t> Terminal::cellWord(const GridRef& ref) const
{
    const auto r = resolve(*core_, ref);
    if (!r)
        return std::nullopt;
    // A cell whose word is 0 still gives a value; only a reference that does not resolve gives
    // none.
    return r->cells()[ref.column];
}

TrackedRef Terminal::track(const GridRef& ref)
{
    const auto r = resolve(*core_, ref);
    if (!r)
        return {};
    TerminalCore& c = *core_;
    // The pin has to be made by the list that owns the page, and resolve() does not say which
    // screen matched. The answer is kept in the state because point() needs it later.
    const bool alternate = c.alternate.pages->contains(r->node);
    PageList& list = alternate ? *c.alternate.pages : *c.primary.pages;
    auto state = std::make_shared<TrackedRef::State>();
    state->core = &c;
    state->alternate = alternate;
    state->pin = list.createPin(r->node, r->y, ref.column);
    // The core gets a raw pointer that does not keep the state alive; ownership goes to the
    // returned TrackedRef. This must come before the move below, which leaves state empty.
    c.tracked.push_back(state.get());
    return TrackedRef(std::move(state));
}

TrackedRef Terminal::track(Point point)
{
    // The point is read against the grid as it is now. From then on the pin follows the cell, not
    // the position.
    const auto ref = gridRef(point);
    if (!ref)
        return {};
    return track(*ref);
}

} // namespace vt
