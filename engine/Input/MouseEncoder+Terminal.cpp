#include "engine/Input/MouseEncoder.h"
#include "engine/Terminal.h"

namespace vt {

void MouseEncoder::setOptionsFromTerminal(const Terminal& terminal)
{
    setOptions(terminal.inputModes());
}

} // namespace vt
