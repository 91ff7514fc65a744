#pragma once
// The menus of a window's menu bar as values. The backend asks for them again whenever a menu opens
// and before an item runs, so titles, enabled and checked states follow the models.
#include <functional>
#include <string>
#include <vector>

#include "Platform/UI/View.h"

namespace korvel::ui {

struct Menu {
    std::string title;
    std::vector<MenuItem> items;
};

using MenuBarContents = std::function<std::vector<Menu>()>;

}  // namespace korvel::ui
