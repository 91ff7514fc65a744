#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace korvel {

// A random (version 4) identifier; written in the upper-case hyphenated 8-4-4-4-12 form.
struct Uuid {
    std::array<uint8_t, 16> bytes{};

    static Uuid random();
    // Either letter case; nothing for any other text.
    static std::optional<Uuid> parse(std::string_view text);
    std::string text() const;

    bool operator==(const Uuid&) const = default;
    auto operator<=>(const Uuid&) const = default;
};

struct UuidHash {
    size_t operator()(const Uuid& uuid) const noexcept;
};

// Bytes from the kernel's secure random source.
void fillRandom(uint8_t* bytes, size_t count);

} // namespace korvel
