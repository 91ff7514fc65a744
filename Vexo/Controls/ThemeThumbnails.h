#pragma once

#include "Vexo/Configuration/Theme.h"

#include "Platform/UI/Views.h"

namespace korvel {

// Miniature windows of the looks, drawn as coloured blocks in each look's own preset colours.
ui::View ClassicThumbnail(const Theme& theme);
ui::View MinimalThumbnail();
// The current theme when it is the crt look (the user's phosphor), else green phosphor in the
// current appearance; reads the theme from the environment.
ui::View CRTThumbnail();
ui::View MinimalZeroThumbnail();
ui::View Win95Thumbnail();
// One window of the Win95 pair (exposed for its title bar rule).
ui::View Win95ThumbnailWindow(const Theme& theme);

} // namespace korvel
