#pragma once

// Turns key events into the bytes a program expects under the keyboard modes it set: xterm's legacy
// encoding (with DECCKM, the application keypad and modifyOtherKeys state 2) or the kitty keyboard
// protocol.

#include "engine/Input/EncodeResult.h"
#include "engine/Input/KeyEvent.h"

#include <cstdint>
#include <span>

namespace vt {

class Terminal;
struct InputModes;

// Option ids of KeyEncoder::setOption (the engine interface's numbers).
enum class KeyEncoderOption : int {
    cursorKeyApplication = 0,  // DECCKM
    keypadKeyApplication = 1,  // DECKPAM
    altEscPrefix = 3,          // Alt sends ESC before the key
    modifyOtherKeysState2 = 4, // xterm's modifyOtherKeys, state 2
    kittyFlags = 5,            // kitty keyboard flags in effect (5 bits)
    optionAsAlt = 6,           // the Option/Alt key acts as Alt rather than composing text
};

struct KeyEncoderOptions {
    bool cursorKeyApplication = false;
    bool keypadKeyApplication = false;
    bool altEscPrefix = true;
    bool modifyOtherKeysState2 = false;
    std::uint8_t kittyFlags = 0;
    // When false, an Alt held while the key produced text is taken as having composed that text and
    // is not reported.
    bool optionAsAlt = false;

    bool operator==(const KeyEncoderOptions&) const = default;
};

class KeyEncoder {
public:
    // The buffer size callers start with; longer encodings answer outOfSpace with the length needed.
    static constexpr std::size_t typicalBufferSize = 128;

    KeyEncoderOptions options;

    // Sets one option by id. Booleans take 0 or 1, kittyFlags 0...31. Result 0, or
    // result::invalidValue (the option is then unchanged).
    int setOption(KeyEncoderOption option, std::uint64_t value);

    // Copies a terminal's keyboard modes (DECCKM, keypad mode, Alt prefix, modifyOtherKeys, the
    // kitty flags of the active screen). optionAsAlt goes back to false.
    void setOptions(const InputModes& modes);
    void setOptionsFromTerminal(const Terminal& terminal);

    // Encodes the event into `out`. Nothing to send is success with length 0.
    EncodeResult encode(const KeyEvent& event, std::span<std::uint8_t> out) const;
};

} // namespace vt
