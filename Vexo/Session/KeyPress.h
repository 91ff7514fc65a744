#pragma once

#include <cstdint>
#include <optional>
#include <string>

namespace korvel {

// One key event from the view, in the engine's terms (keys numbered as the engine numbers them,
// engine modifier bits).
struct KeyPress {
    uint8_t action = 1; // 0 release, 1 press, 2 repeat
    uint16_t key = 0;   // 0: unidentified
    uint16_t modifiers = 0;
    uint16_t consumedModifiers = 0;
    std::optional<std::string> text;
    uint32_t unshiftedCodepoint = 0;
    bool operator==(const KeyPress&) const = default;
};

} // namespace korvel
