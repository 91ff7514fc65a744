#pragma once

#include "Platform/Runtime/UUID.h"

#include <cstdint>
#include <string>

namespace korvel {

// A client machine paired with this one, as the settings screen lists it.
struct PairedMac {
    UUID id;
    std::string name;
    // Seconds since 1970; 0 when unknown.
    int64_t pairedAt = 0;
    bool operator==(const PairedMac&) const = default;
};

} // namespace korvel
