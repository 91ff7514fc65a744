/*
 * Turns a terminal's state into one byte stream of tagged, checksummed records, built in a
 * caller's vector. Data flows from encodeSnapshot into encode, which validates the pending tail,
 * builds a ScreenTables for each screen, and then calls the write functions in a fixed order on
 * one shared RecordWriter. What is needed to show both screens comes first, up to an end-of-eager
 * marker. Image data and history pages follow, with history written from the newest page to the
 * oldest. The tables carry cursors that encode advances as it walks the history, so their sort
 * order and that walk must agree. Failures are thrown from any depth and become an error code in
 * encodeSnapshot.
 */
#include "engine/Snapshot/Crc32c.h"
#include "engine/Snapshot/PendingTail.h"
#include "engine/Snapshot/Snapshot.h"
#include "engine/Snapshot/SnapshotFormat.h"
#include "engine/Snapshot/WideCells.h"
#include "engine/TerminalCore.h"

#include <algorithm>
#include <map>
#include <new>
#include <stdexcept>
#include <unordered_map>

namespace vt {
namespace {

using namespace snapshot;

// A record is written straight into the output: a header placeholder, the payload, then the
// length and checksum patched in.
class RecordWriter {
public:
    explicit RecordWriter(std::vector<std::uint8_t>& out) : w(out) {}
    // Opens a record with ten header bytes: a 2-byte tag, then zeros for the 4-byte length and
    // 4-byte checksum that end() fills in. Each begin() needs a matching end() before the next
    // one, because only one start offset is kept.
    void begin(Tag tag)
    {
        start_ = w.size();
        w.u16(static_cast<std::uint16_t>(tag));
        w.u32(0);
        w.u32(0);
    }
    // Closes the record opened by begin(). The payload size is whatever was appended since then,
    // so callers never compute it themselves.
    void end()
    {
        auto& out = w.buffer();
        const std::size_t length = out.size() - start_ - recordHeaderBytes;
        if (length > 0xFFFFFFFFu)
            fail(SnapshotError::payloadTooLarge);
        const auto len = static_cast<std::uint32_t>(length);
        // The length has to be patched before the checksum is taken, because the checksum covers
        // it.
        std::memcpy(out.data() + start_ + 2, &len, 4);
        // The checksum runs over the tag and length (the first 6 bytes) and then the payload,
        // stepping over its own 4-byte field. A record with an empty payload therefore still has a
        // checksum that depends on its tag.
        std::uint32_t crc = crc32cUpdate(crc32cInit, out.data() + start_, 6);
        crc = crc32cFinish(crc32cUpdate(crc, out.data() + start_ + recordHeaderBytes, length));
        std::memcpy(out.data() + start_ + 6, &crc, 4);
    }
    void string(std::string_view s)
    {
        if (s.size() > 0xFFFFFFFFu)
            fail(SnapshotError::stringTooLong);
        w.u32(static_cast<std::uint32_t>(s.size()));
        w.bytes(s.data(), s.size());
    }
    Writer w;

private:
    // Kept as an offset rather than a pointer, since the vector may reallocate while the payload
    // grows.
    std::size_t start_ = 0;
};

// Always writes four bytes, the kind and three components. Components that the kind doesn't use
// are written as zero, so leftover values in them can't make equal colors encode differently.
void writeColor(Writer& w, const Color& c)
{
    w.u8(static_cast<std::uint8_t>(c.kind));
    if (c.kind == Color::Kind::none) {
        w.u8(0), w.u8(0), w.u8(0);
    } else if (c.kind == Color::Kind::palette) {
        w.u8(c.a), w.u8(0), w.u8(0);
    } else {
        w.u8(c.a), w.u8(c.b), w.u8(c.c);
    }
}

// A fixed 16 bytes: three colors of 4 bytes, the flags, the low three bits of the underline value,
// and two zero bytes.
void writeStyle(Writer& w, const Style& s)
{
    writeColor(w, s.foreground);
    writeColor(w, s.background);
    writeColor(w, s.underlineColor);
    w.u8(s.flags);
    w.u8(s.underline & 7);
    w.u8(0), w.u8(0);
}

// Writes the default and then the override, each as a presence byte and three color bytes. An
// absent value still takes its color bytes, so the size is 8 bytes either way.
void writeDynamic(Writer& w, const DynamicColor& c)
{
    for (const auto& v : {c.defaultValue, c.override}) {
        w.u8(v ? 1 : 0);
        const Rgb rgb = v.value_or(Rgb{});
        w.u8(rgb.r), w.u8(rgb.g), w.u8(rgb.b);
    }
}

void writeCharsets(Writer& w, const Charsets& c)
{
    std::uint8_t designations = 0;
    for (std::size_t i = 0; i < 4; ++i) {
        const auto code = static_cast<std::uint8_t>(c.designations[i]);
        if (code > 3)
            fail(SnapshotError::invalidCharsetState);
        // Two bits for each of the four slots, slot 0 lowest. Codes 0, 1, 0, 2 give (1 << 2) | (2
        // << 6) = 132, which is why a code above 3 is refused: it would spill into the next slot.
        designations |= static_cast<std::uint8_t>(code << (2 * i));
    }
    if (c.gl > 3 || c.gr > 3 || c.singleShift > 3)
        fail(SnapshotError::invalidCharsetState);
    w.u8(designations);
    // The shift is stored plus one, so 0 to 3 become 1 to 4 and zero stays distinct from them.
    // With gl 0, gr 2 and singleShift 2 the byte is 0 | 8 | 48 = 56.
    w.u8(static_cast<std::uint8_t>(c.gl | (c.gr << 2) | ((c.singleShift + 1) << 4)));
}

// The first byte tells the forms apart: 2 for an explicit id string, 1 for an implicit number.
// writeScreen writes a lone 0 in the same place when there is no link. Must be called between
// begin() and end().
void writeHyperlinkValue(RecordWriter& r, const HyperlinkValue& v)
{
    if (v.uri.empty())
        fail(SnapshotError::invalidUri);
    if (v.explicitId) {
        if (v.id.empty())
            fail(SnapshotError::invalidExplicitId);
        r.w.u8(2);
        r.string(v.id);
    } else {
        r.w.u8(1);
        r.w.u32(v.implicitNumber);
    }
    r.string(v.uri);
}

// Rows of a page that belong to the screen: the first page may hold rows already pruned.
std::uint32_t firstRow(const PageList& list, const PageNode* node) { return node == list.first() ? list.firstOffset() : 0; }

// Writes one page as one record: sizes and capacities, live styles, live hyperlinks, rows, then
// graphemes. The id maps are filled before any table or cell is written, because the counts come
// first and the cells refer to the new ids.
void writePage(RecordWriter& r, const PageList& list, const PageNode* node)
{
    // A compressed page is read from a decoded copy and stays compressed.
    const PageView view = pageViewForReading(*node);
    // This refers to what the view provides, so the view has to stay in scope for the whole
    // function.
    const Page& page = view.page();
    // Rows in the record are numbered from here, so row positions written below subtract it.
    const std::uint32_t start = firstRow(list, node);
    const auto rows = static_cast<std::uint16_t>(page.rows() - start);
    const std::uint16_t columns = page.columns();
    r.begin(Tag::page);
    Writer& w = r.w;
    w.u16(columns);
    w.u16(rows);
    // Live styles and hyperlinks get dense ids in the snapshot, so that a decoded page (whose ids
    // are handed out from 1) encodes to the same bytes.
    std::vector<std::uint16_t> styleMap(page.styleBound(), 0);
    std::uint16_t styles = 0;
    bool remapStyles = false;
    for (std::uint16_t id = 1; id < page.styleBound(); ++id) {
        if (page.styleRefCount(id) != 0) {
            styleMap[id] = ++styles;
            // Becomes true once a live id moves. With ids 1 and 3 live, 1 stays 1 but 3 becomes 2,
            // so cells need rewriting; with only 1 and 2 live nothing moves and rows can be
            // written from the page as they are.
            remapStyles |= styles != id;
        }
    }
    std::vector<std::uint16_t> linkMap(page.hyperlinkBound(), 0);
    std::uint16_t links = 0;
    // Starts at 1 so that a 0 in the map can mean "not live". No moved flag is needed here, since
    // linked cells go through the map one by one.
    for (std::uint16_t id = 1; id < page.hyperlinkBound(); ++id) {
        if (page.hyperlinkRefCount(id) != 0)
            linkMap[id] = ++links;
    }
    const auto& cap = page.capacity();
    w.u16(styles);
    w.u16(links);
    w.u16(cap.styles);
    w.u16(cap.hyperlinkBytes);
    w.u32(cap.graphemeBytes);
    w.u32(cap.stringBytes);
    // Walking the old ids upward also gives the new ids in rising order, as they were handed out
    // in the same direction.
    for (std::uint16_t id = 1; id < page.styleBound(); ++id) {
        if (styleMap[id]) {
            w.u16(styleMap[id]);
            writeStyle(w, page.style(id));
        }
    }
    for (std::uint16_t id = 1; id < page.hyperlinkBound(); ++id) {
        if (linkMap[id]) {
            w.u16(linkMap[id]);
            writeHyperlinkValue(r, page.hyperlink(id));
        }
    }
    // Declared outside the row loop so its storage is reused from row to row.
    std::vector<Cell> remapped;
    for (std::uint32_t y = start; y < page.rows(); ++y) {
        const std::uint64_t word = page.rowWord(y);
        const Cell* cells = page.cells(y);
        // Trailing zero cells are dropped, four at a time and then singly. In an 80-column row
        // whose last non-zero cell is at index 4, the first loop stops at 8 and the second at 5.
        std::size_t n = columns;
        while (n >= 4 && (cells[n - 1] | cells[n - 2] | cells[n - 3] | cells[n - 4]) == 0)
            n -= 4;
        while (n > 0 && cells[n - 1] == 0)
            --n;
        const bool widthsOk = widthsConsistent(cells, n, columns, word & row::wrap);
        // The page itself is const, so a row is copied only when its style ids or widths must
        // change.
        if ((remapStyles || !widthsOk) && n > 0) {
            remapped.assign(cells, cells + n);
            if (remapStyles) {
                for (auto& c : remapped) {
                    // An id with no live style, or one beyond the map, turns into style 0.
                    const auto s = cell::styleId(c);
                    c = cell::withStyle(c, s < styleMap.size() ? styleMap[s] : 0);
                }
            }
            // Halves of wide characters that lost their other half are written narrow, as a
            // reader would take them, rather than failing the whole snapshot.
            if (!widthsOk) {
                repairWidths(remapped.data(), n, columns, word & row::wrap);
                // The repair may leave zero cells at the end, so the row is trimmed once more to
                // keep its encoding as short as that of a row that never had them.
                while (n > 0 && remapped[n - 1] == 0)
                    --n;
            }
            cells = remapped.data();
        }
        // OR-ing the cells shows in one value which bits are used anywhere in the row, so one test
        // picks the width for all of its cells.
        Cell any = 0;
        for (std::size_t i = 0; i < n; ++i)
            any |= cells[i];
        std::uint8_t code = 3;
        // Picks the narrowest form that loses no bits: bits 2 to 9 fit one byte, bits 2 to 17 fit
        // two, and anything below 2^32 fits four. A row holding only 0x41 << 2 takes one byte per
        // cell, but one cell of 0x20AC << 2 moves the whole row to two. An empty row gets code 0.
        if ((any & ~Cell{0x3FC}) == 0)
            code = 0;
        else if ((any & ~Cell{0x3FFFC}) == 0)
            code = 1;
        else if (any < (Cell{1} << 32))
            code = 2;
        const auto semantic = static_cast<std::uint8_t>((word & row::semanticMask) >> row::semanticShift);
        w.u8(static_cast<std::uint8_t>(((word & row::wrap) ? rowFlag::wrap : 0) | ((word & row::wrapContinuation) ? rowFlag::wrapContinuation : 0)
            | (semantic << rowFlag::semanticShift) | (code << rowFlag::widthShift)));
        // The count after trimming; cells from here to the page's column count are all zero and
        // are left out.
        w.u16(static_cast<std::uint16_t>(n));
        auto& out = w.buffer();
        std::size_t at = out.size();
        switch (code) {
        case 0:
            out.resize(at + n);
            for (std::size_t i = 0; i < n; ++i)
                out[at + i] = static_cast<std::uint8_t>(cells[i] >> 2);
            break;
        case 1:
            out.resize(at + 2 * n);
            for (std::size_t i = 0; i < n; ++i) {
                const auto v = static_cast<std::uint16_t>(cells[i] >> 2);
                std::memcpy(out.data() + at + 2 * i, &v, 2);
            }
            break;
        case 2:
            out.resize(at + 4 * n);
            for (std::size_t i = 0; i < n; ++i) {
                const auto v = static_cast<std::uint32_t>(cells[i]);
                std::memcpy(out.data() + at + 4 * i, &v, 4);
            }
            break;
        default:
            out.resize(at + 8 * n);
            if (any & cell::hyperlinkBit) {
                for (std::size_t i = 0; i < n; ++i) {
                    // Bits 48 to 63 are cleared in each cell of the row and then hold the dense
                    // link id for linked cells. A cell whose link has no dense id is written as
                    // unlinked.
                    Cell v = cells[i] & ~cell::hyperlinkBit & ((Cell{1} << 48) - 1);
                    if (cells[i] & cell::hyperlinkBit) {
                        // The lookup uses the cell's address in the page, not the cells pointer,
                        // which may point to the remapped copy by now.
                        const auto id = page.cellHyperlink(page.cells(y) + i);
                        const std::uint16_t mapped = id < linkMap.size() ? linkMap[id] : 0;
                        if (mapped)
                            v |= (Cell{mapped} << 48) | cell::hyperlinkBit;
                    }
                    std::memcpy(out.data() + at + 8 * i, &v, 8);
                }
            } else {
                std::memcpy(out.data() + at, cells, 8 * n);
            }
            break;
        }
    }
    // Graphemes: the count goes first, so it is patched in once the entries are written.
    auto& out = w.buffer();
    const std::size_t countAt = out.size();
    w.u32(0);
    std::uint32_t count = 0;
    for (std::uint32_t y = start; y < page.rows(); ++y) {
        if (!(page.rowWord(y) & row::grapheme))
            continue;
        // Reads the page's own cells across the full width, so neither trimming nor remapping
        // above affects which graphemes are found.
        const Cell* cells = page.cells(y);
        for (std::uint16_t x = 0; x < columns; ++x) {
            if (cell::kind(cells[x]) != ContentKind::codepointGrapheme)
                continue;
            const auto extra = page.graphemes(cells + x);
            if (extra.size() >= 65536)
                fail(SnapshotError::tooManyGraphemes);
            // The position is relative to the rows written: with 3 pruned rows, page row 5 is
            // stored as 2.
            w.u16(static_cast<std::uint16_t>(y - start));
            w.u16(x);
            w.u16(static_cast<std::uint16_t>(extra.size()));
            for (const char32_t cp : extra)
                w.u32(static_cast<std::uint32_t>(cp) & 0x1FFFFF);
            ++count;
        }
    }
    std::memcpy(out.data() + countAt, &count, 4);
    r.end();
}

// Per-screen tables for images: which placements and image data go where.
struct ScreenTables {
    struct PlacementEntry {
        const KittyPlacement* placement;
        // Number of parent steps from this placement to its root; 0 when it is its own root.
        std::size_t depth;
        std::size_t rootOrdinal; // of an anchored root
        bool rootAnchored;
        // Row within the root's page, not counting pruned rows. Like the column, it is taken from
        // the root's pin, so for a relative placement it is the root's position.
        std::uint32_t row;
        std::uint16_t column;
    };
    struct DataEntry {
        const KittyImage* image;
        // 0 when a placement in the active list uses the image, 1 when only history placements do,
        // 2 when no listed placement does.
        int urgency;
        std::size_t ordinal; // first page needing it (urgency 1)
        // Index in the images list, used as the last sort key so that the order is fully
        // determined.
        std::size_t position;
    };
    std::vector<const PageNode*> pages;
    std::unordered_map<const PageNode*, std::size_t> ordinals;
    // Ordinal of the page where the active area starts; pages before it are history.
    std::size_t base = 0;
    bool hasImages = false;
    std::vector<const KittyImage*> images;
    std::vector<PlacementEntry> active;
    std::vector<PlacementEntry> history;
    // First history placement not yet written. encode moves it forward as it reaches older pages.
    std::size_t historyCursor = 0;
    std::vector<DataEntry> data;
    std::size_t urgentEnd = 0;   // end of the urgency-0 run
    std::size_t historyEnd = 0;  // end of the urgency-1 run
    std::size_t dataCursor = 0;
};

// Depth comes first so that a parent precedes its children. A child shares its root, and so its
// list and page ordinal, with its parent, which keeps this true in both lists.
bool placementOrder(const ScreenTables::PlacementEntry& a, const ScreenTables::PlacementEntry& b)
{
    const auto& ka = a.placement->key;
    const auto& kb = b.placement->key;
    return std::tie(a.depth, ka.imageId, ka.internal, ka.placementId) < std::tie(b.depth, kb.imageId, kb.internal, kb.placementId);
}

// Collects and orders what encode needs for one screen. The entries point into the screen's own
// pages, images and placements, so the screen must not change while the tables are in use.
ScreenTables buildTables(const Screen& screen)
{
    ScreenTables t;
    const PageList& list = *screen.pages;
    for (const PageNode* n = list.first(); n; n = n->next) {
        t.ordinals[n] = t.pages.size();
        t.pages.push_back(n);
    }
    // at() throws std::out_of_range when the active page isn't in the list, and encodeSnapshot
    // turns that into invalidValue.
    t.base = t.ordinals.at(list.active(0).node);
    const ImageStorage& storage = *screen.images;
    // An unfinished image load counts too, so it still gets an image state record when no image is
    // stored.
    t.hasImages = !storage.images().empty() || storage.loading.has_value();
    if (!t.hasImages)
        return t;
    for (const auto& [id, image] : storage.images())
        t.images.push_back(&image);
    // Gives an order that doesn't depend on how the storage iterates.
    std::sort(t.images.begin(), t.images.end(), [](const KittyImage* a, const KittyImage* b) {
        return std::tie(a->serial, a->id) < std::tie(b->serial, b->id);
    });
    const std::size_t total = storage.placements().size();
    for (const auto& [key, placement] : storage.placements()) {
        const KittyPlacement* root = &placement;
        std::size_t depth = 0;
        bool broken = false;
        while (root->location == PlacementLocation::relative) {
            root = storage.placement(root->parent);
            // Among total placements, a chain without a loop takes at most total - 1 steps. With 3
            // placements a third step means a cycle, so the walk stops there, as it does at a
            // missing parent. Such placements are left out of both lists, though their images are
            // still written.
            if (!root || ++depth >= total) {
                broken = true;
                break;
            }
        }
        if (broken)
            continue;
        ScreenTables::PlacementEntry e{&placement, depth, 0, false, 0, 0};
        if (root->location == PlacementLocation::cell) {
            const Pin* pin = root->pin;
            if (!pin || !pin->valid || !pin->node)
                continue;
            const auto it = t.ordinals.find(pin->node);
            // A pin on a page outside this list, or on a pruned or nonexistent row, has no
            // position to write, so the placement is skipped.
            if (it == t.ordinals.end() || pin->y < firstRow(list, pin->node) || pin->y >= pin->node->fields().rows())
                continue;
            e.rootAnchored = true;
            e.rootOrdinal = it->second;
            e.row = pin->y - firstRow(list, pin->node);
            e.column = pin->x;
        } else if (root->location != PlacementLocation::virtualCells) {
            continue;
        }
        // Placements rooted in virtual cells have no page, so they go with the active ones.
        if (e.rootAnchored && e.rootOrdinal < t.base)
            t.history.push_back(e);
        else
            t.active.push_back(e);
    }
    std::sort(t.active.begin(), t.active.end(), placementOrder);
    // Highest ordinal first, matching the order in which encode writes history pages.
    std::sort(t.history.begin(), t.history.end(), [](const auto& a, const auto& b) {
        if (a.rootOrdinal != b.rootOrdinal)
            return a.rootOrdinal > b.rootOrdinal;
        return placementOrder(a, b);
    });
    std::unordered_map<std::uint32_t, std::pair<int, std::size_t>> urgency;
    for (const auto& e : t.active)
        urgency[e.placement->key.imageId] = {0, 0};
    // try_emplace keeps an existing entry, so an image used in the active area stays at urgency 0.
    // Because the list is sorted, the first entry for an image is its newest page: one placed on
    // history pages 7 and 3 gets ordinal 7.
    for (const auto& e : t.history)
        urgency.try_emplace(e.placement->key.imageId, std::pair<int, std::size_t>{1, e.rootOrdinal});
    for (std::size_t i = 0; i < t.images.size(); ++i) {
        const auto it = urgency.find(t.images[i]->id);
        const auto u = it == urgency.end() ? std::pair<int, std::size_t>{2, 0} : it->second;
        t.data.push_back({t.images[i], u.first, u.second, i});
    }
    // Leaves three runs in the order active, history, unplaced, with the history run going from
    // newer to older pages. Urgencies 0, 0, 1, 2 then give urgentEnd 2 and historyEnd 3.
    std::stable_sort(t.data.begin(), t.data.end(), [](const auto& a, const auto& b) {
        if (a.urgency != b.urgency)
            return a.urgency < b.urgency;
        if (a.urgency == 1 && a.ordinal != b.ordinal)
            return a.ordinal > b.ordinal;
        return a.position < b.position;
    });
    while (t.urgentEnd < t.data.size() && t.data[t.urgentEnd].urgency == 0)
        ++t.urgentEnd;
    t.historyEnd = t.urgentEnd;
    while (t.historyEnd < t.data.size() && t.data[t.historyEnd].urgency == 1)
        ++t.historyEnd;
    // The urgency-0 run is skipped because encode writes it separately, without this cursor.
    t.dataCursor = t.urgentEnd;
    return t;
}

// pageIndex is given for active placements, where the reader needs to know which page is meant. It
// is absent for history placements, whose record directly follows their page.
void writePlacement(Writer& w, const ScreenTables::PlacementEntry& e, std::optional<std::size_t> pageIndex)
{
    const KittyPlacement& p = *e.placement;
    w.u32(p.key.imageId);
    w.u8(p.key.internal ? 1 : 0);
    w.u32(p.key.placementId);
    w.u8(static_cast<std::uint8_t>(p.location));
    switch (p.location) {
    case PlacementLocation::cell:
        if (pageIndex)
            w.u16(static_cast<std::uint16_t>(*pageIndex));
        w.u16(static_cast<std::uint16_t>(e.row));
        w.u16(e.column);
        break;
    case PlacementLocation::virtualCells: break;
    case PlacementLocation::relative:
        w.u32(p.parent.imageId);
        w.u8(p.parent.internal ? 1 : 0);
        w.u32(p.parent.placementId);
        // Signed offsets travel as their 32-bit pattern, so -1 becomes 0xFFFFFFFF. The z index
        // below is treated the same way.
        w.u32(static_cast<std::uint32_t>(p.parentOffsetX));
        w.u32(static_cast<std::uint32_t>(p.parentOffsetY));
        break;
    }
    for (const std::uint32_t v : {p.sourceX, p.sourceY, p.sourceWidth, p.sourceHeight, p.cellOffsetX, p.cellOffsetY, p.columns, p.rows,
             static_cast<std::uint32_t>(p.zIndex)})
        w.u32(v);
}

// Writes image properties, active placements and any load in progress. Stored images contribute
// only their data size here; their bytes travel in separate image data records.
void writeImageState(RecordWriter& r, std::uint16_t key, const Screen& screen, const ScreenTables& t)
{
    const ImageStorage& storage = *screen.images;
    r.begin(Tag::imageState);
    Writer& w = r.w;
    w.u16(key);
    w.u32(storage.nextImageId());
    w.u32(storage.nextPlacementId());
    w.u32(static_cast<std::uint32_t>(t.images.size()));
    w.u32(static_cast<std::uint32_t>(t.active.size()));
    w.u8(storage.loading ? 1 : 0);
    for (const KittyImage* image : t.images) {
        w.u32(image->id);
        w.u32(image->number);
        w.u32(image->width);
        w.u32(image->height);
        w.u8(static_cast<std::uint8_t>(image->format));
        w.u8(image->flags & 3);
        w.u64(image->data.size());
        w.u8(0); // this engine keeps no animation frames
    }
    for (const auto& e : t.active) {
        std::optional<std::size_t> index;
        // The index counts from the first active page: base 5 and root ordinal 7 give 2. It can't
        // go negative, since cell placements in this list have ordinals of at least base, and it
        // fits 16 bits because writeScreen has already refused more than 65535 active pages.
        if (e.placement->location == PlacementLocation::cell)
            index = e.rootOrdinal - t.base;
        writePlacement(w, e, index.value_or(0));
    }
    if (const auto& l = storage.loading) {
        w.u32(l->image.id);
        w.u32(l->image.number);
        w.u32(l->image.width);
        w.u32(l->image.height);
        w.u8(static_cast<std::uint8_t>(l->image.format));
        w.u8(0);
        w.u8(l->image.flags & 3);
        w.u8(l->quiet);
        for (const std::uint32_t v : {l->placementId, l->cursorMovement, l->virtualPlacement, static_cast<std::uint32_t>(l->action)})
            w.u32(v);
        w.u8(1); // the display request: kept whatever the action, the action says whether it shows
        for (const std::uint32_t v : {l->sourceX, l->sourceY, l->sourceWidth, l->sourceHeight, l->cellOffsetX, l->cellOffsetY, l->columns,
                 l->rows, static_cast<std::uint32_t>(l->zIndex), l->parentImageId, l->parentPlacementId})
            w.u32(v);
        w.u8(l->replyWithId ? 1 : 0);
        w.u8(l->idAssigned ? 1 : 0);
        for (const std::uint32_t v : {static_cast<std::uint32_t>(l->parentOffsetX), static_cast<std::uint32_t>(l->parentOffsetY),
                 static_cast<std::uint32_t>(l->carry.size()), 0u, 0u})
            w.u32(v);
        // Base64 characters not yet decoded (at most three) travel as the transmission parameters.
        w.u8(l->carry.empty() ? 0 : 1);
        // The characters take the first of seven 32-bit slots and the rest are zero: "QU" gives a
        // size of 2, then 0x51, 0x55 and five zeros. The cast to an unsigned byte prevents sign
        // extension.
        if (!l->carry.empty()) {
            w.u8(static_cast<std::uint8_t>(l->carry.size()));
            w.u8(0);
            for (std::size_t i = 0; i < 7; ++i)
                w.u32(i < l->carry.size() ? static_cast<std::uint8_t>(l->carry[i]) : 0);
            w.u8(0), w.u8(0);
            for (int i = 0; i < 6; ++i)
                w.u32(0);
            w.u8(0);
            w.u32(0);
        }
        // The image bytes decoded so far go inside this record, unlike those of finished images.
        r.string(l->image.data);
    }
    r.end();
}

// The whole image goes into one record. Its size is written in 64 bits, but end() still refuses a
// payload that doesn't fit in 32.
void writeImageData(RecordWriter& r, std::uint16_t key, const KittyImage& image)
{
    r.begin(Tag::imageData);
    r.w.u16(key);
    r.w.u32(image.id);
    r.w.u32(1);
    r.w.u64(image.data.size());
    r.w.bytes(image.data.data(), image.data.size());
    r.end();
}

// Checks the state before opening the record, then writes the values shared by both screens.
void writeTerminal(RecordWriter& r, const TerminalCore& c)
{
    if (c.columns == 0 || c.rows == 0)
        fail(SnapshotError::invalidDimensions);
    // The bounds are inclusive, so with 24 rows the largest valid scrollBottom is 23.
    if (c.scrollTop > c.scrollBottom || c.scrollBottom >= c.rows || c.scrollLeft > c.scrollRight || c.scrollRight >= c.columns)
        fail(SnapshotError::invalidScrollingRegion);
    const std::uint32_t prev = c.previousCodepoint;
    // Apart from the noCodepoint marker, only Unicode scalar values pass: below 0x110000 and not a
    // surrogate.
    if (prev != noCodepoint && (prev >= 0x110000 || (prev >= 0xD800 && prev <= 0xDFFF)))
        fail(SnapshotError::invalidPreviousCodepoint);
    // The packing loop below indexes one stop per column without checking again.
    if (c.tabStops.size() != c.columns)
        fail(SnapshotError::invalidTabStops);
    if (c.workingDirectory.size() > 0xFFFFFFFFu || c.title.size() > 0xFFFFFFFFu)
        fail(SnapshotError::stringTooLong);
    // Only entries with their mask bit set have their current color written, so a changed entry
    // without the bit would be lost. Entry 10 is bit 2 of mask byte 1.
    for (std::size_t i = 0; i < 256; ++i) {
        if (!(c.paletteMask[i / 8] >> (i % 8) & 1) && !(c.currentPalette[i] == c.defaultPalette[i]))
            fail(SnapshotError::invalidPalette);
    }
    r.begin(Tag::terminal);
    Writer& w = r.w;
    w.u16(c.columns);
    w.u16(c.rows);
    // The product is computed in 64 bits and capped, so a huge cell size gives the largest 32-bit
    // value instead of wrapping.
    w.u32(static_cast<std::uint32_t>(std::min<std::uint64_t>(std::uint64_t{c.columns} * c.cellWidth, 0xFFFFFFFFu)));
    w.u32(static_cast<std::uint32_t>(std::min<std::uint64_t>(std::uint64_t{c.rows} * c.cellHeight, 0xFFFFFFFFu)));
    w.u16(c.scrollTop);
    w.u16(c.scrollBottom);
    w.u16(c.scrollLeft);
    w.u16(c.scrollRight);
    w.u8(0); // status display: the engine has no status line
    w.u16(c.alternateActive() ? 1 : 0);
    w.u16(2); // both screens always exist
    w.u32(prev);
    w.u8(c.cursorStyleDefault ? 1 : 0);
    w.u8(static_cast<std::uint8_t>(c.defaultCursorShape));
    w.u8(c.defaultCursorBlink);
    w.u8(c.keypadApplication ? 1 : 0);
    w.u8(c.modifyOtherKeys2 ? 1 : 0);
    const InputModes input = c.owner.inputModes();
    w.u8(static_cast<std::uint8_t>(input.mouseEvents));
    w.u8(static_cast<std::uint8_t>(input.mouseFormat));
    w.u8(0);
    w.u8(c.pointerShape);
    w.u8(c.cursorBlink ? 1 : 0);
    w.u64(c.modes.bits());
    w.u64(c.savedModes.bits());
    w.u64(ModeSet::defaults().bits());
    writeDynamic(w, c.background);
    writeDynamic(w, c.foreground);
    writeDynamic(w, c.cursorColor);
    w.u64(noLimit);
    w.u64(c.scrollbackLimit.value_or(noLimit));
    // One bit per column, lowest bit first, rounded up to whole bytes: 80 columns take 10 bytes
    // and 81 take 11. Column 8 is bit 0 of the second byte, and unused bits in the last byte stay
    // zero.
    for (std::size_t k = 0; k < (c.columns + 7u) / 8; ++k) {
        std::uint8_t b = 0;
        for (std::size_t j = 0; j < 8 && 8 * k + j < c.columns; ++j)
            b |= static_cast<std::uint8_t>(c.tabStops[8 * k + j] ? 1u << j : 0);
        w.u8(b);
    }
    for (const Rgb& rgb : c.defaultPalette)
        w.u8(rgb.r), w.u8(rgb.g), w.u8(rgb.b);
    // The mask precedes the changed colors because they carry no index; their position follows
    // from the set bits.
    w.bytes(c.paletteMask.data(), c.paletteMask.size());
    for (std::size_t i = 0; i < 256; ++i) {
        if (c.paletteMask[i / 8] >> (i % 8) & 1)
            w.u8(c.currentPalette[i].r), w.u8(c.currentPalette[i].g), w.u8(c.currentPalette[i].b);
    }
    r.string(c.workingDirectory);
    r.string(c.title);
    r.end();
}

void writeScreen(RecordWriter& r, std::uint16_t key, const TerminalCore& c, const Screen& s, const ScreenTables& t)
{
    // Can't underflow, because base is the ordinal of a page in the list.
    const std::size_t activePages = t.pages.size() - t.base;
    if (activePages > 0xFFFF)
        fail(SnapshotError::pageCountOverflow);
    r.begin(Tag::screen);
    Writer& w = r.w;
    w.u16(key);
    w.u16(static_cast<std::uint16_t>(activePages));
    w.u64(s.pages->historyRows());
    w.u16(s.cursor.x);
    w.u16(s.cursor.y);
    // The shape belongs to the terminal, not the screen, so both screen records carry the same
    // value.
    w.u8(static_cast<std::uint8_t>(c.cursorShape));
    w.u8(static_cast<std::uint8_t>((s.cursor.pendingWrap ? 1 : 0) | (s.cursor.protectedText ? 2 : 0)
        | (static_cast<std::uint8_t>(s.cursor.semantic) << 2)));
    writeStyle(w, s.cursor.style);
    w.u32(s.nextImplicitId);
    writeCharsets(w, s.charsets);
    w.u8(s.protectionMode);
    w.u8(s.kitty.index());
    w.bytes(s.kitty.entries().data(), s.kitty.entries().size());
    w.u8(0), w.u8(0); // prompt click mode: not kept by the engine
    w.u8(s.saved ? 1 : 0);
    if (s.saved) {
        w.u16(s.saved->x);
        w.u16(s.saved->y);
        writeStyle(w, s.saved->style);
        // The bit order differs from the live cursor's byte above: here protected text is bit 0
        // and pending wrap bit 1, there it is the reverse. The two can't share a helper as they
        // stand.
        w.u8(static_cast<std::uint8_t>((s.saved->protectedText ? 1 : 0) | (s.saved->pendingWrap ? 2 : 0) | (s.saved->origin ? 4 : 0)));
        writeCharsets(w, s.saved->charsets);
    }
    if (s.hyperlink.active)
        writeHyperlinkValue(r, {s.hyperlink.explicitId, s.hyperlink.implicitNumber, s.hyperlink.id, s.hyperlink.uri});
    else
        w.u8(0);
    r.end();
}

// Writes the entire stream. The tail is prepared and checked first, so a bad one fails before any
// output is produced.
void encode(const TerminalCore& c, std::vector<std::uint8_t>& out)
{
    std::vector<std::uint8_t> tail;
    if (auto e = canonicalTail(c.tail, c.parser, tail); e != SnapshotError::none)
        fail(e);
    if (tail.size() > 0xFFFFFFFFu)
        fail(SnapshotError::overflow);
    if (auto e = validateTail(tail); e != SnapshotError::none)
        fail(e);

    // The array index doubles as the screen key in the records: 0 for primary, 1 for alternate.
    const Screen* screens[2] = {&c.primary, &c.alternate};
    ScreenTables tables[2] = {buildTables(c.primary), buildTables(c.alternate)};
    const std::uint16_t activeKey = c.alternateActive() ? 1 : 0;
    const std::uint16_t otherKey = 1 - activeKey;

    out.reserve(64 * 1024);
    RecordWriter r(out);
    // The magic and version stand before the first record and are covered by no checksum.
    r.w.bytes(magic.data(), magic.size());
    r.w.u16(version);
    writeTerminal(r, c);
    for (std::uint16_t key = 0; key < 2; ++key) {
        const ScreenTables& t = tables[key];
        writeScreen(r, key, c, *screens[key], t);
        for (std::size_t i = t.base; i < t.pages.size(); ++i)
            writePage(r, *screens[key]->pages, t.pages[i]);
        if (t.hasImages)
            writeImageState(r, key, *screens[key], t);
    }
    r.begin(Tag::pendingTail);
    r.w.bytes(tail.data(), tail.size());
    r.end();
    // An empty record marking that all screens, active pages, image states and the tail have been
    // written.
    r.begin(Tag::endOfEager);
    r.end();

    const auto urgentData = [&](std::uint16_t key) {
        const ScreenTables& t = tables[key];
        for (std::size_t i = 0; i < t.urgentEnd; ++i)
            writeImageData(r, key, *t.data[i].image);
    };
    // Image data for the visible screen goes ahead of all history; the other screen's waits until
    // both histories are written.
    urgentData(activeKey);
    for (std::uint16_t key = 0; key < 2; ++key) {
        ScreenTables& t = tables[key];
        if (t.base > 0xFFFFFFFFu)
            fail(SnapshotError::pageCountOverflow);
        r.begin(Tag::historyHeader);
        r.w.u16(key);
        r.w.u32(static_cast<std::uint32_t>(t.base));
        r.end();
        // Visits base - 1 down to 0, so base 3 gives 2, 1, 0 and base 0 gives nothing. The test
        // comes before the decrement takes effect in the body, which keeps the unsigned counter
        // from being used after wrapping.
        for (std::size_t o = t.base; o-- > 0;) {
            writePage(r, *screens[key]->pages, t.pages[o]);
            if (!t.hasImages)
                continue;
            // Finds the run of placements rooted on this page. It always begins at the cursor,
            // since the list is sorted by falling ordinal just like this loop.
            std::size_t end = t.historyCursor;
            while (end < t.history.size() && t.history[end].rootOrdinal == o)
                ++end;
            if (end > t.historyCursor) {
                r.begin(Tag::pagePlacements);
                r.w.u16(key);
                r.w.u32(static_cast<std::uint32_t>(end - t.historyCursor));
                for (std::size_t i = t.historyCursor; i < end; ++i)
                    writePlacement(r.w, t.history[i], std::nullopt);
                r.end();
                t.historyCursor = end;
            }
            // Images needed only by history follow the newest page that uses them. Every ordinal
            // in this run is below base, so the run is used up by the time page 0 is done.
            while (t.dataCursor < t.historyEnd && t.data[t.dataCursor].ordinal == o)
                writeImageData(r, key, *t.data[t.dataCursor++].image);
        }
    }
    urgentData(otherKey);
    // Only images without a listed placement remain here, since the cursors have passed the
    // history runs.
    for (const std::uint16_t key : {activeKey, otherKey}) {
        ScreenTables& t = tables[key];
        for (; t.dataCursor < t.data.size(); ++t.dataCursor)
            writeImageData(r, key, *t.data[t.dataCursor].image);
    }
    r.begin(Tag::end);
    r.end();
}

} // namespace

// Replaces the contents of out. On each error code returned here out is empty, so a caller never
// gets a partial snapshot along with one.
SnapshotError encodeSnapshot(const Terminal& terminal, std::vector<std::uint8_t>& out)
{
    out.clear();
    try {
        encode(terminal.core(), out);
    } catch (const Failure& f) {
        out.clear();
        return f.error;
    } catch (const std::bad_alloc&) {
        out.clear();
        return SnapshotError::outOfMemory;
    } catch (const std::length_error&) {
        // Standard containers throw this when asked to grow beyond their maximum size.
        out.clear();
        return SnapshotError::writeFailed;
    } catch (const std::out_of_range&) {
        out.clear(); // a page list whose active area is not among its pages
        return SnapshotError::invalidValue;
    }
    // Gives back spare capacity from the initial 64 KiB reservation and later growth; the standard
    // makes this a request, not a guarantee.
    out.shrink_to_fit();
    return SnapshotError::none;
}

} // namespace vt
