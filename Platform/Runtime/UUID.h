#pragma once

#include <array>
#include <compare>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

namespace korvel {

// A random (version 4) identifier of tabs, windows, questions, hidden sessions and paired machines.
struct UUID {
    std::array<uint8_t, 16> bytes{};

    // From the kernel's secure random source: ids of paired machines are handed to other machines.
    static UUID make();
    // Either letter case; nothing for any other text.
    static std::optional<UUID> parse(std::string_view text);
    // The standard form in upper case: 8-4-4-4-12 hexadecimal digits.
    std::string text() const;

    bool operator==(const UUID&) const = default;
    auto operator<=>(const UUID&) const = default;
};

// Bytes from the kernel's secure random source.
void fillRandom(uint8_t* bytes, size_t count);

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
