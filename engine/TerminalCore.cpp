#include "engine/TerminalCore.h"
#include "engine/Sgr.h"

#include <algorithm>
#include <cstring>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace vt {

static_assert(ParserHandler<TerminalCore>);

namespace {

// DEC special graphics for 0x5F..0x7E.
constexpr char32_t decSpecial[32] = {
    0x00A0, 0x25C6, 0x2592, 0x2409, 0x240C, 0x240D, 0x240A, 0x00B0, 0x00B1, 0x2424, 0x240B, 0x2518, 0x2510,
    0x250C, 0x2514, 0x253C, 0x23BA, 0x23BB, 0x2500, 0x23BC, 0x23BD, 0x251C, 0x2524, 0x2534, 0x252C, 0x2502,
    0x2264, 0x2265, 0x03C0, 0x2260, 0x00A3, 0x00B7,
};

char32_t translate(Charset charset, char32_t cp)
{
    switch (charset) {
    case Charset::decSpecialGraphics:
        if (cp >= 0x5F && cp <= 0x7E)
            return decSpecial[cp - 0x5F];
        return cp;
    case Charset::british:
        return cp == '#' ? U'\u00A3' : cp;
    case Charset::ascii:
    case Charset::utf8:
        break;
    }
    return cp;
}

// Ranges of code points are tested together, without a branch each: text mixes scripts, marks
// and emoji with no pattern to predict.
constexpr unsigned inRange(char32_t cp, char32_t first, char32_t lastInRange)
{
    return cp - first <= lastInRange - first;
}

// CJK ideographs, kana and Hangul syllables are the bulk of wide text: they are always wide and
// never join what came before (unless a Prepend character or, for syllables, a leading jamo did),
// so they skip segmentation and the width lookup.
constexpr bool isCommonWide(char32_t cp)
{
    return (inRange(cp, 0x4E00, 0x9FFF) | inRange(cp, 0x3400, 0x4DBF) | inRange(cp, 0xAC00, 0xD7A3) | inRange(cp, 0x3041, 0x3096)
               | inRange(cp, 0x30A1, 0x30FA))
        != 0;
}

// For a code point of isCommonWide: true when it starts a new cluster after `before`.
constexpr bool startsClusterAfter(char32_t before, char32_t cp)
{
    const bool safeBefore = before < 0x600 || (before >= 0x0E00 && before < 0x110BD);
    const bool leadingJamo = (before >= 0x1100 && before <= 0x115F) || (before >= 0xA960 && before <= 0xA97F);
    return safeBefore && !(cp >= 0xAC00 && leadingJamo);
}

// For a code point's table information: printed in a cell of its own (one or two columns), it
// never joins what came before and never pulls what follows, so after another such code point it
// always starts a cluster.
constexpr bool startsOwnCluster(std::uint8_t info)
{
    return (info & (codepointInfo::joinsBefore | codepointInfo::pullsAfter)) == 0 && (info & codepointInfo::widthMask) != 0;
}

// Only a presentation selector, a second regional indicator or a Hangul vowel or final jamo can
// change a cluster's width (see graphemeWidth); other joiners and marks add nothing.
constexpr bool changesClusterWidth(char32_t cp)
{
    return (inRange(cp, 0xFE0E, 0xFE0F) | inRange(cp, 0x1F1E6, 0x1F1FF) | inRange(cp, 0x1160, 0x11FF) | inRange(cp, 0xD7B0, 0xD7FF)) != 0;
}

// Zero-width space, word joiner and zero-width no-break space are clusters of their own to the
// segmenter, yet print nothing: they ride along with the cell before, so that copied text and
// search keep them.
constexpr bool ridesAlong(char32_t cp)
{
    return cp == 0x200B || cp == 0x2060 || cp == 0xFEFF;
}

// Writes ASCII bytes over `n` cells of one row with the pen's `base`, giving back the clusters
// and links the old cells own; the styles they had and the pen's are left for the page to count
// again (Page::stopCountingStyles).
inline void writeAsciiCells(Page& page, std::uint64_t word, Cell* cells, const std::uint8_t* bytes, std::size_t n, Cell base)
{
    if (word & (row::grapheme | row::hyperlink)) [[unlikely]]
        page.releaseCells(cells, n);
    if (n - 2 < 7) {
        // Two to eight cells, the usual words between cursor moves, written as the first four
        // and the last four (overlapping, each index clamped into the run): a loop's exit on a
        // length that follows no pattern is mispredicted about every call.
        const std::size_t last = n - 1;
        for (std::size_t i = 0; i < 4; ++i) {
            const std::size_t front = std::min(i, last);
            const std::size_t back = last - std::min(3 - i, last);
            cells[front] = base | (Cell{bytes[front]} << cell::contentShift);
            cells[back] = base | (Cell{bytes[back]} << cell::contentShift);
        }
    } else if (n == 1) {
        cells[0] = base | (Cell{bytes[0]} << cell::contentShift);
#if defined(__SSE2__)
    } else if (n - 9 < 8) {
        // Nine to sixteen: the first eight and the last eight, widened to cells eight at a time.
        const __m128i zero = _mm_setzero_si128();
        const __m128i pen = _mm_set1_epi64x(static_cast<long long>(base));
        auto eight = [&](std::size_t at) {
            std::uint64_t v;
            std::memcpy(&v, bytes + at, 8);
            const __m128i words = _mm_unpacklo_epi8(_mm_cvtsi64_si128(static_cast<long long>(v)), zero);
            const __m128i low = _mm_unpacklo_epi16(words, zero);
            const __m128i high = _mm_unpackhi_epi16(words, zero);
            const __m128i c[4] = {_mm_unpacklo_epi32(low, zero), _mm_unpackhi_epi32(low, zero), _mm_unpacklo_epi32(high, zero),
                _mm_unpackhi_epi32(high, zero)};
            for (int k = 0; k < 4; ++k)
                _mm_storeu_si128(reinterpret_cast<__m128i*>(cells + at + 2 * k),
                                 _mm_or_si128(_mm_slli_epi64(c[k], cell::contentShift), pen));
        };
        eight(0);
        eight(n - 8);
#endif
    } else {
        for (std::size_t i = 0; i < n; ++i)
            cells[i] = base | (Cell{bytes[i]} << cell::contentShift);
    }
    page.stopCountingStyles();
}

} // namespace

TrackedRef::State::~State()
{
    if (core) {
        auto& list = core->tracked;
        list.erase(std::remove(list.begin(), list.end(), this), list.end());
        PageList& pages = alternate ? *core->alternate.pages : *core->primary.pages;
        if (pin)
            pages.destroyPin(pin);
    }
}

TerminalCore::TerminalCore(Terminal& owner, std::uint16_t columns, std::uint16_t rows)
    : owner(owner),
      columns(std::clamp<std::uint16_t>(columns, 1, limits::maxColumns)),
      rows(std::clamp<std::uint16_t>(rows, 1, limits::maxRows))
{
    primary.pages = std::make_unique<PageList>(this->columns, this->rows, scrollbackLimit);
    alternate.pages = std::make_unique<PageList>(this->columns, this->rows, std::uint64_t{0});
    primary.images = std::make_unique<ImageStorage>(*primary.pages);
    alternate.images = std::make_unique<ImageStorage>(*alternate.pages);
    scrollBottom = static_cast<std::uint16_t>(this->rows - 1);
    scrollRight = static_cast<std::uint16_t>(this->columns - 1);
    defaultPalette = vt::defaultPalette();
    currentPalette = defaultPalette;
    resetTabStops();
}

TerminalCore::~TerminalCore()
{
    for (auto* state : tracked) {
        // The page lists go with the terminal: references lose their value.
        PageList& pages = state->alternate ? *alternate.pages : *primary.pages;
        if (state->pin)
            pages.destroyPin(state->pin);
        state->pin = nullptr;
        state->core = nullptr;
    }
    tracked.clear();
    if (viewportPin)
        primary.pages->destroyPin(viewportPin);
    dropPromptTop();
}

void TerminalCore::write(std::span<const std::uint8_t> bytes)
{
    parser.feed(bytes, *this);
}

void TerminalCore::writeBack(std::string_view bytes)
{
    if (owner.callbacks.writeBack)
        owner.callbacks.writeBack(owner, std::span(reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size()));
}

Cell TerminalCore::blankCell() const
{
    return cell::blankWithBackground(screen().cursor.style.background);
}

std::uint16_t TerminalCore::penStyleIdSlow(PageNode* node, bool* moved)
{
    return penStyleIdInline(node, moved);
}

[[gnu::always_inline]] inline std::uint16_t TerminalCore::penStyleIdInline(PageNode* node, bool* moved)
{
    // The common ways take no call: the style recent, found in the page or added with room to
    // spare. A full set goes the long way, out of line.
    Screen& s = screen();
    const Style& pen = s.cursor.style;
    const std::uint32_t hash = styleHash(pen);
    Screen::RecentStyle& recent = s.recentStyles[hash % s.recentStyles.size()];
    std::uint16_t id;
    if (recent.hash == hash && node->page().isStyleId(recent.id, pen)) {
        id = recent.id;
    } else if (pen.isDefault()) {
        id = 0;
    } else {
        id = node->page().internStyleWithRoom(pen, hash);
        if (id == 0) [[unlikely]]
            return penStyleIdSweeping(node, moved, hash);
        recent = {hash, id};
    }
    return keepPenStyleId(node, id);
}

std::uint16_t TerminalCore::penStyleIdSweeping(PageNode* node, bool* moved, std::uint32_t hash)
{
    Screen& s = screen();
    const Style& pen = s.cursor.style;
    Screen::RecentStyle& recent = s.recentStyles[hash % s.recentStyles.size()];
    std::uint16_t id = node->page().internStyle(pen, hash);
    if (id == 0) [[unlikely]] {
        if (moved)
            *moved = true;
        while (id == 0 && pages().makeRoom(node, PageNeed::styles)) {
            node = activeRow(s.cursor.y).node;
            id = node->page().internStyle(pen, hash);
        }
    }
    if (id != 0)
        recent = {hash, id};
    return keepPenStyleId(node, id);
}

[[gnu::always_inline]] inline std::uint16_t TerminalCore::keepPenStyleId(PageNode* node, std::uint16_t id)
{
    Screen& s = screen();
    s.styleSerial = node->serial;
    s.styleGeneration = node->page().styleGeneration();
    s.stylePen = penVersion_;
    s.styleId = id;
    // A style found or added is not the default one.
    s.styleAnyPage = id == 0 && s.cursor.style.isDefault();
    if (s.penAttribute != Screen::noPenAttribute && id != 0)
        s.attributeStyles[s.penAttribute] = {s.styleSerial, s.styleGeneration, id};
    return id;
}

std::uint16_t TerminalCore::penHyperlinkId(PageNode* node)
{
    Screen& s = screen();
    if (!s.hyperlink.active)
        return 0;
    Page& page = node->page();
    if (s.linkSerial == node->serial && s.linkGeneration == page.hyperlinkGeneration() && s.linkPen == linkVersion_ && s.linkId != 0)
        return s.linkId;
    const HyperlinkValue value{s.hyperlink.explicitId, s.hyperlink.implicitNumber, s.hyperlink.id, s.hyperlink.uri};
    std::uint16_t id = page.internHyperlink(value);
    while (id == 0) {
        if (!pages().makeRoom(node, PageNeed::hyperlinks))
            break;
        node = activeRow(s.cursor.y).node;
        // The row is in another page now, or its page was rebuilt: the style id penIds found
        // is not this page's.
        penStyleIdSlow(node);
        node = activeRow(s.cursor.y).node;
        id = node->page().internHyperlink(value);
    }
    s.linkSerial = node->serial;
    s.linkGeneration = node->page().hyperlinkGeneration();
    s.linkPen = linkVersion_;
    s.linkId = id;
    return id;
}

void TerminalCore::fixWideBoundariesSlow(const RowRef& r, std::size_t x0, std::size_t x1)
{
    Cell* cells = r.cells();
    Page& page = r.page();
    // Both halves go: the caller may write only part of [x0, x1).
    if (x0 > 0 && cell::width(cells[x0]) == WidthKind::spacerTail)
        splitWide(r, x0);
    if (x1 < page.columns() && x1 > 0 && cell::width(cells[x1 - 1]) == WidthKind::wide) {
        page.releaseCell(&cells[x1 - 1]);
        page.releaseCell(&cells[x1]);
        cells[x1 - 1] = 0;
        cells[x1] = 0;
    }
}

void TerminalCore::wrapLine()
{
    Screen& s = screen();
    activeRow(s.cursor.y).word() |= row::wrap;
    index();
    activeRow(s.cursor.y).word() |= row::wrapContinuation;
    s.cursor.x = leftMargin();
    s.cursor.pendingWrap = false;
}

// The end both ASCII ways share: the cells written under the pen, the style's references taken,
// the cursor after the run.
[[gnu::always_inline]] inline void TerminalCore::finishAsciiRun(Page& page, std::uint64_t& word, Cell* cells, const std::uint8_t* bytes,
                                                                std::size_t count, std::uint16_t x, std::uint16_t styleId)
{
    Screen& s = screen();
    const Cell base = (Cell{styleId} << cell::styleShift) | (Cell{static_cast<std::uint8_t>(s.cursor.semantic)} << cell::semanticShift)
        | (s.cursor.protectedText ? cell::protectedBit : 0);
    writeAsciiCells(page, word, cells, bytes, count, base);
    word |= row::dirty | (styleId ? row::styled : 0);
    const std::size_t after = x + count;
    const auto last = static_cast<std::uint16_t>(after - 1);
    const char32_t final = bytes[count - 1];
    lastCellX = last;
    previousCodepoint = final;
    if (after == columns) {
        s.cursor.x = last;
        s.cursor.pendingWrap = modes.get(Mode::wraparound);
    } else {
        s.cursor.x = static_cast<std::uint16_t>(after);
    }
    lastCellValid = true;
    breaker.restart(final);
    lastFed_ = final;
    lastFedPulls_ = false;
}

void TerminalCore::printAsciiSlow(const std::uint8_t* bytes, std::size_t count)
{
    // What printAscii leaves: a pending wrap, a pen whose style the row's page has not looked up,
    // halves of wide characters or clusters and links under the text, and (through the general
    // way) margins, links, insert mode and national charsets.
    Screen& s = screen();
    const Charset gl = s.charsets.designations[s.charsets.gl];
    if (s.charsets.singleShift >= 0 || (gl != Charset::ascii && gl != Charset::utf8)
        || (modes.bits() & ((std::uint64_t{1} << static_cast<unsigned>(Mode::insert)) | (std::uint64_t{1} << static_cast<unsigned>(Mode::leftRightMargins))))
        || s.hyperlink.active) [[unlikely]] {
        printAsciiGeneral(bytes, count);
        return;
    }
    if (s.cursor.pendingWrap) [[unlikely]] {
        if (!modes.get(Mode::wraparound)) {
            printAsciiGeneral(bytes, count);
            return;
        }
        wrapLine();
    }
    const std::uint16_t x = s.cursor.x;
    if (count - 1 >= std::size_t{columns} - x) [[unlikely]] {
        printAsciiGeneral(bytes, count);
        return;
    }
    RowRef row = activeRow(s.cursor.y);
    std::uint16_t styleId = s.styleId;
    if (s.stylePen != penVersion_
        || (!s.styleAnyPage && (s.styleSerial != row.node->serial || s.styleGeneration != row.node->fields().styleGeneration())))
        [[unlikely]] {
        styleId = penStyleIdSlow(row.node);
        row = activeRow(s.cursor.y);
    }
    Page& page = row.node->page();
    std::uint64_t& word = page.rowWord(row.y);
    Cell* cells = page.cells(row.y) + x;
    // Only a wide character's half at either end can be cut; most text has none.
    if ((cells[0] | cells[count - 1]) & cell::widthMask) [[unlikely]]
        fixWideBoundaries(row, x, x + count);
    finishAsciiRun(page, word, cells, bytes, count, x, styleId);
}

void TerminalCore::printAsciiGeneral(const std::uint8_t* bytes, std::size_t count)
{
    Screen& s = screen();
    if (printsOneByOne()) {
        for (std::size_t i = 0; i < count; ++i)
            printCodepoint(bytes[i]);
        return;
    }
    const bool autowrap = modes.get(Mode::wraparound);
    const std::uint16_t margin = rightMargin();
    const Cell pen = (Cell{static_cast<std::uint8_t>(s.cursor.semantic)} << cell::semanticShift)
        | (s.cursor.protectedText ? cell::protectedBit : 0);
    while (count > 0) {
        if (s.cursor.pendingWrap && autowrap)
            wrapLine();
        const std::uint16_t x = s.cursor.x;
        // A cursor right of the right margin writes up to the last column; after a wrap it is back
        // inside the margins.
        const std::uint16_t right = x > margin ? static_cast<std::uint16_t>(columns - 1) : margin;
        std::size_t room = right >= x ? std::size_t{right} - x + 1 : 1;
        const std::size_t n = std::min(count, room);
        const PenIds ids = penIds(s.cursor.y);
        const std::uint16_t styleId = ids.style;
        const std::uint16_t linkId = ids.link;
        const RowRef& row = *ids.row;
        Page& page = row.page();
        std::uint64_t& word = page.rowWord(row.y);
        Cell* cells = page.cells(row.y) + x;
        // The new cells' link references are taken before old cells give theirs up: the cells
        // written over may hold the last reference to this very link.
        if (linkId)
            page.retainHyperlink(linkId, static_cast<std::uint32_t>(n));
        // Only a wide character's half at either end can be cut; most text has none.
        if ((cells[0] | cells[n - 1]) & cell::widthMask) [[unlikely]]
            fixWideBoundaries(row, x, x + n);
        const Cell base = pen | (Cell{styleId} << cell::styleShift);
        writeAsciiCells(page, word, cells, bytes, n, base);
        word |= row::dirty | (styleId ? row::styled : 0);
        if (linkId) {
            page.linkCells(cells, n, linkId);
            word |= row::hyperlink;
        }
        lastCellX = static_cast<std::uint16_t>(x + n - 1);
        previousCodepoint = bytes[n - 1];
        bytes += n;
        count -= n;
        if (!autowrap && count > 0) {
            // Without wrapping, the last column takes the run's last character.
            bytes += count - 1;
            count = 1;
        }
        if (x + n > right) {
            s.cursor.x = right;
            s.cursor.pendingWrap = autowrap;
        } else {
            s.cursor.x = static_cast<std::uint16_t>(x + n);
        }
    }
    lastCellValid = true;
    breaker.restart(previousCodepoint);
    lastFed_ = previousCodepoint;
    lastFedPulls_ = false;
}

void TerminalCore::writeCell(std::uint16_t x, char32_t cp, int width)
{
    Screen& s = screen();
    const PenIds pen = penIds(s.cursor.y);
    const std::uint16_t styleId = pen.style;
    const std::uint16_t linkId = pen.link;
    const RowRef* r = pen.row;
    Page& page = r->page();
    Cell* cells = r->cells();
    // As in printAscii: link references first, the cells written over may hold the last one.
    const int linked = std::min<int>(width, columns - x);
    if (linkId)
        page.retainHyperlink(linkId, static_cast<std::uint32_t>(linked));
    fixWideBoundaries(*r, x, std::min<std::size_t>(x + width, columns));
    const Cell base = (Cell{styleId} << cell::styleShift) | (Cell{static_cast<std::uint8_t>(s.cursor.semantic)} << cell::semanticShift)
        | (s.cursor.protectedText ? cell::protectedBit : 0);
    page.releaseCell(&cells[x]);
    cells[x] = base | (Cell{cp} << cell::contentShift) | (width == 2 ? Cell{1} << cell::widthShift : 0);
    std::uint32_t used = 1;
    if (width == 2 && x + 1 < columns) {
        page.releaseCell(&cells[x + 1]);
        cells[x + 1] = base | (Cell{2} << cell::widthShift);
        used = 2;
    }
    page.retainStyle(styleId, used);
    r->word() |= row::dirty | (styleId ? row::styled : 0);
    if (linkId) {
        page.linkCells(cells + x, static_cast<std::size_t>(linked), linkId);
        r->word() |= row::hyperlink;
    }
}

void TerminalCore::printCodepoint(char32_t cp)
{
    Screen& s = screen();
    if (cp < 0x80 || (cp < 0x100 && s.charsets.singleShift >= 0)) {
        const std::int8_t slot = s.charsets.singleShift >= 0 ? s.charsets.singleShift : static_cast<std::int8_t>(s.charsets.gl);
        s.charsets.singleShift = -1;
        cp = translate(s.charsets.designations[static_cast<std::size_t>(slot)], cp);
    }
    if (cp < 0x20 || cp == 0x7F)
        return;

    if (isCommonWide(cp) && (!lastCellValid || startsClusterAfter(lastFed_, cp))) {
        breaker.restart(cp);
        lastFed_ = cp;
        lastFedPulls_ = false;
        printWide(cp);
        return;
    }
    lastFed_ = cp;
    bool joinsBefore = false;
    bool pullsAfter = false;
    const int width = codepointWidth(cp, joinsBefore, pullsAfter);
    const bool mayJoin = lastCellValid && modes.get(Mode::graphemeCluster);
    const bool pulled = lastFedPulls_;
    lastFedPulls_ = pullsAfter;
    if (!mayJoin || (!joinsBefore && !pulled)) {
        // A new cluster for certain: segmentation starts over at this code point.
        breaker.restart(cp);
    } else {
        bool moved = false;
        if (joinCluster(cp, nullptr, moved))
            return;
    }
    if (width <= 0) {
        // Other zero-width characters with nothing to join are dropped.
        if (lastCellValid && ridesAlong(cp)) {
            bool moved = false;
            appendToCluster(cp, nullptr, moved);
        }
        return;
    }
    printWidth(cp, std::min(width, 2));
}

bool TerminalCore::joinCluster(char32_t cp, const RowRef* cursorRow, bool& moved)
{
    if (breaker.startsCluster(cp))
        return false;
    appendToCluster(cp, cursorRow, moved);
    return true;
}

void TerminalCore::appendToCluster(char32_t cp, const RowRef* cursorRow, bool& moved)
{
    Screen& s = screen();
    RowRef row = cursorRow ? *cursorRow : activeRow(s.cursor.y);
    Cell* c = row.cells() + lastCellX;
    if (!cell::hasText(*c))
        return;
    // A cell that was no cluster yet is one of exactly its code point and `cp` after this.
    bool pair = cell::kind(*c) == ContentKind::codepoint;
    if (!row.page().appendGrapheme(c, cp)) {
        moved = true;
        pair = false;
        // A page split off for the active area may have no room for clusters yet either.
        for (bool added = false; !added && pages().makeRoom(activeRow(s.cursor.y).node, PageNeed::graphemes);) {
            const RowRef& again = activeRow(s.cursor.y);
            c = again.cells() + lastCellX;
            added = again.page().appendGrapheme(c, cp);
        }
        row = activeRow(s.cursor.y);
        c = row.cells() + lastCellX;
    }
    row.word() |= row::grapheme | row::dirty;
    if (!changesClusterWidth(cp))
        return;
    int clusterWidth = 0;
    if (pair) {
        clusterWidth = graphemeWidth(cell::codepoint(*c), cp);
    } else {
        char32_t cluster[limits::maxGraphemeExtra + 1];
        std::size_t length = 0;
        cluster[length++] = cell::codepoint(*c);
        for (char32_t extra : row.page().graphemes(c))
            cluster[length++] = extra;
        clusterWidth = graphemeWidth(std::u32string_view(cluster, length));
    }
    const bool cursorAfterNarrow = s.cursor.pendingWrap ? s.cursor.x == lastCellX : s.cursor.x == lastCellX + 1;
    const bool cursorAfterWide = s.cursor.pendingWrap ? s.cursor.x == lastCellX + 1 : s.cursor.x == lastCellX + 2;
    if (cell::width(*c) == WidthKind::narrow && clusterWidth == 2 && lastCellX + 1 < columns) {
        Cell* next = c + 1;
        if (cursorAfterNarrow && lastCellX + 1 <= rightMargin()) {
            fixWideBoundaries(row, lastCellX + 1u, lastCellX + 2u); // the cell taken may be half of a wide one
            row.page().releaseCell(next);
            const auto sid = cell::styleId(*c);
            row.page().retainStyle(sid);
            *next = (Cell{sid} << cell::styleShift) | (Cell{2} << cell::widthShift) | (*c & (cell::semanticMask | cell::protectedBit));
            *c = cell::withWidth(*c, WidthKind::wide);
            if (lastCellX + 1 >= rightMargin()) {
                s.cursor.x = static_cast<std::uint16_t>(lastCellX + 1);
                s.cursor.pendingWrap = modes.get(Mode::wraparound);
            } else {
                s.cursor.x = static_cast<std::uint16_t>(lastCellX + 2);
            }
        }
    } else if (cell::width(*c) == WidthKind::wide && clusterWidth == 1 && cursorAfterWide && lastCellX + 1 < columns) {
        Cell* tail = c + 1;
        row.page().releaseCell(tail);
        *tail = 0;
        *c = cell::withWidth(*c, WidthKind::narrow);
        s.cursor.x = static_cast<std::uint16_t>(lastCellX + 1);
        s.cursor.pendingWrap = false;
    }
}

void TerminalCore::printCodepoints(const char32_t* cps, std::size_t count)
{
    Screen& s = screen();
    if (printsOneByOne()) {
        for (std::size_t i = 0; i < count; ++i)
            printCodepoint(cps[i]);
        return;
    }
    if (s.hyperlink.active || modes.get(Mode::leftRightMargins)) {
        // Rare: links and left and right margins take the general ways, piece by piece.
        for (std::size_t i = 0; i < count;) {
            if (cps[i] >= 0x80) {
                printCodepoint(cps[i++]);
                continue;
            }
            std::uint8_t bytes[64];
            std::size_t n = 0;
            for (; i < count && cps[i] < 0x80 && n < sizeof bytes; ++i)
                bytes[n++] = static_cast<std::uint8_t>(cps[i]);
            printAscii(bytes, n);
        }
        return;
    }
    // What printAscii, printCodepoint and writeCell look up for every call, looked up once: modes
    // and the pen are fixed for the run, the row until the cursor leaves it or rows move. Without
    // left and right margins a line runs from column 0 to the last.
    const CodepointTable& table = codepointTable();
    const bool autowrap = modes.get(Mode::wraparound);
    const bool clustering = modes.get(Mode::graphemeCluster);
    const auto last = static_cast<std::uint16_t>(columns - 1);
    const Cell pen = (Cell{static_cast<std::uint8_t>(s.cursor.semantic)} << cell::semanticShift)
        | (s.cursor.protectedText ? cell::protectedBit : 0);
    bool ready = false;
    RowRef row;
    Page* page = nullptr;
    Cell* cells = nullptr;
    std::size_t pageColumns = 0;
    std::uint16_t styleId = 0;
    Cell base = 0;
    auto takeRow = [&] {
        const PenIds ids = penIds(s.cursor.y);
        row = *ids.row;
        page = &row.page();
        cells = row.cells();
        pageColumns = page->columns();
        styleId = ids.style;
        base = pen | (Cell{styleId} << cell::styleShift);
        row.word() |= row::dirty | (styleId ? row::styled : 0);
        ready = true;
    };
    // The first character of a call that the run below takes: the row is taken up for it where the
    // general way would take it up too, as it writes the character there without moving the cursor
    // first (no wrap pending, room before the last column).
    auto takeRowFor = [&](char32_t cp) {
        const unsigned width = isSimpleNarrow(cp) ? 1 : isCommonWide(cp) ? 2 : table.info(cp) & codepointInfo::widthMask;
        if (s.cursor.x + width > last)
            return false;
        takeRow();
        return true;
    };
    for (std::size_t i = 0; i < count; ++i) {
        const char32_t cp = cps[i];
        if (!s.cursor.pendingWrap && (isSimpleNarrow(cp) || (!lastFedPulls_ && (isCommonWide(cp) || startsOwnCluster(table.info(cp)))))
            && (ready || takeRowFor(cp))) {
            // A run of characters over blank cells of this row that start clusters of their own
            // (printable ASCII, CJK ideographs, kana and Hangul syllables, looked up for nothing;
            // emoji and most letters of other scripts, after a look-up), with accents on the first
            // ones: nothing but the cells, their clusters and the cursor changes until it ends.
            std::uint16_t x = s.cursor.x;
            std::uint16_t lastX = x;
            char32_t lastWritten = 0;
            bool accented = false;
            std::size_t j = i;
            for (; j < count; ++j) {
                const char32_t c = cps[j];
                const bool narrow = isSimpleNarrow(c);
                bool wide = !narrow;
                if (!narrow && !isCommonWide(c)) {
                    // A combining diacritical mark on one of the first kinds (accented Latin text):
                    // after these characters it always joins, so it skips the segmenter. When the
                    // grapheme storage is full the general way makes room. After other characters
                    // the segmenter's state may matter to what follows (emoji sequences, Indic
                    // conjuncts), so a mark there ends the run.
                    if (clustering && inRange(c, 0x300, 0x36F) && (isSimpleNarrow(lastWritten) || isCommonWide(lastWritten))
                        && page->appendGrapheme(cells + lastX, c)) {
                        accented = true;
                        continue;
                    }
                    const std::uint8_t info = table.info(c);
                    if (!startsOwnCluster(info))
                        break;
                    wide = (info & codepointInfo::widthMask) == 2;
                }
                const std::uint16_t width = wide ? 2 : 1;
                // Room for the character without reaching the last column, over cells that own
                // nothing and are no halves of wide ones.
                if (x + width > last || ((cells[x] | cells[x + width - 1]) & (cell::ownedMask | cell::widthMask)))
                    break;
                cells[x] = base | (Cell{c} << cell::contentShift) | (Cell{wide} << cell::widthShift);
                // A wide character's spacer tail, written without a branch on the width.
                Cell spare = 0;
                *(wide ? &cells[x + 1] : &spare) = base | (Cell{2} << cell::widthShift);
                lastX = x;
                lastWritten = c;
                x = static_cast<std::uint16_t>(x + width);
            }
            if (j != i) {
                const char32_t final = cps[j - 1];
                page->retainStyle(styleId, static_cast<std::uint32_t>(x - s.cursor.x));
                if (accented)
                    row.word() |= row::grapheme | row::dirty;
                lastFed_ = final;
                lastFedPulls_ = false;
                // After a mark too: the breaker takes a cluster going on from an Extend mark as
                // one starting at it.
                breaker.restart(final);
                lastCellX = lastX;
                lastCellValid = true;
                previousCodepoint = lastWritten;
                s.cursor.x = x;
                i = j - 1;
                continue;
            }
        }
        // As printCodepoint, with printAscii's rule that ASCII never joins what came before.
        const std::uint8_t info = table.info(cp);
        const int width = info & codepointInfo::widthMask;
        const bool pulled = lastFedPulls_ & (cp >= 0x80);
        lastFedPulls_ = (info & codepointInfo::pullsAfter) != 0;
        lastFed_ = cp;
        if (clustering & lastCellValid & (((info & codepointInfo::joinsBefore) != 0) | pulled)) {
            if (!breaker.startsCluster(cp)) {
                if (!changesClusterWidth(cp)) {
                    // The common join: a mark or joiner onto the cell just printed (on the cursor's
                    // row, which the first code point of a call has not taken up yet).
                    const RowRef& r = ready ? row : activeRow(s.cursor.y);
                    Cell* c = r.cells() + lastCellX;
                    if (!cell::hasText(*c))
                        continue;
                    if (r.page().appendGrapheme(c, cp)) {
                        r.word() |= row::grapheme | row::dirty;
                        continue;
                    }
                }
                bool moved = false;
                appendToCluster(cp, ready ? &row : nullptr, moved);
                if (moved)
                    ready = false;
                continue;
            }
        } else {
            breaker.restart(cp);
        }
        if (width == 0) {
            // As in printCodepoint.
            if (ridesAlong(cp) && lastCellValid) [[unlikely]] {
                bool moved = false;
                appendToCluster(cp, ready ? &row : nullptr, moved);
                if (moved)
                    ready = false;
            }
            continue;
        }

        // printWidth and writeCell.
        if (s.cursor.pendingWrap && autowrap) {
            wrapLine();
            ready = false;
        }
        std::uint16_t x = s.cursor.x;
        if (x + width > last + 1) [[unlikely]] {
            // A wide character at the last column (one compare: whether it is wide follows no
            // pattern, its reaching the edge is rare).
            if (!autowrap || last == 0)
                continue; // no room for a wide character
            // A spacer head marks the column the wide character could not use.
            const RowRef& r = activeRow(s.cursor.y);
            fixWideBoundaries(r, x, x + 1u);
            r.page().releaseCell(r.cells() + x);
            r.cells()[x] = Cell{3} << cell::widthShift;
            r.word() |= row::dirty;
            wrapLine();
            ready = false;
            x = s.cursor.x;
        }
        if (!ready)
            takeRow();
        const bool wide = width == 2;
        const std::size_t end = std::min<std::size_t>(x + width, columns);
        if (((cells[x] | cells[end - 1]) & cell::widthMask)
            && ((x > 0 && cell::width(cells[x]) == WidthKind::spacerTail) || (end < pageColumns && cell::width(cells[end - 1]) == WidthKind::wide)))
            [[unlikely]]
            fixWideBoundariesSlow(row, x, end);
        page->releaseCell(&cells[x]);
        cells[x] = base | (Cell{cp} << cell::contentShift) | (Cell{wide} << cell::widthShift);
        // The spacer tail of a wide character, written without a branch on the width: text mixes
        // both with no pattern to predict.
        const bool tail = wide && x < last;
        Cell spare = 0;
        Cell* second = tail ? &cells[x + 1] : &spare;
        page->releaseCell(second);
        *second = base | (Cell{2} << cell::widthShift);
        page->retainStyle(styleId, 1 + std::uint32_t{tail});
        lastCellX = x;
        lastCellValid = true;
        previousCodepoint = cp;
        if (x + width > last) {
            s.cursor.x = last;
            s.cursor.pendingWrap = autowrap;
        } else {
            s.cursor.x = static_cast<std::uint16_t>(x + width);
        }
    }
}

void TerminalCore::printWide(char32_t cp)
{
    printWidth(cp, 2);
}

void TerminalCore::printWidth(char32_t cp, int width)
{
    Screen& s = screen();
    const bool autowrap = modes.get(Mode::wraparound);
    if (s.cursor.pendingWrap && autowrap)
        wrapLine();
    const std::uint16_t right = s.cursor.x > rightMargin() ? static_cast<std::uint16_t>(columns - 1) : rightMargin();
    if (width == 2 && s.cursor.x == right) {
        if (!autowrap || right == leftMargin())
            return; // no room for a wide character
        // A spacer head marks the column the wide character could not use.
        const RowRef& r = activeRow(s.cursor.y);
        fixWideBoundaries(r, s.cursor.x, s.cursor.x + 1u);
        r.page().releaseCell(r.cells() + s.cursor.x);
        r.cells()[s.cursor.x] = Cell{3} << cell::widthShift;
        r.word() |= row::dirty;
        wrapLine();
    }
    if (modes.get(Mode::insert))
        insertChars(width);
    writeCell(s.cursor.x, cp, width);
    lastCellX = s.cursor.x;
    lastCellValid = true;
    previousCodepoint = cp;
    if (s.cursor.x + width > right) {
        s.cursor.x = right;
        s.cursor.pendingWrap = autowrap;
    } else {
        s.cursor.x = static_cast<std::uint16_t>(s.cursor.x + width);
    }
}

void TerminalCore::repeatPrevious(int count)
{
    if (previousCodepoint == 0xFFFFFFFF)
        return;
    const char32_t cp = previousCodepoint;
    count = std::min(count, static_cast<int>(columns) * static_cast<int>(rows));
    if (cp < 0x80) {
        std::uint8_t buffer[256];
        std::memset(buffer, static_cast<int>(cp), sizeof buffer);
        while (count > 0) {
            const int n = std::min(count, 256);
            printAscii(buffer, static_cast<std::size_t>(n));
            count -= n;
        }
        return;
    }
    for (int i = 0; i < count; ++i) {
        lastCellValid = false;
        printCodepoint(cp);
    }
}

// Last in the file: with the pen's style look-up inlined, printAscii placed before the Unicode
// print paths shifted their code and measured them a few percent slower.
void TerminalCore::printAscii(const std::uint8_t* bytes, std::size_t count)
{
    // Most text lands inside one row with nothing special about it: no margins, links, insert
    // mode or national charset, the pen's style known in the row's page, no wide character or
    // cluster under it. That case takes the short way here, which calls nothing; everything
    // else the slower ones.
    Screen& s = screen();
    const Charset gl = s.charsets.designations[s.charsets.gl];
    const std::uint16_t x = s.cursor.x;
    if (s.charsets.singleShift >= 0 || (gl != Charset::ascii && gl != Charset::utf8)
        || (modes.bits() & ((std::uint64_t{1} << static_cast<unsigned>(Mode::insert)) | (std::uint64_t{1} << static_cast<unsigned>(Mode::leftRightMargins))))
        || s.hyperlink.active || s.cursor.pendingWrap || count - 1 >= std::size_t{columns} - x) [[unlikely]] {
        printAsciiSlow(bytes, count);
        return;
    }
    const RowRef* row = &activeRow(s.cursor.y);
    PageNode* node = row->node;
    if (s.stylePen != penVersion_
        || (!s.styleAnyPage && (s.styleSerial != node->serial || s.styleGeneration != node->fields().styleGeneration()))) [[unlikely]] {
        // A new pen, or the cursor's row in another page: the style is looked up there (which
        // may move the row to another page).
        bool moved = false;
        penStyleIdInline(node, &moved);
        if (moved) [[unlikely]] {
            row = &activeRow(s.cursor.y);
            node = row->node;
        }
    }
    Page& page = node->page();
    const std::uint32_t y = row->y;
    std::uint64_t& word = page.rowWord(y);
    Cell* cells = page.cells(y) + x;
    if ((cells[0] | cells[count - 1]) & cell::widthMask) [[unlikely]] {
        printAsciiSlow(bytes, count);
        return;
    }
    finishAsciiRun(page, word, cells, bytes, count, x, s.styleId);
}

} // namespace vt
