#pragma once

// One pointer event as the mouse encoder takes it.

#include <cstdint>

namespace vt {

enum class MouseAction : std::uint8_t { press = 0, release = 1, motion = 2 };

// Buttons as the engine numbers them; four to seven are the wheel (up, down, left, right).
enum class MouseButton : std::uint8_t {
    none = 0,
    left = 1,
    right = 2,
    middle = 3,
    four = 4,
    five = 5,
    six = 6,
    seven = 7,
    eight = 8,
    nine = 9,
    ten = 10,
    eleven = 11,
};

struct MouseEvent {
    MouseAction action = MouseAction::press;
    MouseButton button = MouseButton::none;
    std::uint16_t mods = 0; // mods:: bits (engine/Input/Key.h)
    // Pointer position in pixels from the top-left corner of the terminal's content area.
    float x = 0;
    float y = 0;
};

} // namespace vt
