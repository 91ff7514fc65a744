#pragma once

// The engine's own codes. They are stored in snapshots and read by the encoders and the renderer,
// so they are frozen: never reorder or renumber an entry, only append where a list allows it.

#include <array>
#include <cstdint>
#include <string_view>

namespace vt {

// Cursor shapes (screen cursor, default cursor shape, render state visual style).
enum class CursorShape : std::uint8_t {
    bar = 0,
    block = 1,
    underline = 2,
    blockHollow = 3,
};

// Character sets that can be designated into G0..G3.
enum class Charset : std::uint8_t {
    ascii = 0,
    british = 1,
    decSpecialGraphics = 2,
    utf8 = 3, // no translation at all
};

// Charset slots.
enum class CharsetSlot : std::uint8_t { g0 = 0, g1 = 1, g2 = 2, g3 = 3 };

// Underline kinds (style bits 0-2 of the second flag byte).
enum class Underline : std::uint8_t {
    none = 0,
    single = 1,
    doubled = 2,
    curly = 3,
    dotted = 4,
    dashed = 5,
};

// Style flag bits (first flag byte of a style).
namespace styleFlag {
inline constexpr std::uint8_t bold = 1 << 0;
inline constexpr std::uint8_t italic = 1 << 1;
inline constexpr std::uint8_t faint = 1 << 2;
inline constexpr std::uint8_t blink = 1 << 3;
inline constexpr std::uint8_t inverse = 1 << 4;
inline constexpr std::uint8_t invisible = 1 << 5;
inline constexpr std::uint8_t strikethrough = 1 << 6;
inline constexpr std::uint8_t overline = 1 << 7;
} // namespace styleFlag

// Cell word fields.
enum class ContentKind : std::uint8_t { codepoint = 0, codepointGrapheme = 1, backgroundPalette = 2, backgroundRgb = 3 };
enum class WidthKind : std::uint8_t { narrow = 0, wide = 1, spacerTail = 2, spacerHead = 3 };
enum class SemanticContent : std::uint8_t { output = 0, input = 1, prompt = 2 };
// Row semantic prompt field (2 bits).
enum class RowSemantic : std::uint8_t { none = 0, prompt = 1, promptContinuation = 2 };

// Coordinate spaces of a point.
enum class PointSpace : std::uint8_t {
    active = 0,   // the active area: row 0 is the top row of the screen the program draws on
    viewport = 1, // what is shown, scrolled back or not
    screen = 2,   // scrollback and active area counted together from the oldest kept row
    history = 3,  // scrollback only
};

// Viewport scroll requests.
enum class ScrollRequest : std::uint8_t { top = 0, bottom = 1, delta = 2, row = 3 };

// Render state dirty levels.
enum class Dirty : std::uint8_t { none = 0, partial = 1, full = 2 };

// Mouse event reporting (which events a program asked for).
enum class MouseEvents : std::uint8_t { none = 0, x10 = 1, normal = 2, button = 3, any = 4 };
// Mouse report encodings.
enum class MouseFormat : std::uint8_t { x10 = 0, utf8 = 1, sgr = 2, urxvt = 3, sgrPixels = 4 };

// Kitty keyboard protocol flag bits (5 bits per stack level).
namespace kittyFlag {
inline constexpr std::uint8_t disambiguate = 1 << 0;
inline constexpr std::uint8_t reportEvents = 1 << 1;
inline constexpr std::uint8_t reportAlternates = 1 << 2;
inline constexpr std::uint8_t reportAllAsEscapes = 1 << 3;
inline constexpr std::uint8_t reportText = 1 << 4;
inline constexpr std::uint8_t all = 0x1F;
} // namespace kittyFlag

// Pointer shapes a program may request (OSC 22), index = code; 8 is the default.
inline constexpr std::array<std::string_view, 34> pointerShapeNames = {
    "context-menu", "help", "pointer", "progress", "wait", "cell", "crosshair", "text",
    "default", "vertical-text", "alias", "copy", "move", "no-drop", "not-allowed", "grab",
    "grabbing", "all-scroll", "col-resize", "row-resize", "n-resize", "e-resize", "s-resize",
    "w-resize", "ne-resize", "nw-resize", "se-resize", "sw-resize", "ew-resize", "ns-resize",
    "nesw-resize", "nwse-resize", "zoom-in", "zoom-out",
};
inline constexpr std::uint8_t defaultPointerShape = 8;

// Results of the calls that mirror the engine interface's integer results.
namespace result {
inline constexpr int success = 0;
inline constexpr int outOfMemory = -1;
inline constexpr int invalidValue = -2;
inline constexpr int outOfSpace = -3; // a buffer is too small; the needed length is reported
inline constexpr int tooLarge = -6;
} // namespace result

} // namespace vt
