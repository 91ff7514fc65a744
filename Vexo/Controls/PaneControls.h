#pragma once

#include "Vexo/Configuration/TextRole.h"
#include "Vexo/Configuration/Theme.h"

#include "Platform/UI/Views.h"

#include <string>

namespace korvel {

// A titled group of a sidebar pane: an etched frame with the title (upper-cased) set into its top
// edge. Reads the theme from the environment.
ui::View PaneGroup(std::string title, ui::View content);

// Two one-point outlines: a light one shifted one point right and down, under a dark one.
ui::View EtchedFrame(const Theme& theme);

// The look of single-line text fields of panes and dialogs, around the field.
ui::View PaneFieldStyle(ui::View field, const Theme& theme, TextRole role, bool isEditing, bool isUnlit);

// A dashed horizontal separator, exactly one point high. Reads the theme from the environment.
ui::View DashedRule();

} // namespace korvel
