#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>

namespace korvel {

// An sRGB colour; each component from 0 to 1. Views and the renderer convert it unchanged.
struct ThemeColor {
    double red = 0;
    double green = 0;
    double blue = 0;
    double opacity = 1;

    // From a 0xRRGGBB word: each byte divided by 255.
    static constexpr ThemeColor rgb(uint32_t word, double opacity = 1)
    {
        return {((word >> 16) & 0xFF) / 255.0, ((word >> 8) & 0xFF) / 255.0, (word & 0xFF) / 255.0, opacity};
    }
    constexpr ThemeColor withOpacity(double newOpacity) const { return {red, green, blue, newOpacity}; }

    bool operator==(const ThemeColor&) const = default;
};

// Hash combining helper shared by the theme values.
inline void hashCombine(size_t& seed, size_t value)
{
    seed ^= value + 0x9E3779B97F4A7C15ull + (seed << 6) + (seed >> 2);
}

} // namespace korvel

template<>
struct std::hash<korvel::ThemeColor> {
    size_t operator()(const korvel::ThemeColor& color) const noexcept;
};
