#pragma once

#include "Vexo/Configuration/Theme.h"

#include "Platform/UI/Views.h"

#include <functional>
#include <optional>
#include <string>

namespace korvel {

// The header of a collapsible group of the status and branches panes: a disclosure mark, the
// group's title and an optional count; pressing it asks to open or close the group.
struct GitGroupLabel {
    std::string title; // already a catalog text
    std::optional<long long> count;
    bool isExpanded = true;
    std::function<void()> onToggle;

    ui::View view(const Theme& theme) const;
};

} // namespace korvel
