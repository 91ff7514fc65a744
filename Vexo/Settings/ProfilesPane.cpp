/*
 * Builds the Profiles settings page and the two dialogs for deleting and renaming a profile, along
 * with the name checks the rename dialog relies on. The page draws one row per profile from its
 * model and reports button presses through the model's callbacks, passing the profile's name as
 * its key. The dialogs likewise only call the functions they were given; nothing here alters a
 * stored profile. The same rename check governs both the button's state and the action itself, so
 * a refused name does not reach onRename.
 */
#include "Vexo/Settings/SettingsViews.h"

#include "Vexo/Controls/ButtonStyles.h"
#include "Vexo/Controls/Dialog.h"
#include "Vexo/Controls/PaneControls.h"
#include "Vexo/Controls/ThemeStyle.h"
#include "Vexo/Files/ShellQuoting.h"
#include "Vexo/Settings/SettingsControls.h"

#include "Resources/Localized.h"

#include <algorithm>

namespace korvel {

// The tab count is left out when it is zero or negative. With 3 variables and 0 tabs the result is
// just the variables text; with 2 tabs that text and the tabs text are both inserted into the row
// format.
std::string profileCaption(const ProfileSummary& profile, int openTabs)
{
    auto variables = localizedFormat("settings.profiles.variables ", static_cast<long long>(profile.variableCount));
    if (openTabs < 1) return variables;
    return localizedFormat("settings.profiles.row ", variables, localizedFormat("settings.profiles.openTabs ", static_cast<long long>(openTabs)));
}

ui::View ProfilesPane(const ProfilesPaneModel& model)
{
    return themed([model](const Theme& theme) {
        bool classic = isClassicNamed(theme);
        auto style = SettingsButtonStyle(theme);
        // The classic looks list the profiles on the terminal's background: their texts read there.
        const ThemeColor& under = classic ? theme.terminalBackground : theme.windowBackground;
        // Both text colours are worked out against the fill that ends up behind the rows. If the
        // background of the classic list below changes, the choice of under has to change with it.
        const ThemeColor nameColour = readableColour(theme.tabText, under, theme.terminalText);
        const ThemeColor captionColour = mutedText(under, theme);
        std::vector<ui::View> rows;
        for (const auto& profile : model.profiles) {
            auto name = profile.name;
            // Without a counting callback the number is 0, which makes profileCaption drop the
            // part about tabs.
            int tabs = model.openTabCount ? model.openTabCount(name) : 0;
            // The buttons hold their own copies of the model and the name, so they keep working
            // after the closure that built the row has returned. onRename and onDelete are called
            // without a test, so the model must supply both when it lists profiles.
            ui::View row = ui::HStack(ui::VerticalAlignment::center(), 16,
                                      {ui::VStack(ui::HorizontalAlignment::leading(), 4,
                                                  {textRole(ui::Text(name), TextRole::settingsLabel, theme).foreground(uiColor(nameColour)),
                                                   textRole(ui::Text(profileCaption(profile, tabs)), TextRole::settingsCaption, theme)
                                                       .foreground(uiColor(captionColour))})
                                           .frame(ui::FlexFrame().maxWidth(ui::infinity).alignment(ui::Alignment::leading())),
                                       ui::Button(localized("settings.profiles.rename"), [model, name] { model.onRename(name); }).buttonStyle(style),
                                       ui::Button(localized("settings.profiles.delete"), [model, name] { model.onDelete(name); }).buttonStyle(style)})
                               .padding(ui::verticalEdges, classic ? 8 : 12)
                               .accessibilityElement(ui::AccessibilityChildren::contain)
                               .accessibilityLabel(name);
            // The name doubles as the row's identity, so the names in the model have to be
            // distinct.
            rows.push_back(row.id(name));
        }
        std::vector<ui::View> content;
        if (rows.empty()) {
            // The wording depends on the classic test but the styling on isCRT. For CRT the
            // uppercase conversion is applied to the text before it gets its role.
            ui::View title = ui::Text(localized(classic ? "settings.profiles.empty.classic" : "settings.profiles.empty.minimal"));
            title = theme.isCRT ? textRole(title.textCase(ui::TextCase::uppercase), TextRole::sectionLabel, theme)
                                : textRole(title, TextRole::settingsLabel, theme);
            content.push_back(ui::VStack(ui::HorizontalAlignment::center(), 4,
                                         {title.foreground(uiColor(theme.tabText)),
                                          textRole(ui::Text(localized("settings.profiles.empty.caption")), TextRole::settingsCaption, theme)
                                              .foreground(uiColor(theme.textMuted))
                                              .multilineTextAlignment(ui::TextAlignment::center)})
                                  .frame(ui::FlexFrame().maxWidth(ui::infinity))
                                  .padding(ui::verticalEdges, 24));
        } else if (classic) {
            // Puts a line of height 1 between neighbouring rows and none before the first or after
            // the last: 3 rows give 5 entries. The stack's spacing is 0, so the rows' own padding
            // provides the distance.
            std::vector<ui::View> stack;
            for (size_t i = 0; i < rows.size(); ++i) {
                if (i > 0) stack.push_back(ui::ColorView(uiColor(theme.bevelShadow)).opacity(0.6).frame(std::nullopt, 1));
                stack.push_back(rows[i]);
            }
            // The horizontal padding comes before the background and so lies inside the filled
            // box; the vertical padding comes after the border and so lies outside it. Swapping
            // them would stretch the box vertically and let the rows touch its sides. The border
            // ignores hits, so the buttons under it still receive clicks.
            content.push_back(ui::VStack(ui::HorizontalAlignment::center(), 0, stack)
                                  .padding(ui::horizontalEdges, 12)
                                  .background(uiColor(theme.terminalBackground))
                                  .overlay(ui::Rectangle().strokeBorder(uiColor(theme.borderStrong)).allowsHitTesting(false))
                                  .padding(ui::verticalEdges, 12));
        } else {
            // Other looks hand the rows straight to the group, with no box or dividers of their
            // own.
            content = rows;
        }
        std::vector<ui::View> block{SettingsGroup(localized("settings.profiles.group"), false, content)};
        // The caption is dropped for an empty list, where the placeholder already carries its own
        // explanation.
        if (!model.profiles.empty()) {
            block.push_back(textRole(ui::Text(localized("settings.profiles.caption")), TextRole::settingsCaption, theme)
                                .foreground(uiColor(theme.textMuted))
                                .padding(ui::Edge::leading, 4));
        }
        // The path stays on one line and is shortened in the middle, so its beginning and the
        // folder's own name remain readable. It takes all the width the button leaves.
        ui::View folder = ui::HStack(ui::VerticalAlignment::center(), 12,
                                     {textRole(ui::Text(model.folderPath), TextRole::sheetCaption, theme)
                                          .foreground(uiColor(theme.textMuted))
                                          .lineLimit(1)
                                          .truncationMode(ui::TruncationMode::middle)
                                          .frame(ui::FlexFrame().maxWidth(ui::infinity).alignment(ui::Alignment::leading()))
                                          .textSelection(),
                                      ui::Button(localized("settings.configurationFile.showInFinder"), model.onShowInFinder).buttonStyle(style)})
                              .padding(ui::verticalEdges, classic ? 12 : 16);
        return ui::VStack(ui::HorizontalAlignment::leading(), 24,
                          {ui::VStack(ui::HorizontalAlignment::leading(), 8, block),
                           SettingsGroup(localized("settings.profiles.folderGroup"), false, {folder})});
    });
}

// The dialogs.

bool isProfileRenameTaken(const std::string& name, const std::string& newName, const std::vector<std::string>& takenNames)
{
    // The profile's present name is taken out first, because it is in use only by the profile
    // being renamed. For name "dev" and taken names {"dev", "ops"}, the new name is checked
    // against {"ops"} alone. The removal compares exactly, so an entry that differs only in case
    // stays in the list.
    std::vector<std::string> others;
    for (const auto& taken : takenNames)
        if (taken != name) others.push_back(taken);
    return isProfileNameTaken(newName, others);
}

// An unchanged name is refused here even though isProfileRenameTaken does not count it as taken,
// so there has to be a real change as well as a valid and free name.
bool canRenameProfile(const std::string& name, const std::string& newName, const std::vector<std::string>& takenNames)
{
    return newName != name && isValidProfileName(newName) && !isProfileRenameTaken(name, newName, takenNames);
}

namespace {

// isDefault picks the shortcut as well as the style: Return for the default button, Escape for the
// other. A dialog should therefore hold one of each, or two buttons would compete for a key.
// isEnabled goes to both the style and disabled, so that look and behaviour agree.
ui::View dialogButton(const Theme& theme, std::string title, bool isDefault, bool isEnabled, std::function<void()> action)
{
    return ui::Button(std::move(title), std::move(action))
        .buttonStyle(DialogButtonStyle(theme, isDefault, isEnabled))
        .keyboardShortcut(ui::KeyCombo::of(isDefault ? ui::Key::returnKey : ui::Key::escape))
        .disabled(!isEnabled);
}

} // namespace

// Deleting is the default button, so Return confirms and Escape cancels. The dialog does not close
// itself; the callbacks have to see to that.
ui::View ProfileDeleteDialog(std::string name, std::function<void()> onDelete, std::function<void()> onCancel)
{
    return themed([=](const Theme& theme) {
        auto title = localizedFormat(isClassicNamed(theme) ? "profile.delete.title.classic " : "profile.delete.title.minimal ", name);
        return Dialog(title, localized("profile.delete.message"), true,
                      ui::HStack(ui::VerticalAlignment::center(), 8,
                                 {ui::Spacer(0), dialogButton(theme, localized("profile.cancel"), false, true, onCancel),
                                  dialogButton(theme, localized("profile.delete.button"), true, true, onDelete)}));
    });
}

ui::View ProfileRenameDialog(std::string name, std::vector<std::string> takenNames, std::function<void(std::string)> onRename,
                             std::function<void()> onCancel)
{
    // Uses ui::Dynamic where the other views use themed, because the dialog needs state for the
    // typed text and the focus. The theme is therefore read from the environment by hand.
    return ui::Dynamic([=](ui::BuildContext& cx) {
        const Theme& theme = cx.environment<ThemeKey>();
        // The state starts with the current name, so the field opens filled in and the rename
        // button disabled until the text changes.
        auto newName = cx.state<std::string>(name);
        auto isNameFocused = cx.state<bool>(false);
        // The two results are kept apart because they answer different questions. taken selects
        // the error note, while allowed enables the button; an unchanged name disables the button
        // without showing an error.
        bool taken = isProfileRenameTaken(name, *newName, takenNames);
        bool allowed = canRenameProfile(name, *newName, takenNames);
        // The check is repeated at the moment of the call because the text field also submits
        // through this closure, and that path does not pass the disabled button. Without it,
        // submitting could hand onRename an invalid, taken or unchanged name.
        auto rename = [=] {
            if (canRenameProfile(name, *newName, takenNames)) onRename(*newName);
        };
        auto title = localizedFormat(isClassicNamed(theme) ? "profile.rename.title.classic " : "profile.rename.title.minimal ", name);
        ui::View field = PaneFieldStyle(ui::TextField(localized("profile.save.name"), newName.binding())
                                            .focused(isNameFocused.binding())
                                            .onSubmit(rename),
                                        theme, TextRole::paneMessage, false, false);
        ui::View note = textRole(ui::Text(localized(taken ? "profile.rename.taken" : "profile.rename.caption")), TextRole::paneNote, theme)
                            .foreground(uiColor(taken ? theme.statusError : theme.textMuted))
                            .frame(ui::FlexFrame().maxWidth(ui::infinity).alignment(ui::Alignment::leading()));
        // The spacer pushes both buttons to the trailing side. Focus is set only when the dialog
        // appears, so the name can be typed over without a click first.
        return Dialog(title, std::nullopt, true,
                      ui::VStack(ui::HorizontalAlignment::leading(), 12,
                                 {ui::VStack(ui::HorizontalAlignment::leading(), 8, {field, note}),
                                  ui::HStack(ui::VerticalAlignment::center(), 8,
                                             {ui::Spacer(0), dialogButton(theme, localized("profile.cancel"), false, true, onCancel),
                                              dialogButton(theme, localized("profile.rename.button"), true, allowed, rename)})}))
            .onAppear([isNameFocused] { isNameFocused.set(true); });
    });
}

} // namespace korvel
