#pragma once

// One key event as the key encoder takes it.

#include "engine/Input/Key.h"

#include <cstdint>
#include <string_view>

namespace vt {

struct KeyEvent {
    KeyAction action = KeyAction::press;
    Key key = Key::unidentified;
    std::uint16_t mods = 0;         // mods:: bits held during the event
    // Bits the platform used to produce `text` (shift, in practice). modifyOtherKeys reports the
    // shifted character only when shift made the text.
    std::uint16_t consumedMods = 0;
    // UTF-8 text the key produced, without control characters; empty when none. Not owned: it must
    // stay valid while the event is encoded.
    std::string_view text;
    char32_t unshiftedCodepoint = 0; // what the key produces with no modifiers; 0 when none
};

} // namespace vt
