#include "Vexo/Session/MouseInput.h"

#include "engine/Selection/Selection.h"

#include <algorithm>
#include <cstdlib>

namespace korvel {

std::vector<uint8_t> MouseInput::encode(const PointerEvent& event, const vt::Terminal& terminal,
                                        const vt::MouseEncoderSize& size)
{
    encoder_.setOptionsFromTerminal(terminal);
    encoder_.setOption(vt::MouseEncoderOption::size, size);
    vt::MouseEvent mouse;
    mouse.mods = event.modifiers;
    mouse.x = event.x;
    mouse.y = event.y;
    mouse.button = static_cast<vt::MouseButton>(event.button);
    int repeats = 1;
    if (std::holds_alternative<PointerEvent::Drag>(event.kind)) {
        mouse.action = vt::MouseAction::motion;
        encoder_.setOption(vt::MouseEncoderOption::anyButtonPressed, 1);
    } else if (std::holds_alternative<PointerEvent::Press>(event.kind)) {
        mouse.action = vt::MouseAction::press;
        encoder_.setOption(vt::MouseEncoderOption::anyButtonPressed, 1);
    } else if (std::holds_alternative<PointerEvent::Release>(event.kind)) {
        mouse.action = vt::MouseAction::release;
        encoder_.setOption(vt::MouseEncoderOption::anyButtonPressed, 0);
    } else {
        int rows = std::get<PointerEvent::Scroll>(event.kind).rows;
        mouse.action = vt::MouseAction::press;
        mouse.button = rows < 0 ? vt::MouseButton::four : vt::MouseButton::five;
        encoder_.setOption(vt::MouseEncoderOption::anyButtonPressed, 0);
        repeats = std::abs(rows);
    }
    std::vector<uint8_t> bytes;
    for (int i = 0; i < repeats; ++i) {
        uint8_t buffer[vt::MouseEncoder::typicalBufferSize];
        auto result = encoder_.encode(mouse, buffer);
        if (result.ok()) {
            bytes.insert(bytes.end(), buffer, buffer + result.length);
        }
    }
    return bytes;
}

void MouseInput::selectOnClick(const PointerEvent& event, vt::Terminal& terminal)
{
    anchor.reset();
    vt::Point point{vt::PointSpace::viewport, vt::Column(uint16_t(std::clamp(event.column, 0, 65535))),
                    vt::Row(uint32_t(std::max(event.row, 0)))};
    auto ref = terminal.gridRef(point);
    if (!ref) {
        return;
    }
    if (event.clickCount <= 1) {
        auto scrollbar = terminal.scrollbar();
        anchor = vt::Point{vt::PointSpace::screen, vt::Column(point.column), vt::Row(uint32_t(point.row + scrollbar.offset))};
        vt::applySelectionOption(terminal, std::monostate{});
    } else if (event.clickCount == 2) {
        if (auto selection = vt::selectWord(terminal, *ref)) {
            vt::applySelectionOption(terminal, *selection);
        }
    } else if (auto selection = vt::selectLine(terminal, *ref)) {
        vt::applySelectionOption(terminal, *selection);
    }
}

} // namespace korvel
