#pragma once
// The building blocks of the settings panes: rows, captions and notes, the push-button and field
// looks, groups, choice controls, toggles, the stepper, committed fields and number settings.
// Each reads the theme from the environment unless it is given one.

#include "Vexo/Configuration/Theme.h"
#include "Vexo/Settings/SettingsEditor.h"

#include "Platform/UI/Views.h"

#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace korvel {

// The look of settings push buttons and of settings text fields (around the field).
ui::ButtonStyle SettingsButtonStyle(const Theme& theme);
ui::View SettingsFieldStyle(ui::View field, const Theme& theme, bool isCode, bool isEnabled);

// The explanation under a setting's name, with "set in the file" and a reset link while the key is
// set. Nothing at all when it has neither text nor reset.
ui::View SettingsCaption(std::optional<std::string> text, std::function<void()> onReset);
ui::View SettingsNoteView(const SettingsNote& note);
// One setting: name, caption and note on the left, the control on the right.
ui::View SettingsRow(std::string label, std::optional<std::string> caption, std::optional<SettingsNote> note,
                     std::function<void()> onReset, ui::View control);

// A titled column of rows with one separator between each two, in the frame of the look.
ui::View SettingsGroup(std::optional<std::string> title, bool isPlainInMinimal, std::vector<ui::View> rows);

template<class T>
struct SettingsOption {
    T value;
    std::string title;
};

// A pop-up whose label shows the current choice; the items are the menu's.
ui::View SettingsPopup(std::string title, std::string label, std::vector<ui::MenuItem> items);

namespace detail {
ui::View radioGroup(std::vector<std::string> titles, std::optional<size_t> chosen, std::function<void(size_t)> choose,
                    std::string label);
ui::View segmented(std::vector<std::string> titles, std::optional<size_t> chosen, std::function<void(size_t)> choose,
                   std::string label);
template<class T>
std::optional<size_t> chosenIndex(const std::vector<SettingsOption<T>>& options, const T& value)
{
    for (size_t i = 0; i < options.size(); ++i)
        if (options[i].value == value) return i;
    return std::nullopt;
}
template<class T>
std::vector<std::string> titlesOf(const std::vector<SettingsOption<T>>& options)
{
    std::vector<std::string> titles;
    for (const auto& option : options) titles.push_back(option.title);
    return titles;
}
} // namespace detail

// A column of square radio marks; choosing writes the option's value (also the one already chosen).
template<class T>
ui::View SettingsRadioGroup(std::vector<SettingsOption<T>> options, ui::Binding<T> selection, std::string label)
{
    auto chosen = detail::chosenIndex(options, selection.get());
    return detail::radioGroup(detail::titlesOf(options), chosen,
                              [options, selection](size_t i) { selection.set(options[i].value); }, std::move(label));
}

// A row of upper-cased segments in one outline, the chosen one inverted.
template<class T>
ui::View SettingsSegmented(std::vector<SettingsOption<T>> options, ui::Binding<T> selection, std::string label)
{
    auto chosen = detail::chosenIndex(options, selection.get());
    return detail::segmented(detail::titlesOf(options), chosen,
                             [options, selection](size_t i) { selection.set(options[i].value); }, std::move(label));
}

// An on/off setting: a checkbox (classic looks), a switch (minimal looks) or ON/OFF segments (crt).
ui::View SettingsToggle(std::string label, std::optional<std::string> caption, ui::Binding<bool> isOn,
                        std::optional<SettingsNote> note, std::function<void()> onReset);
// Minus and plus buttons; each press calls its action once.
ui::View SettingsStepper(std::function<void()> onDecrement, std::function<void()> onIncrement);

// A one-line field that keeps what is typed as a draft and hands it on (Return or focus loss) only
// when it differs from `value`.
ui::View CommittedField(std::string label, std::string value, bool isCode, ui::TextAlignment alignment,
                        std::function<void(std::string)> onCommit);

// An integer setting: a committed field, an optional unit and a stepper. Typed numbers are clamped
// into the range; steps are committed once, 0.3 seconds after the last.
ui::View NumberSetting(std::string label, long long value, long long lowest, long long highest, long long step,
                       std::optional<std::string> unit, double fieldWidth, std::function<void(long long)> onCommit);

// The number a committed text stands for: blanks trimmed, an optional sign and decimal digits
// only, within 64 bits, clamped into the range. None for anything else.
std::optional<long long> committedNumber(std::string_view text, long long lowest, long long highest);

// The steps' pause before they are committed.
inline constexpr double stepCommitDelay = 0.3;

} // namespace korvel
