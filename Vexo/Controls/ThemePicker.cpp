/*
 * Builds the look picker: a Picker whose style draws each entry as a row, with a preview of the
 * selected look beside it. A look passes through the Picker as its configuration string; the
 * binding's setter turns the chosen string back into a look and hands it to `onSelect`. Nothing is
 * stored here, so the owner has to change `selection` and build the view again before the mark and
 * the preview move. Rows and the preview's frame take their colours from the theme in the
 * environment.
 */
#include "Vexo/Controls/ThemePicker.h"

#include "Vexo/Controls/ThemeStyle.h"
#include "Vexo/Controls/ThemeThumbnails.h"

namespace korvel {

namespace {

// Rows and the preview are rounded only in the minimal and minimal-zero looks.
double pickerRadius(const Theme& theme)
{
    return isPlainMinimal(theme) ? 12 : 0;
}

// Outside crt the selected row gets a surface fill and a filled ring mark. The crt look has no
// ring and inverts the whole row instead.
ui::View ThemeRow(const ThemePicker::Entry& entry, bool isSelected, std::function<void()> action)
{
    return themed([entry, isSelected, action](const Theme& theme) {
        bool crt = theme.isCRT;
        std::vector<ui::View> items;
        if (!crt) {
            auto ring = uiColor(isSelected ? theme.tintFill : theme.borderStrong);
            ui::View mark = ui::Circle().strokeBorder(ring, ui::StrokeStyle(1.5)).frame(16, 16);
            if (isSelected) {
                // Padding of 4 inside the 16-point ring leaves a dot 8 points across.
                mark = mark.overlay(ui::Circle().fill(uiColor(theme.tintFill)).padding(4));
            }
            items.push_back(mark);
        }
        // A selected crt row is filled with `tabText`, the title's usual colour, so its texts
        // change to the terminal's background colour or the title would vanish.
        auto titleColor = uiColor(crt && isSelected ? theme.terminalBackground : theme.tabText);
        auto detailColor = uiColor(crt && isSelected ? theme.terminalBackground : theme.textMuted);
        ui::View title = crt ? textRole(ui::Text(entry.title).textCase(ui::TextCase::uppercase), TextRole::sectionLabel, theme).tracking(1.4)
                             : textRole(ui::Text(entry.title), TextRole::settingsLabel, theme).fontWeight(ui::FontWeight::semibold);
        ui::View detail = textRole(ui::Text(entry.detail), TextRole::settingsCaption, theme).foreground(detailColor);
        items.push_back(ui::VStack(ui::HorizontalAlignment::leading(), 0, {title.foreground(titleColor), detail}).layoutPriority(1));
        // The spacer stretches the row, so its fill and its click area reach across the list.
        items.push_back(ui::Spacer(0));
        auto shape = ui::RoundedRectangle(pickerRadius(theme));
        auto fill = !isSelected ? ui::Color::clear() : uiColor(crt ? theme.tabText : theme.surface);
        // The content shape makes the whole row take clicks, including the gaps of an unselected
        // row, whose fill is clear.
        ui::View label = ui::HStack(ui::VerticalAlignment::center(), 8, items).padding(8).background(shape.fill(fill)).contentShape(shape);
        ui::View row = ui::Button(label, action)
                           .buttonStyle(ui::plainButtonStyle())
                           .accessibilityElement(ui::AccessibilityChildren::ignore)
                           .accessibilityLabel(entry.title + ", " + entry.detail);
        return isSelected ? row.accessibilityAddTraits(ui::Trait::button | ui::Trait::selected) : row.accessibilityAddTraits(ui::Trait::button);
    });
}

} // namespace

// These strings also tell the options apart inside the picker, so each look needs its own.
std::string ThemePicker::configurationValue(Look look)
{
    switch (look) {
    case Look::classic: return "classic";
    case Look::crt: return "crt";
    case Look::minimal: return "minimal";
    case Look::minimalZero: return "minimal-zero";
    case Look::win95: return "win95";
    }
    // Reached only by a value outside the enumeration. The switch has no default, which lets a
    // compiler warn when a new look is not handled.
    return "classic";
}

// The content shows the look asked for, while the corner radius and the border follow the look in
// use.
ui::View ThemePreview(ThemePicker::Look shows)
{
    return themed([shows](const Theme& theme) {
        ui::View content;
        switch (shows) {
        case ThemePicker::Look::classic: content = ClassicThumbnail(Theme::classic(Theme::Appearance::light)); break;
        case ThemePicker::Look::crt: content = CRTThumbnail(); break;
        case ThemePicker::Look::minimal: content = MinimalThumbnail(); break;
        case ThemePicker::Look::minimalZero: content = MinimalZeroThumbnail(); break;
        case ThemePicker::Look::win95: content = Win95Thumbnail(); break;
        }
        auto shape = ui::RoundedRectangle(pickerRadius(theme));
        return content.clipShape(shape).overlay(shape.stroke(uiColor(theme.borderStrong))).accessibilityHidden();
    });
}

ui::View ThemePicker::view() const
{
    std::vector<std::pair<std::string, std::string>> options;
    // Options and rows are built from the same entries in the same order, so index i means the
    // same look in `c.selected`, `c.select` and `shown`.
    for (const auto& entry : entries) options.emplace_back(configurationValue(entry.shows), entry.title);
    // The closures below keep copies, because they can run after this ThemePicker is gone;
    // capturing `this` would leave them with a dangling pointer.
    auto shown = entries;
    auto onSelect = this->onSelect;
    ui::Binding<std::string> chosen([value = configurationValue(selection)] { return value; },
                                    [shown, onSelect](const std::string& value) {
                                        // The loop does not stop at a match, so two entries with
                                        // the same look would report it twice. Without an
                                        // `onSelect` the choice is dropped.
                                        for (const auto& entry : shown)
                                            if (configurationValue(entry.shows) == value && onSelect) onSelect(entry.shows);
                                    });
    // The rows are one choice, as the appearance's: one stop of Tab, whose arrows move the look.
    ui::PickerStyle rowsStyle = [shown](const ui::PickerConfiguration& c) -> ui::View {
        std::vector<ui::View> rows;
        for (size_t i = 0; i < shown.size(); ++i) {
            auto select = c.select;
            // The id comes from the look and not from the row's position, so a row keeps it when
            // the entries are reordered: classic is 1, win95 is 5. Entries must not repeat a look,
            // or their ids clash.
            rows.push_back(ThemeRow(shown[i], c.selected == i, [select, i] { select(i); }).id(static_cast<std::uint64_t>(shown[i].shows) + 1));
        }
        return ui::ScrollView(ui::VStack(ui::HorizontalAlignment::leading(), 4, rows), ui::ScrollView::vertical, true);
    };
    // The id keeps the keyboard on the list when the look it chose rebuilds the window around it.
    ui::View list = ui::View(ui::Picker(label, chosen, options)).pickerStyle(rowsStyle).labelsHidden().id("theme.picker").frame(220, std::nullopt);
    // The preview takes the width that the 220-point list leaves and stays 240 high, so changing
    // the look does not move the layout.
    ui::View preview = ThemePreview(selection).frame(ui::FlexFrame().maxWidth(ui::infinity).minHeight(240).maxHeight(240));
    return ui::HStack(ui::VerticalAlignment::top(), 16, {list, preview});
}

} // namespace korvel
