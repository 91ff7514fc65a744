#pragma once

#include "Platform/UI/MenuBar.h"
#include "Vexo/App/WindowCommands.h"

#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace korvel {

// The modifiers of the original design's key equivalents; `commandShortcut` turns them into this
// platform's: Command is Ctrl+Shift, Option+Command is Ctrl+Alt, and Shift (or Control) with
// Command adds Alt to Ctrl+Shift, so no two items share a key. Control alone stays Control.
enum MenuModifier : unsigned { command = 1, shiftKey = 2, option = 4, controlKey = 8 };
ui::KeyCombo commandShortcut(std::uint32_t key, unsigned modifiers);

// The application's part of the menu bar: its own commands and what they need to know.
struct AppCommands {
    std::string displayName;
    std::function<void()> showAbout;
    std::function<void()> showSettings;
    std::function<void()> hide;
    std::function<void()> showAll;
    std::function<void()> quit;
    std::function<void()> newWindow;
    std::function<void(const std::string& profile)> newProfileWindow;
    // The profile of the front window's selected tab.
    std::function<std::optional<std::string>()> currentProfile;
    // The open windows by title; choosing one brings it to the front.
    std::function<std::vector<std::pair<std::string, std::function<void()>>>()> windows;
};

// Edit commands go to the focused view (the terminal, a text field).
struct EditCommands {
    std::function<void()> copy;
    std::function<void()> paste;
    std::function<void()> selectAll;
    std::function<void()> jumpToPreviousCommand;
    std::function<void()> jumpToNextCommand;
};

// A window's commands as the menu bar sends them.
struct WindowMenuCommands {
    WindowCommands* commands = nullptr;
    EditCommands edit;
    std::function<void()> closeWindow;
    std::function<void()> minimize;
    // While true (a sheet is up on the window) the window takes no command.
    std::function<bool()> isBusy;
};

// A git pane's title in the View menu.
std::string gitPaneMenuTitle(GitPane pane);

// The menu bar: App, Shell, Edit, View and Window menus, as the models have them now.
std::vector<ui::Menu> makeMainMenu(const AppCommands& app, const WindowMenuCommands& window);

} // namespace korvel
