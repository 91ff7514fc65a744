// The kitty keyboard protocol, checked against the protocol documentation's examples and tables:
// the five progressive-enhancement flags, event types, alternate keys and associated text.

#include "engine/Input/KeyEncoder.h"

#include <gtest/gtest.h>

#include <array>
#include <random>
#include <string>
#include <vector>

namespace {

using vt::Key;
using vt::KeyAction;
using vt::KeyEvent;
namespace mods = vt::mods;
namespace flag = vt::kittyFlag;

constexpr std::uint16_t shift = mods::shift;
constexpr std::uint16_t ctrl = mods::control;
constexpr std::uint16_t alt = mods::alt;
constexpr std::uint16_t super = mods::super;
constexpr std::uint16_t caps = mods::capsLock;

KeyEvent key(Key k, std::uint16_t m = 0, std::string_view text = {}, char32_t unshifted = 0,
             KeyAction action = KeyAction::press)
{
    KeyEvent e;
    e.action = action;
    e.key = k;
    e.mods = m;
    e.text = text;
    e.unshiftedCodepoint = unshifted;
    return e;
}
KeyEvent repeat(KeyEvent e)
{
    e.action = KeyAction::repeat;
    return e;
}
KeyEvent release(KeyEvent e)
{
    e.action = KeyAction::release;
    return e;
}

std::string encode(std::uint8_t flags, const KeyEvent& event, bool cursorApp = false)
{
    vt::KeyEncoder encoder;
    encoder.options.kittyFlags = flags;
    encoder.options.optionAsAlt = true;
    encoder.options.cursorKeyApplication = cursorApp;
    std::array<std::uint8_t, vt::KeyEncoder::typicalBufferSize> buffer{};
    const auto r = encoder.encode(event, buffer);
    EXPECT_TRUE(r.ok()) << r.code;
    return std::string(buffer.begin(), buffer.begin() + static_cast<std::ptrdiff_t>(r.length));
}

struct Case {
    const char* name;
    std::uint8_t flags;
    KeyEvent event;
    std::string expected;
};

constexpr std::uint8_t D = flag::disambiguate;
constexpr std::uint8_t E = flag::reportEvents;
constexpr std::uint8_t A = flag::reportAlternates;
constexpr std::uint8_t K = flag::reportAllAsEscapes;
constexpr std::uint8_t T = flag::reportText;

TEST(KittyKeyEncoder, DisambiguateEscapeCodes)
{
    const std::vector<Case> cases = {
        {"text stays text", D, key(Key::keyA, 0, "a", 'a'), "a"},
        {"shift a stays text", D, key(Key::keyA, shift, "A", 'a'), "A"},
        {"shifted digit stays text", D, key(Key::digit3, shift, "#", '3'), "#"},
        {"caps lock text stays text", D, key(Key::keyA, caps, "A", 'a'), "A"},
        {"escape", D, key(Key::escape), "\x1b[27u"},
        {"shift escape", D, key(Key::escape, shift), "\x1b[27;2u"},
        {"ctrl a", D, key(Key::keyA, ctrl, "a", 'a'), "\x1b[97;5u"},
        {"alt a", D, key(Key::keyA, alt, "a", 'a'), "\x1b[97;3u"},
        {"ctrl alt a", D, key(Key::keyA, ctrl | alt, "a", 'a'), "\x1b[97;7u"},
        {"shift alt a", D, key(Key::keyA, shift | alt, "A", 'a'), "\x1b[97;4u"},
        {"ctrl shift a uses the unshifted key", D, key(Key::keyA, ctrl | shift, "A", 'a'), "\x1b[97;6u"},
        {"super a", D, key(Key::keyA, super, "a", 'a'), "\x1b[97;9u"},
        {"ctrl i is not tab", D, key(Key::keyI, ctrl, "i", 'i'), "\x1b[105;5u"},
        {"ctrl shifted digit", D, key(Key::digit2, ctrl | shift, "@", '2'), "\x1b[50;6u"},
        {"ctrl punctuation", D, key(Key::bracketLeft, ctrl, "[", '['), "\x1b[91;5u"},
        {"ctrl caps lock a", D, key(Key::keyA, ctrl | caps, "A", 'a'), "\x1b[97;69u"},
        // Enter, Tab and Backspace keep their legacy bytes unmodified, not when modified.
        {"enter", D, key(Key::enter), "\r"},
        {"tab", D, key(Key::tab), "\t"},
        {"backspace", D, key(Key::backspace), "\x7f"},
        {"caps lock enter", D, key(Key::enter, caps), "\r"},
        {"shift enter", D, key(Key::enter, shift), "\x1b[13;2u"},
        {"ctrl enter", D, key(Key::enter, ctrl), "\x1b[13;5u"},
        {"shift tab", D, key(Key::tab, shift), "\x1b[9;2u"},
        {"ctrl shift tab", D, key(Key::tab, ctrl | shift), "\x1b[9;6u"},
        {"ctrl backspace", D, key(Key::backspace, ctrl), "\x1b[127;5u"},
        {"alt backspace", D, key(Key::backspace, alt), "\x1b[127;3u"},
        {"ctrl space", D, key(Key::space, ctrl, " ", ' '), "\x1b[32;5u"},
        // Functional keys: CSI 1 ; mods <letter> or CSI n ; mods ~, never SS3.
        {"up", D, key(Key::arrowUp), "\x1b[A"},
        {"shift up", D, key(Key::arrowUp, shift), "\x1b[1;2A"},
        {"ctrl left", D, key(Key::arrowLeft, ctrl), "\x1b[1;5D"},
        {"home", D, key(Key::home), "\x1b[H"},
        {"end", D, key(Key::end), "\x1b[F"},
        {"delete", D, key(Key::del), "\x1b[3~"},
        {"ctrl page up", D, key(Key::pageUp, ctrl), "\x1b[5;5~"},
        {"F1", D, key(Key::f1), "\x1b[P"},
        {"ctrl F1", D, key(Key::f1, ctrl), "\x1b[1;5P"},
        {"F3", D, key(Key::f3), "\x1b[13~"},
        {"F4", D, key(Key::f4), "\x1b[S"},
        {"F5", D, key(Key::f5), "\x1b[15~"},
        {"F12", D, key(Key::f12), "\x1b[24~"},
        {"F13", D, key(Key::f13), "\x1b[57376u"},
        {"F20", D, key(Key::f20), "\x1b[57383u"},
        {"shift F20", D, key(Key::f20, shift), "\x1b[57383;2u"},
        {"context menu", D, key(Key::contextMenu), "\x1b[57363u"},
        {"media play", D, key(Key::mediaPlayPause), "\x1b[57430u"},
        // Keypad keys are their own keys.
        {"numpad 1", D, key(Key::numpad1, 0, "1", '1'), "\x1b[57400u"},
        {"numpad enter", D, key(Key::numpadEnter), "\x1b[57414u"},
        {"numpad add", D, key(Key::numpadAdd, 0, "+", '+'), "\x1b[57413u"},
        // Modifier keys and releases are not reported with this flag alone.
        {"shift key", D, key(Key::shiftLeft, shift), ""},
        {"release", D, release(key(Key::keyA, ctrl, "a", 'a')), ""},
        {"repeat is a press", D, repeat(key(Key::keyA, ctrl, "a", 'a')), "\x1b[97;5u"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(encode(c.flags, c.event), c.expected) << c.name;
}

TEST(KittyKeyEncoder, CursorKeyModeDoesNotBringBackSs3)
{
    EXPECT_EQ(encode(D, key(Key::arrowUp), true), "\x1b[A");
    EXPECT_EQ(encode(0, key(Key::arrowUp), true), "\x1bOA");
}

TEST(KittyKeyEncoder, ReportEventTypes)
{
    const std::vector<Case> cases = {
        {"press", D | E, key(Key::arrowUp), "\x1b[A"},
        {"repeat", D | E, repeat(key(Key::arrowUp)), "\x1b[1;1:2A"},
        {"release", D | E, release(key(Key::arrowUp)), "\x1b[1;1:3A"},
        {"ctrl release", D | E, release(key(Key::arrowUp, ctrl)), "\x1b[1;5:3A"},
        {"tilde key release", D | E, release(key(Key::pageDown)), "\x1b[6;1:3~"},
        {"escape release", D | E, release(key(Key::escape)), "\x1b[27;1:3u"},
        {"ctrl a repeat", D | E, repeat(key(Key::keyA, ctrl, "a", 'a')), "\x1b[97;5:2u"},
        // Text keys: presses and repeats stay text, releases are reported.
        {"text press", D | E, key(Key::keyA, 0, "a", 'a'), "a"},
        {"text repeat", D | E, repeat(key(Key::keyA, 0, "a", 'a')), "a"},
        {"text release", D | E, release(key(Key::keyA, 0, "a", 'a')), "\x1b[97;1:3u"},
        {"shift text release", D | E, release(key(Key::keyA, shift, "A", 'a')), "\x1b[97;2:3u"},
        // Enter, Tab and Backspace releases are kept back like their legacy presses.
        {"enter release", D | E, release(key(Key::enter)), ""},
        {"ctrl enter release", D | E, release(key(Key::enter, ctrl)), "\x1b[13;5:3u"},
        // Without disambiguation, presses keep their legacy bytes and releases are reported.
        {"events only press", E, key(Key::escape), "\x1b"},
        {"events only release", E, release(key(Key::escape)), "\x1b[27;1:3u"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(encode(c.flags, c.event), c.expected) << c.name;
}

TEST(KittyKeyEncoder, ReportAlternateKeys)
{
    const std::vector<Case> cases = {
        {"shifted key", D | A, key(Key::keyA, ctrl | shift, "A", 'a'), "\x1b[97:65;6u"},
        {"shifted digit", D | A, key(Key::digit2, ctrl | shift, "@", '2'), "\x1b[50:64;6u"},
        {"no shifted key without shift", D | A, key(Key::keyA, ctrl, "a", 'a'), "\x1b[97;5u"},
        {"base layout key (Cyrillic)", D | A, key(Key::keyC, ctrl, "\xd1\x81", 0x441), "\x1b[1089::99;5u"},
        {"shifted and base layout key", D | A, key(Key::keyC, ctrl | shift, "\xd0\xa1", 0x441),
         "\x1b[1089:1057:99;6u"},
        {"functional keys have none", D | A, key(Key::arrowUp, shift), "\x1b[1;2A"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(encode(c.flags, c.event), c.expected) << c.name;
}

TEST(KittyKeyEncoder, ReportAllKeysAndAssociatedText)
{
    const std::vector<Case> cases = {
        {"a", K, key(Key::keyA, 0, "a", 'a'), "\x1b[97u"},
        {"shift a", K, key(Key::keyA, shift, "A", 'a'), "\x1b[97;2u"},
        {"caps lock a", K, key(Key::keyA, caps, "A", 'a'), "\x1b[97;65u"},
        {"enter", K, key(Key::enter), "\x1b[13u"},
        {"tab", K, key(Key::tab), "\x1b[9u"},
        {"backspace", K, key(Key::backspace), "\x1b[127u"},
        {"escape", K, key(Key::escape), "\x1b[27u"},
        {"space", K, key(Key::space, 0, " ", ' '), "\x1b[32u"},
        {"left shift key", K, key(Key::shiftLeft, shift), "\x1b[57441;2u"},
        {"right control key", K, key(Key::controlRight, ctrl), "\x1b[57448;5u"},
        {"left super key", K, key(Key::metaLeft, super), "\x1b[57444;9u"},
        {"caps lock key", K, key(Key::capsLock), "\x1b[57358u"},
        {"enter release", K | E, release(key(Key::enter)), "\x1b[13;1:3u"},
        // Associated text (documentation: shift+a -> CSI 97 ; 2 ; 65 u).
        {"text a", K | T, key(Key::keyA, 0, "a", 'a'), "\x1b[97;;97u"},
        {"text shift a", K | T, key(Key::keyA, shift, "A", 'a'), "\x1b[97;2;65u"},
        {"no text for ctrl a", K | T, key(Key::keyA, ctrl, "a", 'a'), "\x1b[97;5u"},
        {"no text for release", K | T | E, release(key(Key::keyA, 0, "a", 'a')), "\x1b[97;1:3u"},
        {"text repeat", K | T | E, repeat(key(Key::keyA, 0, "a", 'a')), "\x1b[97;1:2;97u"},
        {"no text for enter", K | T, key(Key::enter), "\x1b[13u"},
        {"text without a known key", K | T, key(Key::unidentified, 0, "\xc3\xa5"), "\x1b[0;;229u"},
        {"several code points", K | T, key(Key::unidentified, 0, "e\xcc\x81"), "\x1b[0;;101:769u"},
        {"all flags", D | E | A | K | T, key(Key::keyA, shift, "A", 'a'), "\x1b[97:65;2;65u"},
        // The text flag means nothing without report-all-keys.
        {"text flag alone", D | T, key(Key::keyA, 0, "a", 'a'), "a"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(encode(c.flags, c.event), c.expected) << c.name;
}

TEST(KittyKeyEncoder, OptionAsAltOffReportsComposedText)
{
    // Option-E composing é: the Alt that composed it is not reported as Alt.
    vt::KeyEncoder encoder;
    encoder.options.kittyFlags = D;
    std::array<std::uint8_t, 128> buffer{};
    const auto event = key(Key::keyE, alt, "\xc3\xa9", 'e');
    auto r = encoder.encode(event, buffer);
    ASSERT_TRUE(r.ok());
    EXPECT_EQ(std::string(buffer.begin(), buffer.begin() + static_cast<std::ptrdiff_t>(r.length)), "\xc3\xa9");
    encoder.options.optionAsAlt = true;
    r = encoder.encode(event, buffer);
    ASSERT_TRUE(r.ok());
    EXPECT_EQ(std::string(buffer.begin(), buffer.begin() + static_cast<std::ptrdiff_t>(r.length)), "\x1b[101;3u");
}

TEST(KeyEncoderBuffer, TooSmallReportsTheLengthNeeded)
{
    // Associated text can outgrow the usual 128 bytes; the caller retries with the reported length.
    std::string text;
    for (int i = 0; i < 40; ++i)
        text += "\xc3\xa9"; // é, "233" per code point
    vt::KeyEncoder encoder;
    encoder.options.kittyFlags = K | T;
    const auto event = key(Key::unidentified, 0, text);

    std::array<std::uint8_t, vt::KeyEncoder::typicalBufferSize> small{};
    const auto first = encoder.encode(event, small);
    ASSERT_EQ(first.code, vt::result::outOfSpace);
    const std::size_t expectedLength = std::string("\x1b[0;;").size() + 40 * 3 + 39 + 1;
    EXPECT_EQ(first.length, expectedLength);

    std::vector<std::uint8_t> big(first.length);
    const auto second = encoder.encode(event, big);
    ASSERT_TRUE(second.ok());
    EXPECT_EQ(second.length, expectedLength);
    const std::string written(big.begin(), big.end());
    EXPECT_EQ(written.substr(0, 9), "\x1b[0;;233:");
    EXPECT_EQ(written.back(), 'u');

    // An exact fit is enough; one byte less is not.
    std::array<std::uint8_t, 3> three{};
    std::array<std::uint8_t, 2> two{};
    EXPECT_TRUE(encoder.encode(key(Key::arrowUp), three).ok());
    EXPECT_EQ(encoder.encode(key(Key::arrowUp), two), (vt::EncodeResult{vt::result::outOfSpace, 3}));
}

TEST(KeyEncoderBuffer, RandomEventsUnderEveryOptionSet)
{
    // Whatever the key, modifiers, text and modes: an encoding either fits, or reports a length
    // that then fits exactly; and nothing but kitty's flags and modifyOtherKeys emits CSI 27.
    std::mt19937 random(7);
    const std::vector<std::string> texts = {"", "a", "A", "1", "!", " ", "\xc3\xa9", "\xd1\x81", "e\xcc\x81",
                                            "\xf0\x9f\x98\x80", "\x1b", "\xff", std::string(60, 'x')};
    for (int round = 0; round < 20000; ++round) {
        vt::KeyEncoder encoder;
        encoder.options.kittyFlags = static_cast<std::uint8_t>(random() % 32);
        encoder.options.cursorKeyApplication = random() % 2;
        encoder.options.keypadKeyApplication = random() % 2;
        encoder.options.modifyOtherKeysState2 = random() % 2;
        encoder.options.altEscPrefix = random() % 2;
        encoder.options.optionAsAlt = random() % 2;
        KeyEvent e;
        e.action = static_cast<KeyAction>(random() % 3);
        e.key = static_cast<Key>(random() % (vt::keyCount + 3));
        e.mods = static_cast<std::uint16_t>(random() % 64);
        e.consumedMods = static_cast<std::uint16_t>(random() % 2);
        e.text = texts[random() % texts.size()];
        e.unshiftedCodepoint = random() % 4 ? static_cast<char32_t>(random() % 0x500) : 0;

        std::array<std::uint8_t, 8> small{};
        const auto first = encoder.encode(e, small);
        ASSERT_TRUE(first.ok() || first.code == vt::result::outOfSpace);
        if (first.ok())
            continue;
        ASSERT_GT(first.length, small.size());
        std::vector<std::uint8_t> exact(first.length);
        const auto second = encoder.encode(e, exact);
        ASSERT_TRUE(second.ok());
        ASSERT_EQ(second.length, first.length);
        const std::string out(exact.begin(), exact.end());
        if (encoder.options.kittyFlags == 0 && !encoder.options.modifyOtherKeysState2) {
            ASSERT_EQ(out.find("\x1b[27;"), std::string::npos) << out;
        }
    }
}

} // namespace
