#pragma once

#include "Vexo/Configuration/ThemeColor.h"

#include <array>
#include <functional>
#include <optional>

namespace korvel {

// The colours one terminal draws with. Holders compare palettes to skip re-colouring.
struct TerminalPalette {
    ThemeColor background;
    ThemeColor foreground;
    ThemeColor cursor;
    ThemeColor selection;
    // Black, red, green, yellow, blue, magenta, cyan, white, then the bright variants.
    std::array<ThemeColor, 16> ansi;
    // The prompt glyph's colour; absent: the glyph keeps the shell's colour.
    std::optional<ThemeColor> promptMark;

    bool operator==(const TerminalPalette&) const = default;
};

} // namespace korvel

template<>
struct std::hash<korvel::TerminalPalette> {
    size_t operator()(const korvel::TerminalPalette& palette) const noexcept;
};
