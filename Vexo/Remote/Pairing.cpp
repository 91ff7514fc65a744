/*
 * Random codes and secrets for pairing are made here, and a presented secret is compared with a
 * stored one.
 */
#include "Vexo/Remote/Pairing.h"

#include "Platform/Runtime/UUID.h"

namespace korvel {

std::string makePairingCode()
{
    std::string code;
    while (code.size() < 7) {
        if (code.size() == 3) {
            code += ' ';
            continue;
        }
        uint8_t byte = 0;
        // Rejecting 250...255 keeps every digit equally likely.
        do {
            fillRandom(&byte, 1);
        } while (byte >= 250);
        // The 250 accepted bytes give each digit 25 times: 7, 17 and 247 all become '7'.
        code += static_cast<char>('0' + byte % 10);
    }
    return code;
}

std::vector<uint8_t> makeSecret()
{
    std::vector<uint8_t> secret(32);
    fillRandom(secret.data(), secret.size());
    return secret;
}

bool secretsMatch(std::span<const uint8_t> given, std::span<const uint8_t> stored)
{
    // Equal sizes are required before the loop, which indexes both spans.
    if (stored.empty() || given.size() != stored.size()) {
        return false;
    }
    uint8_t difference = 0;
    for (size_t i = 0; i < stored.size(); ++i) {
        difference |= static_cast<uint8_t>(given[i] ^ stored[i]);
    }
    return difference == 0;
}

} // namespace korvel
