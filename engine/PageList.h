#pragma once

// A screen's grid and scrollback: a doubly linked list of pages, oldest first. The active area is
// the last `rows` rows; everything above it is scrollback. Pins name a cell by page and row and
// follow it while rows are added, pruned, or the list is rebuilt by reflow.

#include "engine/Page.h"

#include <array>
#include <cassert>
#include <cstdint>
#include <memory>
#include <optional>
#include <vector>

namespace vt {

struct PageNode;
// The page, ready for use: a compressed page is decoded back into its memory first.
Page& restorePage(PageNode& node);

// Only pages wholly in the scrollback are ever compressed, and whatever hands out a scrollback row
// restores its page first (PageList::rowAt, celltext::nextRow and previousRow, rebuildActive for
// rows that join the active area). So page() reads the page as it is: printing and scrolling, which
// touch only the active area, pay nothing for compression.
struct PageNode {
    PageNode* prev = nullptr;
    PageNode* next = nullptr;
    Page& page() const
    {
        assert(!compressed && "a compressed page read without restoring it");
        return const_cast<Page&>(page_);
    }
    // The page ready for use, restored when compressed (nodes are never const objects).
    Page& restored() const
    {
        if (compressed) [[unlikely]]
            return restorePage(const_cast<PageNode&>(*this));
        return const_cast<Page&>(page_);
    }
    // The page's fields (rows, capacity) without touching its memory: valid while compressed.
    const Page& fields() const { return page_; }

    Page page_;
    std::uint64_t serial = 0;
    bool standard = false;
    bool compressed = false;
    // While compressed: the page memory's contents, owned by the node (std::malloc), and the
    // memory itself is handed back to the system.
    std::uint8_t* compressedBytes = nullptr;
    std::size_t compressedLength = 0;
};

class PageList;

// The tables a page grows for (PageList::growPage).
enum class PageNeed : std::uint8_t {
    styles = 1,
    hyperlinks = 2, // with the string storage their ids and URIs take
    graphemes = 4,
    all = 7,
};

struct Pin {
    PageNode* node = nullptr;
    std::uint32_t y = 0;
    std::uint16_t x = 0;
    bool valid = true;
    // A pin that moves to the oldest row instead of losing its value when its row is pruned
    // (the viewport's top row).
    bool clampOnPrune = false;
};

struct RowRef {
    PageNode* node = nullptr;
    std::uint32_t y = 0;

    Page& page() const { return node->page(); }
    std::uint64_t& word() const { return node->page().rowWord(y); }
    Cell* cells() const { return node->page().cells(y); }
    bool operator==(const RowRef&) const = default;
};

// Pools of page nodes and standard-size page memory. Each keeps a small reserve for the page
// that a scrolling screen releases and takes again soon after; what is released beyond it goes
// back to the system at once, so a burst of resizes or a cleared scrollback keeps nothing.
// Releasing never allocates.
class PagePools {
public:
    PagePools() = default;
    ~PagePools();
    PagePools(const PagePools&) = delete;
    PagePools& operator=(const PagePools&) = delete;

    PageNode* takeNode();
    void releaseNode(PageNode* node);
    // `populate`: map a fresh page in whole at once (see mapStandardPage).
    std::uint8_t* takeStandardMemory(bool populate = true);
    void releaseStandardMemory(std::uint8_t* memory);

    static constexpr std::size_t hotReservePages = 2;
    static constexpr std::size_t nodeReserve = 8;

private:
    static std::uint8_t* mapStandardPage(bool populate);
    std::array<PageNode*, nodeReserve> freeNodes_{};
    std::array<std::uint8_t*, hotReservePages> freeMemory_{};
    std::size_t freeNodeCount_ = 0;
    std::size_t freeMemoryCount_ = 0;
};

// Compression of a page's memory (LZ4 block format), for pages that are kept but rarely read.
// True when the page is now compressed; false leaves it as it was (too small, already compressed,
// incompressible, or no memory to spare).
bool compressPage(PagePools& pools, PageNode& node);

// A page read without changing it: the node's own page, or a decoded copy of a compressed page
// that the view owns and frees (the node stays compressed). Throws std::bad_alloc.
class PageView {
public:
    explicit PageView(const PageNode& node);
    ~PageView();
    PageView(const PageView&) = delete;
    PageView& operator=(const PageView&) = delete;
    const Page& page() const { return page_ ? *page_ : copy_; }

private:
    const Page* page_ = nullptr;
    Page copy_;
};
inline PageView pageViewForReading(const PageNode& node) { return PageView(node); }

// Page memory mapped directly, zeroed and aligned to the page alignment, for a page larger than
// standard (the pool keeps standard ones), and giving any page's memory back.
std::uint8_t* mapPageMemory(std::size_t size);
void unmapPageMemory(std::uint8_t* memory, std::size_t size);
// Page memory mapped now, by every terminal of the process: what a leak check reads, as page
// memory is not the allocator's.
std::size_t mappedPageBytes();

// Hands a node's page memory back (to the pool or the system), dropping compressed bytes.
void releasePageMemory(PagePools& pools, PageNode& node);

class PageList {
public:
    // A list that is built to replace another one (reflow) shares its pools, so that the pages it
    // needs come from what the other list gives back.
    PageList(std::uint16_t columns, std::uint16_t rows, std::optional<std::uint64_t> scrollbackLimit,
        std::shared_ptr<PagePools> pools = nullptr);
    // An empty list to build rows into (pushRow) and hand over with adoptPages.
    struct Empty {};
    PageList(std::uint16_t columns, std::uint16_t rows, std::shared_ptr<PagePools> pools, Empty);
    ~PageList();
    PageList(const PageList&) = delete;
    PageList& operator=(const PageList&) = delete;

    std::uint16_t columns() const { return columns_; }
    std::uint16_t rows() const { return rows_; }
    std::uint64_t totalRows() const { return totalRows_; }
    std::uint64_t historyRows() const { return totalRows_ - rows_; }
    std::optional<std::uint64_t> scrollbackLimit() const { return scrollbackLimit_; }
    void setScrollbackLimit(std::optional<std::uint64_t> limit);
    PageNode* first() const { return first_; }
    PageNode* last() const { return last_; }
    std::uint32_t firstOffset() const { return firstOffset_; }
    std::size_t pageBytes() const { return pageBytes_; }
    const std::shared_ptr<PagePools>& pools() const { return pools_; }

    // Active area row (0 = top of the active area).
    const RowRef& active(std::size_t y) const
    {
        const std::size_t i = activeStart_ + y;
        return active_[i < active_.size() ? i : i - active_.size()];
    }
    // Any row by screen row (0 = oldest kept row), its page restored; none past the end.
    std::optional<RowRef> rowAt(std::uint64_t screenRow) const;
    // The same row with its page left as it is, for readers that view pages (search).
    std::optional<RowRef> locate(std::uint64_t screenRow) const;
    std::optional<std::uint64_t> screenRowOf(const PageNode* node, std::uint32_t y) const;
    bool contains(const PageNode* node) const;

    // Scroll the whole active area up by one: a blank row is added at the bottom, the top row
    // becomes scrollback (pruned beyond the limit). Returns the new bottom row.
    const RowRef& appendRow();
    // Erase all scrollback (ED 3); pins on it lose their value.
    void eraseHistory();
    // Make the list hold exactly the rows of a blank active area again.
    void reset();

    // Rebuild a page with larger tables so that more styles, hyperlinks or graphemes fit: a table
    // the page has none of gets a small one, a full one doubles. Ids stay as they were. False when
    // the page cannot grow further.
    bool growPage(PageNode* node, PageNeed need = PageNeed::all);
    // Make room in a page that the active area is being written in: when the active area starts
    // inside the page below its first row, its rows move to a fresh page (the rows above are
    // history and keep their page); otherwise the page grows.
    bool makeRoom(PageNode* node, PageNeed need = PageNeed::all);
    // Copy cells [x0, x1) of a row into another row at dx, taking over styles, hyperlinks and
    // graphemes into the destination page (growing it when needed).
    void copyCells(const RowRef& from, std::size_t x0, std::size_t x1, const RowRef& to, std::size_t dx);
    // Move row contents (including flags) from one row to another, leaving the source blank.
    void moveRow(const RowRef& from, const RowRef& to);
    // Rotate active rows [top, bottom] by count: afterwards row y shows what row y + count
    // (rotateUp) or y - count (rotateDown) showed. The count rows that enter at the far end hold
    // stale content the caller clears.
    void rotateUp(std::size_t top, std::size_t bottom, std::size_t count);
    void rotateDown(std::size_t top, std::size_t bottom, std::size_t count);

    // Pins.
    Pin* createPin(PageNode* node, std::uint32_t y, std::uint16_t x);
    void destroyPin(Pin* pin);
    const std::vector<Pin*>& pins() const { return pins_; }

    // Replace the whole content with rows built elsewhere (reflow): takes the other list's pages.
    void adoptPages(PageList& other);
    // Change the size without reflow: rows are cut or padded with blanks.
    void resizeWithoutReflow(std::uint16_t columns, std::uint16_t rows, std::uint32_t cursorRow);
    // Set the active-area height for a list whose pages were filled by a reflow.
    void setRows(std::uint16_t rows);
    // Change the active-area height in place: rows above it are scrollback, kept to the limit.
    void changeRows(std::uint16_t rows);
    // Give the oldest page back without touching pins: for a rebuild that has copied its rows and
    // moves the pins itself.
    void releaseFirstPage();
    // Append a blank row without pruning or touching pins (used while building a list).
    RowRef pushRow();
    // Remove the last row (pins on it lose their value).
    void popRow();
    // Drop every page (pins keep pointing nowhere); for building a list from scratch.
    void clearForBuild()
    {
        freeAll();
        active_.clear();
        activeStart_ = 0;
    }
    void rebuildActive();

    // Restoring a snapshot (PageList+Restore.cpp): a page is taken blank for a capacity, filled by
    // the caller, then linked at either end or given back; finishRestore() makes the last `rows`
    // rows the active area.
    PageNode* takeRestorePage(const PageCapacity& capacity);
    void discardRestorePage(PageNode* node);
    void linkLast(PageNode* node);
    void linkFirst(PageNode* node);
    void finishRestore() { rebuildActive(); }

private:
    PageNode* newPage(const PageCapacity& capacity, bool populate = true);
    // The capacity of a page that follows `node`: output that needed styles, links or clusters
    // there likely goes on needing them, so the page starts with the tables `node` uses, in a
    // standard page with fewer rows; plain text keeps pages of rows and cells only.
    PageCapacity capacityAfter(const PageNode* node) const;
    void destroyNode(PageNode* node);
    void pruneOldest();
    void freeAll();

    std::uint16_t columns_;
    std::uint16_t rows_;
    std::optional<std::uint64_t> scrollbackLimit_;
    PageCapacity standard_;
    std::shared_ptr<PagePools> pools_;
    PageNode* first_ = nullptr;
    PageNode* last_ = nullptr;
    std::uint32_t firstOffset_ = 0; // rows of the first page already pruned
    std::uint64_t totalRows_ = 0;
    std::uint64_t nextSerial_ = 1;
    std::size_t pageBytes_ = 0;
    std::vector<RowRef> active_;
    std::size_t activeStart_ = 0;
    std::vector<Pin*> pins_;
};

} // namespace vt
