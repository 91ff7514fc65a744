#include "Vexo/App/AppDelegate.h"

#include "Vexo/App/SettingsWindow.h"
#include "Vexo/Window/UserDefaults.h"

namespace korvel {

void AppDelegate::showSettingsWindow()
{
    if (!settingsWindow) {
        auto* front = frontWindow();
        if (!front && !windows.empty()) front = windows.front().get();
        if (!front) return;
        // Bound to this window's model for as long as it lives, also after that window closes.
        settingsWindow = std::make_unique<SettingsWindow>(front->workspace, std::nullopt, UserDefaults::standard());
        settingsWindow->centre();
    }
    settingsWindow->show();
}

} // namespace korvel
