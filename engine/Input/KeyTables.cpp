#include "engine/Input/KeyTables.h"

namespace vt::keys {

namespace {

constexpr std::uint16_t number(Key key) { return static_cast<std::uint16_t>(key); }

bool between(Key key, Key first, Key last) { return number(key) >= number(first) && number(key) <= number(last); }

} // namespace

char32_t baseLayoutCodepoint(Key key)
{
    if (between(key, Key::keyA, Key::keyZ))
        return U'a' + (number(key) - number(Key::keyA));
    if (between(key, Key::digit0, Key::digit9))
        return U'0' + (number(key) - number(Key::digit0));
    switch (key) {
    case Key::backquote: return U'`';
    case Key::backslash: return U'\\';
    case Key::bracketLeft: return U'[';
    case Key::bracketRight: return U']';
    case Key::comma: return U',';
    case Key::equal: return U'=';
    case Key::minus: return U'-';
    case Key::period: return U'.';
    case Key::quote: return U'\'';
    case Key::semicolon: return U';';
    case Key::slash: return U'/';
    case Key::space: return U' ';
    default: return 0;
    }
}

bool isModifierKey(Key key)
{
    switch (key) {
    case Key::altLeft:
    case Key::altRight:
    case Key::controlLeft:
    case Key::controlRight:
    case Key::metaLeft:
    case Key::metaRight:
    case Key::shiftLeft:
    case Key::shiftRight:
    case Key::capsLock:
    case Key::numLock:
    case Key::scrollLock:
    case Key::fn:
    case Key::fnLock:
        return true;
    default:
        return false;
    }
}

bool isKeypadKey(Key key)
{
    return between(key, Key::numpad0, Key::numpadPageDown);
}

std::optional<LegacySequence> legacySequence(Key key)
{
    // xterm's PC-style function keys; F13 and up follow xterm-256color's terminfo (kf13 = \E[1;2P).
    static constexpr std::uint16_t tildeNumbers[12] = {0, 0, 0, 0, 15, 17, 18, 19, 20, 21, 23, 24};
    static constexpr char f1to4[4] = {'P', 'Q', 'R', 'S'};
    auto function = [](int index, std::uint16_t implied) {
        LegacySequence s;
        if (index < 4) {
            s.final = f1to4[index];
            s.ss3 = true;
        } else {
            s.number = tildeNumbers[index];
        }
        s.impliedMods = implied;
        return s;
    };
    auto cursor = [](char final) {
        LegacySequence s;
        s.final = final;
        s.applicationCursor = true;
        return s;
    };
    auto tilde = [](std::uint16_t n) {
        LegacySequence s;
        s.number = n;
        return s;
    };

    if (between(key, Key::f1, Key::f12))
        return function(number(key) - number(Key::f1), 0);
    if (between(key, Key::f13, Key::f24))
        return function(number(key) - number(Key::f13), mods::shift);
    switch (key) {
    case Key::f25: return function(0, mods::control);
    case Key::arrowUp:
    case Key::numpadUp: return cursor('A');
    case Key::arrowDown:
    case Key::numpadDown: return cursor('B');
    case Key::arrowRight:
    case Key::numpadRight: return cursor('C');
    case Key::arrowLeft:
    case Key::numpadLeft: return cursor('D');
    case Key::home:
    case Key::numpadHome: return cursor('H');
    case Key::end:
    case Key::numpadEnd: return cursor('F');
    case Key::numpadBegin: return cursor('E');
    case Key::insert:
    case Key::numpadInsert: return tilde(2);
    case Key::del:
    case Key::numpadDelete: return tilde(3);
    case Key::pageUp:
    case Key::numpadPageUp: return tilde(5);
    case Key::pageDown:
    case Key::numpadPageDown: return tilde(6);
    case Key::help: return tilde(28);        // VT220 Help
    case Key::contextMenu: return tilde(29); // VT220 Do
    default: return std::nullopt;
    }
}

char keypadApplicationFinal(Key key)
{
    if (between(key, Key::numpad0, Key::numpad9))
        return static_cast<char>('p' + (number(key) - number(Key::numpad0)));
    switch (key) {
    case Key::numpadDecimal: return 'n';
    case Key::numpadDivide: return 'o';
    case Key::numpadMultiply: return 'j';
    case Key::numpadSubtract: return 'm';
    case Key::numpadAdd: return 'k';
    case Key::numpadEnter: return 'M';
    case Key::numpadEqual: return 'X';
    case Key::numpadComma:
    case Key::numpadSeparator: return 'l';
    default: return 0;
    }
}

std::optional<KittySequence> kittySequence(Key key)
{
    auto u = [](std::uint32_t n) { return KittySequence{n, 'u'}; };
    auto tilde = [](std::uint32_t n) { return KittySequence{n, '~'}; };
    auto letter = [](char c) { return KittySequence{1, c}; };

    if (between(key, Key::f13, Key::f25))
        return u(57376 + (number(key) - number(Key::f13)));
    if (between(key, Key::numpad0, Key::numpad9))
        return u(57399 + (number(key) - number(Key::numpad0)));
    switch (key) {
    case Key::escape: return u(27);
    case Key::enter: return u(13);
    case Key::tab: return u(9);
    case Key::backspace: return u(127);
    case Key::insert: return tilde(2);
    case Key::del: return tilde(3);
    case Key::arrowLeft: return letter('D');
    case Key::arrowRight: return letter('C');
    case Key::arrowUp: return letter('A');
    case Key::arrowDown: return letter('B');
    case Key::pageUp: return tilde(5);
    case Key::pageDown: return tilde(6);
    case Key::home: return letter('H');
    case Key::end: return letter('F');
    case Key::capsLock: return u(57358);
    case Key::scrollLock: return u(57359);
    case Key::numLock: return u(57360);
    case Key::printScreen: return u(57361);
    case Key::pause: return u(57362);
    case Key::contextMenu: return u(57363);
    case Key::f1: return letter('P');
    case Key::f2: return letter('Q');
    case Key::f3: return tilde(13); // CSI 1;m R would read as a cursor position report
    case Key::f4: return letter('S');
    case Key::f5: return tilde(15);
    case Key::f6: return tilde(17);
    case Key::f7: return tilde(18);
    case Key::f8: return tilde(19);
    case Key::f9: return tilde(20);
    case Key::f10: return tilde(21);
    case Key::f11: return tilde(23);
    case Key::f12: return tilde(24);
    case Key::numpadDecimal: return u(57409);
    case Key::numpadDivide: return u(57410);
    case Key::numpadMultiply: return u(57411);
    case Key::numpadSubtract: return u(57412);
    case Key::numpadAdd: return u(57413);
    case Key::numpadEnter: return u(57414);
    case Key::numpadEqual: return u(57415);
    case Key::numpadComma:
    case Key::numpadSeparator: return u(57416);
    case Key::numpadLeft: return u(57417);
    case Key::numpadRight: return u(57418);
    case Key::numpadUp: return u(57419);
    case Key::numpadDown: return u(57420);
    case Key::numpadPageUp: return u(57421);
    case Key::numpadPageDown: return u(57422);
    case Key::numpadHome: return u(57423);
    case Key::numpadEnd: return u(57424);
    case Key::numpadInsert: return u(57425);
    case Key::numpadDelete: return u(57426);
    case Key::numpadBegin: return letter('E');
    case Key::mediaPlayPause: return u(57430);
    case Key::mediaStop: return u(57432);
    case Key::mediaTrackNext: return u(57435);
    case Key::mediaTrackPrevious: return u(57436);
    case Key::audioVolumeDown: return u(57438);
    case Key::audioVolumeUp: return u(57439);
    case Key::audioVolumeMute: return u(57440);
    case Key::shiftLeft: return u(57441);
    case Key::controlLeft: return u(57442);
    case Key::altLeft: return u(57443);
    case Key::metaLeft: return u(57444);
    case Key::shiftRight: return u(57447);
    case Key::controlRight: return u(57448);
    case Key::altRight: return u(57449);
    case Key::metaRight: return u(57450);
    default: return std::nullopt;
    }
}

std::optional<std::uint8_t> controlByte(char32_t c)
{
    if (c >= U'a' && c <= U'z')
        return static_cast<std::uint8_t>(c - U'a' + 1);
    if (c >= U'A' && c <= U'Z')
        return static_cast<std::uint8_t>(c - U'A' + 1);
    switch (c) {
    case U' ':
    case U'2':
    case U'@': return 0;
    case U'3':
    case U'[': return 27;
    case U'4':
    case U'\\': return 28;
    case U'5':
    case U']': return 29;
    case U'6':
    case U'^':
    case U'~': return 30;
    case U'7':
    case U'/':
    case U'_': return 31;
    case U'8':
    case U'?': return 127;
    default: return std::nullopt;
    }
}

} // namespace vt::keys
