#include "engine/Format/Formatter.h"

#include "engine/Format/CellText.h"
#include "engine/Selection/Selection.h"
#include "engine/TerminalCore.h"

namespace vt {

namespace {

// Builds the text line by line, trimming as asked.
class LineWriter {
public:
    LineWriter(std::string& out, bool trim) : out_(out), trim_(trim) {}

    void cells(const RowRef& row, std::uint16_t first, std::uint16_t last)
    {
        const Cell* cells = row.cells();
        const Page& page = row.page();
        for (std::uint32_t x = first; x <= last; ++x) {
            const Cell c = cells[x];
            if (celltext::isSpacer(c))
                continue;
            if (celltext::isBlank(c))
                line_.push_back(' ');
            else
                celltext::appendCluster(line_, page, &cells[x]);
        }
    }

    void endLine()
    {
        if (trim_) {
            while (!line_.empty() && (line_.back() == ' ' || line_.back() == '\t'))
                line_.pop_back();
        }
        if (line_.empty()) {
            ++pendingEmpty_;
        } else {
            flushPending();
            if (wroteLine_)
                out_.push_back('\n');
            out_ += line_;
            wroteLine_ = true;
        }
        line_.clear();
    }

    void finish()
    {
        // Empty lines at the end stay only without trimming.
        if (!trim_)
            flushPending();
    }

private:
    void flushPending()
    {
        for (; pendingEmpty_ > 0; --pendingEmpty_) {
            if (wroteLine_)
                out_.push_back('\n');
            wroteLine_ = true;
        }
    }

    std::string& out_;
    bool trim_;
    std::string line_;
    std::size_t pendingEmpty_ = 0;
    bool wroteLine_ = false;
};

// Rows first..last of the shown screen, each through `range` (columns to take, or none).
template<class Range>
void writeRows(const PageList& list, std::uint64_t first, std::uint64_t last, bool unwrap, bool trim, Range range,
    std::string& out)
{
    LineWriter writer(out, trim);
    auto row = list.rowAt(first);
    for (std::uint64_t screenRow = first; row && screenRow <= last; ++screenRow) {
        if (const auto columns = range(screenRow, *row))
            writer.cells(*row, columns->first, columns->second);
        const bool joined = unwrap && screenRow < last && celltext::wraps(*row);
        if (!joined)
            writer.endLine();
        row = celltext::nextRow(list, *row);
    }
    writer.finish();
}

} // namespace

int formatSelection(const Terminal& terminal, const FormatOptions& options, const std::optional<Selection>& selection,
    std::string& out)
{
    out.clear();
    if (options.format != FormatKind::plain)
        return result::invalidValue;
    const auto chosen = selection ? selection : currentSelection(terminal);
    if (!chosen)
        return result::invalidValue;
    const auto span = spanOf(terminal, *chosen);
    if (!span)
        return result::invalidValue;
    const std::uint16_t columns = terminal.columns();
    writeRows(terminal.core().pages(), span->start.row, span->end.row, options.unwrap && !span->rectangle, options.trim,
        [&](std::uint64_t screenRow, const RowRef& row) { return span->columnsOf(screenRow, row, columns); }, out);
    return result::success;
}

TerminalFormatter::TerminalFormatter(const Terminal& terminal, FormatOptions options)
    : terminal_(terminal), options_(options)
{
}

int TerminalFormatter::format(std::string& out) const
{
    out.clear();
    if (options_.format != FormatKind::plain)
        return result::invalidValue;
    const PageList& list = terminal_.core().pages();
    if (list.totalRows() == 0)
        return result::success;
    const std::uint16_t columns = terminal_.columns();
    writeRows(list, 0, list.totalRows() - 1, options_.unwrap, options_.trim,
        [&](std::uint64_t, const RowRef& row) -> std::optional<std::pair<std::uint16_t, std::uint16_t>> {
            const std::uint16_t width = celltext::columnsOf(row, columns);
            if (width == 0)
                return std::nullopt;
            return std::pair<std::uint16_t, std::uint16_t>{0, static_cast<std::uint16_t>(width - 1)};
        },
        out);
    return result::success;
}

} // namespace vt
