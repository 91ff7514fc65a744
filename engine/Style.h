#pragma once

// Colours and the 16-byte text style, laid out exactly as pages and snapshots keep them.

#include "engine/EngineCodes.h"

#include <array>
#include <cstdint>
#include <cstring>

namespace vt {

struct Rgb {
    std::uint8_t r = 0;
    std::uint8_t g = 0;
    std::uint8_t b = 0;
    constexpr bool operator==(const Rgb&) const = default;
};

using Palette = std::array<Rgb, 256>;

// The built-in 256-colour palette (xterm's values).
Palette defaultPalette();

// A style colour: none, a palette index or a direct colour (4 bytes: kind, then 3 bytes).
struct Color {
    enum class Kind : std::uint8_t { none = 0, palette = 1, rgb = 2 };
    Kind kind = Kind::none;
    std::uint8_t a = 0; // palette index, or red
    std::uint8_t b = 0; // green
    std::uint8_t c = 0; // blue

    static constexpr Color fromPalette(std::uint8_t index) { return {Kind::palette, index, 0, 0}; }
    static constexpr Color fromRgb(Rgb rgb) { return {Kind::rgb, rgb.r, rgb.g, rgb.b}; }
    constexpr bool isNone() const { return kind == Kind::none; }
    constexpr std::uint8_t paletteIndex() const { return a; }
    constexpr Rgb rgb() const { return {a, b, c}; }
    constexpr bool operator==(const Color&) const = default;
};
static_assert(sizeof(Color) == 4);

struct Style {
    Color foreground;
    Color background;
    Color underlineColor;
    std::uint8_t flags = 0;     // styleFlag bits
    std::uint8_t underline = 0; // Underline in bits 0-2
    std::uint8_t reserved[2] = {0, 0};

    constexpr bool has(std::uint8_t flag) const { return (flags & flag) != 0; }
    constexpr Underline underlineKind() const { return static_cast<Underline>(underline & 7); }
    bool isDefault() const
    {
        static constexpr Style blank{};
        return std::memcmp(this, &blank, sizeof(Style)) == 0;
    }
    bool operator==(const Style& other) const { return std::memcmp(this, &other, sizeof(Style)) == 0; }
};
static_assert(sizeof(Style) == 16);

} // namespace vt
