#pragma once

// CRC-32C (Castagnoli, reflected, initial value and final xor all ones), as iSCSI and the x86 and
// Arm CRC32C instructions compute it.

#include <cstddef>
#include <cstdint>

namespace vt {

// Running form: start with crc32cInit, feed, then crc32cFinish.
inline constexpr std::uint32_t crc32cInit = 0xFFFFFFFFu;
std::uint32_t crc32cUpdate(std::uint32_t state, const std::uint8_t* data, std::size_t length);
constexpr std::uint32_t crc32cFinish(std::uint32_t state) { return ~state; }

inline std::uint32_t crc32c(const std::uint8_t* data, std::size_t length)
{
    return crc32cFinish(crc32cUpdate(crc32cInit, data, length));
}

} // namespace vt
