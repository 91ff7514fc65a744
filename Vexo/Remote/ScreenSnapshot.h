#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <vector>

namespace vt {
class Terminal;
}

namespace korvel {

// The whole terminal as snapshot bytes for a remote tab that attaches; nothing when it cannot
// be made (the failure is logged).
std::optional<std::vector<uint8_t>> encodeScreen(const vt::Terminal& terminal);
// A terminal rebuilt from a remote tab's snapshot; null when the bytes cannot be decoded (the
// failure is logged).
std::unique_ptr<vt::Terminal> decodeScreen(std::span<const uint8_t> bytes, uint64_t scrollbackLimit);

} // namespace korvel
