/*
 * Lays out the terminal settings in four groups: shell, scrollback, restored tabs and hidden files
 * in the sidebar. Values are read from `editor.configuration`, and changes leave as text through
 * `editor.write` or as a removed key through the reset actions; the pane never alters the
 * configuration itself. The shell row is the one part with its own state, whether the custom
 * choice is on, because that choice can be made before there is a path to write. The closures copy
 * the callbacks and labels they need, as they run long after the builders return.
 */
#include "Vexo/Settings/SettingsViews.h"

#include "Vexo/Controls/ThemeStyle.h"
#include "Vexo/Settings/SettingsControls.h"

#include "Resources/Localized.h"

namespace korvel {

namespace {

using Key = Configuration::Key;

// Cuts spaces and tabs from both ends and leaves those inside alone: "  /opt/my sh\t" becomes
// "/opt/my sh". Other white space, such as a line break, is kept.
std::string trimmedBlanks(std::string text)
{
    auto blank = [](char c) { return c == ' ' || c == '\t'; };
    while (!text.empty() && blank(text.back())) text.pop_back();
    // Text made only of blanks is already empty after the first loop, so `start` stays 0 and
    // `substr` returns an empty string.
    size_t start = 0;
    while (start < text.size() && blank(text[start])) ++start;
    return text.substr(start);
}

// The choice between the login shell and a custom one; a custom path is written only once it is
// committed or picked.
ui::View shellRow(const SettingsEditor& editor, const std::string& loginShell, const std::function<bool(const std::string&)>& isExecutable,
                  const std::vector<std::string>& shells, const std::function<void(std::function<void(std::string)>)>& chooseFile)
{
    return ui::Dynamic([=](ui::BuildContext& cx) {
        const Theme& theme = cx.environment<ThemeKey>();
        auto configured = editor.configuration.shell;
        // Kept apart from `configured` because choosing custom writes nothing yet: the row must
        // show custom, with its field open, while the configuration still has no shell.
        auto isCustom = cx.state<bool>(configured.has_value());
        auto label = localized("settings.terminal.shell");
        auto write = editor.write;
        auto reset = editor.reset;

        // The editor's note on a rejected line wins. The check for an executable file runs only
        // without such a note, with a shell configured and with a checker given, so an absent
        // `isExecutable` simply means no warning.
        auto note = editor.note(Key::shell, loginShell);
        if (!note && configured && isExecutable && !isExecutable(*configured))
            note = SettingsNote{SettingsNote::Kind::warning, ui::AttributedString(localized("settings.note.notExecutable"))};

        // The two directions differ. Going to custom only changes the state and opens the field;
        // going back to the login shell also resets the key, which drops the configured path.
        ui::Binding<bool> choice([isCustom] { return isCustom.get(); },
                                 [isCustom, reset](bool custom) {
                                     isCustom.set(custom);
                                     if (!custom && reset) reset(Key::shell);
                                 });
        auto loginTitle = localizedFormat("settings.terminal.shell.default ", loginShell);
        auto customTitle = localized("settings.terminal.shell.custom");
        ui::View chooser;
        if (theme.isCRT) {
            chooser = SettingsRadioGroup<bool>({{false, loginTitle}, {true, customTitle}}, choice, label);
        } else {
            // The picker's own label is hidden since `SettingsRow` already shows it, but it is
            // still passed in to name the control.
            chooser = ui::View(ui::Picker(label, choice, std::vector<std::pair<bool, std::string>>{{false, loginTitle}, {true, customTitle}}))
                          .pickerStyle(ui::radioGroupPickerStyle(uiColor(theme.tintFill), uiColor(theme.tabText)))
                          .labelsHidden();
        }

        // Each menu item keeps its own copy of the shell's path. These items are used only when
        // there is no `chooseFile`.
        std::vector<ui::MenuItem> picks;
        for (const auto& shell : shells) {
            picks.emplace_back(shell, [write, shell, label] {
                if (write) write(Key::shell, shell, label);
            });
        }
        ui::View choose;
        if (chooseFile) {
            // Any file may be the shell: one that cannot run is written all the same and noted.
            choose = ui::View(ui::Button(ui::Text(localized("settings.terminal.shell.choose")),
                                         [chooseFile, write, label] {
                                             // The chooser gets a callback it may call later, so
                                             // `write` and `label` are copied into it. If it never
                                             // calls back, nothing is written. The picked path
                                             // goes out as it is, without the trimming done for
                                             // typed text.
                                             chooseFile([write, label](std::string path) {
                                                 if (write) write(Key::shell, std::move(path), label);
                                             });
                                         }))
                         .buttonStyle(SettingsButtonStyle(theme))
                         .accessibilityLabel(localized("settings.terminal.shell.choose"));
        } else {
            // `MenuButton` takes a finished face, so the style is called by hand with a
            // configuration. Its last flag repeats the two conditions that disable the button, an
            // empty list here and the login choice on the whole line below, so keep them in step
            // or the face will not match the behaviour.
            ui::ButtonConfiguration face{ui::Text(localized("settings.terminal.shell.choose")), false, false, *isCustom && !picks.empty()};
            choose = ui::View(ui::MenuButton(SettingsButtonStyle(theme)(face), picks))
                         .accessibilityLabel(localized("settings.terminal.shell.choose"))
                         .disabled(picks.empty());
        }
        // The field takes the line's width beside the button: sized by its text, it would move the
        // whole control with every key typed.
        ui::View path = ui::HStack(ui::VerticalAlignment::center(), 8,
                                   {CommittedField(label, configured.value_or(""), true, ui::TextAlignment::leading,
                                                   [write, label](std::string text) {
                                                       // Blanks around a typed path are cut before it is
                                                       // written, so " /bin/sh " is stored as "/bin/sh".
                                                       if (write) write(Key::shell, trimmedBlanks(std::move(text)), label);
                                                   })
                                        .frame(ui::FlexFrame().maxWidth(ui::infinity)),
                                    choose})
                            .disabled(!*isCustom);
        ui::View control = ui::VStack(ui::HorizontalAlignment::leading(), 8, {chooser, path}).frame(320, std::nullopt);
        return SettingsRow(label, localized("settings.terminal.shell.caption"), note, editor.resetAction(Key::shell), control)
            .onChange<std::optional<std::string>>(configured, [isCustom](const auto&, const auto& now) {
                // A shell that turns up in the configuration moves the choice to custom. One that
                // goes away leaves the choice as it is, so the field does not close under the
                // user.
                if (now) isCustom.set(true);
            });
    });
}

// Builds a switch row for a boolean key. The binding reads `value` and writes it as text through
// `settingText`; `fallback` is only the wording the note uses for the value that applies when the
// line is rejected.
ui::View toggle(const SettingsEditor& editor, const char* labelKey, const char* captionKey, Key key, bool value, const char* fallback)
{
    auto label = localized(labelKey);
    return SettingsToggle(label, localized(captionKey), editor.binding<bool>(key, value, settingText, label),
                          editor.note(key, fallback), editor.resetAction(key));
}

} // namespace

ui::View TerminalPane(const SettingsEditor& editor, std::string loginShell, std::function<bool(const std::string&)> isExecutable,
                      std::vector<std::string> shells, std::function<void(std::function<void(std::string)>)> chooseFile)
{
    const auto& configuration = editor.configuration;
    auto scrollbackLabel = localized("settings.terminal.scrollback");
    // Copied so that the commit callback does not refer to `editor`, which is only borrowed for
    // this call.
    auto write = editor.write;
    // The note names the line count in effect as the fallback, not a fixed default. The control is
    // limited to 0 through 1000000 and steps by 1000.
    ui::View scrollback = SettingsRow(scrollbackLabel, localized("settings.terminal.scrollback.caption"),
                                      editor.note(Key::scrollbackLines, std::to_string(configuration.scrollbackLines)),
                                      editor.resetAction(Key::scrollbackLines),
                                      NumberSetting(scrollbackLabel, configuration.scrollbackLines, 0, 1000000, 1000, std::nullopt, 96,
                                                    [write, scrollbackLabel](long long lines) {
                                                        // An empty `std::function` throws when called, so an
                                                        // editor without a write action makes this a no-op.
                                                        // Numbers leave as plain digits, for example
                                                        // "13000".
                                                        if (write) write(Key::scrollbackLines, std::to_string(lines), scrollbackLabel);
                                                    }));
    return ui::VStack(ui::HorizontalAlignment::leading(), 24,
                      {SettingsGroup(localized("settings.terminal.shellGroup"), false, {shellRow(editor, loginShell, isExecutable, shells, chooseFile)}),
                       SettingsGroup(localized("settings.terminal.scrollbackGroup"), false, {scrollback}),
                       SettingsGroup(localized("settings.terminal.tabsGroup"), false,
                                     {toggle(editor, "settings.terminal.restoreTabs", "settings.terminal.restoreTabs.caption",
                                             Key::restoreTabs, configuration.restoreTabs, "true")}),
                       SettingsGroup(localized("settings.terminal.sidebarGroup"), false,
                                     {toggle(editor, "settings.terminal.hiddenFiles", "settings.terminal.hiddenFiles.caption",
                                             Key::sidebarHiddenFiles, configuration.sidebarHiddenFiles, "false")})});
}

} // namespace korvel
