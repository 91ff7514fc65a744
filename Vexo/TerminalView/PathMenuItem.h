#pragma once

#include "Platform/UI/View.h"

#include <functional>
#include <string>
#include <vector>

namespace korvel {

// One path action of the terminal's context menu, supplied by the window model for a file path
// under the pointer.
struct PathMenuItem {
    std::string title;
    bool startsSection = false; // a separator goes before it
    bool isEnabled = true;
    std::function<void()> action; // main thread
    bool isDestructive = false;
};

// The items as a view's menu, with a separator before each section after the first.
inline std::vector<ui::MenuItem> menuItems(const std::vector<PathMenuItem>& items)
{
    std::vector<ui::MenuItem> out;
    for (const auto& item : items) {
        if (item.startsSection && !out.empty()) out.push_back(ui::MenuItem::separator());
        out.emplace_back(item.title, item.action, item.isEnabled);
    }
    return out;
}

} // namespace korvel
