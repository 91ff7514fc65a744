#pragma once

// Width kinds within a row must agree: a wide cell is followed by its spacer tail, a spacer tail
// follows a wide cell, a spacer head stands only in the last column of a soft-wrapped row. Cells
// that break this are made narrow, left to right, so one pass leaves the row consistent.

#include "engine/Page.h"

namespace vt::snapshot {

inline bool widthsAgree(const Cell* cells, std::size_t n, std::size_t columns, bool wraps, std::size_t i)
{
    switch (cell::width(cells[i])) {
    case WidthKind::wide: return i + 1 < n && i + 1 < columns && cell::width(cells[i + 1]) == WidthKind::spacerTail;
    case WidthKind::spacerTail: return i > 0 && cell::width(cells[i - 1]) == WidthKind::wide;
    case WidthKind::spacerHead: return i + 1 == columns && wraps;
    default: return true;
    }
}

// Whether the row needed repair.
inline bool repairWidths(Cell* cells, std::size_t n, std::size_t columns, bool wraps)
{
    bool repaired = false;
    for (std::size_t i = 0; i < n; ++i) {
        if (!widthsAgree(cells, n, columns, wraps, i)) {
            cells[i] = cell::withWidth(cells[i], WidthKind::narrow);
            repaired = true;
        }
    }
    return repaired;
}

inline bool widthsConsistent(const Cell* cells, std::size_t n, std::size_t columns, bool wraps)
{
    for (std::size_t i = 0; i < n; ++i) {
        if (!widthsAgree(cells, n, columns, wraps, i))
            return false;
    }
    return true;
}

} // namespace vt::snapshot
