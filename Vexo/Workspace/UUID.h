#pragma once

#include <array>
#include <compare>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

namespace korvel {

// A random (version 4) identifier of tabs, windows and questions.
struct UUID {
    std::array<uint8_t, 16> bytes{};

    static UUID make();
    static std::optional<UUID> parse(std::string_view text);
    // The standard form in upper case: 8-4-4-4-12 hexadecimal digits.
    std::string text() const;

    auto operator<=>(const UUID&) const = default;
};

} // namespace korvel

template<>
struct std::hash<korvel::UUID> {
    size_t operator()(const korvel::UUID& id) const noexcept
    {
        size_t seed = 0;
        for (auto byte : id.bytes) {
            seed = seed * 131 + byte;
        }
        return seed;
    }
};
