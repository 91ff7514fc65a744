#pragma once

#include "Vexo/Configuration/Theme.h"

#include "Platform/UI/Views.h"

#include <optional>
#include <string>

namespace korvel {

// The one modal dialog of the window: a dimmed backdrop over its whole area (taps on it are
// consumed) and a themed box near the top with the title, an optional message and the caller's
// content. The dialog has no actions: the caller's buttons inside do the work, and the caller
// removes the dialog to close it. It takes the keyboard focus when shown, and the keyboard and
// pointer stay inside it while it is shown. Title and message are drawn as plain text.
ui::View Dialog(std::string title, std::optional<std::string> message, bool uppercasesTitle, ui::View content);

// A dialog's buttons, first to last, at the trailing edge of one row; each title stays whole on
// one line, and when the row does not fit the box they stand one above the other.
ui::View DialogButtonRow(std::vector<ui::View> buttons);

// What the dialog's box is filled with in the theme's look, and the colours that read on it: its
// text (the title's) and its muted text (the message's), for contents drawn on the box.
ThemeColor dialogBox(const Theme& theme);
ThemeColor dialogText(const Theme& theme);
ThemeColor dialogMutedText(const Theme& theme);

} // namespace korvel
