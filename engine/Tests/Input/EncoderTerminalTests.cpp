// The encoders follow the modes a program sets in a real terminal.

#include "engine/Input/KeyEncoder.h"
#include "engine/Input/MouseEncoder.h"
#include "engine/Input/PasteEncoding.h"
#include "engine/Terminal.h"

#include <gtest/gtest.h>

#include <array>
#include <string>

namespace {

using vt::Key;

std::string keyBytes(const vt::KeyEncoder& encoder, Key key, std::uint16_t mods = 0, std::string_view text = {},
                     char32_t unshifted = 0)
{
    vt::KeyEvent e;
    e.key = key;
    e.mods = mods;
    e.text = text;
    e.unshiftedCodepoint = unshifted;
    std::array<std::uint8_t, vt::KeyEncoder::typicalBufferSize> buffer{};
    const auto r = encoder.encode(e, buffer);
    EXPECT_TRUE(r.ok());
    return std::string(buffer.begin(), buffer.begin() + static_cast<std::ptrdiff_t>(r.length));
}

vt::KeyEncoder keyEncoderFor(const vt::Terminal& terminal)
{
    vt::KeyEncoder encoder;
    encoder.options.optionAsAlt = true;
    encoder.setOptionsFromTerminal(terminal);
    EXPECT_FALSE(encoder.options.optionAsAlt);
    encoder.options.optionAsAlt = true; // as the session does after every copy
    return encoder;
}

TEST(EncodersFromTerminal, KeyboardModes)
{
    vt::Terminal terminal(80, 24);
    EXPECT_EQ(keyBytes(keyEncoderFor(terminal), Key::arrowUp), "\x1b[A");
    EXPECT_EQ(keyBytes(keyEncoderFor(terminal), Key::numpad1, 0, "1", '1'), "1");

    terminal.write("\x1b[?1h\x1b="); // DECCKM, DECKPAM
    EXPECT_EQ(keyBytes(keyEncoderFor(terminal), Key::arrowUp), "\x1bOA");
    EXPECT_EQ(keyBytes(keyEncoderFor(terminal), Key::numpad1, 0, "1", '1'), "\x1bOq");
    terminal.write("\x1b[?1l\x1b>");
    EXPECT_EQ(keyBytes(keyEncoderFor(terminal), Key::arrowUp), "\x1b[A");

    terminal.write("\x1b[>4;2m"); // modifyOtherKeys 2
    EXPECT_EQ(keyBytes(keyEncoderFor(terminal), Key::keyA, vt::mods::control, "a", 'a'), "\x1b[27;5;97~");
    terminal.write("\x1b[>4;0m");
    EXPECT_EQ(keyBytes(keyEncoderFor(terminal), Key::keyA, vt::mods::control, "a", 'a'), "\x01");

    terminal.write("\x1b[>1u"); // push kitty disambiguate
    EXPECT_EQ(keyBytes(keyEncoderFor(terminal), Key::escape), "\x1b[27u");
    terminal.write("\x1b[>11u"); // push disambiguate + events + all keys
    EXPECT_EQ(keyBytes(keyEncoderFor(terminal), Key::keyA, 0, "a", 'a'), "\x1b[97u");
    terminal.write("\x1b[<u"); // pop: back to disambiguate alone
    EXPECT_EQ(keyBytes(keyEncoderFor(terminal), Key::keyA, 0, "a", 'a'), "a");
    EXPECT_EQ(keyBytes(keyEncoderFor(terminal), Key::escape), "\x1b[27u");

    // The alternate screen keeps its own stack.
    terminal.write("\x1b[?1049h");
    EXPECT_EQ(keyBytes(keyEncoderFor(terminal), Key::escape), "\x1b");
    terminal.write("\x1b[?1049l");
    EXPECT_EQ(keyBytes(keyEncoderFor(terminal), Key::escape), "\x1b[27u");
    terminal.write("\x1b[<u");
    EXPECT_EQ(keyBytes(keyEncoderFor(terminal), Key::escape), "\x1b");
}

TEST(EncodersFromTerminal, MouseModesAndBracketedPaste)
{
    vt::Terminal terminal(80, 24);
    vt::MouseEncoder mouse;
    vt::MouseEncoderSize size;
    size.screenWidth = 800;
    size.screenHeight = 480;
    size.cellWidth = 10;
    size.cellHeight = 20;
    ASSERT_EQ(mouse.setOption(vt::MouseEncoderOption::size, size), vt::result::success);

    auto report = [&](vt::MouseAction action, vt::MouseButton button, float x = 15) {
        mouse.setOptionsFromTerminal(terminal);
        vt::MouseEvent e;
        e.action = action;
        e.button = button;
        e.x = x;
        e.y = 45;
        std::array<std::uint8_t, vt::MouseEncoder::typicalBufferSize> buffer{};
        const auto r = mouse.encode(e, buffer);
        EXPECT_TRUE(r.ok());
        return std::string(buffer.begin(), buffer.begin() + static_cast<std::ptrdiff_t>(r.length));
    };
    EXPECT_EQ(report(vt::MouseAction::press, vt::MouseButton::left), "");
    terminal.write("\x1b[?1000h");
    EXPECT_EQ(report(vt::MouseAction::press, vt::MouseButton::left), "\x1b[M \"#");
    terminal.write("\x1b[?1006h");
    EXPECT_EQ(report(vt::MouseAction::release, vt::MouseButton::left), "\x1b[<0;2;3m");
    terminal.write("\x1b[?1003h");
    EXPECT_EQ(report(vt::MouseAction::motion, vt::MouseButton::none, 25), "\x1b[<35;3;3M");
    terminal.write("\x1b[?1016h");
    EXPECT_EQ(report(vt::MouseAction::press, vt::MouseButton::left), "\x1b[<0;16;46M");
    terminal.write("\x1b[?1003l\x1b[?1000l");
    EXPECT_EQ(report(vt::MouseAction::press, vt::MouseButton::left), "");

    auto paste = [&](std::string_view text) {
        std::string buffer(text.size() + vt::pasteBracketBytes, '\0');
        const auto r = vt::encodePaste(text, terminal.inputModes().bracketedPaste,
                                       std::span(reinterpret_cast<std::uint8_t*>(buffer.data()), buffer.size()));
        EXPECT_TRUE(r.ok());
        buffer.resize(r.length);
        return buffer;
    };
    EXPECT_EQ(paste("a\nb"), "a\rb");
    terminal.write("\x1b[?2004h");
    EXPECT_EQ(paste("a\nb"), "\x1b[200~a\nb\x1b[201~");
}

} // namespace
