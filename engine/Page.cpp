#include "engine/Page.h"

#include <algorithm>
#include <bit>
#include <cassert>
#include <cstring>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace vt {

namespace {

constexpr std::size_t alignUp(std::size_t value, std::size_t alignment)
{
    return (value + alignment - 1) / alignment * alignment;
}

constexpr std::size_t floorPow2(std::size_t value)
{
    return value == 0 ? 0 : std::bit_floor(value);
}

constexpr std::size_t graphemeChunkBytes = 16; // four code points
constexpr std::size_t stringChunkBytes = 32;
constexpr std::size_t noSlot = ~std::size_t{0};

std::uint32_t hashBytes(const void* data, std::size_t size)
{
    // FNV-1a; styles are 16 bytes, hyperlink strings short.
    auto* p = static_cast<const std::uint8_t*>(data);
    std::uint32_t h = 2166136261u;
    for (std::size_t i = 0; i < size; ++i)
        h = (h ^ p[i]) * 16777619u;
    return h;
}

} // namespace

Cell cell::blankWithBackground(const Color& background)
{
    switch (background.kind) {
    case Color::Kind::palette:
        return static_cast<Cell>(ContentKind::backgroundPalette) | (Cell{background.a} << contentShift);
    case Color::Kind::rgb:
        return static_cast<Cell>(ContentKind::backgroundRgb)
            | (Cell{(std::uint32_t{background.a} << 16) | (std::uint32_t{background.b} << 8) | background.c} << contentShift);
    case Color::Kind::none:
        break;
    }
    return 0;
}

PageLayout PageLayout::compute(const PageCapacity& cap)
{
    PageLayout l;
    std::size_t offset = alignUp(std::size_t{cap.rows} * 8, 128);
    l.cellsOffset = offset;
    offset += std::size_t{cap.rows} * cap.columns * 8;
    offset = alignUp(offset, 8);
    l.styleEntriesOffset = offset;
    offset += std::size_t{cap.styles} * sizeof(Style);
    l.styleRecordsOffset = offset;
    offset += std::size_t{cap.styles} * sizeof(StyleRecord);
    // Two slots a style: styles no cell uses stay indexed until the set fills, so a full set's
    // index is half taken.
    l.styleIndexSlots = std::bit_ceil(std::max<std::size_t>(std::size_t{cap.styles} * 2, 4));
    l.styleIndexOffset = offset;
    offset += l.styleIndexSlots * 4;
    offset = alignUp(offset, 8);

    l.hyperlinkEntryCount = std::min<std::size_t>(cap.hyperlinkBytes / 96, 0xFFFE);
    l.hyperlinkEntriesOffset = offset;
    offset += l.hyperlinkEntryCount * sizeof(HyperlinkEntry);
    l.hyperlinkMapSlots = floorPow2((cap.hyperlinkBytes - l.hyperlinkEntryCount * sizeof(HyperlinkEntry)) / 8);
    l.hyperlinkMapOffset = offset;
    offset += l.hyperlinkMapSlots * 8;

    l.graphemeMapSlots = floorPow2(cap.graphemeBytes / 4 / 8);
    l.graphemeMapOffset = offset;
    offset += l.graphemeMapSlots * 8;
    const std::size_t graphemeRest = cap.graphemeBytes - std::min<std::size_t>(cap.graphemeBytes, l.graphemeMapSlots * 8);
    l.graphemeChunks = graphemeRest * 8 / (graphemeChunkBytes * 8 + 1) / 64 * 64;
    l.graphemeBitmapOffset = offset;
    offset += l.graphemeChunks / 8;
    l.graphemeChunksOffset = offset;
    offset += l.graphemeChunks * graphemeChunkBytes;

    l.stringChunks = std::size_t{cap.stringBytes} * 8 / (stringChunkBytes * 8 + 1) / 64 * 64;
    l.stringBitmapOffset = offset;
    offset += l.stringChunks / 8;
    l.stringChunksOffset = offset;
    offset += l.stringChunks * stringChunkBytes;

    l.end = offset;
    l.total = alignUp(offset, limits::pageAlignment);
    return l;
}

PageCapacity Page::standardCapacity(std::uint16_t columns)
{
    PageCapacity cap;
    cap.columns = std::max<std::uint16_t>(columns, 1);
    return standardCapacity(cap);
}

PageCapacity Page::standardCapacity(PageCapacity cap)
{
    // Largest row count that keeps the page at the standard size.
    std::uint32_t lo = 1;
    std::uint32_t hi = 65535;
    cap.rows = 1;
    if (byteSize(cap) > limits::standardPageBytes)
        return cap;
    while (lo < hi) {
        const std::uint32_t mid = (lo + hi + 1) / 2;
        cap.rows = static_cast<std::uint16_t>(mid);
        if (byteSize(cap) <= limits::standardPageBytes)
            lo = mid;
        else
            hi = mid - 1;
    }
    cap.rows = static_cast<std::uint16_t>(lo);
    return cap;
}

void Page::init(std::uint8_t* memory, std::size_t length, const PageCapacity& capacity)
{
    memory_ = memory;
    length_ = length;
    capacity_ = capacity;
    layout_ = PageLayout::compute(capacity);
    assert(layout_.total <= length);
    rows_ = 0;
    styleLive_ = styleFreeHead_ = 0;
    styleBound_ = 1;
    styleCountsStale_ = false;
    hyperlinkLive_ = hyperlinkFreeHead_ = 0;
    hyperlinkBound_ = 1;
    hyperlinkMapUsed_ = graphemeMapUsed_ = 0;
    graphemeHint_ = stringHint_ = 0;
    graphemeLastSlot_ = 0;
    // Memory may come from the pool with old contents: clear the page's own tables. Cells are
    // cleared as their rows come into use, and the chunk areas, the largest part of a page with
    // clusters or links, are read only where their bitmaps say a chunk was written.
    std::memset(memory_ + layout_.styleEntriesOffset, 0, layout_.graphemeChunksOffset - layout_.styleEntriesOffset);
    std::memset(memory_ + layout_.stringBitmapOffset, 0, layout_.stringChunksOffset - layout_.stringBitmapOffset);
    auto* rows = reinterpret_cast<std::uint64_t*>(memory_);
    for (std::size_t y = 0; y < capacity.rows; ++y)
        rows[y] = layout_.cellsOffset + y * std::size_t{capacity.columns} * 8;
}

// ---------------------------------------------------------------------------------------- growing

bool Page::takeContentsOf(const Page& old)
{
    const PageLayout& from = old.layout_;
    const PageLayout& to = layout_;
    if (old.capacity_.rows != capacity_.rows || old.capacity_.columns != capacity_.columns || to.cellsOffset != from.cellsOffset
        || to.styleEntriesOffset != from.styleEntriesOffset || capacity_.styles < old.capacity_.styles
        || to.hyperlinkEntryCount < from.hyperlinkEntryCount || to.stringChunks < from.stringChunks
        || to.graphemeChunks < from.graphemeChunks || to.graphemeMapSlots < from.graphemeMapSlots
        || to.hyperlinkMapSlots < from.hyperlinkMapSlots)
        return false;
    // Row words and cells keep their offsets: the same rows and columns lay out alike. Only the
    // rows in use hold cells (a row's cells are cleared as it comes into use), and a page usually
    // grows long before it is full, so only theirs are copied, a run of adjacent rows at a time.
    std::memcpy(memory_, old.memory_, from.cellsOffset);
    rows_ = old.rows_;
    {
        const std::size_t rowBytes = std::size_t{capacity_.columns} * sizeof(Cell);
        for (std::size_t y = 0; y < rows_;) {
            const std::size_t start = rowWord(y) & row::offsetMask;
            std::size_t end = start + rowBytes;
            for (++y; y < rows_ && (rowWord(y) & row::offsetMask) == end; ++y)
                end += rowBytes;
            std::memcpy(memory_ + start, old.memory_ + start, end - start);
        }
    }

    // Styles keep their ids; the index is built again for its new size.
    std::memcpy(memory_ + to.styleEntriesOffset, old.memory_ + from.styleEntriesOffset, std::size_t{old.capacity_.styles} * sizeof(Style));
    std::memcpy(memory_ + to.styleRecordsOffset, old.memory_ + from.styleRecordsOffset, std::size_t{old.capacity_.styles} * sizeof(StyleRecord));
    styleLive_ = old.styleLive_;
    styleFreeHead_ = old.styleFreeHead_;
    styleBound_ = old.styleBound_;
    styleGeneration_ = old.styleGeneration_;
    styleCountsStale_ = old.styleCountsStale_;
    {
        auto* records = styleRecords();
        auto* index = styleIndex();
        const std::size_t mask = layout_.styleIndexSlots / 4 - 1;
        for (std::uint16_t id = 1; id < styleBound_; ++id) {
            if (records[id - 1].live)
                indexStyle(id, index, mask);
        }
    }

    // Hyperlinks keep their ids, and strings their handles (chunk numbers): the chunk areas and
    // their bitmaps are copied to the front of the larger ones.
    std::memcpy(memory_ + to.hyperlinkEntriesOffset, old.memory_ + from.hyperlinkEntriesOffset, from.hyperlinkEntryCount * sizeof(HyperlinkEntry));
    std::memcpy(memory_ + to.stringBitmapOffset, old.memory_ + from.stringBitmapOffset, from.stringChunks / 8);
    std::memcpy(memory_ + to.stringChunksOffset, old.memory_ + from.stringChunksOffset, from.stringChunks * stringChunkBytes);
    hyperlinkLive_ = old.hyperlinkLive_;
    hyperlinkFreeHead_ = old.hyperlinkFreeHead_;
    hyperlinkBound_ = old.hyperlinkBound_;
    hyperlinkGeneration_ = old.hyperlinkGeneration_;
    hyperlinkMapUsed_ = old.hyperlinkMapUsed_;
    stringHint_ = old.stringHint_ < to.stringChunks ? old.stringHint_ : 0;
    const MapSlot* oldLinks = old.hyperlinkMap();
    for (std::size_t i = 0; i < from.hyperlinkMapSlots; ++i) {
        if (oldLinks[i].key != 0)
            mapInsert(hyperlinkMap(), to.hyperlinkMapSlots, oldLinks[i].key, oldLinks[i].value);
    }

    // Graphemes: chunks in place, the map built again.
    std::memcpy(memory_ + to.graphemeBitmapOffset, old.memory_ + from.graphemeBitmapOffset, from.graphemeChunks / 8);
    std::memcpy(memory_ + to.graphemeChunksOffset, old.memory_ + from.graphemeChunksOffset, from.graphemeChunks * graphemeChunkBytes);
    graphemeMapUsed_ = old.graphemeMapUsed_;
    graphemeHint_ = old.graphemeHint_ < to.graphemeChunks ? old.graphemeHint_ : 0;
    graphemeLastSlot_ = 0;
    {
        const std::uint32_t* keys = old.graphemeKeys();
        const std::uint32_t* values = old.graphemeValues();
        std::uint32_t* newKeys = graphemeKeys();
        std::uint32_t* newValues = graphemeValues();
        const std::size_t mask = to.graphemeMapSlots - 1;
        for (std::size_t i = 0; i < from.graphemeMapSlots; ++i) {
            if (keys[i] == 0)
                continue;
            std::size_t j = (keys[i] * 2654435761u) & mask;
            while (newKeys[j] != 0)
                j = (j + 1) & mask;
            newKeys[j] = keys[i];
            newValues[j] = values[i];
        }
    }
    return true;
}

// ---------------------------------------------------------------------------------------- styles

std::uint16_t Page::findStyle(const Style& style) const
{
    return style.isDefault() ? 0 : probeStyle(style, styleHash(style)).id;
}

void Page::countStyles() const
{
    StyleRecord* records = styleRecords();
    const std::uint32_t bound = styleBound_;
    for (std::uint32_t id = 1; id < bound; ++id)
        records[id - 1].refCount = 0;
    if (bound > 1) {
        for (std::size_t y = 0; y < rows_; ++y) {
            // A row never given a style holds none: a screen that scrolls within one page leaves
            // hundreds of such rows (pruned rows are cleared) above the few that need counting.
            if (!(rowWord(y) & row::styled))
                continue;
            const Cell* cells = this->cells(y);
            for (std::size_t x = 0; x < capacity_.columns; ++x) {
                const std::uint32_t id = cell::styleId(cells[x]);
                if (id - 1 < bound - 1) // 0 < id < bound
                    ++records[id - 1].refCount;
            }
        }
    }
    styleCountsStale_ = false;
}

std::uint16_t Page::sweepStylesAndIntern(const Style& style, std::uint32_t hash)
{
    countStylesIfStale();
    // Sweep the entries no cell uses any more: rebuild the index from the used ones.
    auto* index = styleIndex();
    auto* records = styleRecords();
    const std::size_t mask = layout_.styleIndexSlots / 4 - 1;
    std::fill(index, index + layout_.styleIndexSlots, std::uint32_t{0});
    // The free list's head and the count in locals: a set that each cell changes frees most of
    // its entries at every sweep, and the records' stores would otherwise send both to memory.
    std::uint16_t head = 0;
    std::size_t freed = 0;
    for (std::uint32_t e = styleBound_ - 1u; e >= 1; --e) {
        StyleRecord& entry = records[e - 1];
        if (entry.live && entry.refCount > 0) {
            indexStyle(static_cast<std::uint16_t>(e), index, mask);
        } else {
            freed += entry.live != 0;
            entry.live = 0;
            entry.nextFree = head;
            head = static_cast<std::uint16_t>(e);
        }
    }
    styleFreeHead_ = head;
    styleLive_ = static_cast<std::uint16_t>(styleLive_ - freed);
    ++styleGeneration_;
    // A sweep costs the whole set and buys only the entries it frees: a set that keeps more than
    // a third of its styles (a screen redrawn with a colour for each cell) would soon be swept
    // again, so it grows while it may; at the limit, only a set kept three quarters full makes
    // room elsewhere. (A sweep that frees nothing must not try again.)
    const bool crowded = capacity_.styles < limits::maxPageStyles ? freed * 3 < std::size_t{capacity_.styles} * 2
                                                                   : freed * 4 < capacity_.styles;
    if (freed == 0 || crowded)
        return 0;
    return internStyle(style, hash);
}

const Style& Page::style(std::uint16_t id) const
{
    static const Style blank{};
    if (id == 0 || id >= styleBound_)
        return blank;
    return styleValues()[id - 1];
}



std::uint16_t Page::liveStyles() const
{
    countStylesIfStale();
    std::uint16_t count = 0;
    for (std::uint16_t id = 1; id < styleBound_; ++id) {
        if (styleRecords()[id - 1].live && styleRecords()[id - 1].refCount > 0)
            ++count;
    }
    return count;
}

std::uint32_t Page::styleRefCount(std::uint16_t id) const
{
    countStylesIfStale();
    return (id == 0 || id >= styleBound_) ? 0 : styleRecords()[id - 1].refCount;
}

bool Page::isFullOfStyles() const
{
    return styleFreeHead_ == 0 && styleBound_ > capacity_.styles;
}

// ---------------------------------------------------------------------------------------- maps

Page::MapSlot* Page::mapFind(MapSlot* map, std::size_t slots, std::uint32_t key)
{
    if (slots == 0)
        return nullptr;
    const std::size_t mask = slots - 1;
    for (std::size_t i = (key * 2654435761u) & mask;; i = (i + 1) & mask) {
        if (map[i].key == key)
            return &map[i];
        if (map[i].key == 0)
            return nullptr;
    }
}

bool Page::mapInsert(MapSlot* map, std::size_t slots, std::uint32_t key, std::uint32_t value)
{
    if (slots == 0)
        return false;
    const std::size_t mask = slots - 1;
    for (std::size_t i = (key * 2654435761u) & mask;; i = (i + 1) & mask) {
        if (map[i].key == 0 || map[i].key == key) {
            map[i] = {key, value};
            return true;
        }
    }
}

void Page::mapErase(MapSlot* map, std::size_t slots, MapSlot* slot)
{
    const std::size_t mask = slots - 1;
    std::size_t hole = static_cast<std::size_t>(slot - map);
    for (std::size_t j = (hole + 1) & mask; map[j].key != 0; j = (j + 1) & mask) {
        const std::size_t home = (map[j].key * 2654435761u) & mask;
        const bool movable = (hole <= j) ? (home <= hole || home > j) : (home <= hole && home > j);
        if (movable) {
            map[hole] = map[j];
            hole = j;
        }
    }
    map[hole] = {0, 0};
}

// ---------------------------------------------------------------------------------------- chunks

std::int64_t Page::allocateChunks(std::size_t bitmapOffset, std::size_t chunks, std::size_t count, std::size_t& hint)
{
    if (count == 0 || count > chunks)
        return -1;
    auto* bits = memory_ + bitmapOffset;
    auto used = [&](std::size_t i) { return (bits[i >> 3] >> (i & 7)) & 1; };
    for (std::size_t pass = 0; pass < 2; ++pass) {
        std::size_t start = pass == 0 ? hint : 0;
        const std::size_t end = pass == 0 ? chunks : std::min(hint + count, chunks);
        std::size_t run = 0;
        for (std::size_t i = start; i < end; ++i) {
            if (used(i)) {
                run = 0;
                start = i + 1;
                continue;
            }
            if (++run == count) {
                for (std::size_t k = start; k < start + count; ++k)
                    bits[k >> 3] |= static_cast<std::uint8_t>(1u << (k & 7));
                hint = start + count < chunks ? start + count : 0;
                return static_cast<std::int64_t>(start);
            }
        }
    }
    return -1;
}

// Marks a free grapheme chunk used; the next search starts after it.
[[gnu::always_inline]] inline void Page::claimGraphemeChunk(std::size_t chunk)
{
    std::uint8_t* used = memory_ + layout_.graphemeBitmapOffset + chunk / 8;
    *used = static_cast<std::uint8_t>(*used | (1u << (chunk % 8)));
    graphemeHint_ = chunk + 1 < layout_.graphemeChunks ? chunk + 1 : 0;
}

std::int64_t Page::allocateGraphemeChunk()
{
    const std::size_t chunks = layout_.graphemeChunks; // a multiple of 64
    std::uint8_t* bits = memory_ + layout_.graphemeBitmapOffset;
    // The first free chunk in [from, to), or to.
    auto firstFree = [&](std::size_t from, std::size_t to) {
        for (std::size_t w = from / 64; w * 64 < to; ++w) {
            std::uint64_t word;
            std::memcpy(&word, bits + w * 8, 8);
            if (w == from / 64)
                word |= (std::uint64_t{1} << (from % 64)) - 1;
            if (~word != 0)
                return std::min(w * 64 + static_cast<std::size_t>(__builtin_ctzll(~word)), to);
        }
        return to;
    };
    // As allocateChunks: from the hint to the end, then from the start up to the hint.
    std::size_t found = firstFree(graphemeHint_, chunks);
    if (found == chunks) {
        const std::size_t to = std::min(graphemeHint_ + 1, chunks);
        found = firstFree(0, to);
        if (found == to)
            return -1;
    }
    claimGraphemeChunk(found);
    return static_cast<std::int64_t>(found);
}

void Page::freeChunks(std::size_t bitmapOffset, std::size_t start, std::size_t count)
{
    auto* bits = memory_ + bitmapOffset;
    for (std::size_t k = start; k < start + count; ++k)
        bits[k >> 3] &= static_cast<std::uint8_t>(~(1u << (k & 7)));
}

std::uint32_t Page::storeString(std::string_view text)
{
    const std::size_t chunks = (text.size() + 4 + stringChunkBytes - 1) / stringChunkBytes;
    const auto start = allocateChunks(layout_.stringBitmapOffset, layout_.stringChunks, chunks, stringHint_);
    if (start < 0)
        return 0;
    auto* p = memory_ + layout_.stringChunksOffset + static_cast<std::size_t>(start) * stringChunkBytes;
    const auto size = static_cast<std::uint32_t>(text.size());
    std::memcpy(p, &size, 4);
    std::memcpy(p + 4, text.data(), text.size());
    return static_cast<std::uint32_t>(start) + 1;
}

std::string_view Page::string(std::uint32_t handle) const
{
    if (handle == 0)
        return {};
    auto* p = memory_ + layout_.stringChunksOffset + std::size_t{handle - 1} * stringChunkBytes;
    std::uint32_t size;
    std::memcpy(&size, p, 4);
    return {reinterpret_cast<const char*>(p + 4), size};
}

void Page::freeString(std::uint32_t handle)
{
    if (handle == 0)
        return;
    const auto size = string(handle).size();
    freeChunks(layout_.stringBitmapOffset, handle - 1, (size + 4 + stringChunkBytes - 1) / stringChunkBytes);
}

// ---------------------------------------------------------------------------------------- hyperlinks

std::uint16_t Page::internHyperlink(const HyperlinkValue& value)
{
    auto* entries = hyperlinkEntries();
    const std::uint32_t h = hashBytes(value.uri.data(), value.uri.size())
        ^ (value.explicitId ? hashBytes(value.id.data(), value.id.size()) : value.implicitNumber * 2654435761u);
    for (std::uint16_t id = 1; id < hyperlinkBound_; ++id) {
        const auto& e = entries[id - 1];
        if (e.kind == 0 || e.hash != h)
            continue;
        if ((e.kind == 2) != value.explicitId)
            continue;
        if (value.explicitId ? string(e.idString) != value.id : e.implicitNumber != value.implicitNumber)
            continue;
        if (string(e.uriString) == value.uri)
            return id;
    }
    std::uint16_t id = 0;
    if (hyperlinkFreeHead_ != 0) {
        id = hyperlinkFreeHead_;
    } else if (hyperlinkBound_ <= layout_.hyperlinkEntryCount) {
        id = hyperlinkBound_;
    } else {
        return 0;
    }
    const std::uint32_t uri = storeString(value.uri);
    if (uri == 0)
        return 0;
    std::uint32_t idString = 0;
    if (value.explicitId) {
        idString = storeString(value.id);
        if (idString == 0) {
            freeString(uri);
            return 0;
        }
    }
    if (id == hyperlinkFreeHead_)
        hyperlinkFreeHead_ = entries[id - 1].nextFree;
    else
        ++hyperlinkBound_;
    entries[id - 1] = HyperlinkEntry{0, static_cast<std::uint8_t>(value.explicitId ? 2 : 1), 0, 0,
        value.explicitId ? 0 : value.implicitNumber, idString, uri, h};
    ++hyperlinkLive_;
    return id;
}

HyperlinkValue Page::hyperlink(std::uint16_t id) const
{
    if (id == 0 || id >= hyperlinkBound_)
        return {};
    const auto& e = hyperlinkEntries()[id - 1];
    if (e.kind == 0)
        return {};
    return {e.kind == 2, e.implicitNumber, string(e.idString), string(e.uriString)};
}

void Page::retainHyperlink(std::uint16_t id, std::uint32_t count)
{
    if (id != 0 && id < hyperlinkBound_)
        hyperlinkEntries()[id - 1].refCount += count;
}

void Page::releaseHyperlink(std::uint16_t id)
{
    if (id == 0 || id >= hyperlinkBound_)
        return;
    auto& e = hyperlinkEntries()[id - 1];
    if (e.kind == 0 || e.refCount == 0 || --e.refCount != 0)
        return;
    freeString(e.uriString);
    freeString(e.idString);
    e = HyperlinkEntry{};
    e.nextFree = hyperlinkFreeHead_;
    hyperlinkFreeHead_ = id;
    --hyperlinkLive_;
    ++hyperlinkGeneration_;
}

std::uint32_t Page::hyperlinkRefCount(std::uint16_t id) const
{
    return (id == 0 || id >= hyperlinkBound_) ? 0 : hyperlinkEntries()[id - 1].refCount;
}

bool Page::setCellHyperlink(Cell* c, std::uint16_t id)
{
    const std::uint32_t key = cellIndex(c) + 1;
    if (auto* slot = mapFind(hyperlinkMap(), layout_.hyperlinkMapSlots, key)) {
        const auto old = static_cast<std::uint16_t>(slot->value);
        slot->value = id;
        releaseHyperlink(old);
        *c |= cell::hyperlinkBit;
        return true;
    }
    // Keep the map at most three quarters full so probes stay short.
    if ((hyperlinkMapUsed_ + 1) * 4 > layout_.hyperlinkMapSlots * 3)
        return false;
    mapInsert(hyperlinkMap(), layout_.hyperlinkMapSlots, key, id);
    ++hyperlinkMapUsed_;
    *c |= cell::hyperlinkBit;
    return true;
}

void Page::linkCells(Cell* cells, std::size_t count, std::uint16_t id)
{
    for (std::size_t i = 0; i < count; ++i) {
        if (!setCellHyperlink(&cells[i], id))
            releaseHyperlink(id);
    }
}

std::uint16_t Page::cellHyperlink(const Cell* c) const
{
    if (!(*c & cell::hyperlinkBit))
        return 0;
    auto* slot = mapFind(hyperlinkMap(), layout_.hyperlinkMapSlots, cellIndex(c) + 1);
    return slot ? static_cast<std::uint16_t>(slot->value) : 0;
}

void Page::clearCellHyperlink(Cell* c)
{
    if (!(*c & cell::hyperlinkBit))
        return;
    *c &= ~cell::hyperlinkBit;
    if (auto* slot = mapFind(hyperlinkMap(), layout_.hyperlinkMapSlots, cellIndex(c) + 1)) {
        const auto id = static_cast<std::uint16_t>(slot->value);
        mapErase(hyperlinkMap(), layout_.hyperlinkMapSlots, slot);
        --hyperlinkMapUsed_;
        releaseHyperlink(id);
    }
}

// ---------------------------------------------------------------------------------------- graphemes

#if defined(__SSE2__)
namespace {
// Bit k: slot i + k of the four at keys + i holds the key or is empty.
[[gnu::always_inline]] inline unsigned keyOrEmptyIn4(const std::uint32_t* keys, std::size_t i, std::uint32_t key)
{
    const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(keys + i));
    const __m128i hit = _mm_or_si128(_mm_cmpeq_epi32(v, _mm_set1_epi32(static_cast<int>(key))), _mm_cmpeq_epi32(v, _mm_setzero_si128()));
    return static_cast<unsigned>(_mm_movemask_ps(_mm_castsi128_ps(hit)));
}
} // namespace
#endif

std::size_t Page::graphemeProbe(std::uint32_t key) const
{
    const std::size_t slots = layout_.graphemeMapSlots;
    if (slots == 0)
        return noSlot;
    const std::uint32_t* keys = graphemeKeys();
    // Keys are unique, so a slot that holds the key is its slot.
    if (graphemeLastSlot_ < slots && keys[graphemeLastSlot_] == key)
        return graphemeLastSlot_;
    const std::size_t mask = slots - 1;
    std::size_t i = (key * 2654435761u) & mask;
#if defined(__SSE2__)
    // The map is at most three quarters full, so nearly every probe ends in the first few groups.
    while (i + 4 <= slots) {
        if (const unsigned bits = keyOrEmptyIn4(keys, i, key))
            return graphemeLastSlot_ = i + static_cast<std::size_t>(__builtin_ctz(bits));
        i += 4;
    }
    i &= mask;
#endif
    // The end of the table (and wrapping round), one slot at a time; there is always an empty slot.
    for (;; i = (i + 1) & mask) {
        if (keys[i] == key || keys[i] == 0)
            return graphemeLastSlot_ = i;
    }
}

void Page::graphemeErase(std::size_t hole)
{
    std::uint32_t* keys = graphemeKeys();
    std::uint32_t* values = graphemeValues();
    const std::size_t mask = layout_.graphemeMapSlots - 1;
    // Backward-shift deletion keeps probe chains intact without tombstones.
    for (std::size_t j = (hole + 1) & mask; keys[j] != 0; j = (j + 1) & mask) {
        const std::size_t home = (keys[j] * 2654435761u) & mask;
        const bool movable = (hole <= j) ? (home <= hole || home > j) : (home <= hole && home > j);
        if (movable) {
            keys[hole] = keys[j];
            values[hole] = values[j];
            hole = j;
        }
    }
    keys[hole] = 0;
    values[hole] = 0;
}

std::span<const char32_t> Page::graphemes(const Cell* c) const
{
    if (cell::kind(*c) != ContentKind::codepointGrapheme)
        return {};
    const std::uint32_t key = cellIndex(c) + 1;
    const std::size_t slot = graphemeProbe(key);
    if (slot == noSlot || graphemeKeys()[slot] != key)
        return {};
    const std::uint32_t value = graphemeValues()[slot];
    const std::size_t start = value >> 6;
    const std::size_t count = value & 63;
    return {reinterpret_cast<const char32_t*>(memory_ + layout_.graphemeChunksOffset + start * graphemeChunkBytes), count};
}

// appendGrapheme's two common cases, with no probe or chunk search of their own: one more code
// point for the cluster probed last while its chunk has room (the next mark on the same letter),
// and a cell's first extra code point when the probe ends at an empty slot among the first four
// and the hinted chunk is free. The first needs few registers and stays apart from the second,
// which needs many, so that it saves none. Anything else is left to appendGraphemeSlow.
bool Page::appendGrapheme(Cell* c, char32_t codepoint)
{
    if (cell::kind(*c) != ContentKind::codepointGrapheme)
        return appendFirstGrapheme(c, codepoint);
    const std::size_t slot = graphemeLastSlot_;
    if (slot < layout_.graphemeMapSlots && graphemeKeys()[slot] == cellIndex(c) + 1) {
        std::uint32_t& value = graphemeValues()[slot];
        const std::uint32_t count = value & 63;
        // A full chunk needs another (and a full cluster takes nothing more).
        if (count % 4 != 0) {
            reinterpret_cast<char32_t*>(memory_ + layout_.graphemeChunksOffset)[(value >> 6) * 4 + count] = codepoint;
            ++value;
            return true;
        }
    }
    return appendGraphemeSlow(c, codepoint);
}

bool Page::appendFirstGrapheme(Cell* c, char32_t codepoint)
{
#if defined(__SSE2__)
    const std::size_t slots = layout_.graphemeMapSlots;
    const std::uint32_t key = cellIndex(c) + 1;
    if (slots == 0 || (graphemeMapUsed_ + 1) * 4 > slots * 3)
        return appendGraphemeSlow(c, codepoint);
    const std::size_t first = (key * 2654435761u) & (slots - 1);
    if (first + 4 > slots)
        return appendGraphemeSlow(c, codepoint);
    std::uint32_t* keys = graphemeKeys();
    const unsigned bits = keyOrEmptyIn4(keys, first, key);
    const std::size_t chunk = graphemeHint_;
    // A hinted chunk that is taken: the general way looks further.
    if (bits == 0 || chunk >= layout_.graphemeChunks || ((memory_[layout_.graphemeBitmapOffset + chunk / 8] >> (chunk % 8)) & 1))
        return appendGraphemeSlow(c, codepoint);
    claimGraphemeChunk(chunk);
    reinterpret_cast<char32_t*>(memory_ + layout_.graphemeChunksOffset)[chunk * 4] = codepoint;
    const std::size_t slot = first + static_cast<std::size_t>(__builtin_ctz(bits));
    keys[slot] = key;
    graphemeValues()[slot] = static_cast<std::uint32_t>((chunk << 6) | 1);
    ++graphemeMapUsed_;
    graphemeLastSlot_ = slot;
    *c = cell::withKind(*c, ContentKind::codepointGrapheme);
    return true;
#else
    return appendGraphemeSlow(c, codepoint);
#endif
}

bool Page::appendGraphemeSlow(Cell* c, char32_t codepoint)
{
    const std::uint32_t key = cellIndex(c) + 1;
    const std::size_t slot = graphemeProbe(key);
    if (slot == noSlot)
        return false;
    std::uint32_t* keys = graphemeKeys();
    std::uint32_t* values = graphemeValues();
    // A cell that is not yet a cluster starts a new entry (over a stale one for its cell, if any).
    const bool found = cell::kind(*c) == ContentKind::codepointGrapheme && keys[slot] == key;
    const std::size_t oldCount = found ? (values[slot] & 63) : 0;
    if (oldCount >= limits::maxGraphemeExtra)
        return true; // the cluster keeps its first code points; more are dropped
    if (!found && (graphemeMapUsed_ + 1) * 4 > layout_.graphemeMapSlots * 3)
        return false;
    const std::size_t perChunk = graphemeChunkBytes / 4;
    const std::size_t oldChunks = (oldCount + perChunk - 1) / perChunk;
    const std::size_t newChunks = (oldCount + 1 + perChunk - 1) / perChunk;
    std::size_t start = found ? (values[slot] >> 6) : 0;
    if (newChunks != oldChunks) {
        const auto fresh = newChunks == 1 ? allocateGraphemeChunk()
                                          : allocateChunks(layout_.graphemeBitmapOffset, layout_.graphemeChunks, newChunks, graphemeHint_);
        if (fresh < 0)
            return false;
        auto* base = memory_ + layout_.graphemeChunksOffset;
        if (oldCount > 0) {
            std::memcpy(base + static_cast<std::size_t>(fresh) * graphemeChunkBytes, base + start * graphemeChunkBytes, oldCount * 4);
            freeChunks(layout_.graphemeBitmapOffset, start, oldChunks);
        }
        start = static_cast<std::size_t>(fresh);
    }
    auto* cps = reinterpret_cast<char32_t*>(memory_ + layout_.graphemeChunksOffset + start * graphemeChunkBytes);
    cps[oldCount] = codepoint;
    values[slot] = static_cast<std::uint32_t>((start << 6) | (oldCount + 1));
    if (!found) {
        keys[slot] = key;
        ++graphemeMapUsed_;
    }
    *c = cell::withKind(*c, ContentKind::codepointGrapheme);
    return true;
}

void Page::clearGrapheme(Cell* c)
{
    if (cell::kind(*c) != ContentKind::codepointGrapheme)
        return;
    *c = cell::withKind(*c, ContentKind::codepoint);
    const std::uint32_t key = cellIndex(c) + 1;
    const std::size_t slot = graphemeProbe(key);
    if (slot != noSlot && graphemeKeys()[slot] == key) {
        const std::uint32_t value = graphemeValues()[slot];
        const std::size_t count = value & 63;
        freeChunks(layout_.graphemeBitmapOffset, value >> 6, (count + 3) / 4);
        graphemeErase(slot);
        --graphemeMapUsed_;
    }
}

// ---------------------------------------------------------------------------------------- cells

void Page::releaseCellSlow(Cell* c)
{
    const Cell w = *c;
    if (cell::kind(w) == ContentKind::codepointGrapheme)
        clearGrapheme(c);
    if (w & cell::hyperlinkBit)
        clearCellHyperlink(c);
    releaseStyle(cell::styleId(w));
}

void Page::releaseCells(Cell* cells, std::size_t count)
{
    // Most cells of a run own nothing at all, which one pass finds out.
    Cell any = 0;
    for (std::size_t i = 0; i < count; ++i)
        any |= cells[i];
    if (!(any & cell::ownedMask))
        return;
    for (std::size_t base = 0; base < count; base += 64) {
        const std::size_t n = std::min<std::size_t>(64, count - base);
        std::uint64_t owned = 0;
        for (std::size_t i = 0; i < n; ++i)
            owned |= std::uint64_t{(cells[base + i] & cell::ownedMask) != 0} << i;
        while (owned) {
            releaseCell(&cells[base + static_cast<std::size_t>(std::countr_zero(owned))]);
            owned &= owned - 1;
        }
    }
}

void Page::clearCells(std::size_t y, std::size_t x0, std::size_t x1, Cell blank)
{
    Cell* cells = this->cells(y);
    const std::uint64_t flags = rowWord(y);
    if ((flags & (row::styled | row::grapheme | row::hyperlink)) == row::styled) {
        // Only styles to give back: the cells are blanked and the counts worked out again when
        // next read (stopCountingStyles), rather than each styled cell found and counted down.
        std::fill(cells + x0, cells + x1, blank);
        if (x1 > x0)
            stopCountingStyles();
    } else {
        if ((flags & (row::grapheme | row::hyperlink)) && x1 > x0)
            releaseCells(cells + x0, x1 - x0);
        std::fill(cells + x0, cells + x1, blank);
    }
    rowWord(y) |= row::dirty;
    // A row cleared whole owns nothing any more: later writes can take the fast path.
    if (x0 == 0 && x1 >= capacity_.columns)
        rowWord(y) &= ~(row::styled | row::grapheme | row::hyperlink);
}

void Page::clearRow(std::size_t y)
{
    clearCells(y, 0, capacity_.columns);
    rowWord(y) = (rowWord(y) & row::offsetMask) | row::dirty;
}

} // namespace vt
