#include "Vexo/Session/FrameBuilder.h"
#include "engine/Unicode/Utf8.h"

#include "engine/Terminal.h"

namespace korvel {

namespace {

FrameColor color(vt::Rgb rgb)
{
    return {rgb.r / 255.0f, rgb.g / 255.0f, rgb.b / 255.0f, 1.0f};
}

TerminalFrame::CursorStyle cursorStyle(vt::CursorShape shape)
{
    switch (shape) {
    case vt::CursorShape::bar: return TerminalFrame::CursorStyle::bar;
    case vt::CursorShape::block: return TerminalFrame::CursorStyle::block;
    case vt::CursorShape::underline: return TerminalFrame::CursorStyle::underline;
    case vt::CursorShape::blockHollow: return TerminalFrame::CursorStyle::hollowBlock;
    }
    return TerminalFrame::CursorStyle::block;
}


constexpr std::string_view promptGlyph = "\u276F";

} // namespace

std::optional<TerminalFrame> FrameBuilder::build(vt::Terminal& terminal, bool everyRow)
{
    if (!renderState_.update(terminal)) {
        return std::nullopt;
    }
    const auto dirty = renderState_.dirty();
    const auto& renderCursor = renderState_.cursor();
    std::optional<TerminalFrame::Cursor> cursor;
    if (renderCursor.inViewport && renderCursor.visible) {
        cursor = TerminalFrame::Cursor{renderCursor.column, renderCursor.row, cursorStyle(renderCursor.style)};
    }
    if (dirty == vt::Dirty::none && !everyRow && cursor == lastCursor) {
        return std::nullopt;
    }
    lastCursor = cursor;

    const auto& colors = renderState_.colors();
    TerminalFrame frame;
    frame.columns = renderState_.columns();
    frame.rows = renderState_.rows();
    frame.cursor = cursor;
    auto iterator = renderState_.rowIterator();
    if (everyRow || dirty == vt::Dirty::full) {
        int index = 0;
        while (const auto* row = iterator.next()) {
            frame.changedRows[index++] = cells(*row, colors);
        }
    } else {
        uint16_t index = 0;
        while (const auto* row = iterator.nextDirty(index)) {
            frame.changedRows[index] = cells(*row, colors);
        }
    }
    renderState_.clean();
    auto scrollbar = terminal.scrollbar();
    frame.scrollbar = {int64_t(scrollbar.total), int64_t(scrollbar.offset), int64_t(scrollbar.length)};
    frame.background = color(colors.background);
    frame.cursorColor = renderCursor.visible && colors.hasCursorColor ? color(colors.cursor) : color(colors.foreground);
    return frame;
}

std::vector<TerminalFrame::Cell> FrameBuilder::cells(const vt::RenderRow& row, const vt::RenderColors& colors) const
{
    auto renderCells = row.cells();
    auto selection = row.selection();
    std::vector<TerminalFrame::Cell> result;
    result.reserve(renderCells.size());
    for (size_t column = 0; column < renderCells.size(); ++column) {
        const auto& source = renderCells[column];
        const auto& style = source.style;
        TerminalFrame::Cell cell;
        FrameColor foreground = color(row.foreground(column));
        std::optional<FrameColor> background;
        if (auto rgb = row.background(column)) {
            background = color(*rgb);
        }
        if (style.has(vt::styleFlag::inverse)) {
            FrameColor newBackground = foreground;
            foreground = background.value_or(color(colors.background));
            background = newBackground;
        }
        if (style.has(vt::styleFlag::faint)) {
            foreground[3] = 0.5f;
        }
        cell.foreground = foreground;
        cell.background = background;
        if (!style.has(vt::styleFlag::invisible)) {
            for (char32_t c : row.graphemes(column)) {
                if (c >= 0x110000 || (c >= 0xD800 && c <= 0xDFFF)) {
                    continue;
                }
                vt::appendUtf8(cell.text, c);
            }
        }
        cell.isBold = style.has(vt::styleFlag::bold);
        cell.isItalic = style.has(vt::styleFlag::italic);
        cell.isStruckThrough = style.has(vt::styleFlag::strikethrough);
        cell.isUnderlined = style.underlineKind() != vt::Underline::none;
        cell.isSelected = selection && selection->first <= column && column <= selection->second;
        cell.isWide = source.width() == vt::WidthKind::wide;
        result.push_back(std::move(cell));
    }
    if (promptMark && !result.empty() && result[0].text == promptGlyph) {
        result[0].foreground = *promptMark;
    }
    return result;
}

} // namespace korvel
