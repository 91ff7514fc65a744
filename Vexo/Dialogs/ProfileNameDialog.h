#pragma once

#include "Platform/UI/Views.h"

#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace korvel {

// Asks for the name of a new profile. Save is enabled only for a valid name that no existing
// profile holds in any letter case (a taken name is explained); the name is passed on exactly as
// typed. The owner removes the dialog. Reads the theme from the environment.
struct ProfileNameDialog {
    std::optional<std::string> profile;
    std::vector<std::string> takenNames;
    std::function<void(std::string)> onSave;
    std::function<void()> onCancel;

    ui::View view() const;
};

// Asks whether to overwrite the tab's profile or to save a new one.
struct ProfileOverwriteDialog {
    std::string name;
    std::function<void()> onOverwrite, onCreateNew, onCancel;

    ui::View view() const;
};

} // namespace korvel
