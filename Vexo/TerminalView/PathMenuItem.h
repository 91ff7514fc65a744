#pragma once

#include <functional>
#include <string>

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

} // namespace korvel
