/*
 * Builds two modal forms around saving a profile: one that asks for a new name and one that asks
 * what to do with an existing profile. Both only draw and report through callbacks; storing the
 * profile is left to the owner. The name form keeps its text and focus in view state, judges the
 * name on every rebuild, and judges it once more at the moment of saving.
 */
#include "Vexo/Dialogs/ProfileNameDialog.h"

#include "Vexo/Dialogs/DialogTexts.h"

#include "Vexo/Controls/ButtonStyles.h"
#include "Vexo/Controls/Dialog.h"
#include "Vexo/Controls/PaneControls.h"
#include "Vexo/Controls/ThemeStyle.h"
#include "Vexo/Files/ShellQuoting.h"

#include "Platform/UI/ViewHost.h"

#include "Resources/Localized.h"

namespace korvel {

// The name lives in the build context's state and not in the struct, so it survives rebuilds while
// the struct is copied into the closure.
ui::View ProfileNameDialog::view() const
{
    ProfileNameDialog dialog = *this;
    return ui::Dynamic([dialog](ui::BuildContext& context) {
        const Theme& theme = context.environment<ThemeKey>();
        auto name = context.state(std::string());
        auto isNameFocused = context.state(false);
        // A taken name is kept apart from an invalid one because only the taken name gets an
        // explanation; an invalid or empty name merely leaves Save disabled.
        const bool taken = isProfileNameTaken(*name, dialog.takenNames);
        const bool savable = isValidProfileName(*name) && !taken;
        // Checked again when it runs: the name may have changed since the view was drawn.
        auto save = [name, takenNames = dialog.takenNames, onSave = dialog.onSave] {
            // Taken as a copy so the text that is checked is the very text handed to onSave. The
            // closure holds the state handle, not the name as it was when drawn.
            const std::string typed = *name;
            if (isValidProfileName(typed) && !isProfileNameTaken(typed, takenNames) && onSave) onSave(typed);
        };

        // Return in the field runs the same save closure as the button. The field's submit does
        // not pass through the button's disabled state, so the checks inside save are what stop a
        // bad name here.
        ui::View field = PaneFieldStyle(ui::TextField(localized("profile.save.name"), name.binding()), theme, TextRole::paneMessage, true, false)
                             .focused(isNameFocused.binding())
                             .onSubmit(save)
                             .onAppear([isNameFocused] { isNameFocused.set(true); });
        std::vector<ui::View> content{ui::HStack(ui::VerticalAlignment::center(), 8,
                                                 {textRole(ui::Text(localized("profile.save.name")), TextRole::sheetText, theme)
                                                      .foreground(uiColor(dialogText(theme))),
                                                  field})};
        if (taken) {
            content.push_back(textRole(ui::Text(localized("profile.save.taken")), TextRole::paneNote, theme).foreground(uiColor(dialogMutedText(theme))));
        }
        // The zero-length spacer takes the spare width and moves both buttons to the trailing
        // edge. Escape cancels whatever has been typed.
        content.push_back(ui::HStack(ui::VerticalAlignment::center(), 8,
                                     {ui::Spacer(0),
                                      ui::Button(localized("profile.cancel"), dialog.onCancel)
                                          .buttonStyle(DialogButtonStyle(theme, false, true))
                                          .keyboardShortcut(ui::KeyCombo::of(ui::Key::escape)),
                                      ui::Button(localized("profile.save.button"), save)
                                          .buttonStyle(DialogButtonStyle(theme, true, savable))
                                          .keyboardShortcut(ui::KeyCombo::of(ui::Key::returnKey))
                                          .disabled(!savable)}));
        // With a profile given, the message names it; without one, a general text stands in its
        // place.
        std::string message = dialog.profile ? localizedFormat("profile.save.message.withProfile ", *dialog.profile)
                                             : localized("profile.save.message");
        return Dialog(dialogLookText("profile.save.title", theme), message, true,
                      ui::VStack(ui::HorizontalAlignment::leading(), 12, content));
    });
}

// Keeps no state: each button leads straight to its callback. Return is bound to overwriting and
// Escape to cancelling, while saving a new profile has no shortcut and needs a click.
ui::View ProfileOverwriteDialog::view() const
{
    ProfileOverwriteDialog dialog = *this;
    return themed([dialog](const Theme& theme) {
        // Three titles that must stay whole: they stack when the look's font makes the row too wide.
        auto buttons = DialogButtonRow({ui::Button(localized("profile.cancel"), dialog.onCancel)
                                            .buttonStyle(DialogButtonStyle(theme, false, true))
                                            .keyboardShortcut(ui::KeyCombo::of(ui::Key::escape)),
                                        ui::Button(dialogLookText("profile.createNew", theme), dialog.onCreateNew)
                                            .buttonStyle(DialogButtonStyle(theme, false, true)),
                                        ui::Button(localized("profile.overwrite.button"), dialog.onOverwrite)
                                            .buttonStyle(DialogButtonStyle(theme, true, true))
                                            .keyboardShortcut(ui::KeyCombo::of(ui::Key::returnKey))});
        // The trailing space belongs to the key, as with the other formatted texts here, so it is
        // added after the key for the look is chosen.
        return Dialog(localizedFormat(dialogLookKey("profile.overwrite.title", theme) + " ", dialog.name),
                      localizedFormat("profile.overwrite.message ", dialog.name), true, buttons);
    });
}

} // namespace korvel
