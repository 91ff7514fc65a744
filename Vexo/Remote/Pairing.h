#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <vector>

namespace korvel {

// Six random digits written "123 456", which both machines show while the host's user is asked.
std::string makePairingCode();
// 32 random bytes.
std::vector<uint8_t> makeSecret();
// In time that depends only on the length; false against an empty stored secret.
bool secretsMatch(std::span<const uint8_t> given, std::span<const uint8_t> stored);

} // namespace korvel
