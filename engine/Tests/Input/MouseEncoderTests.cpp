// Mouse reports for every tracking mode and format (xterm ctlseqs, "Mouse Tracking"), large
// coordinates, and pixel positions.

#include "engine/Input/Key.h"
#include "engine/Input/MouseEncoder.h"
#include "engine/Modes.h"

#include <gtest/gtest.h>

#include <array>
#include <string>

namespace {

using vt::MouseAction;
using vt::MouseButton;
using vt::MouseEncoder;
using vt::MouseEvent;
using vt::MouseEvents;
using vt::MouseFormat;

constexpr std::uint32_t cellWidth = 10;
constexpr std::uint32_t cellHeight = 20;

vt::MouseEncoderSize grid(std::uint32_t columns, std::uint32_t rows)
{
    vt::MouseEncoderSize size;
    size.screenWidth = columns * cellWidth;
    size.screenHeight = rows * cellHeight;
    size.cellWidth = cellWidth;
    size.cellHeight = cellHeight;
    return size;
}

MouseEvent event(MouseAction action, MouseButton button, float x, float y, std::uint16_t mods = 0)
{
    MouseEvent e;
    e.action = action;
    e.button = button;
    e.x = x;
    e.y = y;
    e.mods = mods;
    return e;
}

// The pixel position inside cell (column, row), 0-based.
MouseEvent at(MouseAction action, MouseButton button, std::uint32_t column, std::uint32_t row, std::uint16_t mods = 0)
{
    return event(action, button, float(column * cellWidth + 5), float(row * cellHeight + 7), mods);
}

struct Encoded {
    int code;
    std::string bytes;
};

// A copy of the encoder encodes, so each check starts without a previous report.
Encoded encode(MouseEncoder encoder, const MouseEvent& e)
{
    std::array<std::uint8_t, MouseEncoder::typicalBufferSize> buffer{};
    const auto r = encoder.encode(e, buffer);
    return {r.code, r.ok() ? std::string(buffer.begin(), buffer.begin() + static_cast<std::ptrdiff_t>(r.length)) : ""};
}

MouseEncoder encoderFor(MouseEvents events, MouseFormat format, bool anyButtonPressed = false,
                        vt::MouseEncoderSize size = grid(80, 24))
{
    MouseEncoder encoder;
    encoder.options.events = events;
    encoder.options.format = format;
    encoder.options.anyButtonPressed = anyButtonPressed;
    encoder.options.size = size;
    return encoder;
}

std::string x10(int code, int column1, int row1)
{
    std::string s = "\x1b[M";
    s += static_cast<char>(32 + code);
    s += static_cast<char>(32 + column1);
    s += static_cast<char>(32 + row1);
    return s;
}

TEST(MouseEncoder, EveryModeAndFormat)
{
    // Five events at cell (2, 3): 1-based column 3, row 4; pixel (25, 67), reported 1-based.
    enum Which { press, release, drag, motion, wheel, eventCount };
    struct Sample {
        MouseEvent event;
        bool held;
    };
    const std::array<Sample, eventCount> samples = {{
        {at(MouseAction::press, MouseButton::left, 2, 3), true},
        {at(MouseAction::release, MouseButton::left, 2, 3), false},
        {at(MouseAction::motion, MouseButton::left, 2, 3), true},
        {at(MouseAction::motion, MouseButton::none, 2, 3), false},
        {at(MouseAction::press, MouseButton::four, 2, 3), false},
    }};
    // What each format sends for each event when the mode reports it.
    const std::array<std::array<std::string, eventCount>, 5> wire = {{
        /* x10 */ {x10(0, 3, 4), x10(3, 3, 4), x10(32, 3, 4), x10(35, 3, 4), x10(64, 3, 4)},
        /* utf8 */ {x10(0, 3, 4), x10(3, 3, 4), x10(32, 3, 4), x10(35, 3, 4), x10(64, 3, 4)},
        /* sgr */ {"\x1b[<0;3;4M", "\x1b[<0;3;4m", "\x1b[<32;3;4M", "\x1b[<35;3;4M", "\x1b[<64;3;4M"},
        /* urxvt */ {"\x1b[32;3;4M", "\x1b[35;3;4M", "\x1b[64;3;4M", "\x1b[67;3;4M", "\x1b[96;3;4M"},
        /* sgrPixels */ {"\x1b[<0;26;68M", "\x1b[<0;26;68m", "\x1b[<32;26;68M", "\x1b[<35;26;68M", "\x1b[<64;26;68M"},
    }};
    // Which events each tracking mode reports: X10 presses only, normal adds releases, button-event
    // adds drags, any-event adds all motion.
    const std::array<std::array<bool, eventCount>, 4> reported = {{
        /* x10 */ {true, false, false, false, true},
        /* normal */ {true, true, false, false, true},
        /* button */ {true, true, true, false, true},
        /* any */ {true, true, true, true, true},
    }};
    const std::array<MouseEvents, 4> modes = {MouseEvents::x10, MouseEvents::normal, MouseEvents::button, MouseEvents::any};
    const std::array<MouseFormat, 5> formats = {MouseFormat::x10, MouseFormat::utf8, MouseFormat::sgr, MouseFormat::urxvt,
                                                MouseFormat::sgrPixels};
    for (std::size_t m = 0; m < modes.size(); ++m) {
        for (std::size_t f = 0; f < formats.size(); ++f) {
            for (std::size_t e = 0; e < eventCount; ++e) {
                const auto encoder = encoderFor(modes[m], formats[f], samples[e].held);
                const auto result = encode(encoder, samples[e].event);
                EXPECT_EQ(result.code, vt::result::success);
                EXPECT_EQ(result.bytes, reported[m][e] ? wire[f][e] : "")
                    << "mode " << m << " format " << f << " event " << e;
            }
        }
    }
}

TEST(MouseEncoder, NoTrackingSendsNothing)
{
    const auto encoder = encoderFor(MouseEvents::none, MouseFormat::sgr);
    EXPECT_EQ(encode(encoder, at(MouseAction::press, MouseButton::left, 0, 0)).bytes, "");
}

TEST(MouseEncoder, ButtonsAndModifiers)
{
    const auto sgr = encoderFor(MouseEvents::normal, MouseFormat::sgr);
    EXPECT_EQ(encode(sgr, at(MouseAction::press, MouseButton::middle, 0, 0)).bytes, "\x1b[<1;1;1M");
    EXPECT_EQ(encode(sgr, at(MouseAction::press, MouseButton::right, 0, 0)).bytes, "\x1b[<2;1;1M");
    EXPECT_EQ(encode(sgr, at(MouseAction::release, MouseButton::right, 0, 0)).bytes, "\x1b[<2;1;1m");
    EXPECT_EQ(encode(sgr, at(MouseAction::press, MouseButton::five, 0, 0)).bytes, "\x1b[<65;1;1M");
    EXPECT_EQ(encode(sgr, at(MouseAction::press, MouseButton::six, 0, 0)).bytes, "\x1b[<66;1;1M");
    EXPECT_EQ(encode(sgr, at(MouseAction::press, MouseButton::seven, 0, 0)).bytes, "\x1b[<67;1;1M");
    EXPECT_EQ(encode(sgr, at(MouseAction::press, MouseButton::eight, 0, 0)).bytes, "\x1b[<128;1;1M");
    EXPECT_EQ(encode(sgr, at(MouseAction::press, MouseButton::eleven, 0, 0)).bytes, "\x1b[<131;1;1M");
    // The wheel has no release; a press needs a button.
    EXPECT_EQ(encode(sgr, at(MouseAction::release, MouseButton::four, 0, 0)).bytes, "");
    EXPECT_EQ(encode(sgr, at(MouseAction::press, MouseButton::none, 0, 0)).bytes, "");

    // Shift 4, alt 8, control 16; super is not reported.
    using namespace vt::mods;
    EXPECT_EQ(encode(sgr, at(MouseAction::press, MouseButton::left, 0, 0, shift)).bytes, "\x1b[<4;1;1M");
    EXPECT_EQ(encode(sgr, at(MouseAction::press, MouseButton::left, 0, 0, alt)).bytes, "\x1b[<8;1;1M");
    EXPECT_EQ(encode(sgr, at(MouseAction::press, MouseButton::left, 0, 0, control | shift)).bytes, "\x1b[<20;1;1M");
    EXPECT_EQ(encode(sgr, at(MouseAction::press, MouseButton::four, 0, 0, control)).bytes, "\x1b[<80;1;1M");
    EXPECT_EQ(encode(sgr, at(MouseAction::press, MouseButton::left, 0, 0, super)).bytes, "\x1b[<0;1;1M");
    const auto x10Normal = encoderFor(MouseEvents::normal, MouseFormat::x10);
    EXPECT_EQ(encode(x10Normal, at(MouseAction::press, MouseButton::left, 0, 0, control)).bytes, x10(16, 1, 1));
    // X10 tracking never reports modifiers.
    const auto x10Only = encoderFor(MouseEvents::x10, MouseFormat::sgr);
    EXPECT_EQ(encode(x10Only, at(MouseAction::press, MouseButton::left, 0, 0, control | alt)).bytes, "\x1b[<0;1;1M");
    // A drag reports the held button with the motion bit, with modifiers.
    const auto drag = encoderFor(MouseEvents::button, MouseFormat::sgr, true);
    EXPECT_EQ(encode(drag, at(MouseAction::motion, MouseButton::right, 4, 1, shift)).bytes, "\x1b[<38;5;2M");
}

TEST(MouseEncoder, CoordinatesBeyondColumn223)
{
    const auto size = grid(3000, 3000);
    // Column 223 (1-based) is the last one the one-byte X10 format can carry.
    const auto lastX10 = at(MouseAction::press, MouseButton::left, 222, 0);
    const auto pastX10 = at(MouseAction::press, MouseButton::left, 223, 0);
    const auto farRow = at(MouseAction::press, MouseButton::left, 0, 500);

    const auto x10Format = encoderFor(MouseEvents::normal, MouseFormat::x10, false, size);
    EXPECT_EQ(encode(x10Format, lastX10).bytes, std::string("\x1b[M \xff!", 6));
    EXPECT_EQ(encode(x10Format, pastX10).bytes, "") << "a position X10 cannot express is not sent";
    EXPECT_EQ(encode(x10Format, farRow).bytes, "");

    // UTF-8: values above 127 become two-byte characters, up to 2047 (column 2015).
    const auto utf8 = encoderFor(MouseEvents::normal, MouseFormat::utf8, false, size);
    EXPECT_EQ(encode(utf8, pastX10).bytes, "\x1b[M \xc4\x80!");            // 32 + 224 = 256 = U+0100
    EXPECT_EQ(encode(utf8, at(MouseAction::press, MouseButton::left, 94, 0)).bytes, "\x1b[M \x7f!"); // 127: one byte
    EXPECT_EQ(encode(utf8, at(MouseAction::press, MouseButton::left, 95, 0)).bytes, "\x1b[M \xc2\x80!");
    EXPECT_EQ(encode(utf8, at(MouseAction::press, MouseButton::left, 2014, 0)).bytes, "\x1b[M \xdf\xbf!");
    EXPECT_EQ(encode(utf8, at(MouseAction::press, MouseButton::left, 2015, 0)).bytes, "");
    EXPECT_EQ(encode(utf8, farRow).bytes, "\x1b[M !\xc8\x95");              // 32 + 501 = 533 = U+0215

    // SGR and urxvt: decimal, no limit.
    const auto sgr = encoderFor(MouseEvents::normal, MouseFormat::sgr, false, size);
    EXPECT_EQ(encode(sgr, pastX10).bytes, "\x1b[<0;224;1M");
    EXPECT_EQ(encode(sgr, at(MouseAction::release, MouseButton::left, 2999, 2999)).bytes, "\x1b[<0;3000;3000m");
    const auto urxvt = encoderFor(MouseEvents::normal, MouseFormat::urxvt, false, size);
    EXPECT_EQ(encode(urxvt, pastX10).bytes, "\x1b[32;224;1M");
    EXPECT_EQ(encode(urxvt, farRow).bytes, "\x1b[32;1;501M");
}

TEST(MouseEncoder, PixelCoordinates)
{
    auto size = grid(80, 24);
    size.paddingLeft = 4;
    size.paddingTop = 6;
    size.screenWidth += 4 + 4; // padding on both sides
    size.screenHeight += 6 + 2;
    size.paddingRight = 4;
    size.paddingBottom = 2;
    const auto pixels = encoderFor(MouseEvents::any, MouseFormat::sgrPixels, false, size);
    const auto cells = encoderFor(MouseEvents::any, MouseFormat::sgr, false, size);

    // Positions count from the grid's corner, inside the padding; fractions are cut.
    EXPECT_EQ(encode(pixels, event(MouseAction::press, MouseButton::left, 4, 6)).bytes, "\x1b[<0;1;1M");
    EXPECT_EQ(encode(pixels, event(MouseAction::press, MouseButton::left, 104.9f, 46.2f)).bytes, "\x1b[<0;101;41M");
    EXPECT_EQ(encode(cells, event(MouseAction::press, MouseButton::left, 104.9f, 46.2f)).bytes, "\x1b[<0;11;3M");
    // The last pixel of the grid.
    EXPECT_EQ(encode(pixels, event(MouseAction::press, MouseButton::left, 4 + 799, 6 + 479)).bytes, "\x1b[<0;800;480M");
    EXPECT_EQ(encode(cells, event(MouseAction::press, MouseButton::left, 4 + 799, 6 + 479)).bytes, "\x1b[<0;80;24M");
    // Plain motion over the padding, or outside the terminal, is not reported...
    EXPECT_EQ(encode(pixels, event(MouseAction::motion, MouseButton::none, 2, 20)).bytes, "");
    EXPECT_EQ(encode(pixels, event(MouseAction::motion, MouseButton::none, 900, 20)).bytes, "");
    // ...but a drag that leaves the grid is reported at its edge.
    const auto dragging = encoderFor(MouseEvents::button, MouseFormat::sgrPixels, true, size);
    EXPECT_EQ(encode(dragging, event(MouseAction::motion, MouseButton::left, -50, 20)).bytes, "\x1b[<32;1;15M");
    EXPECT_EQ(encode(dragging, event(MouseAction::motion, MouseButton::left, 2000, 5000)).bytes, "\x1b[<32;800;480M");
    const auto draggingCells = encoderFor(MouseEvents::button, MouseFormat::sgr, true, size);
    EXPECT_EQ(encode(draggingCells, event(MouseAction::motion, MouseButton::left, 2000, 5000)).bytes, "\x1b[<32;80;24M");
}

TEST(MouseEncoder, MotionWithinTheSameCellIsReportedOnce)
{
    auto encoder = encoderFor(MouseEvents::any, MouseFormat::sgr);
    std::array<std::uint8_t, MouseEncoder::typicalBufferSize> buffer{};
    auto send = [&](const MouseEvent& e) {
        const auto r = encoder.encode(e, buffer);
        EXPECT_TRUE(r.ok());
        return std::string(buffer.begin(), buffer.begin() + static_cast<std::ptrdiff_t>(r.length));
    };
    EXPECT_EQ(send(event(MouseAction::motion, MouseButton::none, 21, 41)), "\x1b[<35;3;3M");
    EXPECT_EQ(send(event(MouseAction::motion, MouseButton::none, 29, 59)), "") << "same cell";
    EXPECT_EQ(send(event(MouseAction::motion, MouseButton::none, 30, 59)), "\x1b[<35;4;3M");
    // Presses and releases are always reported, and count as the last report.
    EXPECT_EQ(send(event(MouseAction::press, MouseButton::left, 31, 59)), "\x1b[<0;4;3M");
    EXPECT_EQ(send(event(MouseAction::release, MouseButton::left, 31, 59)), "\x1b[<0;4;3m");
    EXPECT_EQ(send(event(MouseAction::motion, MouseButton::none, 32, 50)), "");

    // In pixels every pixel counts.
    encoder.options.format = MouseFormat::sgrPixels;
    EXPECT_EQ(send(event(MouseAction::motion, MouseButton::none, 32, 50)), "\x1b[<35;33;51M");
    EXPECT_EQ(send(event(MouseAction::motion, MouseButton::none, 32.5f, 50)), "");
    EXPECT_EQ(send(event(MouseAction::motion, MouseButton::none, 33, 50)), "\x1b[<35;34;51M");
}

TEST(MouseEncoder, SizeAndOptions)
{
    MouseEncoder encoder;
    EXPECT_EQ(encoder.setOption(vt::MouseEncoderOption::events, 4), vt::result::success);
    EXPECT_EQ(encoder.options.events, MouseEvents::any);
    EXPECT_EQ(encoder.setOption(vt::MouseEncoderOption::events, 5), vt::result::invalidValue);
    EXPECT_EQ(encoder.setOption(vt::MouseEncoderOption::format, 4), vt::result::success);
    EXPECT_EQ(encoder.options.format, MouseFormat::sgrPixels);
    EXPECT_EQ(encoder.setOption(vt::MouseEncoderOption::format, 9), vt::result::invalidValue);
    EXPECT_EQ(encoder.setOption(vt::MouseEncoderOption::anyButtonPressed, 1), vt::result::success);
    EXPECT_TRUE(encoder.options.anyButtonPressed);
    EXPECT_EQ(encoder.setOption(vt::MouseEncoderOption::size, 1), vt::result::invalidValue);

    // Without a cell size there is no way to find the cell.
    EXPECT_EQ(encode(encoder, at(MouseAction::press, MouseButton::left, 1, 1)).code, vt::result::invalidValue);
    vt::MouseEncoderSize zero;
    EXPECT_EQ(encoder.setOption(vt::MouseEncoderOption::size, zero), vt::result::invalidValue);
    EXPECT_EQ(encoder.setOption(vt::MouseEncoderOption::size, grid(80, 24)), vt::result::success);
    EXPECT_EQ(encode(encoder, at(MouseAction::press, MouseButton::left, 1, 1)).bytes, "\x1b[<0;16;28M");

    vt::InputModes modes;
    modes.mouseEvents = MouseEvents::button;
    modes.mouseFormat = MouseFormat::urxvt;
    encoder.setOptions(modes);
    EXPECT_EQ(encoder.options.events, MouseEvents::button);
    EXPECT_EQ(encoder.options.format, MouseFormat::urxvt);
    EXPECT_EQ(encoder.options.size, grid(80, 24)) << "the size is the caller's, not the terminal's";

    std::array<std::uint8_t, 4> small{};
    const auto r = encoder.encode(at(MouseAction::press, MouseButton::left, 1, 1), small);
    EXPECT_EQ(r.code, vt::result::outOfSpace);
    EXPECT_EQ(r.length, std::string("\x1b[32;2;2M").size());
}

} // namespace
