#include "engine/Format/CellText.h"

namespace vt::celltext {

std::optional<RowRef> nextRowAsStored(const PageList&, const RowRef& row)
{
    if (row.y + 1 < row.node->fields().rows())
        return RowRef{row.node, row.y + 1};
    for (PageNode* n = row.node->next; n; n = n->next) {
        if (n->fields().rows() > 0)
            return RowRef{n, 0};
    }
    return std::nullopt;
}

std::optional<RowRef> nextRow(const PageList& list, const RowRef& row)
{
    auto next = nextRowAsStored(list, row);
    if (next)
        next->node->restored();
    return next;
}

std::optional<RowRef> previousRow(const PageList& list, const RowRef& row)
{
    const std::uint32_t start = row.node == list.first() ? list.firstOffset() : 0;
    if (row.y > start)
        return RowRef{row.node, row.y - 1};
    for (PageNode* n = row.node->prev; n; n = n->prev) {
        const std::uint32_t first = n == list.first() ? list.firstOffset() : 0;
        if (n->fields().rows() > first) {
            n->restored();
            return RowRef{n, static_cast<std::uint32_t>(n->fields().rows() - 1)};
        }
    }
    return std::nullopt;
}

bool isWhitespace(const Page&, const Cell* c)
{
    if (isBlank(*c))
        return true;
    if (cell::kind(*c) == ContentKind::codepointGrapheme)
        return false;
    const char32_t cp = cell::codepoint(*c);
    return cp == U' ' || cp == U'\t';
}


void appendCluster(std::string& out, const Page& page, const Cell* c)
{
    appendUtf8(out, cell::codepoint(*c));
    if (cell::kind(*c) == ContentKind::codepointGrapheme) {
        for (char32_t extra : page.graphemes(c))
            appendUtf8(out, extra);
    }
}

} // namespace vt::celltext
