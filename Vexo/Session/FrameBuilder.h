#pragma once

#include "Vexo/Session/TerminalFrame.h"

#include "engine/RenderState.h"

#include <optional>

namespace vt {
class Terminal;
}

namespace korvel {

// Turns the engine's render state into frames: only the rows that changed, unless every row is
// asked for, and no frame at all when neither rows nor the cursor changed. Used on the session's
// strand only; its render state is made once and reused.
class FrameBuilder {
public:
    std::optional<TerminalFrame> build(vt::Terminal& terminal, bool everyRow);

    std::optional<TerminalFrame::Cursor> lastCursor;
    // Colour of the prompt glyph in column 0; absent keeps the shell's colour.
    std::optional<FrameColor> promptMark;

private:
    std::vector<TerminalFrame::Cell> cells(const vt::RenderRow& row, const vt::RenderColors& colors) const;

    vt::RenderState renderState_;
};

} // namespace korvel
