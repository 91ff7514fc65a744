#include "engine/Snapshot/Crc32c.h"
#include "engine/Snapshot/PendingTail.h"
#include "engine/Snapshot/Snapshot.h"
#include "engine/Snapshot/SnapshotFormat.h"
#include "engine/Snapshot/WideCells.h"
#include "engine/TerminalCore.h"

#include <algorithm>
#include <new>

namespace vt {
namespace {

using namespace snapshot;

struct Record {
    std::uint16_t tag = 0;
    Reader payload;
};

// Record framing over the caller's buffer; payloads are read in place.
class RecordSource {
public:
    explicit RecordSource(std::span<const std::uint8_t> bytes) : in_(bytes.data(), bytes.size()) {}
    Reader& raw() { return in_; }

    // The next record with a known tag; records with reserved tags are checked and skipped.
    Record next()
    {
        for (;;) {
            const auto* header = in_.take(recordHeaderBytes);
            if (!header)
                fail(SnapshotError::endOfStream);
            std::uint16_t tag;
            std::uint32_t length;
            std::uint32_t stored;
            std::memcpy(&tag, header, 2);
            std::memcpy(&length, header + 2, 4);
            std::memcpy(&stored, header + 6, 4);
            const auto* body = in_.take(length);
            if (!body)
                fail(SnapshotError::endOfStream);
            const std::uint32_t crc = crc32cFinish(crc32cUpdate(crc32cUpdate(crc32cInit, header, 6), body, length));
            if (crc != stored)
                fail(SnapshotError::invalidChecksum);
            if (isKnownTag(tag))
                return {tag, Reader(body, length)};
        }
    }
    Record expect(Tag tag)
    {
        Record r = next();
        if (r.tag != static_cast<std::uint16_t>(tag))
            fail(SnapshotError::unexpectedRecordTag);
        return r;
    }

private:
    Reader in_;
};

void finish(const Reader& r)
{
    if (r.failed())
        fail(SnapshotError::endOfStream);
    if (r.remaining() != 0)
        fail(SnapshotError::payloadNotExhausted);
}

void readRgb(Reader& r, Rgb& rgb)
{
    rgb.r = r.u8();
    rgb.g = r.u8();
    rgb.b = r.u8();
}

// A style that fails its checks reads as the default style.
Style readStyle(Reader& r)
{
    const auto* p = r.take(16);
    if (!p)
        return {};
    Style s;
    std::memcpy(&s, p, 16);
    for (const Color* c : {&s.foreground, &s.background, &s.underlineColor}) {
        if (static_cast<std::uint8_t>(c->kind) > 2)
            return {};
        if (c->kind == Color::Kind::none && (c->a || c->b || c->c))
            return {};
        if (c->kind == Color::Kind::palette && (c->b || c->c))
            return {};
    }
    if (s.underline > 5 || s.reserved[0] || s.reserved[1])
        return {};
    return s;
}

void readDynamic(Reader& r, DynamicColor& c)
{
    for (auto* v : {&c.defaultValue, &c.override}) {
        const bool present = r.u8() == 1;
        Rgb rgb;
        readRgb(r, rgb);
        *v = present ? std::optional<Rgb>(rgb) : std::nullopt;
    }
}

Charsets readCharsets(Reader& r)
{
    const std::uint8_t a = r.u8();
    const std::uint8_t b = r.u8();
    Charsets c;
    for (std::size_t i = 0; i < 4; ++i)
        c.designations[i] = static_cast<Charset>((a >> (2 * i)) & 3);
    c.gl = b & 3;
    c.gr = (b >> 2) & 3;
    const int shift = (b >> 4) & 7;
    c.singleShift = static_cast<std::int8_t>(shift >= 1 && shift <= 4 ? shift - 1 : -1);
    return c;
}

// The rest of a hyperlink entry of kind 1 or 2; nullopt when it is dropped (an empty id or URI,
// or one longer than the engine keeps).
struct HyperlinkRead {
    bool explicitId = false;
    std::uint32_t number = 0;
    std::string_view id;
    std::string_view uri;
};
std::optional<HyperlinkRead> readHyperlink(Reader& r, std::uint8_t kind)
{
    HyperlinkRead h;
    if (kind == 1) {
        h.number = r.u32();
    } else {
        h.explicitId = true;
        h.id = r.string();
    }
    h.uri = r.string();
    if (h.uri.empty() || (h.explicitId && h.id.empty()) || h.uri.size() > limits::maxHyperlinkUriBytes
        || h.id.size() > limits::maxHyperlinkIdBytes)
        return std::nullopt;
    return h;
}

// Snapshot ids (u16) to the ids of the page being read. Only the entries one page set are
// cleared after it.
struct IdMap {
    std::vector<std::uint16_t> to;
    std::vector<std::uint8_t> seen;
    std::vector<std::uint16_t> used;
    bool active = false;

    bool empty() const { return !active; }
    std::uint16_t& operator[](std::uint16_t id) { return to[id]; }
    // False for an id a page named before (the first entry wins).
    bool firstTime(std::uint16_t id)
    {
        if (seen[id])
            return false;
        seen[id] = 1;
        used.push_back(id);
        return true;
    }
    // In use for one page record (when it names any ids), cleared when the record is done with.
    struct Use {
        IdMap& map;
        Use(IdMap& m, bool needed) : map(m)
        {
            if (!needed)
                return;
            if (map.to.empty()) {
                map.to.assign(65536, 0);
                map.seen.assign(65536, 0);
            }
            map.active = true;
        }
        ~Use()
        {
            for (const std::uint16_t id : map.used) {
                map.to[id] = 0;
                map.seen[id] = 0;
            }
            map.used.clear();
            map.active = false;
        }
        Use(const Use&) = delete;
        Use& operator=(const Use&) = delete;
    };
};

class Decoder {
public:
    Decoder(std::span<const std::uint8_t> bytes, const SnapshotDecoder::Options& options) : src_(bytes), options_(options) {}
    std::unique_ptr<Terminal> run();

private:
    void readTerminal(Record rec);
    void readScreen(Record rec, std::vector<bool>& seen);
    // Null when the page would take the terminal past its page memory budget.
    PageNode* readPage(Record rec, PageList& list);
    void readImageState(Record rec, std::uint16_t key, Screen& screen);
    void readPlacement(Reader& r, Screen& screen, const std::vector<PageNode*>* pages, PageNode* page, bool apply);
    void readImageData(Record rec);
    void readLazy();
    Screen& screenFor(std::uint16_t key) { return key == 0 ? core().primary : core().alternate; }
    TerminalCore& core() { return terminal_->core(); }

    RecordSource src_;
    SnapshotDecoder::Options options_;
    std::unique_ptr<Terminal> terminal_;
    std::uint16_t screenCount_ = 0;
    std::uint16_t activeKey_ = 0;
    std::uint64_t lineLimit_ = 0;
    std::uint8_t cursorShape_[2] = {1, 1};
    std::size_t pageBytes_ = 0;
    std::size_t pageMemoryLimit_ = 0;
    std::uint16_t standardRows_ = 0;
    // Snapshot ids to page ids, kept from one page record to the next: a history of thousands of
    // pages allocates them once.
    IdMap styleMap_;
    IdMap linkMap_;
};

std::unique_ptr<Terminal> Decoder::run()
{
    Reader& raw = src_.raw();
    const auto* m = raw.take(magic.size());
    if (!m || std::memcmp(m, magic.data(), magic.size()) != 0)
        fail(raw.failed() ? SnapshotError::endOfStream : SnapshotError::invalidMagic);
    const std::uint16_t v = raw.u16();
    if (raw.failed())
        fail(SnapshotError::endOfStream);
    if (v != version)
        fail(SnapshotError::unsupportedVersion);

    readTerminal(src_.expect(Tag::terminal));
    std::vector<bool> seen(2, false);
    Record next = src_.next();
    for (std::uint16_t i = 0; i < screenCount_; ++i) {
        if (next.tag != static_cast<std::uint16_t>(Tag::screen))
            fail(SnapshotError::unexpectedRecordTag);
        Reader peek = next.payload;
        const std::uint16_t key = peek.u16();
        readScreen(next, seen);
        next = src_.next();
        if (next.tag == static_cast<std::uint16_t>(Tag::imageState)) {
            readImageState(next, key, screenFor(key));
            next = src_.next();
        }
    }
    if (next.tag != static_cast<std::uint16_t>(Tag::pendingTail))
        fail(SnapshotError::unexpectedRecordTag);
    if (next.payload.remaining() > options_.continuationLimit)
        fail(SnapshotError::continuationLimitExceeded);
    const std::span<const std::uint8_t> tail(next.payload.position(), next.payload.remaining());
    if (auto e = validateTail(tail); e != SnapshotError::none)
        fail(e);
    finish(src_.expect(Tag::endOfEager).payload);

    // Replay the tail: the parser then stands where the old terminal's stood.
    TerminalCore& c = core();
    if (!tail.empty()) {
        c.tail.setLimit(options_.keepTailCapture ? options_.continuationLimit : tail.size(), c.parser);
        terminal_->write(tail);
        std::vector<std::uint8_t> again;
        const auto e = canonicalTail(c.tail, c.parser, again);
        if (e != SnapshotError::none && e != SnapshotError::continuationDisabled)
            fail(SnapshotError::outOfMemory);
        if (e != SnapshotError::none || !std::equal(again.begin(), again.end(), tail.begin(), tail.end()))
            fail(SnapshotError::invalidContinuation);
    } else if (options_.keepTailCapture) {
        c.tail.setLimit(options_.continuationLimit, c.parser);
    }
    if (!options_.keepTailCapture)
        c.tail.setLimit(0, c.parser);

    readLazy();
    // Images whose data never came would be shown as nothing: they go.
    for (std::uint16_t key = 0; key < 2; ++key) {
        ImageStorage& storage = *screenFor(key).images;
        std::vector<std::uint32_t> empty;
        for (const auto& [id, image] : storage.images()) {
            if (image.data.empty())
                empty.push_back(id);
        }
        for (const auto id : empty)
            storage.removeImage(id);
        screenFor(key).pages->finishRestore();
    }
    c.primary.pages->setScrollbackLimit(c.scrollbackLimit);
    c.alternate.pages->setScrollbackLimit(std::uint64_t{0});
    c.activateScreen(activeKey_ == 1);
    c.cursorShape = static_cast<CursorShape>(cursorShape_[activeKey_]);
    c.fullDirty = true;
    return std::move(terminal_);
}

void Decoder::readTerminal(Record rec)
{
    Reader& r = rec.payload;
    const std::uint16_t columns = r.u16();
    const std::uint16_t rows = r.u16();
    const std::uint32_t widthPx = r.u32();
    const std::uint32_t heightPx = r.u32();
    std::uint16_t top = r.u16(), bottom = r.u16(), left = r.u16(), right = r.u16();
    r.u8(); // status display
    activeKey_ = r.u16();
    screenCount_ = r.u16();
    const std::uint32_t prev = r.u32();
    if (r.failed())
        fail(SnapshotError::endOfStream);
    // The receiver's own limits bound the grid, whatever the stream says.
    if (columns == 0 || rows == 0 || columns > limits::maxColumns || rows > limits::maxRows)
        fail(SnapshotError::invalidDimensions);
    if (screenCount_ != 1 && screenCount_ != 2)
        fail(SnapshotError::invalidScreenCount);
    if (activeKey_ > 1 || activeKey_ >= screenCount_)
        activeKey_ = 0;
    terminal_ = std::make_unique<Terminal>(columns, rows);
    TerminalCore& c = core();
    c.cellWidth = std::max<std::uint32_t>(widthPx / columns, 1);
    c.cellHeight = std::max<std::uint32_t>(heightPx / rows, 1);
    if (bottom < top || bottom >= rows)
        top = 0, bottom = static_cast<std::uint16_t>(rows - 1);
    if (right < left || right >= columns)
        left = 0, right = static_cast<std::uint16_t>(columns - 1);
    c.scrollTop = top, c.scrollBottom = bottom, c.scrollLeft = left, c.scrollRight = right;
    c.previousCodepoint = (prev < 0x110000 && !(prev >= 0xD800 && prev <= 0xDFFF)) ? prev : noCodepoint;
    c.cursorStyleDefault = r.u8() != 0;
    const std::uint8_t shape = r.u8();
    c.defaultCursorShape = static_cast<CursorShape>(shape <= 3 ? shape : 1);
    const std::uint8_t blink = r.u8();
    c.defaultCursorBlink = blink == 1 || blink == 2 ? blink : 0;
    c.keypadApplication = r.u8() == 1;
    c.modifyOtherKeys2 = r.u8() == 1;
    r.u8(); // mouse events and format follow from the modes
    r.u8();
    r.u8();
    const std::uint8_t pointer = r.u8();
    c.pointerShape = pointer <= 33 ? pointer : defaultPointerShape;
    c.cursorBlink = r.u8() == 1;
    c.modes.setBits(r.u64());
    c.savedModes.setBits(r.u64());
    r.u64(); // default modes are the engine's own
    readDynamic(r, c.background);
    readDynamic(r, c.foreground);
    readDynamic(r, c.cursorColor);
    r.u64(); // byte limit: the engine bounds scrollback by lines
    const std::uint64_t lines = r.u64();
    lineLimit_ = std::min(lines == noLimit ? options_.scrollbackLimit : lines, options_.scrollbackLimit);
    c.scrollbackLimit = lineLimit_;
    standardRows_ = Page::standardCapacity(columns).rows;
    pageMemoryLimit_ = options_.pageMemoryLimit;
    if (pageMemoryLimit_ == 0) {
        const std::uint64_t pages = (std::uint64_t{rows} * 2 + lineLimit_) / standardRows_ + 4;
        pageMemoryLimit_ = static_cast<std::size_t>(std::max<std::uint64_t>(pages * limits::standardPageBytes * 4, std::uint64_t{64} << 20));
    }
    const auto* tabs = r.take((columns + 7u) / 8);
    c.tabStops = std::vector<bool>(columns, false); // libstdc++ 12's vector<bool>::assign overflows
    if (tabs) {
        for (std::size_t x = 0; x < columns; ++x)
            c.tabStops[x] = (tabs[x / 8] >> (x % 8)) & 1;
    }
    for (Rgb& rgb : c.defaultPalette)
        readRgb(r, rgb);
    c.currentPalette = c.defaultPalette;
    if (const auto* mask = r.take(32))
        std::memcpy(c.paletteMask.data(), mask, 32);
    for (std::size_t i = 0; i < 256; ++i) {
        if (c.paletteMask[i / 8] >> (i % 8) & 1)
            readRgb(r, c.currentPalette[i]);
    }
    c.workingDirectory = std::string(r.string());
    const auto title = r.string();
    c.title = std::string(title.substr(0, limits::maxTitleBytes));
    finish(r);
}

void Decoder::readScreen(Record rec, std::vector<bool>& seen)
{
    Reader& r = rec.payload;
    const std::uint16_t key = r.u16();
    const std::uint16_t pageCount = r.u16();
    r.u64(); // history rows: what arrives is what counts
    if (r.failed())
        fail(SnapshotError::endOfStream);
    if (key > 1)
        fail(SnapshotError::invalidKey);
    if (pageCount == 0)
        fail(SnapshotError::invalidPageCount);
    if (key >= screenCount_)
        fail(SnapshotError::unexpectedScreenKey);
    if (seen[key])
        fail(SnapshotError::duplicateScreen);
    seen[key] = true;
    TerminalCore& c = core();
    Screen& s = screenFor(key);
    CursorState cursor;
    cursor.x = r.u16();
    cursor.y = r.u16();
    const std::uint8_t shape = r.u8();
    cursorShape_[key] = shape <= 3 ? shape : 1;
    const std::uint8_t flags = r.u8();
    cursor.pendingWrap = flags & 1;
    cursor.protectedText = flags & 2;
    const auto semantic = static_cast<std::uint8_t>((flags >> 2) & 3);
    cursor.semantic = static_cast<SemanticContent>(semantic <= 2 ? semantic : 0);
    cursor.style = readStyle(r);
    s.nextImplicitId = r.u32();
    s.charsets = readCharsets(r);
    const std::uint8_t protection = r.u8();
    s.protectionMode = protection <= 2 ? protection : 0;
    const std::uint8_t index = r.u8();
    std::array<std::uint8_t, limits::kittyFlagStackDepth> stack{};
    if (const auto* p = r.take(stack.size()))
        std::memcpy(stack.data(), p, stack.size());
    s.kitty.restore(stack, index <= 7 ? index : 0);
    r.u8(), r.u8(); // prompt click mode: not kept by the engine
    std::optional<SavedCursor> saved;
    if (r.u8() != 0) {
        SavedCursor sc;
        sc.x = r.u16();
        sc.y = r.u16();
        sc.style = readStyle(r);
        const std::uint8_t f = r.u8();
        sc.protectedText = f & 1;
        sc.pendingWrap = f & 2;
        sc.origin = f & 4;
        sc.charsets = readCharsets(r);
        saved = sc;
    }
    s.hyperlink = {};
    const std::uint8_t kind = r.u8();
    if (kind == 1 || kind == 2) {
        if (auto h = readHyperlink(r, kind)) {
            s.hyperlink.active = true;
            s.hyperlink.explicitId = h->explicitId;
            s.hyperlink.implicitNumber = h->number;
            s.hyperlink.id = std::string(h->id);
            s.hyperlink.uri = std::string(h->uri);
        }
    } else if (kind != 0) {
        r.take(r.remaining()); // the rest of the payload is discarded; the cursor has no link
    }
    if (r.failed())
        fail(SnapshotError::endOfStream);
    finish(r);

    PageList& list = *s.pages;
    list.clearForBuild();
    for (std::uint16_t i = 0; i < pageCount; ++i) {
        PageNode* node = readPage(src_.expect(Tag::page), list);
        if (!node)
            fail(SnapshotError::pageSizeOverflow);
        list.linkLast(node);
    }
    if (list.totalRows() < c.rows)
        fail(SnapshotError::insufficientRows);
    list.finishRestore();
    // The cursor stays inside the screen; a pending wrap only holds at the last column.
    cursor.y = std::min<std::uint16_t>(cursor.y, static_cast<std::uint16_t>(c.rows - 1));
    cursor.x = std::min<std::uint16_t>(cursor.x, static_cast<std::uint16_t>(c.columns - 1));
    cursor.pendingWrap = cursor.pendingWrap && cursor.x == c.columns - 1;
    if (saved) {
        saved->y = std::min<std::uint16_t>(saved->y, static_cast<std::uint16_t>(c.rows - 1));
        saved->x = std::min<std::uint16_t>(saved->x, static_cast<std::uint16_t>(c.columns - 1));
        saved->pendingWrap = saved->pendingWrap && saved->x == c.columns - 1;
    }
    s.cursor = cursor;
    s.saved = saved;
    s.images->setByteLimit(std::min(options_.imageStorageLimit, limits::kittyImageStorageBytes));
    c.activateScreen(key == 1);
    c.penChanged();
    c.linkChanged();
    c.activateScreen(false);
}

PageNode* Decoder::readPage(Record rec, PageList& list)
{
    Reader& r = rec.payload;
    PageCapacity cap;
    cap.columns = r.u16();
    cap.rows = r.u16();
    const std::uint16_t styleCount = r.u16();
    const std::uint16_t linkCount = r.u16();
    cap.styles = r.u16();
    cap.hyperlinkBytes = r.u16();
    cap.graphemeBytes = r.u32();
    cap.stringBytes = r.u32();
    if (r.failed())
        fail(SnapshotError::endOfStream);
    if (cap.columns == 0 || cap.rows == 0)
        fail(SnapshotError::invalidDimensions);
    // Every page of a screen has the terminal's width; the engine relies on it.
    if (cap.columns != list.columns())
        fail(SnapshotError::invalidPageDimensions);
    // No page larger than the engine itself would make: as many rows as a standard page holds,
    // the tables at most as large as growing a page makes them.
    if (cap.rows > standardRows_ || cap.styles > 32768 || cap.graphemeBytes > (1u << 24) || cap.stringBytes > (1u << 24))
        fail(SnapshotError::pageTooLarge);
    // Tables smaller than the cells will need (down to none) are fine: a page grows them.
    const std::size_t bytes = std::max(Page::byteSize(cap), limits::standardPageBytes);
    if (pageBytes_ + bytes > pageMemoryLimit_)
        return nullptr;
    pageBytes_ += bytes;
    PageNode* node = list.takeRestorePage(cap);
    try {
        Page& page = node->page();
        page.setRows(cap.rows);
        IdMap::Use styles(styleMap_, styleCount != 0);
        IdMap& styleMap = styleMap_;
        if (styleCount) {
            for (std::uint16_t i = 0; i < styleCount; ++i) {
                const std::uint16_t id = r.u16();
                const Style style = readStyle(r);
                if (id == 0 || !styleMap.firstTime(id))
                    continue;
                if (!style.isDefault())
                    styleMap[id] = page.internStyle(style);
            }
        }
        IdMap::Use links(linkMap_, linkCount != 0);
        IdMap& linkMap = linkMap_;
        std::vector<std::uint16_t> ownRefs;
        if (linkCount) {
            for (std::uint16_t i = 0; i < linkCount; ++i) {
                const std::uint16_t id = r.u16();
                const std::uint8_t kind = r.u8();
                if (r.failed())
                    fail(SnapshotError::endOfStream);
                if (kind != 1 && kind != 2)
                    fail(SnapshotError::invalidKind);
                const auto h = readHyperlink(r, kind);
                if (!h || id == 0 || !linkMap.firstTime(id))
                    continue;
                const std::uint16_t nid = page.internHyperlink({h->explicitId, h->number, h->id, h->uri});
                if (nid) {
                    page.retainHyperlink(nid);
                    ownRefs.push_back(nid);
                    linkMap[id] = nid;
                }
            }
        }
        for (std::uint16_t y = 0; y < cap.rows; ++y) {
            const std::uint8_t flags = r.u8();
            const std::uint16_t n = r.u16();
            if (r.failed())
                fail(SnapshotError::endOfStream);
            if (n > cap.columns)
                fail(SnapshotError::invalidRowCellCount);
            std::uint64_t& word = page.rowWord(y);
            word |= (flags & rowFlag::wrap ? row::wrap : 0) | (flags & rowFlag::wrapContinuation ? row::wrapContinuation : 0);
            const std::uint8_t prompt = (flags >> rowFlag::semanticShift) & 3;
            if (prompt == 1 || prompt == 2)
                word |= std::uint64_t{prompt} << row::semanticShift;
            const std::uint8_t code = (flags >> rowFlag::widthShift) & 3;
            Cell* cells = page.cells(y);
            const std::size_t width = std::size_t{1} << code;
            const auto* p = r.take(width * n);
            if (!p)
                fail(SnapshotError::endOfStream);
            if (code == 0) {
                for (std::size_t i = 0; i < n; ++i)
                    cells[i] = Cell{p[i]} << cell::contentShift;
                continue;
            }
            if (code == 1) {
                for (std::size_t i = 0; i < n; ++i) {
                    std::uint16_t v;
                    std::memcpy(&v, p + 2 * i, 2);
                    const char32_t cp = v >= 0xD800 && v <= 0xDFFF ? 0xFFFD : v;
                    cells[i] = Cell{cp} << cell::contentShift;
                }
                continue;
            }
            bool wide = false;
            for (std::size_t i = 0; i < n; ++i) {
                Cell v = 0;
                std::memcpy(&v, p + width * i, width);
                if (v == 0)
                    continue;
                const auto linkId = static_cast<std::uint16_t>(v >> 48);
                Cell c = v & ((Cell{1} << 48) - 1) & ~cell::hyperlinkBit;
                switch (cell::kind(c)) {
                case ContentKind::codepoint:
                case ContentKind::codepointGrapheme: {
                    const std::uint32_t raw = cell::content(c);
                    char32_t cp = raw > 0x10FFFF || (raw >= 0xD800 && raw <= 0xDFFF) ? 0xFFFD : raw;
                    if (cp == 0x10EEEE)
                        word |= row::virtualPlaceholder;
                    c = (c & ~(cell::contentMask | cell::kindMask)) | (Cell{cp} << cell::contentShift);
                    break;
                }
                case ContentKind::backgroundPalette: c &= ~(Cell{0xFFFF00} << cell::contentShift); break;
                default: break;
                }
                if (cell::semantic(c) == SemanticContent{3})
                    c &= ~cell::semanticMask;
                if (const auto s = cell::styleId(c)) {
                    const std::uint16_t mapped = styleMap.empty() ? 0 : styleMap[s];
                    c = cell::withStyle(c, mapped);
                    if (mapped) {
                        page.retainStyle(mapped);
                        word |= row::styled;
                    }
                }
                wide |= cell::width(c) != WidthKind::narrow;
                cells[i] = c;
                if (linkId && !linkMap.empty() && linkMap[linkId]) {
                    page.retainHyperlink(linkMap[linkId]);
                    if (page.setCellHyperlink(cells + i, linkMap[linkId]))
                        word |= row::hyperlink;
                    else
                        page.releaseHyperlink(linkMap[linkId]);
                }
            }
            if (wide)
                repairWidths(cells, n, cap.columns, word & row::wrap);
        }
        const std::uint32_t graphemes = r.u32();
        for (std::uint32_t i = 0; i < graphemes && !r.failed(); ++i) {
            const std::uint16_t y = r.u16();
            const std::uint16_t x = r.u16();
            const std::uint16_t count = r.u16();
            const auto* p = r.take(std::size_t{count} * 4);
            if (!p || y >= cap.rows || x >= cap.columns)
                continue;
            Cell* c = page.cells(y) + x;
            if (cell::kind(*c) != ContentKind::codepoint || cell::codepoint(*c) == 0)
                continue;
            for (std::uint16_t k = 0; k < count; ++k) {
                std::uint32_t cp;
                std::memcpy(&cp, p + 4 * k, 4);
                if (cp == 0 || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF))
                    continue;
                if (!page.appendGrapheme(c, cp)) {
                    page.clearGrapheme(c);
                    break;
                }
                page.rowWord(y) |= row::grapheme;
            }
        }
        for (const auto id : ownRefs)
            page.releaseHyperlink(id);
        finish(r);
    } catch (...) {
        list.discardRestorePage(node);
        throw;
    }
    return node;
}

void Decoder::readPlacement(Reader& r, Screen& screen, const std::vector<PageNode*>* pages, PageNode* page, bool apply)
{
    KittyPlacement p;
    p.key.imageId = r.u32();
    const std::uint8_t internal = r.u8();
    p.key.internal = internal == 1;
    p.key.placementId = r.u32();
    const std::uint8_t location = r.u8();
    std::size_t index = 0;
    std::uint16_t y = 0;
    std::uint16_t x = 0;
    bool located = true;
    switch (location) {
    case 0:
        p.location = PlacementLocation::cell;
        if (pages)
            index = r.u16();
        y = r.u16();
        x = r.u16();
        break;
    case 1: p.location = PlacementLocation::virtualCells; break;
    case 2:
        p.location = PlacementLocation::relative;
        p.parent.imageId = r.u32();
        p.parent.internal = r.u8() == 1;
        p.parent.placementId = r.u32();
        p.parentOffsetX = static_cast<std::int32_t>(r.u32());
        p.parentOffsetY = static_cast<std::int32_t>(r.u32());
        break;
    default: located = false; break;
    }
    std::uint32_t geometry[9];
    for (auto& v : geometry)
        v = r.u32();
    p.sourceX = geometry[0], p.sourceY = geometry[1], p.sourceWidth = geometry[2], p.sourceHeight = geometry[3];
    p.cellOffsetX = geometry[4], p.cellOffsetY = geometry[5], p.columns = geometry[6], p.rows = geometry[7];
    p.zIndex = static_cast<std::int32_t>(geometry[8]);
    ImageStorage& storage = *screen.images;
    if (!apply || !located || r.failed() || internal > 1 || (p.key.internal && p.key.placementId == 0))
        return;
    if (!storage.image(p.key.imageId) || storage.placement(p.key) || storage.placements().size() >= limits::kittyMaxPlacements)
        return;
    if (p.location == PlacementLocation::cell) {
        PageNode* node = page;
        if (pages)
            node = index < pages->size() ? (*pages)[index] : nullptr;
        if (!node || y >= node->fields().rows() || x >= node->fields().columns())
            return;
        p.pin = screen.pages->createPin(node, y, x);
    }
    storage.addPlacement(std::move(p));
}

void Decoder::readImageState(Record rec, std::uint16_t key, Screen& screen)
{
    Reader& r = rec.payload;
    const std::uint16_t k = r.u16();
    if (k >= 2 || k != key)
        fail(SnapshotError::unexpectedKittyKey);
    ImageStorage& storage = *screen.images;
    const std::uint32_t nextImage = r.u32();
    const std::uint32_t nextPlacement = r.u32();
    storage.restoreCounters(nextImage, nextPlacement);
    const std::uint32_t images = r.u32();
    const std::uint32_t placements = r.u32();
    const bool loading = r.u8() != 0;
    const std::size_t limit = std::min({storage.byteLimit(), options_.imageStorageLimit, limits::kittyMaxImageBytes});
    constexpr std::uint8_t bytesPerPixel[] = {3, 4, 0, 2, 1};
    for (std::uint32_t i = 0; i < images && !r.failed(); ++i) {
        KittyImage image;
        image.id = r.u32();
        image.number = r.u32();
        image.width = r.u32();
        image.height = r.u32();
        const std::uint8_t format = r.u8();
        image.flags = r.u8() & 3;
        const std::uint64_t length = r.u64();
        std::uint64_t total = length;
        bool framesOk = true;
        if (r.u8() != 0) {
            r.u8();
            r.u32(), r.u32();
            r.u32();
            r.u32();
            const std::uint32_t frames = r.u32();
            for (std::uint32_t f = 0; f < frames && !r.failed(); ++f) {
                r.u32();
                const std::uint64_t fl = r.u64();
                total += fl;
                framesOk &= fl == std::uint64_t{image.width} * image.height * 4;
            }
            framesOk = false; // the engine keeps no animation: such an image is not restored
        }
        // Validated as a new transmission would be.
        if (image.id == 0 || format > 4 || format == 2 || image.width == 0 || image.height == 0
            || image.width > limits::kittyMaxImageDimension || image.height > limits::kittyMaxImageDimension || !framesOk)
            continue;
        image.format = static_cast<ImageFormat>(format);
        if (length != std::uint64_t{image.width} * image.height * bytesPerPixel[format] || total > limit)
            continue;
        if (storage.images().size() >= limits::kittyMaxImages)
            continue;
        storage.addImage(std::move(image)); // data pending: it comes in an image-data record
    }
    std::vector<PageNode*> pages;
    for (auto* n = screen.pages->active(0).node; n; n = n->next)
        pages.push_back(n);
    for (std::uint32_t i = 0; i < placements && !r.failed(); ++i)
        readPlacement(r, screen, &pages, nullptr, true);
    if (loading) {
        KittyLoading l;
        l.image.id = r.u32();
        l.image.number = r.u32();
        l.image.width = r.u32();
        l.image.height = r.u32();
        const std::uint8_t format = r.u8();
        const bool compressed = r.u8() != 0;
        l.image.flags = r.u8() & 3;
        l.quiet = r.u8();
        l.placementId = r.u32();
        l.cursorMovement = r.u32();
        l.virtualPlacement = r.u32();
        const std::uint32_t action = r.u32();
        if (r.u8() != 0) {
            std::uint32_t v[11];
            for (auto& x : v)
                x = r.u32();
            l.sourceX = v[0], l.sourceY = v[1], l.sourceWidth = v[2], l.sourceHeight = v[3], l.cellOffsetX = v[4], l.cellOffsetY = v[5];
            l.columns = v[6], l.rows = v[7], l.zIndex = static_cast<std::int32_t>(v[8]), l.parentImageId = v[9], l.parentPlacementId = v[10];
            l.replyWithId = r.u8() != 0;
            l.idAssigned = r.u8() != 0;
            l.parentOffsetX = static_cast<std::int32_t>(r.u32());
            l.parentOffsetY = static_cast<std::int32_t>(r.u32());
            r.u32(), r.u32(), r.u32();
        }
        std::string carry;
        if (r.u8() != 0) {
            const std::uint8_t n = r.u8();
            r.u8();
            for (std::size_t i = 0; i < 7; ++i) {
                const std::uint32_t ch = r.u32();
                if (i < n && i < 3)
                    carry.push_back(static_cast<char>(ch));
            }
            r.u8(), r.u8();
            for (int i = 0; i < 6; ++i)
                r.u32();
            r.u8();
            r.u32();
        }
        const auto data = r.string();
        l.carry = carry;
        l.action = static_cast<char>(action == 'T' || action == 'q' ? action : 't');
        // An unfinished transmission is held to the bounds of a new one.
        const bool ok = format <= 4 && !compressed && l.image.width <= limits::kittyMaxImageDimension
            && l.image.height <= limits::kittyMaxImageDimension && data.size() <= limits::kittyMaxImageBytes && data.size() <= limit;
        if (ok && !r.failed()) {
            l.image.format = static_cast<ImageFormat>(format);
            l.image.data = std::string(data);
            storage.loading = std::move(l);
        }
    }
    finish(r);
}

void Decoder::readImageData(Record rec)
{
    Reader& r = rec.payload;
    const std::uint16_t key = r.u16();
    const std::uint32_t id = r.u32();
    const std::uint32_t index = r.u32();
    const std::uint64_t length = r.u64();
    if (r.failed())
        fail(SnapshotError::endOfStream);
    if (key >= screenCount_)
        fail(SnapshotError::unexpectedKittyKey);
    if (length != r.remaining())
        fail(r.remaining() < length ? SnapshotError::endOfStream : SnapshotError::payloadNotExhausted);
    const auto* bytes = r.take(static_cast<std::size_t>(length));
    ImageStorage& storage = *screenFor(key).images;
    const KittyImage* image = storage.image(id);
    if (index == 1 && image && image->data.empty()
        && length == std::uint64_t{image->width} * image->height * (image->format == ImageFormat::rgba ? 4 : image->format == ImageFormat::rgb ? 3 : image->format == ImageFormat::grayAlpha ? 2 : 1))
        storage.setImageData(id, std::string(reinterpret_cast<const char*>(bytes), static_cast<std::size_t>(length)));
    finish(r);
}

void Decoder::readLazy()
{
    std::vector<bool> sections(2, false);
    std::size_t sectionsLeft = screenCount_;
    std::optional<Record> ahead;
    for (;;) {
        Record rec = ahead ? *ahead : src_.next();
        ahead.reset();
        const auto tag = static_cast<Tag>(rec.tag);
        if (tag == Tag::imageData) {
            readImageData(rec);
            continue;
        }
        if (tag == Tag::end) {
            if (sectionsLeft != 0)
                fail(SnapshotError::unexpectedRecordTag);
            finish(rec.payload);
            return;
        }
        if (tag != Tag::historyHeader || sectionsLeft == 0)
            fail(SnapshotError::unexpectedRecordTag);
        const std::uint16_t key = rec.payload.u16();
        std::uint32_t count = rec.payload.u32();
        finish(rec.payload);
        if (key > 1)
            fail(SnapshotError::invalidKey);
        if (key >= screenCount_)
            fail(SnapshotError::unexpectedHistoryKey);
        if (sections[key])
            fail(SnapshotError::duplicateHistory);
        sections[key] = true;
        --sectionsLeft;
        Screen& screen = screenFor(key);
        PageList& list = *screen.pages;
        const std::uint64_t lineLimit = key == 0 ? lineLimit_ : 0;
        bool attach = true;
        while (count > 0) {
            Record page = ahead ? *ahead : src_.next();
            ahead.reset();
            if (page.tag == static_cast<std::uint16_t>(Tag::imageData)) {
                readImageData(page);
                continue;
            }
            if (page.tag != static_cast<std::uint16_t>(Tag::page))
                fail(SnapshotError::unexpectedRecordTag);
            --count;
            PageNode* node = nullptr;
            if (attach) {
                node = readPage(page, list);
                // Scrollback past the receiver's own limits is dropped, the newest pages kept.
                if (!node) {
                    attach = false;
                } else if (list.historyRows() + node->fields().rows() > lineLimit) {
                    list.discardRestorePage(node);
                    node = nullptr;
                    attach = false;
                } else {
                    list.linkFirst(node);
                }
            }
            Record next = src_.next();
            if (next.tag == static_cast<std::uint16_t>(Tag::pagePlacements)) {
                Reader& r = next.payload;
                const std::uint16_t k = r.u16();
                if (k >= 2 || k != key)
                    fail(SnapshotError::unexpectedKittyKey);
                const std::uint32_t n = r.u32();
                for (std::uint32_t i = 0; i < n && !r.failed(); ++i)
                    readPlacement(r, screen, nullptr, node, node != nullptr);
                finish(r);
            } else {
                ahead = next;
            }
            // The page is complete once its placements are read. Pages arrive newest first, so the
            // page just linked is the list's first and its rows are the oldest.
            if (node && options_.compressHistoryPages) {
                const std::uint64_t viewportTop = list.totalRows() > list.rows() ? list.totalRows() - list.rows() : 0;
                if (viewportTop >= node->fields().rows())
                    compressPage(*list.pools(), *node);
            }
        }
    }
}

} // namespace

SnapshotDecoder::SnapshotDecoder(std::span<const std::uint8_t> bytes, Options options) : bytes_(bytes), options_(options) {}

std::unique_ptr<Terminal> SnapshotDecoder::decode()
{
    if (state_ != State::ready) {
        error_ = state_ == State::failed ? SnapshotError::decoderFailed : SnapshotError::decoderNotReady;
        return nullptr;
    }
    try {
        Decoder decoder(bytes_, options_);
        auto terminal = decoder.run();
        state_ = State::done;
        error_ = SnapshotError::none;
        return terminal;
    } catch (const Failure& f) {
        error_ = f.error;
    } catch (const std::bad_alloc&) {
        error_ = SnapshotError::outOfMemory;
    }
    state_ = State::failed;
    return nullptr;
}

} // namespace vt
