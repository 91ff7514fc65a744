// xterm's key encoding: C0 bytes, ESC-prefixed Alt, PC-style function keys, DECCKM, the
// application keypad, and modifyOtherKeys state 2 (CSI 27 ; mods ; code ~).

#include "engine/Input/KeyEncoding.h"
#include "engine/Input/KeyTables.h"

#include <string>

namespace vt::keys {

namespace {

constexpr std::uint16_t realMods = mods::shift | mods::control | mods::alt | mods::super;

void appendUtf8(std::string& out, char32_t c)
{
    if (c < 0x80) {
        out += static_cast<char>(c);
    } else if (c < 0x800) {
        out += static_cast<char>(0xC0 | (c >> 6));
        out += static_cast<char>(0x80 | (c & 0x3F));
    } else if (c < 0x10000) {
        out += static_cast<char>(0xE0 | (c >> 12));
        out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (c & 0x3F));
    } else {
        out += static_cast<char>(0xF0 | (c >> 18));
        out += static_cast<char>(0x80 | ((c >> 12) & 0x3F));
        out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (c & 0x3F));
    }
}

void modifyOtherKeys(std::string& out, std::uint16_t mods, char32_t code)
{
    out += "\x1b[27;";
    out += std::to_string(xtermModifierParameter(mods));
    out += ';';
    out += std::to_string(static_cast<std::uint32_t>(code));
    out += '~';
}

void functionKey(const KeyEncoderOptions& options, const LegacySequence& seq, std::uint16_t mods, std::string& out)
{
    const std::uint16_t all = static_cast<std::uint16_t>((mods & realMods) | seq.impliedMods);
    if (seq.final) {
        if (all == 0) {
            const bool ss3 = seq.ss3 || (seq.applicationCursor && options.cursorKeyApplication);
            out += ss3 ? "\x1bO" : "\x1b[";
        } else {
            out += "\x1b[1;";
            out += std::to_string(xtermModifierParameter(all));
        }
        out += seq.final;
        return;
    }
    out += "\x1b[";
    out += std::to_string(seq.number);
    if (all != 0) {
        out += ';';
        out += std::to_string(xtermModifierParameter(all));
    }
    out += '~';
}

// Enter, Tab, Backspace, Escape and Space: the keys whose bytes are controls or that Ctrl changes.
bool specialKey(const KeyEncoderOptions& options, Key key, std::uint16_t mods, std::string& out)
{
    char32_t code = 0;
    switch (key) {
    case Key::enter:
    case Key::numpadEnter: code = 0x0D; break;
    case Key::tab: code = 0x09; break;
    case Key::backspace:
    case Key::numpadBackspace: code = 0x7F; break;
    case Key::escape: code = 0x1B; break;
    case Key::space: code = 0x20; break;
    default: return false;
    }
    const std::uint16_t held = mods & realMods;
    const bool backTab = code == 0x09 && (held & mods::shift);
    // Shift-Tab stays CSI Z (terminfo's kcbt) even here; every other modified key is reported whole.
    if (options.modifyOtherKeysState2 && held != 0 && !(backTab && (held & ~mods::shift) == 0)) {
        modifyOtherKeys(out, held, code);
        return true;
    }
    if ((held & mods::alt) && options.altEscPrefix)
        out += '\x1b';
    const bool control = held & mods::control;
    switch (code) {
    case 0x09:
        out += backTab ? "\x1b[Z" : "\t";
        break;
    case 0x7F:
        out += control ? '\x08' : '\x7f';
        break;
    case 0x20:
        out += control ? std::string(1, '\0') : std::string(" ");
        break;
    default:
        out += static_cast<char>(code);
        break;
    }
    return true;
}

} // namespace

void encodeLegacy(const KeyEncoderOptions& options, const KeyEvent& event, std::uint16_t mods, std::string& out)
{
    if (event.action == KeyAction::release || isModifierKey(event.key))
        return;
    const std::uint16_t held = mods & realMods;

    if (options.keypadKeyApplication && held == 0) {
        if (const char final = keypadApplicationFinal(event.key)) {
            out += "\x1bO";
            out += final;
            return;
        }
    }
    if (const auto seq = legacySequence(event.key)) {
        functionKey(options, *seq, mods, out);
        return;
    }
    if (specialKey(options, event.key, mods, out))
        return;

    // A key that types text.
    const auto typed = codepoints(event.text);
    const bool hasText = !typed.empty() && isPrintableText(event.text);
    char32_t fallback = event.unshiftedCodepoint;
    if (fallback < 0x20 || (fallback >= 0x7F && fallback <= 0x9F))
        fallback = 0;
    if (!hasText && fallback == 0)
        return;

    if (options.modifyOtherKeysState2 && (held & (mods::control | mods::alt | mods::super))) {
        // The shifted character when Shift made the text (Ctrl-Shift-1 is Ctrl-!), else the key
        // itself, so Caps Lock does not change what Ctrl-A reports.
        const bool typedOne = hasText && typed.size() == 1;
        const bool shiftMadeText = (held & mods::shift) && (event.consumedMods & mods::shift);
        char32_t code = shiftMadeText && typedOne ? typed[0] : fallback;
        if (code == 0)
            code = typedOne ? typed[0] : baseLayoutCodepoint(event.key);
        if (code != 0) {
            modifyOtherKeys(out, held, code);
            return;
        }
    }

    const bool escPrefix = (held & mods::alt) && options.altEscPrefix;
    if (held & mods::control) {
        // Try what was typed (Ctrl-Shift-2 is Ctrl-@), then the unshifted key, then the key's place
        // on a US layout, so Ctrl-С on a Cyrillic layout is still Ctrl-C.
        std::optional<std::uint8_t> control;
        if (hasText && typed.size() == 1)
            control = controlByte(typed[0]);
        if (!control && fallback != 0)
            control = controlByte(fallback);
        if (!control) {
            const bool typedAscii = hasText && typed.size() == 1 && typed[0] < 0x80;
            const bool fallbackAscii = fallback != 0 && fallback < 0x80;
            if (!typedAscii && !fallbackAscii)
                control = controlByte(baseLayoutCodepoint(event.key));
        }
        if (control) {
            if (escPrefix)
                out += '\x1b';
            out += static_cast<char>(*control);
            return;
        }
    }
    if (escPrefix)
        out += '\x1b';
    if (hasText)
        out.append(event.text);
    else
        appendUtf8(out, fallback);
}

} // namespace vt::keys
