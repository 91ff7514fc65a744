#pragma once

#include <cstdint>
#include <variant>

namespace korvel {

// One pointer event over a terminal: the viewport cell under the pointer and its pixel position.
struct PointerEvent {
    struct Scroll {
        int rows = 0; // negative: towards older lines
        bool operator==(const Scroll&) const = default;
    };
    struct Drag {
        // False while the pointer is still within the press's reach: a program that tracks the
        // mouse is told of the motion, but it is a click's jitter, not a selection.
        bool selects = true;
        bool operator==(const Drag&) const = default;
    };
    struct Press { bool operator==(const Press&) const = default; };
    struct Release { bool operator==(const Release&) const = default; };
    using Kind = std::variant<Scroll, Drag, Press, Release>;

    Kind kind = Press{};
    uint8_t button = 0; // 0 none (scrolling), 1 left, 2 right, 3 middle
    int column = 0;
    int row = 0;
    float x = 0; // pixels from the content area's top-left corner
    float y = 0;
    int clickCount = 0;
    uint16_t modifiers = 0;
    bool operator==(const PointerEvent&) const = default;
};

} // namespace korvel
