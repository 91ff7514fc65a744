#pragma once

#include "Vexo/Session/KeyPress.h"

#include "engine/Input/KeyEncoder.h"

#include <vector>

namespace vt {
class Terminal;
}

namespace korvel {

// The session's key encoder: the engine's encoder set up from the terminal's modes for each key.
class KeyEncoder {
public:
    // Bytes for the key under the terminal's current keyboard modes; none when it has no encoding.
    std::vector<uint8_t> encode(const KeyPress& press, const vt::Terminal& terminal);

private:
    vt::KeyEncoder encoder_;
};

} // namespace korvel
