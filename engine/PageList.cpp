#include "engine/PageList.h"

#include <algorithm>
#include <atomic>
#include <cstring>
#include <iterator>
#include <new>
#include <string>
#include <sys/mman.h>

namespace vt {

namespace {

// A standard page's tables may take its room down to a quarter of its rows. Short lines dense in
// clusters need much of a page for the cluster table; below that share, each page after one such
// page would start without the table and grow it several times, copying itself each time. (With
// an eighth, pages of mixed scripts started with larger tables than they used, cleared when made.)
constexpr std::uint16_t fewestRowsShare = 4;

std::atomic<std::size_t> pageBytesMapped{0};

// Memory of `size` bytes (a multiple of the system's page size) aligned to the page alignment,
// mapped directly and zeroed by the system.
std::uint8_t* mapAligned(std::size_t size, bool populate)
{
    const std::size_t mapped = size + limits::pageAlignment;
    void* p = ::mmap(nullptr, mapped, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS | (populate ? MAP_POPULATE : 0), -1, 0);
    if (p == MAP_FAILED)
        throw std::bad_alloc();
    auto start = reinterpret_cast<std::uintptr_t>(p);
    const std::uintptr_t aligned = (start + limits::pageAlignment - 1) / limits::pageAlignment * limits::pageAlignment;
    if (aligned > start)
        ::munmap(p, aligned - start);
    const std::uintptr_t end = start + mapped;
    const std::uintptr_t used = aligned + size;
    if (end > used)
        ::munmap(reinterpret_cast<void*>(used), end - used);
    pageBytesMapped.fetch_add(size, std::memory_order_relaxed);
    return reinterpret_cast<std::uint8_t*>(aligned);
}

} // namespace

// Pages larger than standard are mapped too: the system allocator keeps blocks this size in its
// heap once one has been freed, and a screen whose pages grow and go again (clusters and links
// among plain text) then held several times its pages' memory.
std::uint8_t* mapPageMemory(std::size_t size)
{
    return mapAligned(size, false);
}

void unmapPageMemory(std::uint8_t* memory, std::size_t size)
{
    ::munmap(memory, size);
    pageBytesMapped.fetch_sub(size, std::memory_order_relaxed);
}

std::size_t mappedPageBytes()
{
    return pageBytesMapped.load(std::memory_order_relaxed);
}

// ---------------------------------------------------------------------------------------- pools

PagePools::~PagePools()
{
    for (std::size_t i = 0; i < freeNodeCount_; ++i)
        delete freeNodes_[i];
    for (std::size_t i = 0; i < freeMemoryCount_; ++i)
        unmapPageMemory(freeMemory_[i], limits::standardPageBytes);
}

// Standard pages are mapped directly, aligned to the page alignment and, for pages that output
// fills, populated in one call: faulting a fresh page in 4 KiB at a time costs more than filling
// it. A screen's first page is not: most screens never fill it (an idle shell, an alternate screen
// never entered), and only the rows in use and the page's tables are then ever resident.
std::uint8_t* PagePools::mapStandardPage(bool populate)
{
    return mapAligned(limits::standardPageBytes, populate);
}

PageNode* PagePools::takeNode()
{
    if (freeNodeCount_ > 0) {
        auto* n = freeNodes_[--freeNodeCount_];
        *n = PageNode{};
        return n;
    }
    return new PageNode{};
}

void PagePools::releaseNode(PageNode* node)
{
    if (freeNodeCount_ < nodeReserve)
        freeNodes_[freeNodeCount_++] = node;
    else
        delete node;
}

std::uint8_t* PagePools::takeStandardMemory(bool populate)
{
    // The newest released page is the one most likely still cached.
    if (freeMemoryCount_ > 0)
        return freeMemory_[--freeMemoryCount_];
    return mapStandardPage(populate);
}

void PagePools::releaseStandardMemory(std::uint8_t* memory)
{
    // The reserve stays mapped: a screen that scrolls with a full scrollback releases and takes one
    // page every few hundred lines, and mapping a whole page in each time would cost more than the
    // scrolling itself. Memory taken from the pool is zeroed as it is laid out and as its rows come
    // into use (Page::init, PageList::pushRow), so it is not cleared here.
    if (freeMemoryCount_ < hotReservePages)
        freeMemory_[freeMemoryCount_++] = memory;
    else
        unmapPageMemory(memory, limits::standardPageBytes);
}

// ---------------------------------------------------------------------------------------- list

PageList::PageList(std::uint16_t columns, std::uint16_t rows, std::optional<std::uint64_t> scrollbackLimit,
    std::shared_ptr<PagePools> pools)
    : columns_(std::max<std::uint16_t>(columns, 1)), rows_(std::max<std::uint16_t>(rows, 1)), scrollbackLimit_(scrollbackLimit),
      pools_(pools ? std::move(pools) : std::make_shared<PagePools>())
{
    standard_ = Page::standardCapacity(columns_);
    reset();
}

PageList::PageList(std::uint16_t columns, std::uint16_t rows, std::shared_ptr<PagePools> pools, Empty)
    : columns_(std::max<std::uint16_t>(columns, 1)), rows_(std::max<std::uint16_t>(rows, 1)), pools_(std::move(pools))
{
    standard_ = Page::standardCapacity(columns_);
}

PageList::~PageList()
{
    for (auto* pin : pins_) {
        pin->valid = false;
        pin->node = nullptr;
    }
    freeAll();
}

void PageList::freeAll()
{
    for (auto* n = first_; n;) {
        auto* next = n->next;
        destroyNode(n);
        n = next;
    }
    first_ = last_ = nullptr;
    totalRows_ = 0;
    firstOffset_ = 0;
}

PageNode* PageList::newPage(const PageCapacity& capacity, bool populate)
{
    auto* node = pools_->takeNode();
    const std::size_t size = Page::byteSize(capacity);
    std::uint8_t* memory;
    if (size <= limits::standardPageBytes) {
        memory = pools_->takeStandardMemory(populate);
        node->standard = true;
        node->page_.init(memory, limits::standardPageBytes, capacity);
        pageBytes_ += limits::standardPageBytes;
    } else {
        memory = mapPageMemory(size);
        node->standard = false;
        node->page_.init(memory, size, capacity);
        pageBytes_ += size;
    }
    node->serial = nextSerial_++;
    return node;
}

PageCapacity PageList::capacityAfter(const PageNode* node) const
{
    if (!node || node->compressed)
        return standard_;
    const Page& page = node->fields();
    if (page.columns() != standard_.columns)
        return standard_;
    PageCapacity cap = standard_;
    if (page.liveStyleCount() > 0)
        cap.styles = page.capacity().styles;
    if (page.liveHyperlinks() > 0) {
        cap.hyperlinkBytes = page.capacity().hyperlinkBytes;
        cap.stringBytes = page.capacity().stringBytes;
    }
    if (page.graphemeCount() > 0)
        cap.graphemeBytes = page.capacity().graphemeBytes;
    if (cap == standard_)
        return standard_;
    cap = Page::standardCapacity(cap);
    // Tables that leave room for few rows are grown on demand instead.
    return cap.rows >= standard_.rows / fewestRowsShare ? cap : standard_;
}

void PageList::destroyNode(PageNode* node)
{
    for (auto* pin : pins_) {
        if (pin->node == node) {
            pin->valid = false;
            pin->node = nullptr;
        }
    }
    pageBytes_ -= node->standard ? limits::standardPageBytes : node->page_.length();
    releasePageMemory(*pools_, *node);
    pools_->releaseNode(node);
}

void PageList::reset()
{
    for (auto* pin : pins_) {
        pin->valid = false;
        pin->node = nullptr;
    }
    freeAll();
    for (std::uint16_t i = 0; i < rows_; ++i)
        pushRow();
    rebuildActive();
}

RowRef PageList::pushRow()
{
    if (!last_ || last_->fields().rows() >= last_->fields().capacity().rows)
        linkLast(newPage(capacityAfter(last_), last_ != nullptr));
    auto& page = last_->page();
    const auto y = page.rows();
    page.setRows(static_cast<std::uint16_t>(y + 1));
    std::memset(page.cells(y), 0, std::size_t{page.columns()} * sizeof(Cell));
    page.rowWord(y) = (page.rowWord(y) & row::offsetMask) | row::dirty;
    ++totalRows_;
    return {last_, y};
}

void PageList::popRow()
{
    if (!last_ || totalRows_ == 0)
        return;
    auto& page = last_->page();
    const std::uint32_t y = page.rows() - 1u;
    for (auto* pin : pins_) {
        if (pin->node == last_ && pin->y == y) {
            pin->valid = false;
            pin->node = nullptr;
        }
    }
    page.clearRow(y);
    page.rowWord(y) &= row::offsetMask;
    page.setRows(static_cast<std::uint16_t>(y));
    --totalRows_;
    if (page.rows() == 0 || (last_ == first_ && page.rows() <= firstOffset_)) {
        auto* node = last_;
        last_ = node->prev;
        if (last_)
            last_->next = nullptr;
        else
            first_ = nullptr;
        if (node == first_)
            firstOffset_ = 0;
        destroyNode(node);
        if (!first_)
            firstOffset_ = 0;
    }
}

void PageList::rebuildActive()
{
    activeStart_ = 0;
    active_.assign(rows_, RowRef{});
    auto* node = last_;
    std::int64_t y = node ? node->fields().rows() - 1 : -1;
    for (std::size_t i = rows_; i-- > 0;) {
        while (node && (y < 0 || (node == first_ && y < static_cast<std::int64_t>(firstOffset_)))) {
            node = node->prev;
            y = node ? node->fields().rows() - 1 : -1;
        }
        if (!node)
            break;
        // Rows of the scrollback that join the active area (a taller screen) are written to
        // without restoring their pages, so they are restored here.
        node->restored();
        active_[i] = {node, static_cast<std::uint32_t>(y)};
        --y;
    }
}

const RowRef& PageList::appendRow()
{
    const RowRef added = pushRow();
    // The active area is a ring: the old top slot becomes the new bottom.
    active_[activeStart_] = added;
    activeStart_ = activeStart_ + 1 == active_.size() ? 0 : activeStart_ + 1;
    if (scrollbackLimit_ && totalRows_ - rows_ > *scrollbackLimit_)
        pruneOldest();
    return active(rows_ - 1u);
}

void PageList::pruneOldest()
{
    auto* node = first_;
    const auto y = firstOffset_;
    for (auto* pin : pins_) {
        if (pin->node == node && pin->y == y) {
            if (pin->clampOnPrune) {
                if (y + 1 < node->fields().rows()) {
                    pin->y = y + 1;
                } else if (node->next) {
                    pin->node = node->next;
                    pin->y = 0;
                }
            } else {
                pin->valid = false;
                pin->node = nullptr;
            }
        }
    }
    // A pruned row is never read again. What it owns in the page only needs giving back while
    // the page is still written to, that is while it holds rows of the active area; otherwise the
    // whole page goes once its last row is pruned. A compressed page is never in the active area.
    // The row's word is read last: it lies in the oldest memory of the list, long out of the cache.
    // (active_[activeStart_] is active(0).)
    if (!node->compressed && active_[activeStart_].node == node && (node->page().rowWord(y) & (row::styled | row::grapheme | row::hyperlink)))
        node->page().clearRow(y);
    ++firstOffset_;
    --totalRows_;
    if (firstOffset_ >= node->fields().rows() && node->next) {
        first_ = node->next;
        first_->prev = nullptr;
        firstOffset_ = 0;
        destroyNode(node);
    }
}

void PageList::setScrollbackLimit(std::optional<std::uint64_t> limit)
{
    scrollbackLimit_ = limit;
    if (scrollbackLimit_) {
        while (totalRows_ - rows_ > *scrollbackLimit_)
            pruneOldest();
    }
}

void PageList::eraseHistory()
{
    const auto history = historyRows();
    for (std::uint64_t i = 0; i < history; ++i)
        pruneOldest();
    // The viewport pin may have been clamped; everything left is the active area.
    rebuildActive();
}

std::optional<RowRef> PageList::rowAt(std::uint64_t screenRow) const
{
    auto row = locate(screenRow);
    if (row)
        row->node->restored();
    return row;
}

std::optional<RowRef> PageList::locate(std::uint64_t screenRow) const
{
    if (screenRow >= totalRows_)
        return std::nullopt;
    // Rows near the bottom are the common case: search from the end.
    const std::uint64_t fromEnd = totalRows_ - 1 - screenRow;
    if (fromEnd < rows_ && active_.size() == rows_)
        return active(rows_ - 1 - fromEnd);
    std::uint64_t remaining = fromEnd;
    for (auto* n = last_; n; n = n->prev) {
        const std::uint32_t start = n == first_ ? firstOffset_ : 0;
        const std::uint32_t count = n->fields().rows() - start;
        if (remaining < count)
            return RowRef{n, static_cast<std::uint32_t>(n->fields().rows() - 1 - remaining)};
        remaining -= count;
    }
    return std::nullopt;
}

std::optional<std::uint64_t> PageList::screenRowOf(const PageNode* node, std::uint32_t y) const
{
    std::uint64_t row = 0;
    for (auto* n = first_; n; n = n->next) {
        const std::uint32_t start = n == first_ ? firstOffset_ : 0;
        if (n == node) {
            if (y < start || y >= n->fields().rows())
                return std::nullopt;
            return row + (y - start);
        }
        row += n->fields().rows() - start;
    }
    return std::nullopt;
}

bool PageList::contains(const PageNode* node) const
{
    for (auto* n = first_; n; n = n->next) {
        if (n == node)
            return true;
    }
    return false;
}

namespace {

// The capacity after growing the tables a page needs: a table a page has none of starts small,
// one that is full doubles.
PageCapacity grownCapacity(PageCapacity cap, PageNeed need)
{
    auto grow = [](std::uint32_t value, std::uint32_t first, std::uint32_t most) {
        return value == 0 ? first : std::min<std::uint32_t>(value * 2, most);
    };
    const auto wants = [need](PageNeed n) { return (static_cast<unsigned>(need) & static_cast<unsigned>(n)) != 0; };
    if (wants(PageNeed::styles))
        cap.styles = static_cast<std::uint16_t>(grow(cap.styles, 256, limits::maxPageStyles));
    if (wants(PageNeed::hyperlinks)) {
        cap.hyperlinkBytes = static_cast<std::uint16_t>(grow(cap.hyperlinkBytes, 4096, 0xFFFF));
        cap.stringBytes = grow(cap.stringBytes, 4096, 1u << 24);
    }
    if (wants(PageNeed::graphemes))
        cap.graphemeBytes = grow(cap.graphemeBytes, 8192, 1u << 24);
    return cap;
}

} // namespace

bool PageList::growPage(PageNode* node, PageNeed need)
{
    const Page& old = node->page();
    const PageCapacity cap = grownCapacity(old.capacity(), need);
    if (cap == old.capacity())
        return false;
    const std::size_t size = Page::byteSize(cap);
    const bool standard = size <= limits::standardPageBytes;
    std::uint8_t* memory;
    if (standard) {
        memory = pools_->takeStandardMemory();
    } else {
        memory = mapPageMemory(size);
    }
    Page fresh;
    fresh.init(memory, standard ? limits::standardPageBytes : size, cap);
    if (!fresh.takeContentsOf(old)) {
        fresh.setRows(old.rows());
        PageNode temp;
        temp.page_ = fresh;
        for (std::uint32_t y = 0; y < old.rows(); ++y) {
            RowRef from{node, y};
            RowRef to{&temp, y};
            std::memset(to.cells(), 0, std::size_t{cap.columns} * sizeof(Cell));
            to.word() = (to.word() & row::offsetMask) | (from.word() & (row::contentFlags | row::dirty));
            copyCells(from, 0, old.columns(), to, 0);
        }
        fresh = temp.page_;
    }
    // Release the old memory directly: its cells' references die with it.
    if (node->standard) {
        pools_->releaseStandardMemory(old.memory());
        pageBytes_ -= limits::standardPageBytes;
    } else {
        pageBytes_ -= old.length();
        unmapPageMemory(old.memory(), old.length());
    }
    node->page_ = fresh;
    node->standard = standard;
    node->serial = nextSerial_++;
    pageBytes_ += standard ? limits::standardPageBytes : size;
    return true;
}

bool PageList::makeRoom(PageNode* node, PageNeed need)
{
    std::uint32_t k = 0;
    bool found = false;
    for (std::size_t y = 0; y < rows_; ++y) {
        if (active(y).node == node) {
            k = active(y).y;
            found = true;
            break;
        }
    }
    // A page with most of its rows still unused grows instead: splitting it would leave that
    // room empty.
    if (!found || k == 0 || (node == first_ && k <= firstOffset_) || node->fields().rows() < node->fields().capacity().rows / 2)
        return growPage(node, need);
    // Output that filled one page's table soon fills the next one's too, and every split copies
    // the active rows: the new page, and those that follow it, get that table doubled while it
    // leaves them a quarter of a standard page's rows.
    PageCapacity cap = capacityAfter(node);
    if (const PageCapacity wider = Page::standardCapacity(grownCapacity(cap, need)); wider.rows >= standard_.rows / fewestRowsShare)
        cap = wider;
    PageNode* fresh = newPage(cap);
    fresh->prev = node;
    fresh->next = node->next;
    if (node->next)
        node->next->prev = fresh;
    else
        last_ = fresh;
    node->next = fresh;
    const std::uint32_t count = node->fields().rows() - k;
    fresh->page().setRows(static_cast<std::uint16_t>(count));
    for (std::uint32_t i = 0; i < count; ++i) {
        const RowRef from{node, k + i};
        const RowRef to{fresh, i};
        std::memset(to.cells(), 0, std::size_t{fresh->fields().columns()} * sizeof(Cell));
        to.word() = (to.word() & row::offsetMask) | (from.word() & row::contentFlags) | row::dirty;
        copyCells(from, 0, std::min(node->fields().columns(), fresh->fields().columns()), to, 0);
        for (auto* pin : pins_) {
            if (pin->node == node && pin->y == k + i) {
                pin->node = fresh;
                pin->y = i;
            }
        }
        node->page().clearRow(k + i);
    }
    node->page().setRows(static_cast<std::uint16_t>(k));
    rebuildActive();
    return true;
}

void PageList::copyCells(const RowRef& from, std::size_t x0, std::size_t x1, const RowRef& to, std::size_t dx)
{
    constexpr std::uint64_t owning = row::styled | row::grapheme | row::hyperlink;
    if (!(from.word() & owning) && !(to.word() & owning)) {
        std::memcpy(to.cells() + dx, from.cells() + x0, (x1 - x0) * sizeof(Cell));
        to.word() |= row::dirty;
        return;
    }
    // Growing the destination page moves its memory, which is the source's too when both rows are
    // in one page: cells are found again after each growth, and what is read from the source is
    // copied out first.
    std::uint16_t lastSource = 0; // a run of cells in one style interns it once
    std::uint16_t lastTarget = 0;
    std::uint64_t lastSerial = to.node->serial;
    for (std::size_t x = x0; x < x1; ++x) {
        const std::size_t at = dx + (x - x0);
        to.page().releaseCell(to.cells() + at);
        const Cell w = from.cells()[x];
        Cell out = w & ~(cell::hyperlinkBit | cell::styleMask);
        if (cell::kind(out) == ContentKind::codepointGrapheme)
            out = cell::withKind(out, ContentKind::codepoint);
        if (const auto sid = cell::styleId(w)) {
            std::uint16_t did = sid == lastSource && lastSerial == to.node->serial ? lastTarget : 0;
            if (!did) {
                const Style style = from.page().style(sid);
                did = to.page().internStyle(style);
                while (did == 0 && growPage(to.node, PageNeed::styles))
                    did = to.page().internStyle(style);
                lastSource = sid;
                lastTarget = did;
                lastSerial = to.node->serial;
            }
            if (did) {
                to.page().retainStyle(did);
                out = cell::withStyle(out, did);
                to.word() |= row::styled;
            }
        }
        to.cells()[at] = out;
        if (w & cell::hyperlinkBit) {
            const HyperlinkValue found = from.page().hyperlink(from.page().cellHyperlink(from.cells() + x));
            if (!found.uri.empty()) {
                std::string id;
                std::string uri;
                HyperlinkValue value = found;
                if (from.node == to.node) {
                    id = found.id;
                    uri = found.uri;
                    value.id = id;
                    value.uri = uri;
                }
                for (;;) {
                    Page& page = to.page();
                    if (const auto hid = page.internHyperlink(value)) {
                        page.retainHyperlink(hid);
                        if (page.setCellHyperlink(to.cells() + at, hid)) {
                            to.word() |= row::hyperlink;
                            break;
                        }
                        page.releaseHyperlink(hid);
                    }
                    if (!growPage(to.node, PageNeed::hyperlinks))
                        break;
                }
            }
        }
        if (cell::kind(w) == ContentKind::codepointGrapheme) {
            char32_t extra[limits::maxGraphemeExtra];
            std::size_t count = 0;
            for (char32_t cp : from.page().graphemes(from.cells() + x)) {
                if (count < std::size(extra))
                    extra[count++] = cp;
            }
            for (std::size_t i = 0; i < count; ++i) {
                while (!to.page().appendGrapheme(to.cells() + at, extra[i])) {
                    if (!growPage(to.node, PageNeed::graphemes)) {
                        count = i;
                        break;
                    }
                }
            }
            if (cell::kind(to.cells()[at]) == ContentKind::codepointGrapheme)
                to.word() |= row::grapheme;
        }
    }
    to.word() |= row::dirty;
}

void PageList::moveRow(const RowRef& from, const RowRef& to)
{
    if (from == to)
        return;
    if (from.node == to.node) {
        // Same page: swap the rows' cell offsets; styles and maps stay where they are.
        auto& a = from.word();
        auto& b = to.word();
        const std::uint64_t aw = a;
        const std::uint64_t bw = b;
        b = (aw & row::offsetMask) | (aw & row::contentFlags) | row::dirty;
        a = (bw & row::offsetMask) | (bw & (row::styled | row::grapheme | row::hyperlink));
        from.page().clearRow(from.y);
        return;
    }
    to.page().clearRow(to.y);
    to.word() = (to.word() & row::offsetMask) | (from.word() & row::contentFlags) | row::dirty;
    copyCells(from, 0, std::min(from.page().columns(), to.page().columns()), to, 0);
    from.page().clearRow(from.y);
}

namespace {

// Row a takes row b's content. In one page the rows trade places; across pages b's content is
// copied and b keeps a duplicate, which the rotation overwrites or the caller clears.
void exchangeRows(PageList& list, const RowRef& a, const RowRef& b)
{
    if (a.node == b.node) {
        const std::uint64_t aw = a.word();
        a.word() = b.word() | row::dirty;
        b.word() = aw | row::dirty;
        return;
    }
    a.page().clearRow(a.y);
    a.word() = (a.word() & row::offsetMask) | (b.word() & row::contentFlags) | row::dirty;
    list.copyCells(b, 0, std::min(a.page().columns(), b.page().columns()), a, 0);
}

// rotateUp (rotateDown) by one row when rows top to bottom lie in one page, as a scrolling region
// nearly always does: the active area keeps a page's rows in order, so their words lie side by
// side and move along by one in a single pass, where the exchanges looked up both rows each time.
// The words end as the exchanges would leave them. False, with nothing done, otherwise.
bool rotateOneInPage(PageList& list, std::size_t top, std::size_t bottom, bool up)
{
    const RowRef& first = list.active(top);
    const RowRef& last = list.active(bottom);
    if (first.node != last.node || last.y - first.y != bottom - top)
        return false;
    std::uint64_t* words = &first.word();
    const std::size_t n = bottom - top;
    if (up) {
        const std::uint64_t wrapped = words[0];
        for (std::size_t i = 0; i < n; ++i)
            words[i] = words[i + 1] | row::dirty;
        words[n] = wrapped | row::dirty;
    } else {
        const std::uint64_t wrapped = words[n];
        for (std::size_t i = n; i > 0; --i)
            words[i] = words[i - 1] | row::dirty;
        words[0] = wrapped | row::dirty;
    }
    return true;
}

} // namespace

void PageList::rotateUp(std::size_t top, std::size_t bottom, std::size_t count)
{
    if (count == 1 && top < bottom && rotateOneInPage(*this, top, bottom, true))
        return;
    for (std::size_t y = top; y + count <= bottom; ++y)
        exchangeRows(*this, active(y), active(y + count));
}

void PageList::rotateDown(std::size_t top, std::size_t bottom, std::size_t count)
{
    if (count == 1 && top < bottom && rotateOneInPage(*this, top, bottom, false))
        return;
    for (std::size_t y = bottom; y >= top + count; --y) {
        exchangeRows(*this, active(y), active(y - count));
        if (y == 0)
            break;
    }
}

Pin* PageList::createPin(PageNode* node, std::uint32_t y, std::uint16_t x)
{
    auto* pin = new Pin{node, y, x, node != nullptr, false};
    pins_.push_back(pin);
    return pin;
}

void PageList::destroyPin(Pin* pin)
{
    auto it = std::find(pins_.begin(), pins_.end(), pin);
    if (it != pins_.end())
        pins_.erase(it);
    delete pin;
}

void PageList::adoptPages(PageList& other)
{
    // Pins stay registered here; the caller has moved them onto the other list's pages.

    for (auto* n = first_; n;) {
        auto* next = n->next;
        releasePageMemory(*pools_, *n);
        pools_->releaseNode(n);
        n = next;
    }
    first_ = other.first_;
    last_ = other.last_;
    firstOffset_ = other.firstOffset_;
    totalRows_ = other.totalRows_;
    pageBytes_ = other.pageBytes_;
    nextSerial_ = std::max(nextSerial_, other.nextSerial_);
    columns_ = other.columns_;
    rows_ = other.rows_;
    standard_ = other.standard_;
    other.first_ = other.last_ = nullptr;
    other.totalRows_ = 0;
    other.pageBytes_ = 0;
    rebuildActive();
    if (scrollbackLimit_) {
        while (totalRows_ - rows_ > *scrollbackLimit_)
            pruneOldest();
    }
    rebuildActive();
}

void PageList::setRows(std::uint16_t rows)
{
    rows_ = std::max<std::uint16_t>(rows, 1);
    while (totalRows_ < rows_)
        pushRow();
    rebuildActive();
}

void PageList::changeRows(std::uint16_t rows)
{
    setRows(rows);
    if (scrollbackLimit_ && totalRows_ - rows_ > *scrollbackLimit_) {
        while (totalRows_ - rows_ > *scrollbackLimit_)
            pruneOldest();
        rebuildActive();
    }
}

void PageList::releaseFirstPage()
{
    PageNode* node = first_;
    if (!node)
        return;
    first_ = node->next;
    if (first_)
        first_->prev = nullptr;
    else
        last_ = nullptr;
    totalRows_ -= node->fields().rows() - firstOffset_;
    firstOffset_ = 0;
    pageBytes_ -= node->standard ? limits::standardPageBytes : node->page_.length();
    releasePageMemory(*pools_, *node);
    pools_->releaseNode(node);
}

void PageList::resizeWithoutReflow(std::uint16_t columns, std::uint16_t rows, std::uint32_t cursorRow)
{
    (void)cursorRow;
    PageList fresh(columns, rows, pools_, Empty{});
    const std::uint16_t keep = std::min(rows, rows_);
    // Keep the top `keep` rows of the active area (a full-screen program redraws anyway).
    for (std::uint16_t y = 0; y < keep; ++y) {
        const RowRef to = fresh.pushRow();
        const RowRef& from = active(y);
        to.word() = (to.word() & row::offsetMask) | (from.word() & (row::semanticMask)) | row::dirty;
        fresh.copyCells(from, 0, std::min(columns, columns_), to, 0);
    }
    for (auto* pin : pins_) {
        pin->valid = false;
        pin->node = nullptr;
    }
    while (fresh.totalRows() < fresh.rows())
        fresh.pushRow();
    adoptPages(fresh);
}

} // namespace vt
