// Pickers drawn as segments or radio rows: pointer and arrow-key selection, read as a group.
#include "Platform/UI/ChoiceControls.h"

namespace korvel::ui {

View View::pickerStyle(PickerStyle style) const {
    return transformEnvironment([style](Environment& e) { e.set<PickerStyleKey>(style); });
}

PickerStyle menuPickerStyle() { return {}; }

PickerStyle segmentedPickerStyle(SegmentedPickerColors colors) {
    return [colors](const PickerConfiguration& c) -> View {
        std::vector<View> segments;
        for (size_t i = 0; i < c.titles.size(); ++i) {
            bool chosen = c.selected == i;
            auto select = c.select;
            View label = Text(c.titles[i])
                             .foreground(chosen ? colors.selectedText : colors.text)
                             .padding(horizontalEdges, 14)
                             .frame(FlexFrame().minHeight(26))
                             .background(Rectangle().fill(chosen ? colors.selectedFill : Paint(Color::clear())))
                             .contentShape(Rectangle());
            segments.push_back(Button(label, [select, i] { select(i); })
                                   .buttonStyle(plainButtonStyle())
                                   .accessibilityAddTraits(chosen ? Trait::selected : 0));
        }
        return HStack(VerticalAlignment::center(), 0, std::move(segments))
            .overlay(Rectangle().strokeBorder(colors.outline).allowsHitTesting(false))
            .opacity(c.isEnabled ? 1 : 0.5);
    };
}

PickerStyle radioGroupPickerStyle(Paint mark, Paint text) {
    return [mark, text](const PickerConfiguration& c) -> View {
        std::vector<View> rows;
        for (size_t i = 0; i < c.titles.size(); ++i) {
            bool chosen = c.selected == i;
            auto select = c.select;
            View box = ZStack({Rectangle().strokeBorder(mark), chosen ? Rectangle().fill(mark).padding(3) : View()}).frame(12, 12);
            View label = HStack(VerticalAlignment::center(), 8, {box, Text(c.titles[i]).foreground(text)}).contentShape(Rectangle());
            rows.push_back(Button(label, [select, i] { select(i); })
                               .buttonStyle(plainButtonStyle())
                               .accessibilityAddTraits(chosen ? Trait::selected : 0));
        }
        return VStack(HorizontalAlignment::leading(), 8, std::move(rows)).opacity(c.isEnabled ? 1 : 0.5);
    };
}

namespace detail {

View styledPicker(BuildContext& cx, const PickerStyle& style, const std::string& label, const Binding<std::string>& selection,
                  const std::vector<std::pair<std::string, std::string>>& options) {
    PickerConfiguration c;
    c.label = label;
    std::string current = selection.get();
    std::vector<std::string> values;
    for (size_t i = 0; i < options.size(); ++i) {
        values.push_back(options[i].first);
        c.titles.push_back(options[i].second);
        if (options[i].first == current && !c.selected) c.selected = i;
    }
    c.select = [selection, values](size_t i) {
        if (i < values.size()) selection.set(values[i]);
    };
    c.isEnabled = cx.environment<IsEnabledKey>();
    auto keys = [c](KeyCombo k) {
        if (k.modifiers || c.titles.empty() || !c.isEnabled) return false;
        int step = 0;
        if (k.key == std::uint32_t(Key::left) || k.key == std::uint32_t(Key::up)) step = -1;
        if (k.key == std::uint32_t(Key::right) || k.key == std::uint32_t(Key::down)) step = 1;
        if (step == 0) return false;
        size_t last = c.titles.size() - 1;
        size_t next = !c.selected ? (step > 0 ? 0 : last) : step > 0 ? std::min(last, *c.selected + 1) : (*c.selected == 0 ? 0 : *c.selected - 1);
        c.select(next);
        return true;
    };
    View control = style(c)
                       .focusable(c.isEnabled)
                       .onKeyPress(keys)
                       .accessibilityElement(AccessibilityChildren::contain)
                       .accessibilityLabel(label)
                       .accessibilityValue(c.selected ? c.titles[*c.selected] : std::string());
    if (cx.environment<LabelsHiddenKey>()) return control;
    return HStack(VerticalAlignment::center(), 6, {Text(label), control});
}

}  // namespace detail
}  // namespace korvel::ui
