#include "engine/PageList.h"

#include <cstring>

namespace vt {

PageNode* PageList::takeRestorePage(const PageCapacity& capacity)
{
    PageNode* node = newPage(capacity);
    // Pool memory keeps old cells until rows come into use; a restored page uses them all at once.
    Page& page = node->page();
    std::memset(page.cells(0), 0, std::size_t{capacity.rows} * capacity.columns * sizeof(Cell));
    return node;
}

void PageList::discardRestorePage(PageNode* node)
{
    destroyNode(node);
}

// Also how pushRow() adds a fresh page, with no rows yet.
void PageList::linkLast(PageNode* node)
{
    node->next = nullptr;
    node->prev = last_;
    if (last_)
        last_->next = node;
    else
        first_ = node;
    last_ = node;
    totalRows_ += node->fields().rows();
}

void PageList::linkFirst(PageNode* node)
{
    node->prev = nullptr;
    node->next = first_;
    if (first_)
        first_->prev = node;
    else
        last_ = node;
    first_ = node;
    firstOffset_ = 0;
    totalRows_ += node->fields().rows();
}

} // namespace vt
