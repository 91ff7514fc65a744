#pragma once

#include "Vexo/Configuration/Theme.h"

#include "Platform/UI/Views.h"

#include <string>
#include <vector>

namespace korvel::controlstest {

// One picture of a control in a look: the view drawn on the theme's window background.
struct Sample {
    std::string name;
    ui::Size size;
    ui::View view;
    // Drawn only in the win95 look (the others draw nothing at all).
    bool win95Only = false;
};

std::vector<Sample> gallerySamples(const Theme& theme);

} // namespace korvel::controlstest
