#pragma once

#include <string>

namespace korvel {

// One line of the profile list.
struct ProfileSummary {
    std::string name;
    int variableCount = 0;
    bool operator==(const ProfileSummary&) const = default;
};

} // namespace korvel
