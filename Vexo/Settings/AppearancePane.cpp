/*
 * Builds the Appearance settings page: a theme picker, followed by rows for appearance, font and
 * size, plus two more rows when the configured theme is crt. Current values come from the editor's
 * configuration, and changes go out through its write and reset functions or through bindings made
 * from it. Two themes are in play, the Theme being drawn, which decides how controls look, and the
 * configured theme name, which decides the picker's selection, the default font and the extra
 * rows. FontRow also compares the configured family with the list it is given and warns when the
 * family is not in it.
 */
#include "Vexo/Settings/SettingsViews.h"

#include "Vexo/Controls/ThemePicker.h"
#include "Vexo/Controls/ThemeStyle.h"
#include "Vexo/Settings/SettingsControls.h"
#include "Vexo/Workspace/Workspace.h"

#include "Resources/Localized.h"

#include <algorithm>
#include <cmath>

namespace korvel {

namespace {

using Key = Configuration::Key;

// Translates the stored theme name into the picker's own enum, one to one.
// ThemePicker::configurationValue is used for the opposite direction when a choice is written, so
// a new theme needs both, as well as an entry in the picker's list.
ThemePicker::Look lookOf(Configuration::ThemeName name)
{
    switch (name) {
    case Configuration::ThemeName::classic: return ThemePicker::Look::classic;
    case Configuration::ThemeName::crt: return ThemePicker::Look::crt;
    case Configuration::ThemeName::minimal: return ThemePicker::Look::minimal;
    case Configuration::ThemeName::minimalZero: return ThemePicker::Look::minimalZero;
    case Configuration::ThemeName::win95: return ThemePicker::Look::win95;
    }
    // Reached only by a value that matches none of the cases, which an enum can hold in C++.
    // Leaving out a default label lets compilers warn when an enumerator is added without a case.
    return ThemePicker::Look::minimal;
}

// The classic looks' radio group, laid out in a row.
ui::PickerStyle horizontalRadioStyle(const Theme& theme)
{
    // The colour is taken out of the theme here because the returned closure outlives this call,
    // while theme is only a reference.
    auto mark = uiColor(theme.tabText);
    return [mark](const ui::PickerConfiguration& c) -> ui::View {
        std::vector<ui::View> options;
        // The index ties title, selection and action together: the option is chosen when its index
        // equals c.selected, and pressing it passes that same index to select. Both are captured
        // by value, as c and i are gone by the time a button is pressed.
        for (size_t i = 0; i < c.titles.size(); ++i) {
            bool chosen = c.selected == i;
            auto select = c.select;
            // The fill is inset by 3 on each side of a 12 by 12 box, which leaves a 6 by 6 mark.
            // The fixed frame keeps the box the same size when nothing is chosen, so the row does
            // not move.
            ui::View box = ui::ZStack({ui::Rectangle().strokeBorder(mark), chosen ? ui::Rectangle().fill(mark).padding(3) : ui::View()})
                               .frame(12, 12);
            // The rectangular content shape makes the gap between box and title respond to clicks
            // as well.
            ui::View label = ui::HStack(ui::VerticalAlignment::center(), 6, {box, ui::Text(c.titles[i]).foreground(mark)})
                                 .contentShape(ui::Rectangle());
            // The plain style keeps button decoration off the drawn box and title. The selected
            // trait states the choice for assistive technology, which cannot see the mark.
            options.push_back(ui::Button(label, [select, i] { select(i); })
                                  .buttonStyle(ui::plainButtonStyle())
                                  .accessibilityAddTraits(chosen ? ui::Trait::selected : 0));
        }
        return ui::HStack(ui::VerticalAlignment::center(), 14, std::move(options)).opacity(c.isEnabled ? 1 : 0.5);
    };
}

// Offers the same three options through one binding in three forms: a segmented control for CRT, a
// radio row for the classic names and a segmented picker for the rest. The CRT test comes first,
// so a CRT theme never gets as far as the isClassicNamed choice.
ui::View appearanceControl(const SettingsEditor& editor, const Theme& theme, const std::string& label)
{
    using Appearance = Configuration::Appearance;
    auto binding = editor.binding<Appearance>(Key::appearance, editor.configuration.appearance,
                                              [](const Appearance& a) { return std::string(rawValue(a)); }, label);
    std::vector<SettingsOption<Appearance>> options{{Appearance::system, localized("settings.appearance.system")},
                                                    {Appearance::light, localized("settings.appearance.light")},
                                                    {Appearance::dark, localized("settings.appearance.dark")}};
    if (theme.isCRT) return SettingsSegmented(options, binding, label);
    std::vector<std::pair<Appearance, std::string>> items;
    for (const auto& option : options) items.emplace_back(option.value, option.title);
    ui::PickerStyle style = isClassicNamed(theme)
        ? horizontalRadioStyle(theme)
        : ui::segmentedPickerStyle({uiColor(theme.borderStrong), uiColor(theme.surface), uiColor(theme.tabText), uiColor(theme.textMuted)});
    // The picker's own label is hidden because AppearancePane passes the same label to the
    // surrounding SettingsRow; the picker still receives it.
    return ui::View(ui::Picker(label, binding, items)).pickerStyle(style).labelsHidden().fixedSize();
}

} // namespace

// Builds a complete theme just to read its terminal font, so the answer follows whatever makeTheme
// uses. Light and green are fixed arguments, which makes the theme name the only input that
// varies.
std::string defaultFontFamily(Configuration::ThemeName theme)
{
    return Workspace::makeTheme(theme, Theme::Appearance::light, Configuration::Phosphor::green).terminalFont.family;
}

// The configured family is in one of three states: unset, accepted, or flagged because it is
// missing from families. The state decides the note, the extra option and the text shown in the
// pop-up. isInstalled may be empty.
ui::View FontRow(const SettingsEditor& editor, std::vector<std::string> families, std::function<bool(const std::string&)> isInstalled)
{
    return themed([editor, families, isInstalled](const Theme& theme) {
        auto label = localized("settings.appearance.font");
        auto configured = editor.configuration.fontFamily;
        auto fallback = defaultFontFamily(editor.configuration.theme);
        bool listed = configured && std::find(families.begin(), families.end(), *configured) != families.end();
        // An empty families list gives nothing to compare with, so nothing is flagged then. With
        // families {"Menlo"} and "Arial" configured, listed is false and flagged is true; with
        // families {} the same setting passes without a warning.
        bool flagged = configured && !families.empty() && !listed;
        // Asked only about a flagged family, to tell one that is installed but not listed from one
        // that is absent. Without a callback the family counts as not installed.
        bool installed = flagged && isInstalled && isInstalled(*configured);
        std::optional<SettingsNote> note;
        std::string flagText;
        if (flagged) {
            flagText = localizedFormat(installed ? "settings.appearance.font.notMonospaced " : "settings.appearance.font.notInstalled ",
                                       *configured);
            note = SettingsNote{SettingsNote::Kind::warning,
                                ui::AttributedString(localizedFormat(installed ? "settings.note.fontNotMonospaced "
                                                                               : "settings.note.fontNotInstalled ",
                                                                     *configured, fallback))};
        }
        auto defaultText = localizedFormat("settings.appearance.font.default ", fallback);
        std::vector<std::pair<std::string, std::string>> options{{"", defaultText}};
        // A flagged family gets an entry of its own, so the current selection still matches an
        // option. The order of default, flagged, families matters, because both divider positions
        // below are counted from it.
        if (flagged) options.emplace_back(*configured, flagText);
        for (const auto& family : families) options.emplace_back(family, family);
        auto write = editor.write;
        auto reset = editor.reset;
        // The getter returns the value captured when the row was built, so a new choice shows only
        // once the row is built again from an updated configuration.
        ui::Binding<std::string> selection([configured] { return configured.value_or(""); },
                                           [write, reset, label](std::string chosen) {
                                               // An empty choice stands for the default entry, so
                                               // it resets the key and does not store a family
                                               // without a name. Either function may be unset, in
                                               // which case the choice has no effect.
                                               if (chosen.empty()) {
                                                   if (reset) reset(Key::fontFamily);
                                               } else if (write) {
                                                   write(Key::fontFamily, chosen, label);
                                               }
                                           });
        ui::View control;
        if (theme.isCRT) {
            // An unset font shows the default text, an accepted one its plain name, and a flagged
            // one the same wording as its menu entry. The test repeats the negation of flagged for
            // a family that is set.
            std::string shown = !configured ? defaultText : (families.empty() || listed) ? *configured : flagText;
            auto items = ui::pickerMenuItems(selection, options);
            // The separator goes before the first family: at index 1 after the default, or at 2
            // when a flagged entry follows it. The size test leaves it out when no family comes
            // after; with only the default, 1 > 1 is false. This relies on one menu item per
            // option, in the same order.
            if (items.size() > 1 + (flagged ? 1 : 0)) items.insert(items.begin() + 1 + (flagged ? 1 : 0), ui::MenuItem::separator());
            control = SettingsPopup(shown, label, items);
        } else {
            // The families stand apart from the default (and flagged) item, as in the CRT pop-up.
            std::vector<size_t> dividers;
            // Here the number is the index of the last entry before the families, 0 or 1, so it is
            // one less than the insertion position used for the CRT menu.
            if (!families.empty()) dividers.push_back(flagged ? 1 : 0);
            control = ui::View(ui::Picker(label, selection, options, dividers)).labelsHidden();
        }
        return SettingsRow(label, localized("settings.appearance.font.caption"), note, editor.resetAction(Key::fontFamily),
                           control.frame(230, std::nullopt));
    });
}

ui::View AppearancePane(const SettingsEditor& editor, std::vector<std::string> families, std::function<bool(const std::string&)> isInstalled)
{
    return themed([editor, families, isInstalled](const Theme& theme) {
        bool classic = isClassicNamed(theme);
        const auto& configuration = editor.configuration;
        auto themeLabel = localized("settings.appearance.theme");
        ThemePicker picker;
        picker.entries = {
            {ThemePicker::Look::minimal, localized("settings.theme.minimal"), localized("settings.theme.minimal.detail")},
            {ThemePicker::Look::minimalZero, localized("settings.theme.minimalZero"), localized("settings.theme.minimalZero.detail")},
            {ThemePicker::Look::win95, localized("settings.theme.win95"), localized("settings.theme.win95.detail")},
            {ThemePicker::Look::classic, localized("settings.theme.classic"), localized("settings.theme.classic.detail")},
            {ThemePicker::Look::crt, localized("settings.theme.crt"), localized("settings.theme.crt.detail")},
        };
        // The selection follows the configured name and not the Theme being drawn, so the picker
        // reflects the setting itself.
        picker.selection = lookOf(configuration.theme);
        picker.label = themeLabel;
        auto write = editor.write;
        // Captures just the write function and the label, as the picker keeps the callback beyond
        // this closure. Without a write function, choosing a look does nothing.
        picker.onSelect = [write, themeLabel](ThemePicker::Look look) {
            if (write) write(Key::theme, ThemePicker::configurationValue(look), themeLabel);
        };
        ui::View themeGroup = SettingsGroup(themeLabel, true,
                                            {ui::VStack(ui::HorizontalAlignment::leading(), 12,
                                                        {picker.view(), SettingsCaption(localized("settings.appearance.theme.caption"),
                                                                                        editor.resetAction(Key::theme))})
                                                 .padding(ui::verticalEdges, classic ? 12 : 0)});

        auto appearanceLabel = localized("settings.appearance.appearance");
        std::vector<ui::View> rows{SettingsRow(appearanceLabel, localized("settings.appearance.appearance.caption"),
                                               editor.note(Key::appearance, "system"), editor.resetAction(Key::appearance),
                                               appearanceControl(editor, theme, appearanceLabel))};
        // The test is on the configured theme, not on theme.isCRT, so phosphor and effects appear
        // exactly when crt is the stored choice. Being pushed at this point places them between
        // the appearance and font rows.
        if (configuration.theme == Configuration::ThemeName::crt) {
            using Phosphor = Configuration::Phosphor;
            auto phosphorLabel = localized("settings.appearance.phosphor");
            auto phosphor = editor.binding<Phosphor>(Key::crtPhosphor, configuration.crtPhosphor,
                                                     [](const Phosphor& p) { return std::string(rawValue(p)); }, phosphorLabel);
            rows.push_back(SettingsRow(phosphorLabel, localized("settings.appearance.phosphor.caption"),
                                       editor.note(Key::crtPhosphor, "green"), editor.resetAction(Key::crtPhosphor),
                                       SettingsSegmented<Phosphor>({{Phosphor::green, localized("settings.appearance.phosphor.green")},
                                                                    {Phosphor::amber, localized("settings.appearance.phosphor.amber")}},
                                                                   phosphor, phosphorLabel)));
            auto effectsLabel = localized("settings.appearance.crtEffects");
            rows.push_back(SettingsToggle(effectsLabel, localized("settings.appearance.crtEffects.caption"),
                                          editor.binding<bool>(Key::crtEffects, configuration.crtEffects, settingText, effectsLabel),
                                          editor.note(Key::crtEffects, "true"), editor.resetAction(Key::crtEffects)));
        }
        rows.push_back(FontRow(editor, families, isInstalled));
        auto sizeLabel = localized("settings.appearance.size");
        // A fractional size is cut, not rounded: 13.9 is shown as 13. The callback below writes
        // whole numbers, so changing the size here replaces a fraction.
        long long size = static_cast<long long>(std::trunc(configuration.fontSize));
        rows.push_back(SettingsRow(sizeLabel, localized("settings.appearance.size.caption"),
                                   editor.note(Key::fontSize, std::to_string(size)), editor.resetAction(Key::fontSize),
                                   NumberSetting(sizeLabel, size, 8, 32, 1, localized("settings.unit.points"), 64,
                                                 [write, sizeLabel](long long value) {
                                                     if (write) write(Key::fontSize, std::to_string(value), sizeLabel);
                                                 })));
        // Only the classic looks give this second group a title; the others pass no title at all.
        ui::View settingsGroup = SettingsGroup(classic ? std::optional(localized("settings.appearance.text")) : std::nullopt, false, rows);
        return ui::VStack(ui::HorizontalAlignment::leading(), 24, {themeGroup, settingsGroup});
    });
}

} // namespace korvel
