/*
 * Shows the navigation's pending question with a cancel and a confirm button, or an empty view
 * when there is none. Each button sends its yes or no back to the navigation together with the
 * question's id, which ties the answer to the question that was on screen.
 */
#include "Vexo/Dialogs/WindowQuestionDialog.h"

#include "Vexo/Controls/ButtonStyles.h"
#include "Vexo/Controls/Dialog.h"
#include "Vexo/Controls/ThemeStyle.h"

namespace korvel {

ui::View WindowQuestionDialog(std::shared_ptr<Navigation> navigation)
{
    const auto& pending = navigation->question();
    if (!pending) return ui::View();
    const Question& question = *pending;
    // The fields are copied because question refers into the navigation, while the builder and
    // button handlers can run after that question has been replaced.
    return themed([navigation, id = question.id, title = question.title, message = question.message,
                      confirmTitle = question.confirmTitle, cancelTitle = question.cancelTitle,
                      confirmIsDefault = question.confirmIsDefault](const Theme& theme) {
        auto escape = ui::KeyCombo::of(ui::Key::escape);
        auto returnKey = ui::KeyCombo::of(ui::Key::returnKey);
        ui::View cancel = ui::Button(ui::Text(cancelTitle), [navigation, id] { navigation->answer(false, id); })
                              .buttonStyle(DialogButtonStyle(theme, !confirmIsDefault, true))
                              .keyboardShortcut(escape);
        ui::View confirm = ui::Button(ui::Text(confirmTitle), [navigation, id] { navigation->answer(true, id); })
                               .buttonStyle(DialogButtonStyle(theme, confirmIsDefault, true));
        // Return goes to the default answer; a question whose yes is risky keeps Return on Cancel.
        if (confirmIsDefault) confirm = confirm.keyboardShortcut(returnKey);
        else cancel = cancel.keyboardShortcut(returnKey);
        auto buttons = ui::HStack(ui::VerticalAlignment::center(), 8, {ui::Spacer(0), cancel, confirm});
        return Dialog(title, message, false, buttons);
    });
}

} // namespace korvel
