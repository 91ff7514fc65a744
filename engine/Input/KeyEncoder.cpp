#include "engine/Input/KeyEncoder.h"

#include "engine/Input/KeyEncoding.h"
#include "engine/Input/KeyTables.h"
#include "engine/Modes.h"

#include <algorithm>
#include <string>

namespace vt {

int KeyEncoder::setOption(KeyEncoderOption option, std::uint64_t value)
{
    auto flag = [&](bool& field) {
        if (value > 1)
            return result::invalidValue;
        field = value == 1;
        return result::success;
    };
    switch (option) {
    case KeyEncoderOption::cursorKeyApplication: return flag(options.cursorKeyApplication);
    case KeyEncoderOption::keypadKeyApplication: return flag(options.keypadKeyApplication);
    case KeyEncoderOption::altEscPrefix: return flag(options.altEscPrefix);
    case KeyEncoderOption::modifyOtherKeysState2: return flag(options.modifyOtherKeysState2);
    case KeyEncoderOption::optionAsAlt: return flag(options.optionAsAlt);
    case KeyEncoderOption::kittyFlags:
        if (value > kittyFlag::all)
            return result::invalidValue;
        options.kittyFlags = static_cast<std::uint8_t>(value);
        return result::success;
    }
    return result::invalidValue;
}

void KeyEncoder::setOptions(const InputModes& modes)
{
    options.cursorKeyApplication = modes.cursorKeysApplication;
    options.keypadKeyApplication = modes.keypadApplication;
    // xterm's metaSendsEscape (1036) and altSendsEscape (1039) both make Alt an ESC prefix.
    options.altEscPrefix = modes.altEscPrefix || modes.altSendsEscape;
    options.modifyOtherKeysState2 = modes.modifyOtherKeys2;
    options.kittyFlags = modes.kittyFlags & kittyFlag::all;
    options.optionAsAlt = false;
}

EncodeResult KeyEncoder::encode(const KeyEvent& event, std::span<std::uint8_t> out) const
{
    std::uint16_t mods = event.mods & mods::all;
    if (!options.optionAsAlt && (mods & mods::alt) && !event.text.empty())
        mods &= static_cast<std::uint16_t>(~mods::alt);

    std::string bytes;
    if (options.kittyFlags & kittyFlag::all)
        keys::encodeKitty(options, event, mods, bytes);
    else
        keys::encodeLegacy(options, event, mods, bytes);

    if (bytes.size() > out.size())
        return {result::outOfSpace, bytes.size()};
    std::copy(bytes.begin(), bytes.end(), out.begin());
    return {result::success, bytes.size()};
}

namespace keys {

std::vector<char32_t> codepoints(std::string_view text)
{
    std::vector<char32_t> result;
    std::size_t i = 0;
    while (i < text.size()) {
        const auto lead = static_cast<unsigned char>(text[i]);
        std::size_t length = 0;
        char32_t cp = 0;
        if (lead < 0x80) {
            length = 1;
            cp = lead;
        } else if (lead >= 0xC2 && lead <= 0xDF) {
            length = 2;
            cp = lead & 0x1F;
        } else if (lead >= 0xE0 && lead <= 0xEF) {
            length = 3;
            cp = lead & 0x0F;
        } else if (lead >= 0xF0 && lead <= 0xF4) {
            length = 4;
            cp = lead & 0x07;
        } else {
            return {};
        }
        if (i + length > text.size())
            return {};
        for (std::size_t k = 1; k < length; ++k) {
            const auto next = static_cast<unsigned char>(text[i + k]);
            if ((next & 0xC0) != 0x80)
                return {};
            cp = (cp << 6) | (next & 0x3F);
        }
        const bool overlong = (length == 3 && cp < 0x800) || (length == 4 && cp < 0x10000);
        if (overlong || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF))
            return {};
        result.push_back(cp);
        i += length;
    }
    return result;
}

bool isPrintableText(std::string_view text)
{
    const auto cps = codepoints(text);
    if (cps.empty())
        return false;
    return std::none_of(cps.begin(), cps.end(), [](char32_t c) { return c < 0x20 || (c >= 0x7F && c <= 0x9F); });
}

unsigned modifierBits(std::uint16_t mods)
{
    unsigned value = 0;
    if (mods & mods::shift)
        value |= 1;
    if (mods & mods::alt)
        value |= 2;
    if (mods & mods::control)
        value |= 4;
    if (mods & mods::super)
        value |= 8;
    return value;
}

unsigned xtermModifierParameter(std::uint16_t mods)
{
    return modifierBits(mods) + 1;
}

} // namespace keys

} // namespace vt
