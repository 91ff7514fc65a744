// The kitty keyboard protocol: CSI key[:shifted[:base]] ; mods[:event] ; text u, and the
// CSI 1 ; mods <letter> / CSI n ; mods ~ forms of the keys that keep their legacy numbers.

#include "engine/EngineCodes.h"
#include "engine/Input/KeyEncoding.h"
#include "engine/Input/KeyTables.h"

#include <string>

namespace vt::keys {

namespace {

constexpr std::uint16_t realMods = mods::shift | mods::control | mods::alt | mods::super;

// The protocol's own bits: shift 1, alt 2, ctrl 4, super 8, caps lock 64.
unsigned kittyModifiers(std::uint16_t mods)
{
    unsigned value = modifierBits(mods);
    if (mods & mods::capsLock)
        value |= 64;
    return value;
}

char32_t lowercaseAscii(char32_t c) { return (c >= U'A' && c <= U'Z') ? c + 32 : c; }

struct Report {
    std::uint32_t number = 0;
    char final = 'u';
    char32_t shifted = 0;
    char32_t base = 0;
    std::vector<char32_t> text;
};

void write(const Report& report, unsigned modifiers, int eventType, std::string& out)
{
    out += "\x1b[";
    const bool letterForm = report.final != 'u' && report.final != '~';
    const bool modsField = modifiers != 0 || eventType != 0 || !report.text.empty();
    if (!(letterForm && !modsField))
        out += std::to_string(report.number);
    if (report.shifted || report.base) {
        out += ':';
        if (report.shifted)
            out += std::to_string(static_cast<std::uint32_t>(report.shifted));
        if (report.base) {
            out += ':';
            out += std::to_string(static_cast<std::uint32_t>(report.base));
        }
    }
    if (modsField) {
        out += ';';
        if (modifiers != 0 || eventType != 0)
            out += std::to_string(modifiers + 1);
        if (eventType != 0) {
            out += ':';
            out += std::to_string(eventType);
        }
    }
    if (!report.text.empty()) {
        out += ';';
        for (std::size_t i = 0; i < report.text.size(); ++i) {
            if (i)
                out += ':';
            out += std::to_string(static_cast<std::uint32_t>(report.text[i]));
        }
    }
    out += report.final;
}

} // namespace

void encodeKitty(const KeyEncoderOptions& options, const KeyEvent& event, std::uint16_t mods, std::string& out)
{
    const std::uint8_t flags = options.kittyFlags;
    const bool reportEvents = flags & kittyFlag::reportEvents;
    const bool allKeys = flags & kittyFlag::reportAllAsEscapes;
    const bool disambiguate = (flags & kittyFlag::disambiguate) || allKeys;

    if (event.action == KeyAction::release && !reportEvents)
        return;
    if (isModifierKey(event.key) && !allKeys)
        return;

    const std::uint16_t held = mods & realMods;
    const bool printable = isPrintableText(event.text);
    const bool typesText = printable && !(held & (mods::control | mods::alt | mods::super));
    const bool release = event.action == KeyAction::release;

    // Without disambiguation (only event, alternate or text flags), presses keep their legacy bytes.
    if (!disambiguate && !release) {
        encodeLegacy(options, event, mods, out);
        return;
    }
    if (!allKeys && !release) {
        // Keypad keys are reported as their own keys even when they type text.
        if (typesText && !isKeypadKey(event.key)) {
            out.append(event.text);
            return;
        }
        // Enter, Tab and Backspace keep their bytes so a shell stays usable after a crashed program.
        if (held == 0) {
            switch (event.key) {
            case Key::enter: out += '\r'; return;
            case Key::tab: out += '\t'; return;
            case Key::backspace: out += '\x7f'; return;
            default: break;
            }
        }
    }
    if (!allKeys && release && held == 0
        && (event.key == Key::enter || event.key == Key::tab || event.key == Key::backspace))
        return;

    Report report;
    if (const auto seq = kittySequence(event.key)) {
        report.number = seq->number;
        report.final = seq->final;
    } else {
        char32_t code = event.unshiftedCodepoint;
        if (code < 0x20 || (code >= 0x7F && code <= 0x9F))
            code = 0;
        if (code == 0)
            code = baseLayoutCodepoint(event.key);
        code = lowercaseAscii(code);
        if (code == 0 && !printable)
            return; // nothing identifies this key
        report.number = code;
        if (flags & kittyFlag::reportAlternates) {
            const auto typed = codepoints(event.text);
            if ((held & mods::shift) && typed.size() == 1 && typed[0] != code && printable)
                report.shifted = typed[0];
            const char32_t base = baseLayoutCodepoint(event.key);
            if (base != 0 && base != code)
                report.base = base;
        }
    }
    if (allKeys && (flags & kittyFlag::reportText) && typesText && !release)
        report.text = codepoints(event.text);

    int eventType = 0;
    if (reportEvents && event.action == KeyAction::repeat)
        eventType = 2;
    else if (reportEvents && release)
        eventType = 3;
    write(report, kittyModifiers(mods), eventType, out);
}

} // namespace vt::keys
