#pragma once

#include "Vexo/Configuration/Configuration.h"
#include "Vexo/Configuration/Theme.h"

#include "Platform/UI/Views.h"

#include <functional>
#include <string>

namespace korvel {

// One configuration problem in the user's words.
std::string warningMessage(const Configuration::Warning& warning);

// The bar along the window's bottom edge: the first configuration problem, how many more there
// are, and a button that dismisses them all.
struct ConfigurationWarningBar {
    std::string message;
    int moreCount = 0;
    std::function<void()> onDismiss;

    ui::View view(const Theme& theme) const;
};

} // namespace korvel
