#pragma once

#include "Vexo/Session/KeyPress.h"

#include "engine/Input/Key.h"

#include <cstdint>
#include <optional>
#include <string>

namespace korvel {

// Linux key events in the engine's terms. Physical keys arrive as evdev codes (an X11/XKB key
// code minus 8) and become the W3C key codes the engine numbers.

// The engine key of an evdev code; unidentified for codes without a W3C name.
vt::Key keyForEvdevCode(uint32_t code);

// What the toolkit layer extracts from one key event before it becomes a KeyPress.
struct KeyEventFacts {
    uint8_t action = 1;      // 0 release, 1 press, 2 repeat
    uint32_t evdevCode = 0;  // 0 when the platform gave none
    uint16_t modifiers = 0;  // engine modifier bits
    // The characters the key gives with the held modifiers minus control and alt (shift, caps
    // lock and the layout level stay); empty when none.
    std::string characters;
    uint32_t unshiftedCodepoint = 0; // the key's character with no modifiers; 0 when none
};

// Builds the key press: the given text wins over the event's characters; text holding control
// characters is dropped (the encoder makes the control bytes); shift counts as consumed only when
// text remains.
KeyPress keyPress(const KeyEventFacts& facts, const std::optional<std::string>& text);

} // namespace korvel
