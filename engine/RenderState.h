#pragma once

// vt::RenderState – what a renderer needs of a terminal, copied out of it by update(): the
// viewport rows (all, or only those that changed), the cursor and the colours. A frame builder
// keeps one RenderState and updates it once per frame; clean() forgets what was dirty.

#include "engine/EngineCodes.h"
#include "engine/Style.h"

#include <cstdint>
#include <optional>
#include <span>
#include <utility>
#include <vector>

namespace vt {

class Terminal;

struct RenderCursor {
    bool inViewport = false;
    std::uint16_t column = 0; // viewport column and row, when inViewport
    std::uint16_t row = 0;
    bool visible = false;
    bool blinking = false;
    bool pendingWrap = false;
    CursorShape style = CursorShape::block;
    bool operator==(const RenderCursor&) const = default;
};

struct RenderColors {
    Rgb background;
    Rgb foreground;
    Rgb cursor;
    bool hasCursorColor = false;
    Palette palette{};
};

struct RenderCell {
    std::uint64_t raw = 0; // the cell word as the page holds it
    Style style;
    std::uint32_t graphemeOffset = 0; // into the row's grapheme code points
    std::uint16_t graphemeCount = 0;  // code points of the cluster, the cell's own first

    WidthKind width() const { return static_cast<WidthKind>((raw >> 42) & 3); }
};

// One viewport row of a render state.
class RenderRow {
public:
    std::span<const RenderCell> cells() const { return cells_; }
    // The cluster's code points of cell i (empty for blank cells, spacers and background cells).
    std::span<const char32_t> graphemes(std::size_t column) const;
    // Resolved colours of cell i: the foreground is always known (default foreground when the cell
    // has none of its own); the background is absent when the cell has none of its own. Neither
    // applies inverse: callers swap for inverse themselves.
    Rgb foreground(std::size_t column) const;
    std::optional<Rgb> background(std::size_t column) const;
    std::optional<Rgb> underlineColor(std::size_t column) const;
    // The first and last selected column of the row (both included); none when nothing of the
    // row is selected.
    std::optional<std::pair<std::uint16_t, std::uint16_t>> selection() const { return selection_; }
    bool isDirty() const { return dirty_; }
    bool wraps() const { return wraps_; }
    RowSemantic semantic() const { return semantic_; }

private:
    friend class RenderState;
    std::vector<RenderCell> cells_;
    std::vector<char32_t> codepoints_;
    const RenderColors* colors_ = nullptr;
    std::optional<std::pair<std::uint16_t, std::uint16_t>> selection_;
    bool dirty_ = true;
    bool wraps_ = false;
    RowSemantic semantic_ = RowSemantic::none;
};

class RenderState {
public:
    // Copy what changed from the terminal. Returns false when nothing could be read.
    bool update(Terminal& terminal);
    // Forget the dirty rows and the dirty level (the terminal's own flags were consumed by update).
    void clean();

    Dirty dirty() const { return dirty_; }
    std::uint16_t columns() const { return columns_; }
    std::uint16_t rows() const { return static_cast<std::uint16_t>(rows_.size()); }
    const RenderCursor& cursor() const { return cursor_; }
    const RenderColors& colors() const { return colors_; }

    const RenderRow& row(std::size_t index) const { return rows_[index]; }

    // Iterates all viewport rows (next) or only the dirty ones (nextDirty).
    class RowIterator {
    public:
        explicit RowIterator(const RenderState& state) : state_(&state) {}
        const RenderRow* next();
        // The next dirty row and its viewport index.
        const RenderRow* nextDirty(std::uint16_t& index);

    private:
        const RenderState* state_;
        std::size_t position_ = 0;
    };
    RowIterator rowIterator() const { return RowIterator(*this); }

private:
    Dirty dirty_ = Dirty::full;
    std::uint16_t columns_ = 0;
    std::vector<RenderRow> rows_;
    std::vector<std::uint64_t> rowIdentity_; // which page row each viewport row showed last time
    RenderCursor cursor_;
    RenderColors colors_;
};

} // namespace vt
