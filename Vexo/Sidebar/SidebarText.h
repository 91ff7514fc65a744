#pragma once

#include "Vexo/Configuration/Theme.h"

#include <chrono>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace korvel {

using SidebarDate = std::chrono::system_clock::time_point;

// A byte count as the file views show it: decimal units, up to three significant digits
// ("Zero KB", "1 byte", "512 bytes", "1.23 KB", "10.5 MB").
std::string fileSizeText(int64_t bytes);

// The inspector's date: "–" without one, the today form with hour and minute on the day of `now`,
// else day, abbreviated month and year, in the user's locale and time zone.
std::string inspectorDateText(std::optional<SidebarDate> date, SidebarDate now);

// "2 hours ago", "in 3 days": the date against `now`, numeric, in wide units.
std::string relativeDateText(SidebarDate date, SidebarDate now);

// A length of the base terminal font size (13) grown with the configured size, not with the
// look's own font scale: round(n × size ÷ scale ÷ 13), halves away from zero.
double terminalScaled(double n, const Theme& theme);

// The catalog key of a variant pair: "<key>.minimal" in the minimal-named looks, else "<key>.classic".
std::string lookKey(std::string_view key, const Theme& theme);

// The text upper-cased (ASCII and the letters the locale knows), for CRT titles.
std::string upperCased(std::string_view text);

} // namespace korvel
