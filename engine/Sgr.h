#pragma once

// SGR attributes as changes of the pen's two words, and the entry the parser hands short SGR
// sequences to. Included where the parser is instantiated for TerminalCore.

#include "engine/TerminalCore.h"

#include <algorithm>
#include <array>
#include <bit>
#include <cstdint>

namespace vt {

namespace sgrTables {

// An SGR attribute that takes no further parameters: false for one that is not known (4 is a
// single underline here; its sub-parameter form and the extended colours are the callers').
constexpr bool applyAttribute(Style& st, std::uint32_t p)
{
    switch (p) {
    case 0: st = Style{}; break;
    case 1: st.flags |= styleFlag::bold; break;
    case 2: st.flags |= styleFlag::faint; break;
    case 3: st.flags |= styleFlag::italic; break;
    case 4: st.underline = static_cast<std::uint8_t>(Underline::single); break;
    case 5:
    case 6: st.flags |= styleFlag::blink; break;
    case 7: st.flags |= styleFlag::inverse; break;
    case 8: st.flags |= styleFlag::invisible; break;
    case 9: st.flags |= styleFlag::strikethrough; break;
    case 21: st.underline = static_cast<std::uint8_t>(Underline::doubled); break;
    case 22: st.flags &= static_cast<std::uint8_t>(~(styleFlag::bold | styleFlag::faint)); break;
    case 23: st.flags &= static_cast<std::uint8_t>(~styleFlag::italic); break;
    case 24: st.underline = 0; break;
    case 25: st.flags &= static_cast<std::uint8_t>(~styleFlag::blink); break;
    case 27: st.flags &= static_cast<std::uint8_t>(~styleFlag::inverse); break;
    case 28: st.flags &= static_cast<std::uint8_t>(~styleFlag::invisible); break;
    case 29: st.flags &= static_cast<std::uint8_t>(~styleFlag::strikethrough); break;
    case 30: case 31: case 32: case 33: case 34: case 35: case 36: case 37:
        st.foreground = Color::fromPalette(static_cast<std::uint8_t>(p - 30));
        break;
    case 39: st.foreground = Color{}; break;
    case 40: case 41: case 42: case 43: case 44: case 45: case 46: case 47:
        st.background = Color::fromPalette(static_cast<std::uint8_t>(p - 40));
        break;
    case 49: st.background = Color{}; break;
    case 53: st.flags |= styleFlag::overline; break;
    case 55: st.flags &= static_cast<std::uint8_t>(~styleFlag::overline); break;
    case 59: st.underlineColor = Color{}; break;
    case 90: case 91: case 92: case 93: case 94: case 95: case 96: case 97:
        st.foreground = Color::fromPalette(static_cast<std::uint8_t>(p - 90 + 8));
        break;
    case 100: case 101: case 102: case 103: case 104: case 105: case 106: case 107:
        st.background = Color::fromPalette(static_cast<std::uint8_t>(p - 100 + 8));
        break;
    default:
        return false;
    }
    return true;
}

inline std::uint8_t channel(std::uint32_t value)
{
    return static_cast<std::uint8_t>(std::min<std::uint32_t>(value, 255));
}

// An attribute of applyAttribute as a change of the style's two 64-bit words, each becoming
// (word & keep) | set: the pen is changed in registers, with no branch on the attribute.
struct AttributeChange {
    std::uint64_t keep[2];
    std::uint64_t set[2];
};

using StyleWords = std::array<std::uint64_t, 2>;

inline constexpr auto attributeChanges = [] {
    std::array<AttributeChange, Screen::sgrAttributes> table{};
    for (std::uint32_t p = 0; p < table.size(); ++p) {
        // What the attribute makes of a style of all zeros is what it sets; of all ones, what it
        // keeps (and sets).
        Style zeros{};
        Style ones = std::bit_cast<Style>(StyleWords{~0ull, ~0ull});
        applyAttribute(zeros, p);
        applyAttribute(ones, p);
        const auto set = std::bit_cast<StyleWords>(zeros);
        const auto keep = std::bit_cast<StyleWords>(ones);
        table[p] = {{keep[0], keep[1]}, {set[0], set[1]}};
    }
    return table;
}();

// 38, 48 and 58 take a colour from the parameters after them.
constexpr bool isExtendedColor(std::uint32_t p)
{
    return p == 38 || p == 48 || p == 58;
}

} // namespace sgrTables

#if defined(__SSE2__)
// SGR applied while its parameters are read, as selectGraphicRendition reads them (the parser
// sends only sequences without sub-parameters this way). The pen is kept in two words meanwhile.
// Here rather than with the other sequences so that it is inlined where the parser reads them:
// a screen that changes colour with each cell sends one for every character.
[[gnu::always_inline]] inline void TerminalCore::sgr(detail::ShortParams params)
{
    using namespace sgrTables;
    lastCellValid = false;
    Style& pen = screen().cursor.style;
    const auto before = std::bit_cast<StyleWords>(pen);
    std::uint64_t low = before[0];  // foreground, background
    std::uint64_t high = before[1]; // underline colour, flags, underline
    while (!params.done()) {
        const std::uint32_t p = params.next();
        if (isExtendedColor(p)) {
            // 38;5;n and 38;2;r;g;b read as one: a colour whose parameters run short is dropped.
            if (params.done())
                break;
            const std::uint32_t kind = params.next();
            std::uint32_t color;
            if (kind == 5) {
                if (params.done())
                    break;
                color = std::bit_cast<std::uint32_t>(Color::fromPalette(channel(params.next())));
            } else if (kind == 2) {
                if (!params.threeLeft())
                    break; // the rest of the sequence goes with it
                const std::uint8_t r = channel(params.next());
                const std::uint8_t g = channel(params.next());
                const std::uint8_t b = channel(params.next());
                color = std::bit_cast<std::uint32_t>(Color::fromRgb({r, g, b}));
            } else {
                continue;
            }
            if (p == 38)
                low = (low & 0xFFFFFFFF00000000ull) | color;
            else if (p == 48)
                low = (low & 0xFFFFFFFFull) | (std::uint64_t{color} << 32);
            else
                high = (high & 0xFFFFFFFF00000000ull) | color;
            continue;
        }
        if (p < attributeChanges.size()) {
            const AttributeChange& change = attributeChanges[p];
            low = (low & change.keep[0]) | change.set[0];
            high = (high & change.keep[1]) | change.set[1];
        }
    }
    if (low != before[0] || high != before[1])
        setPen(low, high);
}
#endif

} // namespace vt
