/*
 * Makes random version 4 identifiers and converts them to and from their 36-character text. text()
 * writes the bytes in index order, and parse() reads them back in that order, so a round trip
 * gives an equal value. parse() also takes lower-case digits, and returns nothing for a wrong
 * length, a misplaced hyphen or any other character.
 */
#include "Vexo/Workspace/UUID.h"

#include <random>

namespace korvel {

UUID UUID::make()
{
    thread_local std::mt19937_64 generator{std::random_device{}()};
    UUID id;
    for (size_t i = 0; i < 16; i += 8) {
        auto word = generator();
        for (size_t j = 0; j < 8; ++j) {
            id.bytes[i + j] = uint8_t(word >> (8 * j));
        }
    }
    // Byte 6 carries the version in its high half and byte 8 the variant in its top two bits,
    // which leaves 122 random bits. A random 0xAB in byte 6 becomes 0x4B.
    id.bytes[6] = uint8_t((id.bytes[6] & 0x0F) | 0x40);
    id.bytes[8] = uint8_t((id.bytes[8] & 0x3F) | 0x80);
    return id;
}

std::string UUID::text() const
{
    static constexpr char digits[] = "0123456789ABCDEF";
    std::string out;
    out.reserve(36);
    for (size_t i = 0; i < 16; ++i) {
        if (i == 4 || i == 6 || i == 8 || i == 10) {
            out.push_back('-');
        }
        out.push_back(digits[bytes[i] >> 4]);
        out.push_back(digits[bytes[i] & 0xF]);
    }
    return out;
}

std::optional<UUID> UUID::parse(std::string_view text)
{
    if (text.size() != 36) {
        return std::nullopt;
    }
    auto value = [](char c) -> int {
        if (c >= '0' && c <= '9') return c - '0';
        if (c >= 'a' && c <= 'f') return c - 'a' + 10;
        if (c >= 'A' && c <= 'F') return c - 'A' + 10;
        return -1;
    };
    UUID id;
    size_t byte = 0;
    for (size_t i = 0; i < 36;) {
        if (i == 8 || i == 13 || i == 18 || i == 23) {
            if (text[i] != '-') return std::nullopt;
            ++i;
            continue;
        }
        // Reading i + 1 stays in range: each group has an even number of digits, so the last pair
        // starts at 34.
        int high = value(text[i]), low = value(text[i + 1]);
        if (high < 0 || low < 0) return std::nullopt;
        id.bytes[byte++] = uint8_t(high * 16 + low);
        i += 2;
    }
    return id;
}

} // namespace korvel
