#include "Vexo/Session/KeyEncoder.h"

#include "engine/Terminal.h"

namespace korvel {

std::vector<uint8_t> KeyEncoder::encode(const KeyPress& press, const vt::Terminal& terminal)
{
    encoder_.setOptionsFromTerminal(terminal);
    // Copying the modes resets it; either Alt key acts as Alt.
    encoder_.setOption(vt::KeyEncoderOption::optionAsAlt, 1);
    vt::KeyEvent event;
    event.action = static_cast<vt::KeyAction>(press.action);
    event.key = static_cast<vt::Key>(press.key);
    event.mods = press.modifiers;
    event.consumedMods = press.consumedModifiers;
    event.unshiftedCodepoint = press.unshiftedCodepoint;
    if (press.text) {
        event.text = *press.text;
    }
    std::vector<uint8_t> bytes(vt::KeyEncoder::typicalBufferSize);
    auto result = encoder_.encode(event, bytes);
    if (result.code == vt::result::outOfSpace && result.length > 0) {
        bytes.assign(result.length, 0);
        result = encoder_.encode(event, bytes);
    }
    if (!result.ok()) {
        return {};
    }
    bytes.resize(result.length);
    return bytes;
}

} // namespace korvel
