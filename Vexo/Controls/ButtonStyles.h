#pragma once

#include "Vexo/Configuration/Theme.h"

#include "Platform/UI/Views.h"

namespace korvel {

// The button looks of panes, strips, lists and dialogs. Each only draws; the action is the button's.
// Classic-named looks (classic, win95) draw bevelled surfaces, minimal-named ones (minimal,
// minimal-zero, crt) flat fills; the crt look has its own marks and inverse video.

// Text commands drawn as "[" LABEL "]" with the button text role, in every look.
ui::ButtonStyle BracketedButtonStyle(const Theme& theme);
// Text or icon-and-text actions of the sidebar panes and the file strip.
ui::ButtonStyle PaneActionButtonStyle(const Theme& theme, bool isCompact);
// Lays out an icon and a title of a pane action: the icon column follows the terminal font size.
ui::View PaneActionIconLabel(ui::View icon, ui::View title, const Theme& theme, bool isEnabled);
// Whole-row actions in lists, with a trailing chevron.
ui::ButtonStyle ListedActionButtonStyle(const Theme& theme);
// Small square icon buttons, 24 by 24.
ui::ButtonStyle PaneIconButtonStyle(const Theme& theme, bool isEnabled, bool isQuiet);
// The pickers of sidebar panes and of git panel panes.
ui::ButtonStyle SidebarPaneButtonStyle(const Theme& theme, bool isSelected);
ui::ButtonStyle GitPaneButtonStyle(const Theme& theme, bool isSelected);
// The buttons of dialogs: the default one is emphasised (a ring, or a tinted fill); in the Win95
// look the emphasis follows the button that holds the keyboard, as Return presses that one.
ui::ButtonStyle DialogButtonStyle(const Theme& theme, bool isDefault, bool isEnabled);

// Width of the pane action's icon column (16 at the base size 13) and the crt marker column (12).
double paneActionIconWidth(const Theme& theme);
double paneActionMarkerWidth(const Theme& theme);

} // namespace korvel
