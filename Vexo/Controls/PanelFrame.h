#pragma once

#include "Vexo/Configuration/Theme.h"

#include "Platform/UI/Views.h"

namespace korvel {

// The outline of floating panels and bars, by look, applied around a panel's content.
ui::View PanelFrame(ui::View content, const Theme& theme);

} // namespace korvel
