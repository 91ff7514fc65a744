#include "engine/Input/MouseEncoder.h"

#include "engine/Input/Key.h"
#include "engine/Modes.h"

#include <algorithm>
#include <cmath>
#include <optional>
#include <string>

namespace vt {

namespace {

bool isWheel(MouseButton button) { return button >= MouseButton::four && button <= MouseButton::seven; }

// The button number of a report (before modifiers and the motion bit).
int buttonCode(MouseButton button)
{
    switch (button) {
    case MouseButton::left: return 0;
    case MouseButton::middle: return 1;
    case MouseButton::right: return 2;
    case MouseButton::four: return 64;
    case MouseButton::five: return 65;
    case MouseButton::six: return 66;
    case MouseButton::seven: return 67;
    case MouseButton::eight: return 128;
    case MouseButton::nine: return 129;
    case MouseButton::ten: return 130;
    case MouseButton::eleven: return 131;
    case MouseButton::none: break;
    }
    return 3; // no button: release in the older formats, plain motion
}

struct Place {
    std::uint32_t column = 0; // 0-based cell
    std::uint32_t row = 0;
    std::uint32_t pixelX = 0; // 0-based pixel inside the grid
    std::uint32_t pixelY = 0;
    bool inside = true;
};

std::optional<Place> place(const MouseEncoderSize& size, float x, float y)
{
    if (size.cellWidth == 0 || size.cellHeight == 0)
        return std::nullopt;
    auto span = [](std::uint32_t whole, std::uint32_t a, std::uint32_t b) -> std::uint32_t {
        const std::uint64_t pads = std::uint64_t{a} + b;
        return whole > pads ? static_cast<std::uint32_t>(whole - pads) : 0;
    };
    const std::uint32_t width = std::max(span(size.screenWidth, size.paddingLeft, size.paddingRight), size.cellWidth);
    const std::uint32_t height = std::max(span(size.screenHeight, size.paddingTop, size.paddingBottom), size.cellHeight);
    const std::uint32_t columns = width / size.cellWidth;
    const std::uint32_t rows = height / size.cellHeight;

    Place p;
    auto axis = [&](float position, std::uint32_t padding, std::uint32_t extent, std::uint32_t cell,
                    std::uint32_t cells, std::uint32_t& pixel, std::uint32_t& index) {
        double v = std::isfinite(position) ? double(position) - padding : -1.0;
        if (v < 0 || v >= double(extent))
            p.inside = false;
        v = std::clamp(v, 0.0, double(extent) - 1);
        pixel = static_cast<std::uint32_t>(v);
        index = std::min(pixel / cell, cells - 1);
    };
    axis(x, size.paddingLeft, width, size.cellWidth, columns, p.pixelX, p.column);
    axis(y, size.paddingTop, height, size.cellHeight, rows, p.pixelY, p.row);
    return p;
}

void appendUtf8(std::string& out, std::uint32_t c)
{
    if (c < 0x80) {
        out += static_cast<char>(c);
    } else {
        out += static_cast<char>(0xC0 | (c >> 6));
        out += static_cast<char>(0x80 | (c & 0x3F));
    }
}

} // namespace

int MouseEncoder::setOption(MouseEncoderOption option, std::uint64_t value)
{
    switch (option) {
    case MouseEncoderOption::events:
        if (value > static_cast<std::uint64_t>(MouseEvents::any))
            return result::invalidValue;
        options.events = static_cast<MouseEvents>(value);
        return result::success;
    case MouseEncoderOption::format:
        if (value > static_cast<std::uint64_t>(MouseFormat::sgrPixels))
            return result::invalidValue;
        options.format = static_cast<MouseFormat>(value);
        return result::success;
    case MouseEncoderOption::anyButtonPressed:
        if (value > 1)
            return result::invalidValue;
        options.anyButtonPressed = value == 1;
        return result::success;
    case MouseEncoderOption::size:
        break;
    }
    return result::invalidValue;
}

int MouseEncoder::setOption(MouseEncoderOption option, const MouseEncoderSize& size)
{
    if (option != MouseEncoderOption::size || size.cellWidth == 0 || size.cellHeight == 0)
        return result::invalidValue;
    options.size = size;
    return result::success;
}

void MouseEncoder::setOptions(const InputModes& modes)
{
    options.events = modes.mouseEvents;
    options.format = modes.mouseFormat;
}

EncodeResult MouseEncoder::encode(const MouseEvent& event, std::span<std::uint8_t> out)
{
    const auto events = options.events;
    const auto format = options.format;
    if (events == MouseEvents::none)
        return {};

    // Which events the tracking mode reports.
    switch (event.action) {
    case MouseAction::press:
        if (event.button == MouseButton::none)
            return {};
        break;
    case MouseAction::release:
        // The wheel has no release; X10 tracking reports presses only.
        if (events == MouseEvents::x10 || isWheel(event.button))
            return {};
        break;
    case MouseAction::motion:
        if (events == MouseEvents::x10 || events == MouseEvents::normal)
            return {};
        if (events == MouseEvents::button && !options.anyButtonPressed)
            return {};
        break;
    }

    const auto where = place(options.size, event.x, event.y);
    if (!where)
        return {result::invalidValue, 0};
    // Motion outside the grid with nothing held is not the program's business; a drag is clamped.
    if (event.action == MouseAction::motion && !where->inside && !options.anyButtonPressed)
        return {};

    const bool pixels = format == MouseFormat::sgrPixels;
    const Position position = pixels ? Position{where->pixelX, where->pixelY, true}
                                     : Position{where->column, where->row, false};
    if (event.action == MouseAction::motion && lastReport_ == position)
        return {};

    const bool sgr = format == MouseFormat::sgr || pixels;
    int code = 0;
    switch (event.action) {
    case MouseAction::press: code = buttonCode(event.button); break;
    case MouseAction::release: code = sgr ? buttonCode(event.button) : 3; break;
    case MouseAction::motion:
        code = (options.anyButtonPressed ? buttonCode(event.button) : 3) + 32;
        break;
    }
    if (events != MouseEvents::x10) {
        if (event.mods & mods::shift)
            code += 4;
        if (event.mods & mods::alt)
            code += 8;
        if (event.mods & mods::control)
            code += 16;
    }

    const std::uint32_t column = where->column + 1;
    const std::uint32_t row = where->row + 1;
    std::string bytes;
    switch (format) {
    case MouseFormat::x10:
        // One byte per value: 32 + position, so nothing past column or row 223.
        if (column > 223 || row > 223)
            return {};
        bytes = "\x1b[M";
        bytes += static_cast<char>(32 + code);
        bytes += static_cast<char>(32 + column);
        bytes += static_cast<char>(32 + row);
        break;
    case MouseFormat::utf8:
        // Values as UTF-8 characters of at most two bytes (up to 2047).
        if (32 + column > 0x7FF || 32 + row > 0x7FF)
            return {};
        bytes = "\x1b[M";
        appendUtf8(bytes, 32 + static_cast<std::uint32_t>(code));
        appendUtf8(bytes, 32 + column);
        appendUtf8(bytes, 32 + row);
        break;
    case MouseFormat::sgr:
    case MouseFormat::sgrPixels: {
        bytes = "\x1b[<" + std::to_string(code) + ';';
        bytes += std::to_string(pixels ? where->pixelX + 1 : column);
        bytes += ';';
        bytes += std::to_string(pixels ? where->pixelY + 1 : row);
        bytes += event.action == MouseAction::release ? 'm' : 'M';
        break;
    }
    case MouseFormat::urxvt:
        bytes = "\x1b[" + std::to_string(32 + code) + ';' + std::to_string(column) + ';' + std::to_string(row) + 'M';
        break;
    }

    if (bytes.size() > out.size())
        return {result::outOfSpace, bytes.size()};
    std::copy(bytes.begin(), bytes.end(), out.begin());
    lastReport_ = position;
    return {result::success, bytes.size()};
}

} // namespace vt
