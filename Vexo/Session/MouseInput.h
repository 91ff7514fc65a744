#pragma once

#include "Vexo/Session/PointerEvent.h"

#include "engine/Input/MouseEncoder.h"
#include "engine/Terminal.h"

#include <optional>
#include <vector>

namespace korvel {

// Pointer input: reports for programs that track the mouse, and the local click selection with
// the anchor a left-button drag extends.
class MouseInput {
public:
    std::vector<uint8_t> encode(const PointerEvent& event, const vt::Terminal& terminal,
                                const vt::MouseEncoderSize& size);
    // One click: clear the selection and set the anchor; two: the word; more: the line.
    void selectOnClick(const PointerEvent& event, vt::Terminal& terminal);

    // Column and screen row where a left-button selection started.
    std::optional<vt::Point> anchor;

private:
    vt::MouseEncoder encoder_;
};

} // namespace korvel
