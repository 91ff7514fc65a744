/*
 * Makes, reads and prints 16-byte identifiers. make() draws its bytes through fillRandom();
 * parse() takes back what text() prints.
 */
#include "Platform/Runtime/UUID.h"

#include <sys/random.h>

#include <cerrno>
#include <stdexcept>

namespace korvel {

void fillRandom(uint8_t* bytes, size_t count)
{
    size_t got = 0;
    while (got < count) {
        // getrandom() may deliver fewer bytes than asked for, so each turn goes on after the bytes
        // already filled. A call interrupted by a signal is simply repeated.
        ssize_t n = ::getrandom(bytes + got, count - got, 0);
        if (n < 0) {
            if (errno == EINTR) {
                continue;
            }
            throw std::runtime_error("getrandom failed");
        }
        got += static_cast<size_t>(n);
    }
}

UUID UUID::make()
{
    UUID uuid;
    fillRandom(uuid.bytes.data(), uuid.bytes.size());
    // Byte 6 carries the version in its upper half and byte 8 the variant in its top two bits:
    // 0xff becomes 0x4f and 0xbf.
    uuid.bytes[6] = static_cast<uint8_t>((uuid.bytes[6] & 0x0f) | 0x40);
    uuid.bytes[8] = static_cast<uint8_t>((uuid.bytes[8] & 0x3f) | 0x80);
    return uuid;
}

std::optional<UUID> UUID::parse(std::string_view text)
{
    if (text.size() != 36) {
        return std::nullopt;
    }
    UUID uuid;
    size_t byte = 0;
    for (size_t i = 0; i < text.size();) {
        if (i == 8 || i == 13 || i == 18 || i == 23) {
            if (text[i] != '-') {
                return std::nullopt;
            }
            ++i;
            continue;
        }
        auto nibble = [](char c) -> int {
            if (c >= '0' && c <= '9') return c - '0';
            if (c >= 'a' && c <= 'f') return c - 'a' + 10;
            if (c >= 'A' && c <= 'F') return c - 'A' + 10;
            return -1;
        };
        int high = nibble(text[i]);
        // i + 1 stays inside the text: the groups between hyphens have even lengths, and the last
        // pair starts at 34 of 36. The 16 pairs fill the 16 bytes exactly.
        int low = nibble(text[i + 1]);
        if (high < 0 || low < 0) {
            return std::nullopt;
        }
        uuid.bytes[byte++] = static_cast<uint8_t>(high << 4 | low);
        i += 2;
    }
    return uuid;
}

std::string UUID::text() const
{
    static constexpr char digits[] = "0123456789ABCDEF";
    std::string out;
    out.reserve(36);
    for (size_t i = 0; i < bytes.size(); ++i) {
        if (i == 4 || i == 6 || i == 8 || i == 10) {
            out += '-';
        }
        out += digits[bytes[i] >> 4];
        out += digits[bytes[i] & 0x0f];
    }
    return out;
}

} // namespace korvel
