#pragma once

// Reading the grid as text: walking rows across pages and turning cells into characters. Shared by
// selection, formatting and search; engine-internal.

#include "engine/PageList.h"
#include "engine/Unicode/Utf8.h"

#include <cstdint>
#include <optional>
#include <string>

namespace vt::celltext {

// The row after / before `row` in its list, crossing page boundaries, its page restored; none
// past either end.
std::optional<RowRef> nextRow(const PageList& list, const RowRef& row);
std::optional<RowRef> previousRow(const PageList& list, const RowRef& row);
// The row after `row` with its page left as it is, for readers that view pages (search).
std::optional<RowRef> nextRowAsStored(const PageList& list, const RowRef& row);

inline bool wraps(const RowRef& row) { return (row.word() & row::wrap) != 0; }

// A cell that stands for no character of its own: the right half of a wide character, or the
// filler left at a row's end when a wide character moved to the next row.
inline bool isSpacer(Cell c)
{
    const WidthKind w = cell::width(c);
    return w == WidthKind::spacerTail || w == WidthKind::spacerHead;
}

// A cell with no text (never written, erased, or background only) reads as a blank.
inline bool isBlank(Cell c) { return !cell::hasText(c); }

// Whether the cell reads as white space (blank, space or tab).
bool isWhitespace(const Page& page, const Cell* c);

// Append the cell's grapheme cluster (its own code point and the ones joined to it).
void appendCluster(std::string& out, const Page& page, const Cell* c);

// Columns in use on a row (the row's width, bounded by the page's).
inline std::uint16_t columnsOf(const RowRef& row, std::uint16_t columns)
{
    return row.page().columns() < columns ? row.page().columns() : columns;
}

} // namespace vt::celltext
