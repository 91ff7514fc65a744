#pragma once

// Per-key facts the key encoder needs: what a key types on a US PC-101 layout, its legacy
// function-key sequence, its application-keypad final byte and its kitty protocol number.
// Internal to engine/Input.

#include "engine/Input/Key.h"

#include <cstdint>
#include <optional>

namespace vt::keys {

// The character the key types on a US layout without modifiers; 0 for keys that type nothing.
char32_t baseLayoutCodepoint(Key key);

// Modifier and lock keys: they produce nothing on their own except under kitty's "report all keys".
bool isModifierKey(Key key);

// Keys of the numeric keypad.
bool isKeypadKey(Key key);

// A legacy function-key sequence: CSI <number> ~, or CSI <final> / SS3 <final> when final is set.
struct LegacySequence {
    char final = 0;               // 'A'... for the letter form, 0 for the tilde form
    std::uint16_t number = 0;     // tilde form's number
    bool applicationCursor = false; // SS3 form under DECCKM when unmodified (arrows, Home, End)
    bool ss3 = false;             // SS3 form whenever unmodified (F1-F4)
    std::uint16_t impliedMods = 0; // F13 and up are sent as modified F1...F12
};
std::optional<LegacySequence> legacySequence(Key key);

// Final byte of SS3 <final> that a keypad key sends in application keypad mode; 0 for none.
char keypadApplicationFinal(Key key);

// The kitty protocol's number for a key that is not a text key: CSI <number> <final>.
struct KittySequence {
    std::uint32_t number = 0;
    char final = 'u'; // 'u', '~', or a letter for the CSI 1 ; mods <letter> form
};
std::optional<KittySequence> kittySequence(Key key);

// The C0 byte that Ctrl turns an ASCII character into, when it turns it into one.
std::optional<std::uint8_t> controlByte(char32_t c);

} // namespace vt::keys
