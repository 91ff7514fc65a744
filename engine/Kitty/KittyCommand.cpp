#include "engine/Kitty/KittyCommand.h"


namespace vt {

namespace {

bool parseUnsigned(std::string_view text, std::uint32_t& out)
{
    if (text.empty())
        return false;
    std::uint64_t value = 0;
    for (char c : text) {
        if (c < '0' || c > '9')
            return false;
        value = value * 10 + static_cast<std::uint64_t>(c - '0');
        if (value > 0xFFFFFFFFull)
            return false;
    }
    out = static_cast<std::uint32_t>(value);
    return true;
}

bool parseSigned(std::string_view text, std::int32_t& out)
{
    bool negative = false;
    if (!text.empty() && text[0] == '-') {
        negative = true;
        text.remove_prefix(1);
    }
    std::uint32_t magnitude = 0;
    if (!parseUnsigned(text, magnitude))
        return false;
    const std::int64_t value = negative ? -std::int64_t{magnitude} : std::int64_t{magnitude};
    if (value < INT32_MIN || value > INT32_MAX)
        return false;
    out = static_cast<std::int32_t>(value);
    return true;
}

int base64Value(unsigned char c)
{
    if (c >= 'A' && c <= 'Z')
        return c - 'A';
    if (c >= 'a' && c <= 'z')
        return c - 'a' + 26;
    if (c >= '0' && c <= '9')
        return c - '0' + 52;
    if (c == '+' || c == '-')
        return 62;
    if (c == '/' || c == '_')
        return 63;
    return -1;
}

// Decodes one group of 2 to 4 characters (no padding); false on a bad character.
bool decodeGroup(const char* p, std::size_t n, std::string& out)
{
    std::uint32_t bits = 0;
    for (std::size_t i = 0; i < n; ++i) {
        const int v = base64Value(static_cast<unsigned char>(p[i]));
        if (v < 0)
            return false;
        bits = (bits << 6) | static_cast<std::uint32_t>(v);
    }
    bits <<= 6 * (4 - n);
    out.push_back(static_cast<char>(bits >> 16));
    if (n >= 3)
        out.push_back(static_cast<char>((bits >> 8) & 0xFF));
    if (n == 4)
        out.push_back(static_cast<char>(bits & 0xFF));
    return true;
}

} // namespace

std::optional<KittyCommand> parseKittyCommand(std::string_view apc, std::string& error)
{
    KittyCommand command;
    if (apc.empty() || apc[0] != 'G') {
        error = "EINVAL: not a graphics command";
        return std::nullopt;
    }
    apc.remove_prefix(1);
    std::string_view control = apc;
    if (const auto semicolon = apc.find(';'); semicolon != std::string_view::npos) {
        control = apc.substr(0, semicolon);
        command.payload = apc.substr(semicolon + 1);
    }
    while (!control.empty()) {
        const auto comma = control.find(',');
        const std::string_view pair = control.substr(0, comma);
        control = comma == std::string_view::npos ? std::string_view{} : control.substr(comma + 1);
        if (pair.empty())
            continue;
        if (pair.size() < 3 || pair[1] != '=') {
            error = "EINVAL: malformed control data";
            return std::nullopt;
        }
        const char key = pair[0];
        const std::string_view value = pair.substr(2);
        bool ok = true;
        auto character = [&](char& out) {
            if (value.size() != 1)
                ok = false;
            else
                out = value[0];
        };
        auto number = [&](std::uint32_t& out) { ok = parseUnsigned(value, out); };
        auto signedNumber = [&](std::int32_t& out) { ok = parseSigned(value, out); };
        std::uint32_t scratch = 0;
        switch (key) {
        case 'a': character(command.action); break;
        case 'q':
            number(scratch);
            ok = ok && scratch <= 2;
            command.quiet = static_cast<std::uint8_t>(scratch);
            command.quietGiven = true;
            break;
        case 'f': number(command.format); break;
        case 't': character(command.medium); break;
        case 's': number(command.width); break;
        case 'v': number(command.height); break;
        case 'S': number(command.size); break;
        case 'O': number(command.offset); break;
        case 'i': number(command.imageId); break;
        case 'I': number(command.imageNumber); break;
        case 'p': number(command.placementId); break;
        case 'o': character(command.compression); break;
        case 'm':
            number(scratch);
            ok = ok && scratch <= 1;
            command.more = scratch == 1;
            command.moreGiven = true;
            break;
        case 'x': number(command.sourceX); break;
        case 'y': number(command.sourceY); break;
        case 'w': number(command.sourceWidth); break;
        case 'h': number(command.sourceHeight); break;
        case 'X': number(command.cellOffsetX); break;
        case 'Y': number(command.cellOffsetY); break;
        case 'c': number(command.columns); break;
        case 'r': number(command.rows); break;
        case 'C': number(command.cursorMovement); break;
        case 'U': number(command.virtualPlacement); break;
        case 'z': signedNumber(command.zIndex); break;
        case 'P': number(command.parentImageId); break;
        case 'Q': number(command.parentPlacementId); break;
        case 'H': signedNumber(command.parentOffsetX); break;
        case 'V': signedNumber(command.parentOffsetY); break;
        case 'd': character(command.deleteTarget); break;
        default:
            // Keys of later protocol versions (animation and composition) are read and left alone.
            break;
        }
        if (!ok) {
            error = std::string("EINVAL: bad value for key ") + key;
            return std::nullopt;
        }
    }
    return command;
}

bool decodeBase64Chunk(std::string_view in, std::string& carry, std::string& out)
{
    out.reserve(out.size() + (carry.size() + in.size()) / 4 * 3 + 3);
    char group[4];
    std::size_t n = 0;
    auto feed = [&](char c) {
        if (c == '\n' || c == '\r')
            return true;
        if (c == '=') {
            // Padding ends a group early (some programs pad every chunk).
            if (n == 1)
                return false;
            if (n >= 2)
                decodeGroup(group, n, out);
            n = 0;
            return true;
        }
        if (base64Value(static_cast<unsigned char>(c)) < 0)
            return false;
        group[n++] = c;
        if (n == 4) {
            decodeGroup(group, 4, out);
            n = 0;
        }
        return true;
    };
    for (char c : carry) {
        if (!feed(c))
            return false;
    }
    for (char c : in) {
        if (!feed(c))
            return false;
    }
    carry.assign(group, n);
    return true;
}

bool finishBase64(std::string& carry, std::string& out)
{
    const std::size_t n = carry.size();
    bool ok = true;
    if (n == 1)
        ok = false; // six bits make no byte
    else if (n >= 2)
        ok = decodeGroup(carry.data(), n, out);
    carry.clear();
    return ok;
}

} // namespace vt
