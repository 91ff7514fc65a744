/*
 * Builds the Advanced settings page as groups of rows, together with the list of paired Macs it
 * embeds. AdvancedPane takes a SettingsEditor for values, bindings, notes and resets, and a model
 * for what the configuration does not hold, such as the pairings and the version. Reading and
 * writing of settings goes through the editor, and removing a Mac goes out through the model's
 * callback, so the views here change no setting or pairing themselves. Each view is a themed
 * closure that holds its inputs by value and lays itself out from the Theme it receives.
 */
#include "Vexo/Settings/SettingsViews.h"

#include "Vexo/Controls/ThemeStyle.h"
#include "Vexo/Settings/SettingsControls.h"

#include "Platform/Text/Text.h"
#include "Resources/Localized.h"

#include <chrono>

namespace korvel {

namespace {

using Key = Configuration::Key;

// The same key feeds the binding, the note and the reset action, so the three parts of a row
// cannot drift onto different settings. The fallback goes to the note as configuration text rather
// than as a bool, for instance "true" for shellIntegration and "false" for allowRemoteTabs.
ui::View toggle(const SettingsEditor& editor, const std::string& label, std::string caption, Key key, bool value, const char* fallback)
{
    return SettingsToggle(label, std::move(caption), editor.binding<bool>(key, value, settingText, label), editor.note(key, fallback),
                          editor.resetAction(key));
}

// Expects at least one line, since the heading and the box are drawn whatever the vector holds;
// AdvancedPane checks for that before calling.
ui::View unusedLinesView(std::vector<SettingsEditor::Line> lines)
{
    // The lines are captured by copy because the closure is kept inside the returned view and may
    // run after the caller's vector is gone.
    return themed([lines](const Theme& theme) {
        bool minimal = theme.name == Theme::Name::minimal;
        std::vector<ui::View> rows;
        for (const auto& line : lines) {
            // The line number is both the visible first column and the row's identity, so the
            // numbers have to be distinct within the list. The number keeps its own size while the
            // text takes the remaining width. Baseline alignment keeps the two columns level
            // although their content differs.
            rows.push_back(ui::GridRow({ui::Text(localizedFormat("settings.advanced.unknownKeys.line ", static_cast<long long>(line.number)))
                                            .foreground(uiColor(theme.textMuted))
                                            .fixedSize(),
                                        ui::Text(line.text)
                                            .foreground(uiColor(theme.terminalText))
                                            .frame(ui::FlexFrame().maxWidth(ui::infinity).alignment(ui::Alignment::leading()))
                                            .textSelection()},
                                       ui::VerticalAlignment::firstTextBaseline())
                               .id(static_cast<std::uint64_t>(line.number)));
        }
        // Only a minimal theme that is not CRT gets rounded corners; a radius of 0 makes the same
        // shape a plain rectangle for the others.
        double r = minimal && !theme.isCRT ? theme.controlCornerRadius() : 0;
        auto shape = ui::RoundedRectangle(r);
        // The order of the modifiers matters. Padding comes before the background so that the fill
        // reaches past the text, and the border is laid over the clipped box with the same shape
        // so that both follow one outline. The border ignores hits, which leaves the text below it
        // selectable.
        ui::View box = textRole(ui::Grid(rows, ui::Alignment::leading(), 24, 8), TextRole::settingsCode, theme)
                           .padding(12)
                           .frame(ui::FlexFrame().maxWidth(ui::infinity).alignment(ui::Alignment::leading()))
                           .background(uiColor(minimal ? theme.windowBackground : theme.terminalBackground))
                           .clipShape(shape)
                           .overlay(shape.stroke(uiColor(minimal ? theme.border : theme.borderStrong)).allowsHitTesting(false));
        return ui::VStack(ui::HorizontalAlignment::leading(), 8,
                          {ui::VStack(ui::HorizontalAlignment::leading(), 4,
                                      {textRole(ui::Text(localized("settings.advanced.unknownKeys")), TextRole::settingsLabel, theme)
                                           .foreground(uiColor(theme.tabText)),
                                       textRole(ui::Text(localized("settings.advanced.unknownKeys.caption")), TextRole::settingsCaption, theme)
                                           .foreground(uiColor(theme.textMuted))}),
                           box})
            .padding(ui::verticalEdges, minimal ? 16 : 12);
    });
}

// The argument counts whole seconds from the epoch of system_clock, not milliseconds: 86400 stands
// for one day after the epoch.
std::string pairingDate(int64_t seconds)
{
    return text::abbreviatedDateText(std::chrono::system_clock::time_point(std::chrono::seconds(seconds)));
}

} // namespace

// The column is built in a fixed order: heading, then the failure note if there is one, then
// either the empty text or one row per Mac. The failure does not depend on the list, so it can
// also appear above the empty text. onRemove is called without a test, so it must hold a callable
// whenever macs has entries.
ui::View PairedMacList(std::vector<PairedMac> macs, std::function<void(const PairedMac&)> onRemove, std::optional<std::string> forgetFailure)
{
    return themed([macs, onRemove, forgetFailure](const Theme& theme) {
        std::vector<ui::View> items{textRole(ui::Text(localized("settings.advanced.pairedMacs")), TextRole::settingsLabel, theme)
                                        .foreground(uiColor(theme.tabText))
                                        .padding(ui::Edge::top, 12)};
        if (forgetFailure) {
            items.push_back(SettingsNoteView(SettingsNote{
                                SettingsNote::Kind::error,
                                ui::AttributedString(localizedFormat("settings.advanced.pairedMacs.forgetFailed ", *forgetFailure))})
                                .padding(ui::Edge::top, 8));
        }
        if (macs.empty()) {
            items.push_back(textRole(ui::Text(localized("settings.advanced.pairedMacs.empty")), TextRole::settingsCaption, theme)
                                .foreground(uiColor(theme.textMuted))
                                .padding(ui::verticalEdges, 8));
        }
        for (const auto& mac : macs) {
            // The button captures a copy of the whole record, so onRemove receives the Mac drawn
            // in this row and not a position that could shift. The children stay separate for
            // accessibility, with the Mac's name labelling the group, which tells otherwise
            // identical remove buttons apart.
            ui::View row = ui::HStack(ui::VerticalAlignment::center(), 16,
                                      {ui::VStack(ui::HorizontalAlignment::leading(), 4,
                                                  {textRole(ui::Text(mac.name), TextRole::settingsLabel, theme).foreground(uiColor(theme.tabText)),
                                                   textRole(ui::Text(localizedFormat("settings.advanced.pairedMacs.paired ", pairingDate(mac.pairedAt))),
                                                            TextRole::settingsCaption, theme)
                                                       .foreground(uiColor(theme.textMuted))})
                                           .frame(ui::FlexFrame().maxWidth(ui::infinity).alignment(ui::Alignment::leading())),
                                       ui::Button(localized("settings.advanced.pairedMacs.remove"), [onRemove, mac] { onRemove(mac); })
                                           .buttonStyle(SettingsButtonStyle(theme))})
                               .padding(ui::verticalEdges, 8)
                               .accessibilityElement(ui::AccessibilityChildren::contain)
                               .accessibilityLabel(mac.name);
            // The identity comes from the pairing's id and not its name, so two Macs with the same
            // name remain two rows.
            items.push_back(row.id(mac.id.text()));
        }
        return ui::VStack(ui::HorizontalAlignment::leading(), 0, items);
    });
}

ui::View AdvancedPane(const SettingsEditor& editor, const AdvancedPaneModel& model)
{
    return themed([editor, model](const Theme& theme) {
        const auto& configuration = editor.configuration;
        // The configuration file row is present in any case, while the unused lines join it only
        // when there are some. That keeps a heading from standing over an empty box.
        std::vector<ui::View> fileRows{ConfigurationFileRow(model.configurationFile)};
        if (auto lines = editor.unusedLines(); !lines.empty()) fileRows.push_back(unusedLinesView(lines));
        return ui::VStack(
            ui::HorizontalAlignment::leading(), 24,
            {SettingsGroup(localized("settings.advanced.shellGroup"), false,
                           {toggle(editor, localized("settings.advanced.shellIntegration"), localized("settings.advanced.shellIntegration.caption"),
                                   Key::shellIntegration, configuration.shellIntegration, "true")}),
             SettingsGroup(localized("settings.advanced.remoteGroup"), false,
                           {toggle(editor, localized("settings.advanced.allowRemoteTabs"),
                                   localizedFormat("settings.advanced.allowRemoteTabs.caption ", model.displayName), Key::allowRemoteTabs,
                                   configuration.allowRemoteTabs, "false"),
                            PairedMacList(model.pairedMacs, model.onRemovePairedMac, model.forgetFailure)}),
             SettingsGroup(localized("settings.advanced.debugGroup"), false,
                           {toggle(editor, localized("settings.advanced.frameStats"), localized("settings.advanced.frameStats.caption"),
                                   Key::frameStatsAlways, configuration.frameStatsAlways, "false")}),
             SettingsGroup(localized("settings.advanced.fileGroup"), false, fileRows),
             textRole(ui::Text(localizedFormat("settings.advanced.version ", model.version)), TextRole::settingsCaption, theme)
                 .foreground(uiColor(theme.textMuted))});
    });
}

} // namespace korvel
