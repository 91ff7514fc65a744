#pragma once

#include "Vexo/Git/GitPane.h"

#include <cstddef>
#include <functional>
#include <string>

namespace korvel {

// A tab's git panel: whether it is open and which pane it shows.
struct GitPanel {
    // What the panel shows for a tab.
    enum class Contents { notRepository, reading, remoteTab, repository };

    bool isOpen = false;
    GitPane pane = GitPane::status;

    bool operator==(const GitPanel&) const = default;
};

} // namespace korvel

template<>
struct std::hash<korvel::GitPanel> {
    std::size_t operator()(const korvel::GitPanel& panel) const noexcept
    {
        auto seed = std::hash<bool>{}(panel.isOpen);
        return seed ^ (std::hash<std::string_view>{}(korvel::rawText(panel.pane)) + 0x9e3779b97f4a7c15ull + (seed << 6) + (seed >> 2));
    }
};
