/*
 * Builds the dialog for the profile save pending on the selected tab and runs the saves it starts.
 * The tab is read once, when the view is built, and the dynamic part works from that copy. Both
 * dialogs use one save function, which runs a task on the main executor, while their other buttons
 * change the tab's profileSave through the workspace. The task and the view share two states: one
 * refuses a second save while the first runs, the other puts an alert over the dialog.
 */
#include "Vexo/Dialogs/WindowProfileDialog.h"

#include "Vexo/Dialogs/ProfileNameDialog.h"

#include "Vexo/Controls/ButtonStyles.h"
#include "Vexo/Controls/Dialog.h"
#include "Vexo/Controls/ThemeStyle.h"

#include "Platform/Runtime/Executors.h"
#include "Platform/Runtime/Task.h"
#include "Platform/UI/ViewHost.h"

#include "Resources/Localized.h"

#include <asio/awaitable.hpp>

namespace korvel {

ui::View WindowProfileDialog(std::shared_ptr<Navigation> navigation, std::shared_ptr<Workspace> workspace)
{
    // Only what the dialog shows is taken from the selected tab, and only while it shows.
    struct Shown {
        UUID id;
        ProfileSave save;
        std::optional<std::string> profile;
    };
    std::optional<Shown> shown;
    // Both profileSave and an environment are needed; otherwise nothing is shown. A tab without a
    // profile still gets its dialog, just with no name to offer.
    if (const Tab* tab = navigation->selected(); tab && tab->profileSave && tab->environment)
        shown = Shown{tab->id, *tab->profileSave, tab->environment->profile ? std::optional(tab->environment->profile->name) : std::nullopt};
    return ui::Dynamic([shown, workspace](ui::BuildContext& context) -> ui::View {
        // Kept while the dialog is hidden too, so a save under way still guards and reports.
        auto failedToSave = context.state(false);
        auto isWriting = context.state(false);
        if (!shown) return ui::View();
        const UUID id = shown->id;
        // The handlers lock this when they run and do nothing if the workspace is gone. A started
        // save holds a strong reference until it finishes.
        std::weak_ptr<Workspace> weak = workspace;
        auto save = [weak, id, failedToSave, isWriting](std::string name, bool overwriting) {
            if (*isWriting) return;
            auto self = weak.lock();
            if (!self) return;
            // Set before the task is spawned, so a second press that comes before the task first
            // runs is already refused.
            isWriting.set(true);
            // Everything is passed as a parameter because the lambda is a temporary: its captures
            // would be gone once the coroutine suspends, while parameters live in the coroutine's
            // frame.
            spawnTask(mainExecutor(),
                      [](std::shared_ptr<Workspace> workspace, std::string name, UUID id, bool overwriting, ui::State<bool> failed,
                         ui::State<bool> writing) -> asio::awaitable<void> {
                          bool written = false;
                          try {
                              // Named: g++ 12 destroys temporaries inside a co_await expression twice.
                              auto saving = workspace->saveProfile(name, id, overwriting);
                              written = co_await std::move(saving);
                          } catch (...) {
                              // Clearing the flag here keeps an exception from blocking every
                              // later save. The error is rethrown so that it still reaches
                              // spawnTask.
                              writing.set(false);
                              failed.set(true);
                              throw;
                          }
                          // A false result raises the alert just as an exception does, and a
                          // success clears an earlier failure.
                          failed.set(!written);
                          writing.set(false);
                      }(self, std::move(name), id, overwriting, failedToSave, isWriting),
                      "Save profile");
        };
        auto setSave = [weak, id](std::optional<ProfileSave> value) {
            if (auto self = weak.lock()) self->setProfileSave(id, value);
        };
        const auto& profile = shown->profile;

        ui::View dialog;
        if (shown->save == ProfileSave::overwriting) {
            const std::string name = profile.value_or("");
            dialog = ProfileOverwriteDialog{name, [save, name] { save(name, true); }, [setSave] { setSave(ProfileSave::naming); },
                                            [setSave] { setSave(std::nullopt); }}
                         .view();
        } else {
            // The id contains the tab's id, so the name dialog of one tab is distinct from
            // another's and typed text stays with its tab.
            dialog = ProfileNameDialog{profile, workspace->profileNames(), [save](std::string name) { save(std::move(name), false); },
                                       [setSave] { setSave(std::nullopt); }}
                         .view()
                         .id(id.text() + ".naming");
        }
        // The same layers whether the alert shows or not: the dialog under it keeps what was typed.
        if (!*failedToSave) return ui::ZStack({dialog, nothing()});
        const Theme& theme = context.environment<ThemeKey>();
        // Return and Escape both press the single button, which clears only the failure flag, so
        // the dialog underneath stays open for another try.
        ui::View alert = Dialog(localized("profile.saveFailed.title"), std::nullopt, false,
                                ui::HStack(ui::VerticalAlignment::center(), 8,
                                           {ui::Spacer(0), ui::Button(localized("profile.saveFailed.dismiss"), [failedToSave] { failedToSave.set(false); })
                                                               .buttonStyle(DialogButtonStyle(theme, true, true))
                                                               .keyboardShortcut(ui::KeyCombo::of(ui::Key::returnKey))
                                                               .keyboardShortcut(ui::KeyCombo::of(ui::Key::escape))}));
        return ui::ZStack({dialog, alert});
    });
}

} // namespace korvel
