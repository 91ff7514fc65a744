#pragma once

// Turns pointer events into the mouse reports a program asked for: the tracking mode says which
// events are reported (X10, normal, button-event, any-event), the format how (X10, UTF-8, SGR,
// urxvt, SGR-pixels).

#include "engine/EngineCodes.h"
#include "engine/Input/EncodeResult.h"
#include "engine/Input/MouseEvent.h"

#include <cstdint>
#include <optional>
#include <span>

namespace vt {

class Terminal;
struct InputModes;

// Option ids of MouseEncoder::setOption (the engine interface's numbers).
enum class MouseEncoderOption : int {
    events = 0,           // MouseEvents
    format = 1,           // MouseFormat
    size = 2,             // MouseEncoderSize
    anyButtonPressed = 3, // a button is held, so motion is a drag
};

// The geometry that turns pixel positions into cells. Padding is the part of the screen outside
// the grid.
struct MouseEncoderSize {
    std::uint32_t screenWidth = 0; // pixels
    std::uint32_t screenHeight = 0;
    std::uint32_t cellWidth = 0;
    std::uint32_t cellHeight = 0;
    std::uint32_t paddingTop = 0;
    std::uint32_t paddingBottom = 0;
    std::uint32_t paddingRight = 0;
    std::uint32_t paddingLeft = 0;

    bool operator==(const MouseEncoderSize&) const = default;
};

struct MouseEncoderOptions {
    MouseEvents events = MouseEvents::none;
    MouseFormat format = MouseFormat::x10;
    MouseEncoderSize size;
    bool anyButtonPressed = false;

    bool operator==(const MouseEncoderOptions&) const = default;
};

class MouseEncoder {
public:
    // Every report fits in this many bytes.
    static constexpr std::size_t typicalBufferSize = 64;

    MouseEncoderOptions options;

    // events, format (their enumerations' numbers) and anyButtonPressed (0 or 1). Result 0, or
    // result::invalidValue (the option is then unchanged).
    int setOption(MouseEncoderOption option, std::uint64_t value);
    // size; a cell of zero width or height is invalid.
    int setOption(MouseEncoderOption option, const MouseEncoderSize& size);

    // Copies a terminal's mouse tracking mode and format.
    void setOptions(const InputModes& modes);
    void setOptionsFromTerminal(const Terminal& terminal);

    // Encodes the event into `out`. An event the program did not ask for, or one whose position the
    // format cannot express, is success with length 0. Without a valid size: invalidValue.
    // Like xterm, motion is reported only when it reaches another cell (another pixel in the
    // SGR-pixels format) than the last report.
    EncodeResult encode(const MouseEvent& event, std::span<std::uint8_t> out);

private:
    struct Position {
        std::uint32_t x = 0;
        std::uint32_t y = 0;
        bool pixels = false;
        bool operator==(const Position&) const = default;
    };
    std::optional<Position> lastReport_;
};

} // namespace vt
