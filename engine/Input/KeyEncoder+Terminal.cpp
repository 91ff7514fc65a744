#include "engine/Input/KeyEncoder.h"
#include "engine/Terminal.h"

namespace vt {

void KeyEncoder::setOptionsFromTerminal(const Terminal& terminal)
{
    setOptions(terminal.inputModes());
}

} // namespace vt
