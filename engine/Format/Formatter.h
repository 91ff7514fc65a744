#pragma once

// Text out of the terminal: a selection's text (for Copy) and the whole terminal's (for printing
// or copying a tab). Results are owned strings of valid UTF-8.

#include "engine/Terminal.h"

#include <cstdint>
#include <optional>
#include <string>

namespace vt {

// Output formats by the interface's ids. Only plain text is produced here.
enum class FormatKind : std::uint8_t {
    plain = 0,
};

struct FormatOptions {
    FormatKind format = FormatKind::plain;
    // Join soft-wrapped rows into one line; off: every row is a line of its own.
    bool unwrap = false;
    // Drop blanks at the end of each line, and empty lines at the end of the text.
    bool trim = true;
};

// The text of a selection, or of the terminal's own selection when none is given. Rows end in
// '\n' (soft-wrapped rows joined when unwrapping); a rectangle gives its columns of every row.
// result::success, or result::invalidValue when nothing is selected, a reference no longer names
// a cell of the screen being shown, or the format is not plain.
int formatSelection(const Terminal& terminal, const FormatOptions& options, const std::optional<Selection>& selection,
    std::string& out);

// Formats everything on the screen being shown, scrollback included.
class TerminalFormatter {
public:
    TerminalFormatter(const Terminal& terminal, FormatOptions options);

    // result::success, or result::invalidValue for a format that is not produced.
    int format(std::string& out) const;

private:
    const Terminal& terminal_;
    FormatOptions options_;
};

} // namespace vt
