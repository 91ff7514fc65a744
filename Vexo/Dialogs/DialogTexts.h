#pragma once

#include "Vexo/Configuration/Theme.h"

#include <chrono>
#include <string>
#include <string_view>

namespace korvel {

// The catalog text of a key with a ".classic" and a ".minimal" form: the classic form in the
// classic looks, the minimal one in the minimal looks and CRT.
std::string dialogLookText(std::string_view key, const Theme& theme);
// The key of that form, for format keys ("profile.overwrite.title" gives
// "profile.overwrite.title.minimal " with the trailing blank added back by the caller).
std::string dialogLookKey(std::string_view key, const Theme& theme);

// A time of day in the current locale's short style (hours and minutes), without the date.
std::string shortTimeText(std::chrono::system_clock::time_point time);

} // namespace korvel
