#include "engine/RenderState.h"

#include "engine/Selection/Selection.h"
#include "engine/Terminal.h"
#include "engine/TerminalCore.h"

namespace vt {

namespace {

Rgb resolve(const Color& color, const RenderColors& colors, Rgb fallback)
{
    switch (color.kind) {
    case Color::Kind::palette: return colors.palette[color.paletteIndex()];
    case Color::Kind::rgb: return color.rgb();
    case Color::Kind::none: break;
    }
    return fallback;
}

} // namespace

std::span<const char32_t> RenderRow::graphemes(std::size_t column) const
{
    if (column >= cells_.size())
        return {};
    const auto& c = cells_[column];
    return std::span<const char32_t>(codepoints_).subspan(c.graphemeOffset, c.graphemeCount);
}

Rgb RenderRow::foreground(std::size_t column) const
{
    return resolve(cells_[column].style.foreground, *colors_, colors_->foreground);
}

std::optional<Rgb> RenderRow::background(std::size_t column) const
{
    const auto& c = cells_[column];
    switch (cell::kind(c.raw)) {
    case ContentKind::backgroundPalette: return colors_->palette[cell::content(c.raw) & 0xFF];
    case ContentKind::backgroundRgb: {
        const auto v = cell::content(c.raw);
        return Rgb{static_cast<std::uint8_t>(v >> 16), static_cast<std::uint8_t>(v >> 8), static_cast<std::uint8_t>(v)};
    }
    default: break;
    }
    if (c.style.background.isNone())
        return std::nullopt;
    return resolve(c.style.background, *colors_, colors_->background);
}

std::optional<Rgb> RenderRow::underlineColor(std::size_t column) const
{
    const auto& color = cells_[column].style.underlineColor;
    if (color.isNone())
        return std::nullopt;
    return resolve(color, *colors_, colors_->foreground);
}

bool RenderState::update(Terminal& terminal)
{
    TerminalCore& core = terminal.core();
    const std::uint16_t rows = core.rows;
    bool everything = core.fullDirty || columns_ != core.columns || rows_.size() != rows;
    columns_ = core.columns;
    if (rows_.size() != rows) {
        rows_.resize(rows);
        rowIdentity_.assign(rows, ~std::uint64_t{0});
    }

    colors_.palette = core.currentPalette;
    colors_.foreground = core.foreground.value().value_or(Rgb{0xFF, 0xFF, 0xFF});
    colors_.background = core.background.value().value_or(Rgb{0, 0, 0});
    if (core.modes.get(Mode::reverseColors))
        std::swap(colors_.foreground, colors_.background);
    colors_.hasCursorColor = core.cursorColor.value().has_value();
    colors_.cursor = core.cursorColor.value().value_or(colors_.foreground);

    const std::uint64_t top = core.viewportTop();
    const PageList& list = core.pages();
    const std::uint64_t cursorRow = list.totalRows() - rows + core.screen().cursor.y;
    RenderCursor cursor;
    cursor.inViewport = cursorRow >= top && cursorRow < top + rows;
    if (cursor.inViewport) {
        cursor.column = core.screen().cursor.x;
        cursor.row = static_cast<std::uint16_t>(cursorRow - top);
    }
    cursor.visible = core.modes.get(Mode::cursorVisible);
    cursor.blinking = core.cursorBlink;
    cursor.pendingWrap = core.screen().cursor.pendingWrap;
    cursor.style = core.cursorShape;
    cursor_ = cursor;

    bool anyRow = false;
    const auto selection = selectionSpan(core);
    for (std::uint16_t y = 0; y < rows; ++y) {
        const auto r = list.rowAt(top + y);
        RenderRow& out = rows_[y];
        out.colors_ = &colors_;
        if (!r) {
            out.cells_.assign(columns_, RenderCell{});
            out.codepoints_.clear();
            out.selection_.reset();
            continue;
        }
        // A row whose selected columns changed is redrawn like a changed row.
        const auto selected = selection ? selection->columnsOf(top + y, *r, columns_) : std::nullopt;
        const bool selectionChanged = selected != out.selection_;
        out.selection_ = selected;
        const std::uint64_t identity = (r->node->serial << 16) | r->y;
        const bool dirty = everything || selectionChanged || (r->word() & row::dirty) || rowIdentity_[y] != identity;
        if (!dirty)
            continue;
        anyRow = true;
        rowIdentity_[y] = identity;
        r->word() &= ~row::dirty;
        out.dirty_ = true;
        out.wraps_ = r->word() & row::wrap;
        out.semantic_ = static_cast<RowSemantic>((r->word() & row::semanticMask) >> row::semanticShift);
        out.cells_.resize(columns_);
        out.codepoints_.clear();
        const Page& page = r->page();
        const Cell* cells = r->cells();
        const std::size_t n = std::min<std::size_t>(columns_, page.columns());
        for (std::size_t x = 0; x < n; ++x) {
            RenderCell& rc = out.cells_[x];
            const Cell c = cells[x];
            rc.raw = c;
            rc.style = page.style(cell::styleId(c));
            rc.graphemeOffset = static_cast<std::uint32_t>(out.codepoints_.size());
            rc.graphemeCount = 0;
            if (cell::hasText(c) && cell::width(c) != WidthKind::spacerTail && cell::width(c) != WidthKind::spacerHead) {
                out.codepoints_.push_back(cell::codepoint(c));
                for (char32_t extra : page.graphemes(&cells[x]))
                    out.codepoints_.push_back(extra);
                rc.graphemeCount = static_cast<std::uint16_t>(out.codepoints_.size() - rc.graphemeOffset);
            }
        }
        for (std::size_t x = n; x < columns_; ++x)
            out.cells_[x] = RenderCell{};
    }
    core.fullDirty = false;
    if (everything)
        dirty_ = Dirty::full;
    else if (anyRow && dirty_ == Dirty::none)
        dirty_ = Dirty::partial;
    return true;
}

void RenderState::clean()
{
    dirty_ = Dirty::none;
    for (auto& r : rows_)
        r.dirty_ = false;
}

const RenderRow* RenderState::RowIterator::next()
{
    if (position_ >= state_->rows_.size())
        return nullptr;
    return &state_->rows_[position_++];
}

const RenderRow* RenderState::RowIterator::nextDirty(std::uint16_t& index)
{
    while (position_ < state_->rows_.size()) {
        const auto i = position_++;
        if (state_->dirty_ == Dirty::full || state_->rows_[i].dirty_) {
            index = static_cast<std::uint16_t>(i);
            return &state_->rows_[i];
        }
    }
    return nullptr;
}

} // namespace vt
