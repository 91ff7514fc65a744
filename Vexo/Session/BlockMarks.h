#pragma once

#include "engine/Terminal.h"

#include <optional>

namespace korvel {

// Where a command block lies on the screen: tracked cells that follow scrolling and reflow and lose
// their value once their row leaves the scrollback.
struct BlockMarks {
    std::optional<vt::TrackedRef> start;  // where the prompt began
    std::optional<vt::TrackedRef> input;  // where the user's input began
    std::optional<vt::TrackedRef> output; // where the command's output began
    std::optional<vt::TrackedRef> end;    // where the command ended
    // The program erased the rows the block began on: it is gone from the screen, and leaves the
    // log once it has ended (a running one still reports its end).
    bool erased = false;
};

} // namespace korvel
