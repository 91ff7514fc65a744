#include "Vexo/Window/PanelEdge.h"

#include "Vexo/Controls/ButtonStyles.h"
#include "Vexo/Controls/ThemeStyle.h"

#include "Resources/Localized.h"

#include "Platform/UI/Gestures.h"
#include "Platform/UI/ViewHost.h"

#include <fmt/format.h>

#include <cmath>

namespace korvel {

namespace {
constexpr double handleWidth = 6;
constexpr double accessibilityStep = 20;
} // namespace

ui::View PanelEdge::view(const Theme& theme) const
{
    PanelEdge edge = *this;
    auto line = ui::Rectangle().fill(uiColor(theme.border)).frame(1, std::nullopt);
    return ui::Dynamic([edge, line](ui::BuildContext& context) {
        // The width when the running drag began; every change derives from it, never from the running value.
        auto atStart = context.state<std::optional<double>>(std::nullopt);
        ui::DragGesture drag;
        drag.minimumDistance = 0;
        drag.onChanged = [edge, atStart](const ui::DragValue& value) {
            double start = atStart->value_or(edge.width);
            atStart.set(start);
            if (edge.onResize) edge.onResize(draggedWidth(edge.side, start, value.translation.x));
        };
        drag.onEnded = [atStart](const ui::DragValue&) { atStart.set(std::nullopt); };
        auto handle = ui::ColorView(ui::Color::clear())
                          .frame(handleWidth, std::nullopt)
                          .contentShape(ui::Rectangle())
                          .pointerShape(ui::PointerShape::columnResize)
                          .gesture(drag)
                          .accessibilityElement(ui::AccessibilityChildren::ignore)
                          .accessibilityLabel(localized(edge.label))
                          .accessibilityValue(fmt::format("{:.0f}", std::round(edge.width)))
                          .accessibilityAdjustableAction([edge](ui::AccessibilityAdjustment direction) {
                              if (!edge.onResize) return;
                              edge.onResize(edge.width + (direction == ui::AccessibilityAdjustment::increment ? accessibilityStep
                                                                                                              : -accessibilityStep));
                          });
        // The handle lies on the line's panel side: for a leading panel it reaches into the panel
        // on the left, for a trailing one into the panel on the right.
        auto alignment = edge.side == Side::leading ? ui::Alignment::trailing() : ui::Alignment::leading();
        return line.overlay(handle, alignment);
    });
}

} // namespace korvel
