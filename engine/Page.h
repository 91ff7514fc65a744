#pragma once

// One page of a screen's grid: a single memory block that holds the row words, the cells and the
// page's own style set, hyperlink set and map, grapheme map and string storage. Ids inside a
// page (style ids, hyperlink ids) only mean something within that page.
//
// Memory layout, from the start of the block:
//   row words      rows x 8 bytes, rounded up to 128
//   cells          rows x columns x 8 bytes
//   style set      styles (16 bytes each), their records (8 bytes each) and a hash index of u32
//                  slots in groups of four (two slots a style)
//   hyperlinks     entries (24 bytes each) and a map of cell → hyperlink id
//   graphemes      a map of cell → extra code points, and 16-byte chunks with their bitmap
//   strings        32-byte chunks with their bitmap (hyperlink ids and URIs)
// rounded up to a multiple of 16,384 bytes. A standard page has rows and cells only: its tables
// are sized when a cell first needs them (PageList::growPage), so plain text pays for none.

#include "engine/Limits.h"
#include "engine/Style.h"

#include <algorithm>
#include <bit>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <span>
#include <string_view>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace vt {

using Cell = std::uint64_t;

// Cell word fields.
namespace cell {
inline constexpr Cell kindMask = 0x3;
inline constexpr unsigned contentShift = 2;
inline constexpr Cell contentMask = Cell{0xFFFFFF} << contentShift;
inline constexpr unsigned styleShift = 26;
inline constexpr Cell styleMask = Cell{0xFFFF} << styleShift;
inline constexpr unsigned widthShift = 42;
inline constexpr Cell widthMask = Cell{3} << widthShift;
inline constexpr Cell protectedBit = Cell{1} << 44;
inline constexpr Cell hyperlinkBit = Cell{1} << 45;
inline constexpr unsigned semanticShift = 46;
inline constexpr Cell semanticMask = Cell{3} << semanticShift;
// Bits that tie a cell to page-owned data that must be released when the cell goes.
inline constexpr Cell ownedMask = styleMask | hyperlinkBit | 1;

constexpr ContentKind kind(Cell c) { return static_cast<ContentKind>(c & kindMask); }
constexpr char32_t codepoint(Cell c) { return static_cast<char32_t>((c >> contentShift) & 0x1FFFFF); }
constexpr std::uint32_t content(Cell c) { return static_cast<std::uint32_t>((c >> contentShift) & 0xFFFFFF); }
constexpr std::uint16_t styleId(Cell c) { return static_cast<std::uint16_t>((c >> styleShift) & 0xFFFF); }
constexpr WidthKind width(Cell c) { return static_cast<WidthKind>((c >> widthShift) & 3); }
constexpr SemanticContent semantic(Cell c) { return static_cast<SemanticContent>((c >> semanticShift) & 3); }
constexpr bool hasText(Cell c) { return kind(c) <= ContentKind::codepointGrapheme && codepoint(c) != 0; }

constexpr Cell make(char32_t cp, std::uint16_t style, WidthKind w = WidthKind::narrow)
{
    return (Cell{cp} << contentShift) | (Cell{style} << styleShift) | (Cell{static_cast<std::uint8_t>(w)} << widthShift);
}
constexpr Cell withWidth(Cell c, WidthKind w) { return (c & ~widthMask) | (Cell{static_cast<std::uint8_t>(w)} << widthShift); }
constexpr Cell withStyle(Cell c, std::uint16_t s) { return (c & ~styleMask) | (Cell{s} << styleShift); }
constexpr Cell withKind(Cell c, ContentKind k) { return (c & ~kindMask) | static_cast<Cell>(k); }
// A blank cell that keeps a background colour (erase with the pen's background).
Cell blankWithBackground(const Color& background);
} // namespace cell

// Row word fields: bits 0-31 the byte offset of the row's cells, then flags.
namespace row {
inline constexpr std::uint64_t offsetMask = 0xFFFFFFFF;
inline constexpr std::uint64_t wrap = std::uint64_t{1} << 32;
inline constexpr std::uint64_t wrapContinuation = std::uint64_t{1} << 33;
inline constexpr std::uint64_t grapheme = std::uint64_t{1} << 34;
inline constexpr std::uint64_t styled = std::uint64_t{1} << 35;
inline constexpr std::uint64_t hyperlink = std::uint64_t{1} << 36;
inline constexpr unsigned semanticShift = 37;
inline constexpr std::uint64_t semanticMask = std::uint64_t{3} << semanticShift;
inline constexpr std::uint64_t virtualPlaceholder = std::uint64_t{1} << 39;
inline constexpr std::uint64_t dirty = std::uint64_t{1} << 40;
// Everything but the offset that describes content (kept when a row moves).
inline constexpr std::uint64_t contentFlags = wrap | wrapContinuation | grapheme | styled | hyperlink | semanticMask | virtualPlaceholder;
} // namespace row

struct PageCapacity {
    std::uint16_t columns = 0;
    std::uint16_t rows = 0;
    std::uint16_t styles = 0;         // number of styles
    std::uint16_t hyperlinkBytes = 0;
    std::uint32_t graphemeBytes = 0;
    std::uint32_t stringBytes = 0;
    bool operator==(const PageCapacity&) const = default;
};

struct PageLayout {
    std::size_t cellsOffset = 0;
    std::size_t styleEntriesOffset = 0; // the styles
    std::size_t styleRecordsOffset = 0; // their reference counts and free list
    std::size_t styleIndexOffset = 0;
    std::size_t styleIndexSlots = 0; // u32 slots, a multiple of four
    std::size_t hyperlinkEntriesOffset = 0;
    std::size_t hyperlinkEntryCount = 0;
    std::size_t hyperlinkMapOffset = 0;
    std::size_t hyperlinkMapSlots = 0;
    std::size_t graphemeMapOffset = 0;
    std::size_t graphemeMapSlots = 0;
    std::size_t graphemeBitmapOffset = 0;
    std::size_t graphemeChunksOffset = 0;
    std::size_t graphemeChunks = 0;
    std::size_t stringBitmapOffset = 0;
    std::size_t stringChunksOffset = 0;
    std::size_t stringChunks = 0;
    std::size_t end = 0;     // bytes used by the layout
    std::size_t total = 0;   // rounded up to the page alignment

    static PageLayout compute(const PageCapacity& capacity);
};

// A style's bookkeeping, kept apart from the styles themselves: counting references and
// sweeping read only these, so a screen whose cells each have a style of their own keeps its
// counts in the cache while its styles stream past.
struct StyleRecord {
    std::uint32_t refCount;
    // A free entry: the next free one. A live one: the low 16 bits of the style's hash, so the
    // index is rebuilt without hashing again.
    std::uint16_t nextFree;
    // While the entry is in the index, what its index slot holds above the id (the high bits of
    // the style's hash, with the top bit set); 0 otherwise.
    std::uint16_t live;
};
static_assert(sizeof(StyleRecord) == 8);

struct HyperlinkEntry {
    std::uint32_t refCount;
    std::uint8_t kind; // 1 implicit id, 2 explicit id; 0 free
    std::uint8_t unused;
    std::uint16_t nextFree;
    std::uint32_t implicitNumber; // kind 1
    std::uint32_t idString;       // kind 2: string handle
    std::uint32_t uriString;      // string handle
    std::uint32_t hash;
};
static_assert(sizeof(HyperlinkEntry) == 24);

// What a hyperlink is, outside any page.
struct HyperlinkValue {
    bool explicitId = false;
    std::uint32_t implicitNumber = 0;
    std::string_view id;
    std::string_view uri;
};

// The hash of a style that page style sets index by (and that the pen's recent styles are kept by).
inline std::uint32_t styleHash(const Style& style)
{
    std::uint64_t a;
    std::uint64_t b;
    std::memcpy(&a, &style, 8);
    std::memcpy(&b, reinterpret_cast<const std::uint8_t*>(&style) + 8, 8);
    std::uint64_t h = (a * 0x9E3779B97F4A7C15ull) ^ (b * 0xC2B2AE3D27D4EB4Full);
    h ^= h >> 29;
    return static_cast<std::uint32_t>(h ^ (h >> 32));
}

class Page {
public:
    // Byte size of the memory a capacity needs (rounded up to the page alignment).
    static std::size_t byteSize(const PageCapacity& capacity) { return PageLayout::compute(capacity).total; }
    // The capacity of a standard-size page for a column count (as many rows as fit, at least 1).
    static PageCapacity standardCapacity(std::uint16_t columns);
    // The same for a page with the given tables (and columns).
    static PageCapacity standardCapacity(PageCapacity tables);

    // Lay the page out over zeroed memory of at least byteSize(capacity) bytes.
    void init(std::uint8_t* memory, std::size_t length, const PageCapacity& capacity);
    // Take over the rows, cells, styles, hyperlinks and graphemes of a page with the same rows and
    // columns and tables no larger than this one's, keeping every id (a page that grows). False,
    // with nothing taken, when the capacities do not allow it.
    bool takeContentsOf(const Page& old);

    std::uint8_t* memory() const { return memory_; }
    // The same page over a copy of its memory.
    Page withMemory(std::uint8_t* memory) const
    {
        Page p = *this;
        p.memory_ = memory;
        return p;
    }
    std::size_t length() const { return length_; }
    const PageCapacity& capacity() const { return capacity_; }
    const PageLayout& layout() const { return layout_; }
    std::uint16_t columns() const { return capacity_.columns; }
    std::uint16_t rows() const { return rows_; } // rows in use
    void setRows(std::uint16_t rows) { rows_ = rows; }

    std::uint64_t& rowWord(std::size_t y) const { return reinterpret_cast<std::uint64_t*>(memory_)[y]; }
    Cell* cells(std::size_t y) const { return reinterpret_cast<Cell*>(memory_ + (rowWord(y) & row::offsetMask)); }
    std::uint32_t cellIndex(const Cell* c) const { return static_cast<std::uint32_t>(reinterpret_cast<const std::uint8_t*>(c) - memory_) / 8; }

    // Styles. intern() finds or adds a style and returns its id without taking a reference; 0 means
    // the set is full (the caller grows the page). The default style is always id 0.
    std::uint16_t internStyle(const Style& style) { return internStyle(style, styleHash(style)); }
    // The same with the style's hash (styleHash) at hand.
    std::uint16_t internStyle(const Style& style, std::uint32_t hash);
    // internStyle for a style that is not the default, without sweeping: 0 when the set is full
    // and the style not in it, with nothing changed.
    std::uint16_t internStyleWithRoom(const Style& style, std::uint32_t hash);
    std::uint16_t findStyle(const Style& style) const;
    const Style& style(std::uint16_t id) const;
    void retainStyle(std::uint16_t id, std::uint32_t count = 1)
    {
        if (id != 0)
            styleRecords()[id - 1].refCount += count;
    }
    // A style whose last reference goes stays in the set (a later cell often wants it again);
    // such entries are swept when the set is full.
    void releaseStyle(std::uint16_t id)
    {
        if (id != 0 && id < styleBound_) {
            auto& record = styleRecords()[id - 1];
            if (record.refCount > 0)
                --record.refCount;
        }
    }
    // Whether id names this style in this page: a live entry holding it (a style's id is unique
    // within a page), so an id remembered from elsewhere is checked with one compare.
    bool isStyleId(std::uint16_t id, const Style& style) const
    {
        if (id == 0 || id >= styleBound_)
            return false;
        return styleRecords()[id - 1].live && styleValues()[id - 1] == style;
    }
    // releaseStyle for `count` cells of the same style.
    void releaseStyle(std::uint16_t id, std::uint32_t count)
    {
        if (id != 0 && id < styleBound_) {
            auto& record = styleRecords()[id - 1];
            record.refCount -= std::min(record.refCount, count);
        }
    }
    // Cells were written without their styles' references given back or taken (printing and
    // erasing, where counting each cell's style down and the pen's up was a large part of the
    // work): the counts are worked out again from the cells when something next reads them (a
    // sweep, styleRefCount, liveStyles). Until then they mean nothing; retainStyle and
    // releaseStyle may still be called.
    void stopCountingStyles() { styleCountsStale_ = true; }
    std::uint32_t styleRefCount(std::uint16_t id) const;
    // Styles that cells still use.
    std::uint16_t liveStyles() const;
    std::uint16_t styleBound() const { return styleBound_; }
    // Styles in the set, including those no cell uses any more (they stay for reuse).
    std::uint16_t liveStyleCount() const { return styleLive_; }
    // Changes whenever a style id may have been given up, so cached ids can be checked.
    std::uint32_t styleGeneration() const { return styleGeneration_; }

    // Hyperlinks.
    std::uint16_t internHyperlink(const HyperlinkValue& value); // 0 when full
    HyperlinkValue hyperlink(std::uint16_t id) const;
    void retainHyperlink(std::uint16_t id, std::uint32_t count = 1);
    void releaseHyperlink(std::uint16_t id);
    std::uint32_t hyperlinkRefCount(std::uint16_t id) const;
    std::uint16_t liveHyperlinks() const { return hyperlinkLive_; }
    std::uint16_t hyperlinkBound() const { return hyperlinkBound_; }
    std::uint32_t hyperlinkGeneration() const { return hyperlinkGeneration_; }
    // Cell → hyperlink id. setCellHyperlink takes over one reference of id; false when full.
    bool setCellHyperlink(Cell* c, std::uint16_t id);
    // setCellHyperlink for `count` cells, each taking over one reference the caller took; the
    // references of cells the map cannot take are given back.
    void linkCells(Cell* cells, std::size_t count, std::uint16_t id);
    std::uint16_t cellHyperlink(const Cell* c) const;
    void clearCellHyperlink(Cell* c);

    // Graphemes: the code points that follow a cell's own code point in its cluster.
    bool appendGrapheme(Cell* c, char32_t codepoint); // false when the storage is full
    std::span<const char32_t> graphemes(const Cell* c) const;
    void clearGrapheme(Cell* c);
    std::uint32_t graphemeCount() const { return graphemeMapUsed_; }

    // Release what a cell owns (style reference, hyperlink, grapheme) before it is overwritten.
    void releaseCell(Cell* c)
    {
        const Cell w = *c;
        if (!(w & cell::ownedMask))
            return;
        if (!(w & cell::hyperlinkBit) && cell::kind(w) != ContentKind::codepointGrapheme) {
            releaseStyle(cell::styleId(w));
            return;
        }
        releaseCellSlow(c);
    }
    // releaseCell for `count` cells. Which cells own something follows no pattern a branch could
    // learn, so they are found first and then visited.
    void releaseCells(Cell* cells, std::size_t count);
    // Blank cells [x0, x1) of row y with a blank word (keeps row order and wrap flags). Inlined
    // into clearRow, whose blank of 0 makes the fill a memset.
    [[gnu::always_inline]] void clearCells(std::size_t y, std::size_t x0, std::size_t x1, Cell blank = 0);
    // Blank the whole row including its flags.
    void clearRow(std::size_t y);

    bool isFullOfStyles() const;

private:
    // The style counts from the cells, when stopCountingStyles() left them out of date.
    void countStylesIfStale() const
    {
        if (styleCountsStale_) [[unlikely]]
            countStyles();
    }
    [[gnu::noinline]] void countStyles() const;
    void releaseCellSlow(Cell* c);
    Style* styleValues() const { return reinterpret_cast<Style*>(memory_ + layout_.styleEntriesOffset); }
    StyleRecord* styleRecords() const { return reinterpret_cast<StyleRecord*>(memory_ + layout_.styleRecordsOffset); }
    std::uint32_t* styleIndex() const { return reinterpret_cast<std::uint32_t*>(memory_ + layout_.styleIndexOffset); }
    HyperlinkEntry* hyperlinkEntries() const { return reinterpret_cast<HyperlinkEntry*>(memory_ + layout_.hyperlinkEntriesOffset); }
    struct MapSlot {
        std::uint32_t key; // cell index + 1; 0 empty
        std::uint32_t value;
    };
    MapSlot* hyperlinkMap() const { return reinterpret_cast<MapSlot*>(memory_ + layout_.hyperlinkMapOffset); }
    // The grapheme map keeps its keys (cell index + 1; 0 empty) apart from its values (chunk
    // start << 6 | count), so a probe compares four keys at once.
    std::uint32_t* graphemeKeys() const { return reinterpret_cast<std::uint32_t*>(memory_ + layout_.graphemeMapOffset); }
    std::uint32_t* graphemeValues() const { return graphemeKeys() + layout_.graphemeMapSlots; }
    // The slot that holds key, or the empty slot where its probe ends; ~0 when the map has no slots.
    std::size_t graphemeProbe(std::uint32_t key) const;
    void graphemeErase(std::size_t slot);
    static MapSlot* mapFind(MapSlot* map, std::size_t slots, std::uint32_t key);
    static bool mapInsert(MapSlot* map, std::size_t slots, std::uint32_t key, std::uint32_t value);
    static void mapErase(MapSlot* map, std::size_t slots, MapSlot* slot);
    // internStyle once the set is full.
    [[gnu::noinline]] std::uint16_t sweepStylesAndIntern(const Style& style, std::uint32_t hash);
    // An index slot holds a style's id in its low 16 bits and above them 15 bits of its hash
    // with the top bit set (0 is an empty slot). A probe looks at a group of four slots at once:
    // the slots whose hash bits match and whether the group has an empty one, so the taken
    // slots it meets cost no branch (with one slot at a time, a set of styles that each cell
    // changes missed about a fifth of them).
    static std::uint32_t styleIndexTag(std::uint32_t hash) { return (0x8000u | (hash >> 17)) << 16; }
    struct StyleGroupMatch {
        unsigned tagged; // slots whose hash bits are the tag's, a bit each
        unsigned empty;
    };
    static StyleGroupMatch matchStyleGroup(const std::uint32_t* group, std::uint32_t tag)
    {
#if defined(__SSE2__)
        const __m128i slots = _mm_loadu_si128(reinterpret_cast<const __m128i*>(group));
        const __m128i tags = _mm_and_si128(slots, _mm_set1_epi32(static_cast<int>(0xFFFF0000u)));
        const __m128i tagged = _mm_cmpeq_epi32(tags, _mm_set1_epi32(static_cast<int>(tag)));
        const __m128i empty = _mm_cmpeq_epi32(slots, _mm_setzero_si128());
        return {static_cast<unsigned>(_mm_movemask_ps(_mm_castsi128_ps(tagged))),
                static_cast<unsigned>(_mm_movemask_ps(_mm_castsi128_ps(empty)))};
#else
        StyleGroupMatch m{0, 0};
        for (unsigned k = 0; k < 4; ++k) {
            m.tagged |= unsigned{(group[k] & 0xFFFF0000u) == tag} << k;
            m.empty |= unsigned{group[k] == 0} << k;
        }
        return m;
#endif
    }
    // The group a live style's probe starts at (mask: the index's groups less one).
    std::size_t styleGroup(std::uint16_t id, std::size_t mask) const
    {
        return (mask <= 0xFFFF ? styleRecords()[id - 1].nextFree : styleHash(styleValues()[id - 1])) & mask;
    }
    // Put a live style into the index (which holds no equal style); index and mask as the
    // callers, which index many styles in a row, hold them.
    void indexStyle(std::uint16_t id, std::uint32_t* index, std::size_t mask)
    {
        const std::uint32_t slot = id | (std::uint32_t{styleRecords()[id - 1].live} << 16);
        for (std::size_t g = styleGroup(id, mask);; g = (g + 1) & mask) {
            std::uint32_t* group = index + g * 4;
            if (const unsigned empty = matchStyleGroup(group, 0).empty; empty != 0) {
                group[std::countr_zero(empty)] = slot;
                return;
            }
        }
    }
    struct StyleProbe {
        std::uint16_t id;         // the style's, or 0
        std::uint32_t* emptySlot; // without an id: where the style goes
    };
    StyleProbe probeStyle(const Style& style, std::uint32_t hash) const;

    // appendGrapheme for a cell that is no cluster yet, and the general way, each out of line.
    [[gnu::noinline]] bool appendFirstGrapheme(Cell* c, char32_t codepoint);
    [[gnu::noinline]] bool appendGraphemeSlow(Cell* c, char32_t codepoint);

    // Chunk storage (graphemes: 16-byte chunks; strings: 32-byte chunks).
    std::int64_t allocateChunks(std::size_t bitmapOffset, std::size_t chunks, std::size_t count, std::size_t& hint);
    // allocateChunks for one grapheme chunk, the common case, a bitmap word at a time.
    std::int64_t allocateGraphemeChunk();
    void claimGraphemeChunk(std::size_t chunk);
    void freeChunks(std::size_t bitmapOffset, std::size_t start, std::size_t count);
    std::uint32_t storeString(std::string_view text); // handle, or 0 when full
    std::string_view string(std::uint32_t handle) const;
    void freeString(std::uint32_t handle);

    std::uint8_t* memory_ = nullptr;
    std::size_t length_ = 0;
    PageCapacity capacity_;
    PageLayout layout_;
    std::uint16_t rows_ = 0;
    std::uint16_t styleLive_ = 0;
    std::uint16_t styleFreeHead_ = 0;
    std::uint16_t styleBound_ = 1;
    std::uint32_t styleGeneration_ = 0;
    mutable bool styleCountsStale_ = false;
    std::uint16_t hyperlinkLive_ = 0;
    std::uint16_t hyperlinkFreeHead_ = 0;
    std::uint16_t hyperlinkBound_ = 1;
    std::uint32_t hyperlinkGeneration_ = 0;
    std::uint32_t hyperlinkMapUsed_ = 0;
    std::uint32_t graphemeMapUsed_ = 0;
    std::size_t graphemeHint_ = 0;
    // The map slot used last: a cluster usually grows by several code points in a row.
    mutable std::size_t graphemeLastSlot_ = 0;
    std::size_t stringHint_ = 0;
};

// The probe internStyle and findStyle share: the style's id, or 0 and the empty slot where a new
// one goes (styles go into the first group with room, and leave the index only all together).
[[gnu::always_inline]] inline Page::StyleProbe Page::probeStyle(const Style& style, std::uint32_t hash) const
{
    const std::size_t mask = layout_.styleIndexSlots / 4 - 1;
    const Style* styles = styleValues();
    const std::uint32_t tag = styleIndexTag(hash);
    for (std::size_t g = hash & mask;; g = (g + 1) & mask) {
        std::uint32_t* group = styleIndex() + g * 4;
        auto [tagged, empty] = matchStyleGroup(group, tag);
        for (; tagged != 0; tagged &= tagged - 1) {
            const std::uint32_t id = group[std::countr_zero(tagged)] & 0xFFFF;
            if (styles[id - 1] == style)
                return {static_cast<std::uint16_t>(id), nullptr};
        }
        if (empty != 0)
            return {0, group + std::countr_zero(empty)};
    }
}

// Inline: a screen that changes colour with each cell adds a style for nearly every character.
[[gnu::always_inline]] inline std::uint16_t Page::internStyle(const Style& style, std::uint32_t hash)
{
    if (style.isDefault())
        return 0;
    const std::uint16_t id = internStyleWithRoom(style, hash);
    return id != 0 ? id : sweepStylesAndIntern(style, hash);
}

[[gnu::always_inline]] inline std::uint16_t Page::internStyleWithRoom(const Style& style, std::uint32_t hash)
{
    const StyleProbe probe = probeStyle(style, hash);
    if (probe.id != 0)
        return probe.id;
    auto* records = styleRecords();
    std::uint16_t id = 0;
    if (styleFreeHead_ != 0) {
        id = styleFreeHead_;
        styleFreeHead_ = records[id - 1].nextFree;
    } else if (styleBound_ <= capacity_.styles) {
        id = styleBound_++;
    } else {
        return 0;
    }
    const std::uint32_t tag = styleIndexTag(hash);
    styleValues()[id - 1] = style;
    records[id - 1] = StyleRecord{0, static_cast<std::uint16_t>(hash), static_cast<std::uint16_t>(tag >> 16)};
    *probe.emptySlot = id | tag;
    ++styleLive_;
    return id;
}

} // namespace vt
