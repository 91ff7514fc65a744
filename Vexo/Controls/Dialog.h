#pragma once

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

} // namespace korvel
