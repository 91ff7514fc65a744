#pragma once

#include "Platform/Runtime/UUID.h"

#include <optional>
#include <string>

namespace korvel {

// A notification for the desktop; a click brings its tab forward.
struct DesktopNotification {
    std::optional<UUID> tab;
    std::string title;
    std::string body;
    bool operator==(const DesktopNotification&) const = default;
};

} // namespace korvel
