// Legacy key encoding and modifyOtherKeys, checked against xterm's published sequences (ctlseqs:
// PC-style function keys, cursor and keypad modes, modifyOtherKeys) and the C0 table of the kitty
// protocol documentation's legacy section.

#include "engine/Input/KeyEncoder.h"
#include "engine/Modes.h"

#include <gtest/gtest.h>

#include <array>
#include <string>
#include <vector>

namespace {

using vt::Key;
using vt::KeyAction;
using vt::KeyEncoderOptions;
using vt::KeyEvent;
namespace mods = vt::mods;

constexpr std::uint16_t shift = mods::shift;
constexpr std::uint16_t ctrl = mods::control;
constexpr std::uint16_t alt = mods::alt;
constexpr std::uint16_t caps = mods::capsLock;

// A key event as the view fills it: text without control characters, the unshifted code point.
KeyEvent key(Key k, std::uint16_t m = 0, std::string_view text = {}, char32_t unshifted = 0)
{
    KeyEvent e;
    e.key = k;
    e.mods = m;
    e.text = text;
    e.unshiftedCodepoint = unshifted;
    e.consumedMods = (m & shift) && !text.empty() ? shift : 0;
    return e;
}

std::string encode(const KeyEncoderOptions& options, const KeyEvent& event)
{
    vt::KeyEncoder encoder;
    encoder.options = options;
    std::array<std::uint8_t, vt::KeyEncoder::typicalBufferSize> buffer{};
    const auto r = encoder.encode(event, buffer);
    EXPECT_TRUE(r.ok()) << r.code;
    return std::string(buffer.begin(), buffer.begin() + static_cast<std::ptrdiff_t>(r.length));
}

KeyEncoderOptions legacy()
{
    KeyEncoderOptions o;
    o.optionAsAlt = true;
    return o;
}
KeyEncoderOptions cursorApp()
{
    auto o = legacy();
    o.cursorKeyApplication = true;
    return o;
}
KeyEncoderOptions keypadApp()
{
    auto o = legacy();
    o.keypadKeyApplication = true;
    return o;
}
KeyEncoderOptions modifyOther()
{
    auto o = legacy();
    o.modifyOtherKeysState2 = true;
    return o;
}

struct Case {
    const char* name;
    KeyEncoderOptions options;
    KeyEvent event;
    std::string expected;
};

std::string bytes(std::initializer_list<unsigned char> list) { return std::string(list.begin(), list.end()); }

TEST(KeyEncoderLegacy, MatchesXtermTable)
{
    const std::vector<Case> cases = {
        // Text keys.
        {"a", legacy(), key(Key::keyA, 0, "a", 'a'), "a"},
        {"shift a", legacy(), key(Key::keyA, shift, "A", 'a'), "A"},
        {"shifted digit 1", legacy(), key(Key::digit1, shift, "!", '1'), "!"},
        {"shifted digit 2", legacy(), key(Key::digit2, shift, "@", '2'), "@"},
        {"shifted digit 8", legacy(), key(Key::digit8, shift, "*", '8'), "*"},
        {"caps lock a", legacy(), key(Key::keyA, caps, "A", 'a'), "A"},
        {"caps lock shift a", legacy(), key(Key::keyA, caps | shift, "a", 'a'), "a"},
        {"non-ASCII text", legacy(), key(Key::keyE, 0, "\xc3\xa9", 0xE9), "\xc3\xa9"},

        // Enter, Tab, Backspace, Escape, Space with modifiers (kitty docs' legacy C0 table).
        {"enter", legacy(), key(Key::enter), "\r"},
        {"ctrl enter", legacy(), key(Key::enter, ctrl), "\r"},
        {"shift enter", legacy(), key(Key::enter, shift), "\r"},
        {"alt enter", legacy(), key(Key::enter, alt), "\x1b\r"},
        {"ctrl alt enter", legacy(), key(Key::enter, ctrl | alt), "\x1b\r"},
        {"tab", legacy(), key(Key::tab), "\t"},
        {"ctrl tab", legacy(), key(Key::tab, ctrl), "\t"},
        {"shift tab", legacy(), key(Key::tab, shift), "\x1b[Z"},
        {"ctrl shift tab", legacy(), key(Key::tab, ctrl | shift), "\x1b[Z"},
        {"alt shift tab", legacy(), key(Key::tab, alt | shift), "\x1b\x1b[Z"},
        {"alt tab", legacy(), key(Key::tab, alt), "\x1b\t"},
        {"backspace", legacy(), key(Key::backspace), "\x7f"},
        {"ctrl backspace", legacy(), key(Key::backspace, ctrl), "\x08"},
        {"shift backspace", legacy(), key(Key::backspace, shift), "\x7f"},
        {"alt backspace", legacy(), key(Key::backspace, alt), "\x1b\x7f"},
        {"ctrl alt backspace", legacy(), key(Key::backspace, ctrl | alt), "\x1b\x08"},
        {"escape", legacy(), key(Key::escape), "\x1b"},
        {"ctrl escape", legacy(), key(Key::escape, ctrl), "\x1b"},
        {"alt escape", legacy(), key(Key::escape, alt), "\x1b\x1b"},
        {"space", legacy(), key(Key::space, 0, " ", ' '), " "},
        {"ctrl space", legacy(), key(Key::space, ctrl, " ", ' '), bytes({0})},
        {"alt space", legacy(), key(Key::space, alt, " ", ' '), "\x1b "},
        {"ctrl alt space", legacy(), key(Key::space, ctrl | alt, " ", ' '), bytes({0x1b, 0})},

        // Cursor keys: CSI normally, SS3 under DECCKM, CSI 1 ; m when modified.
        {"up", legacy(), key(Key::arrowUp), "\x1b[A"},
        {"down", legacy(), key(Key::arrowDown), "\x1b[B"},
        {"right", legacy(), key(Key::arrowRight), "\x1b[C"},
        {"left", legacy(), key(Key::arrowLeft), "\x1b[D"},
        {"up DECCKM", cursorApp(), key(Key::arrowUp), "\x1bOA"},
        {"left DECCKM", cursorApp(), key(Key::arrowLeft), "\x1bOD"},
        {"shift up", legacy(), key(Key::arrowUp, shift), "\x1b[1;2A"},
        {"ctrl up DECCKM", cursorApp(), key(Key::arrowUp, ctrl), "\x1b[1;5A"},
        {"ctrl shift alt right", legacy(), key(Key::arrowRight, ctrl | shift | alt), "\x1b[1;8C"},
        {"caps lock up", legacy(), key(Key::arrowUp, caps), "\x1b[A"},
        {"home", legacy(), key(Key::home), "\x1b[H"},
        {"end", legacy(), key(Key::end), "\x1b[F"},
        {"home DECCKM", cursorApp(), key(Key::home), "\x1bOH"},
        {"end DECCKM", cursorApp(), key(Key::end), "\x1bOF"},
        {"ctrl end DECCKM", cursorApp(), key(Key::end, ctrl), "\x1b[1;5F"},
        {"shift home", legacy(), key(Key::home, shift), "\x1b[1;2H"},

        // Editing keys.
        {"insert", legacy(), key(Key::insert), "\x1b[2~"},
        {"delete", legacy(), key(Key::del), "\x1b[3~"},
        {"shift delete", legacy(), key(Key::del, shift), "\x1b[3;2~"},
        {"page up", legacy(), key(Key::pageUp), "\x1b[5~"},
        {"page down", legacy(), key(Key::pageDown), "\x1b[6~"},
        {"alt page down", legacy(), key(Key::pageDown, alt), "\x1b[6;3~"},
        {"page up DECCKM", cursorApp(), key(Key::pageUp), "\x1b[5~"},

        // Function keys; F13 and up as xterm-256color's terminfo has them.
        {"F1", legacy(), key(Key::f1), "\x1bOP"},
        {"F2", legacy(), key(Key::f2), "\x1bOQ"},
        {"F3", legacy(), key(Key::f3), "\x1bOR"},
        {"F4", legacy(), key(Key::f4), "\x1bOS"},
        {"F5", legacy(), key(Key::f5), "\x1b[15~"},
        {"F6", legacy(), key(Key::f6), "\x1b[17~"},
        {"F7", legacy(), key(Key::f7), "\x1b[18~"},
        {"F8", legacy(), key(Key::f8), "\x1b[19~"},
        {"F9", legacy(), key(Key::f9), "\x1b[20~"},
        {"F10", legacy(), key(Key::f10), "\x1b[21~"},
        {"F11", legacy(), key(Key::f11), "\x1b[23~"},
        {"F12", legacy(), key(Key::f12), "\x1b[24~"},
        {"F13", legacy(), key(Key::f13), "\x1b[1;2P"},
        {"F14", legacy(), key(Key::f14), "\x1b[1;2Q"},
        {"F15", legacy(), key(Key::f15), "\x1b[1;2R"},
        {"F16", legacy(), key(Key::f16), "\x1b[1;2S"},
        {"F17", legacy(), key(Key::f17), "\x1b[15;2~"},
        {"F18", legacy(), key(Key::f18), "\x1b[17;2~"},
        {"F19", legacy(), key(Key::f19), "\x1b[18;2~"},
        {"F20", legacy(), key(Key::f20), "\x1b[19;2~"},
        {"shift F1", legacy(), key(Key::f1, shift), "\x1b[1;2P"},
        {"ctrl F4", legacy(), key(Key::f4, ctrl), "\x1b[1;5S"},
        {"ctrl F5", legacy(), key(Key::f5, ctrl), "\x1b[15;5~"},
        {"alt F12", legacy(), key(Key::f12, alt), "\x1b[24;3~"},
        {"F1 DECCKM", cursorApp(), key(Key::f1), "\x1bOP"},

        // Keypad: numbers as text normally, SS3 codes in application keypad mode.
        {"numpad 1", legacy(), key(Key::numpad1, 0, "1", '1'), "1"},
        {"numpad enter", legacy(), key(Key::numpadEnter), "\r"},
        {"numpad plus", legacy(), key(Key::numpadAdd, 0, "+", '+'), "+"},
        {"app numpad 0", keypadApp(), key(Key::numpad0, 0, "0", '0'), "\x1bOp"},
        {"app numpad 1", keypadApp(), key(Key::numpad1, 0, "1", '1'), "\x1bOq"},
        {"app numpad 5", keypadApp(), key(Key::numpad5, 0, "5", '5'), "\x1bOu"},
        {"app numpad 9", keypadApp(), key(Key::numpad9, 0, "9", '9'), "\x1bOy"},
        {"app numpad decimal", keypadApp(), key(Key::numpadDecimal, 0, ".", '.'), "\x1bOn"},
        {"app numpad divide", keypadApp(), key(Key::numpadDivide, 0, "/", '/'), "\x1bOo"},
        {"app numpad multiply", keypadApp(), key(Key::numpadMultiply, 0, "*", '*'), "\x1bOj"},
        {"app numpad subtract", keypadApp(), key(Key::numpadSubtract, 0, "-", '-'), "\x1bOm"},
        {"app numpad add", keypadApp(), key(Key::numpadAdd, 0, "+", '+'), "\x1bOk"},
        {"app numpad enter", keypadApp(), key(Key::numpadEnter), "\x1bOM"},
        {"app numpad equal", keypadApp(), key(Key::numpadEqual, 0, "=", '='), "\x1bOX"},
        {"app keypad leaves main keys", keypadApp(), key(Key::digit1, 0, "1", '1'), "1"},
        {"keypad navigation", legacy(), key(Key::numpadHome), "\x1b[H"},

        // Alt with letters: ESC prefix.
        {"alt f", legacy(), key(Key::keyF, alt, "f", 'f'), "\x1b" "f"},
        {"alt shift f", legacy(), key(Key::keyF, alt | shift, "F", 'f'), "\x1b" "F"},
        {"alt shifted digit", legacy(), key(Key::digit3, alt | shift, "#", '3'), "\x1b#"},
        {"alt dot", legacy(), key(Key::period, alt, ".", '.'), "\x1b."},

        // Ctrl with letters and punctuation (VT100 table and its common superset).
        {"ctrl a", legacy(), key(Key::keyA, ctrl, "a", 'a'), "\x01"},
        {"ctrl c", legacy(), key(Key::keyC, ctrl, "c", 'c'), "\x03"},
        {"ctrl z", legacy(), key(Key::keyZ, ctrl, "z", 'z'), "\x1a"},
        {"ctrl shift c", legacy(), key(Key::keyC, ctrl | shift, "C", 'c'), "\x03"},
        {"ctrl caps lock c", legacy(), key(Key::keyC, ctrl | caps, "C", 'c'), "\x03"},
        {"ctrl alt c", legacy(), key(Key::keyC, ctrl | alt, "c", 'c'), "\x1b\x03"},
        {"ctrl [", legacy(), key(Key::bracketLeft, ctrl, "[", '['), "\x1b"},
        {"ctrl backslash", legacy(), key(Key::backslash, ctrl, "\\", '\\'), "\x1c"},
        {"ctrl ]", legacy(), key(Key::bracketRight, ctrl, "]", ']'), "\x1d"},
        {"ctrl /", legacy(), key(Key::slash, ctrl, "/", '/'), "\x1f"},
        {"ctrl ? (shift /)", legacy(), key(Key::slash, ctrl | shift, "?", '/'), "\x7f"},
        {"ctrl ^ (shift 6)", legacy(), key(Key::digit6, ctrl | shift, "^", '6'), "\x1e"},
        {"ctrl _ (shift -)", legacy(), key(Key::minus, ctrl | shift, "_", '-'), "\x1f"},
        {"ctrl @ (shift 2)", legacy(), key(Key::digit2, ctrl | shift, "@", '2'), bytes({0})},
        {"ctrl 2", legacy(), key(Key::digit2, ctrl, "2", '2'), bytes({0})},
        {"ctrl 3", legacy(), key(Key::digit3, ctrl, "3", '3'), "\x1b"},
        {"ctrl 4", legacy(), key(Key::digit4, ctrl, "4", '4'), "\x1c"},
        {"ctrl 7", legacy(), key(Key::digit7, ctrl, "7", '7'), "\x1f"},
        {"ctrl 8", legacy(), key(Key::digit8, ctrl, "8", '8'), "\x7f"},
        {"ctrl 1 unchanged", legacy(), key(Key::digit1, ctrl, "1", '1'), "1"},
        {"ctrl ; unchanged", legacy(), key(Key::semicolon, ctrl, ";", ';'), ";"},
        {"ctrl shift 1 unchanged", legacy(), key(Key::digit1, ctrl | shift, "!", '1'), "!"},
        {"ctrl on a Cyrillic layout", legacy(), key(Key::keyC, ctrl, "\xd1\x81", 0x441), "\x03"},

        // Keys that send nothing.
        {"release", legacy(), [] { auto e = key(Key::keyA, 0, "a", 'a'); e.action = KeyAction::release; return e; }(), ""},
        {"modifier key", legacy(), key(Key::shiftLeft, shift), ""},
        {"caps lock key", legacy(), key(Key::capsLock, caps), ""},
        {"unidentified without text", legacy(), key(Key::unidentified), ""},
        {"media key", legacy(), key(Key::mediaPlayPause), ""},

        // Repeat sends what press sends.
        {"repeat", legacy(), [] { auto e = key(Key::arrowDown); e.action = KeyAction::repeat; return e; }(), "\x1b[B"},
        // Text from an input method on no particular key.
        {"committed text", legacy(), key(Key::unidentified, 0, "\xe4\xbd\xa0\xe5\xa5\xbd"), "\xe4\xbd\xa0\xe5\xa5\xbd"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(encode(c.options, c.event), c.expected) << c.name;
}

TEST(KeyEncoderLegacy, ModifyOtherKeysStateTwo)
{
    const auto mok = modifyOther();
    const std::vector<Case> cases = {
        {"a", mok, key(Key::keyA, 0, "a", 'a'), "a"},
        {"shift a stays text", mok, key(Key::keyA, shift, "A", 'a'), "A"},
        {"shifted digit stays text", mok, key(Key::digit2, shift, "@", '2'), "@"},
        {"ctrl a", mok, key(Key::keyA, ctrl, "a", 'a'), "\x1b[27;5;97~"},
        {"ctrl shift a", mok, key(Key::keyA, ctrl | shift, "A", 'a'), "\x1b[27;6;65~"},
        {"alt a", mok, key(Key::keyA, alt, "a", 'a'), "\x1b[27;3;97~"},
        {"ctrl alt a", mok, key(Key::keyA, ctrl | alt, "a", 'a'), "\x1b[27;7;97~"},
        {"ctrl 1", mok, key(Key::digit1, ctrl, "1", '1'), "\x1b[27;5;49~"},
        {"ctrl shift 1", mok, key(Key::digit1, ctrl | shift, "!", '1'), "\x1b[27;6;33~"},
        {"shift that made no text", mok, [] { auto e = key(Key::keyA, ctrl | shift, "A", 'a'); e.consumedMods = 0; return e; }(),
         "\x1b[27;6;97~"},
        {"ctrl ;", mok, key(Key::semicolon, ctrl, ";", ';'), "\x1b[27;5;59~"},
        {"ctrl caps lock a", mok, key(Key::keyA, ctrl | caps, "A", 'a'), "\x1b[27;5;97~"},
        {"enter", mok, key(Key::enter), "\r"},
        {"shift enter", mok, key(Key::enter, shift), "\x1b[27;2;13~"},
        {"ctrl enter", mok, key(Key::enter, ctrl), "\x1b[27;5;13~"},
        {"tab", mok, key(Key::tab), "\t"},
        {"shift tab", mok, key(Key::tab, shift), "\x1b[Z"},
        {"ctrl tab", mok, key(Key::tab, ctrl), "\x1b[27;5;9~"},
        {"ctrl shift tab", mok, key(Key::tab, ctrl | shift), "\x1b[27;6;9~"},
        {"backspace", mok, key(Key::backspace), "\x7f"},
        {"ctrl backspace", mok, key(Key::backspace, ctrl), "\x1b[27;5;127~"},
        {"alt backspace", mok, key(Key::backspace, alt), "\x1b[27;3;127~"},
        {"escape", mok, key(Key::escape), "\x1b"},
        {"ctrl escape", mok, key(Key::escape, ctrl), "\x1b[27;5;27~"},
        {"ctrl space", mok, key(Key::space, ctrl, " ", ' '), "\x1b[27;5;32~"},
        {"function keys unchanged", mok, key(Key::f5, ctrl), "\x1b[15;5~"},
        {"cursor keys unchanged", mok, key(Key::arrowUp, ctrl), "\x1b[1;5A"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(encode(c.options, c.event), c.expected) << c.name;
}

TEST(KeyEncoderLegacy, OptionAsAltAndEscPrefix)
{
    // Alt that composed text (option-as-alt off) is not Alt: the composed text goes as typed.
    KeyEncoderOptions composing;
    EXPECT_EQ(encode(composing, key(Key::keyE, alt, "\xc3\xa9", 'e')), "\xc3\xa9");
    // Alt without text (an arrow) stays a modifier either way.
    EXPECT_EQ(encode(composing, key(Key::arrowLeft, alt)), "\x1b[1;3D");
    // Alt as Alt.
    EXPECT_EQ(encode(legacy(), key(Key::keyE, alt, "e", 'e')), "\x1b" "e");
    // Without the ESC prefix Alt adds nothing.
    auto noPrefix = legacy();
    noPrefix.altEscPrefix = false;
    EXPECT_EQ(encode(noPrefix, key(Key::keyE, alt, "e", 'e')), "e");
}

TEST(KeyEncoderOptions, SetByIdAndFromModes)
{
    vt::KeyEncoder encoder;
    EXPECT_EQ(encoder.setOption(vt::KeyEncoderOption::optionAsAlt, 1), vt::result::success);
    EXPECT_TRUE(encoder.options.optionAsAlt);
    EXPECT_EQ(encoder.setOption(vt::KeyEncoderOption::optionAsAlt, 2), vt::result::invalidValue);
    EXPECT_TRUE(encoder.options.optionAsAlt);
    EXPECT_EQ(encoder.setOption(vt::KeyEncoderOption::kittyFlags, 31), vt::result::success);
    EXPECT_EQ(encoder.options.kittyFlags, 31);
    EXPECT_EQ(encoder.setOption(vt::KeyEncoderOption::kittyFlags, 32), vt::result::invalidValue);
    EXPECT_EQ(encoder.setOption(static_cast<vt::KeyEncoderOption>(2), 1), vt::result::invalidValue);

    vt::InputModes modes;
    modes.cursorKeysApplication = true;
    modes.keypadApplication = true;
    modes.modifyOtherKeys2 = true;
    modes.kittyFlags = 5;
    modes.altEscPrefix = false;
    modes.altSendsEscape = false;
    encoder.setOptions(modes);
    EXPECT_TRUE(encoder.options.cursorKeyApplication);
    EXPECT_TRUE(encoder.options.keypadKeyApplication);
    EXPECT_TRUE(encoder.options.modifyOtherKeysState2);
    EXPECT_EQ(encoder.options.kittyFlags, 5);
    EXPECT_FALSE(encoder.options.altEscPrefix);
    EXPECT_FALSE(encoder.options.optionAsAlt) << "copying the modes resets option-as-alt";
    modes.altSendsEscape = true;
    encoder.setOptions(modes);
    EXPECT_TRUE(encoder.options.altEscPrefix);
}

} // namespace
