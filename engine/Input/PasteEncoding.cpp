#include "engine/Input/PasteEncoding.h"

#include <algorithm>
#include <string>

namespace vt {

namespace {

constexpr std::string_view bracketStart = "\x1b[200~";
constexpr std::string_view bracketEnd = "\x1b[201~";
static_assert(bracketStart.size() + bracketEnd.size() == pasteBracketBytes);

bool isNeutralisedC0(unsigned char c) { return (c < 0x20 && c != '\t' && c != '\n' && c != '\r') || c == 0x7F; }

// The length of the well-formed UTF-8 character of two or more bytes at text[i], 0 when there is
// none (a stray or cut-short byte, an overlong form, a surrogate, or beyond U+10FFFF).
std::size_t utf8Length(std::string_view text, std::size_t i)
{
    const auto at = [&](std::size_t k) { return i + k < text.size() ? static_cast<unsigned char>(text[i + k]) : 0u; };
    const unsigned lead = at(0);
    const auto continuation = [&](std::size_t k) { return (at(k) & 0xC0) == 0x80; };
    if (lead >= 0xC2 && lead <= 0xDF)
        return continuation(1) ? 2 : 0;
    if (lead >= 0xE0 && lead <= 0xEF) {
        const unsigned second = at(1);
        const bool ok = lead == 0xE0 ? second >= 0xA0 && second <= 0xBF
            : lead == 0xED           ? second >= 0x80 && second <= 0x9F
                                     : continuation(1);
        return ok && continuation(2) ? 3 : 0;
    }
    if (lead >= 0xF0 && lead <= 0xF4) {
        const unsigned second = at(1);
        const bool ok = lead == 0xF0 ? second >= 0x90 && second <= 0xBF
            : lead == 0xF4           ? second >= 0x80 && second <= 0x8F
                                     : continuation(1);
        return ok && continuation(2) && continuation(3) ? 4 : 0;
    }
    return 0;
}

} // namespace

EncodeResult encodePaste(std::string_view text, bool bracketed, std::span<std::uint8_t> out)
{
    std::string bytes;
    bytes.reserve(text.size() + pasteBracketBytes);
    if (bracketed)
        bytes += bracketStart;
    for (std::size_t i = 0; i < text.size(); ++i) {
        const auto c = static_cast<unsigned char>(text[i]);
        if (isNeutralisedC0(c)) {
            bytes += ' ';
        } else if (c >= 0x80) {
            // A C1 control in its UTF-8 form, and every byte that is not part of a well-formed
            // character (a raw 8-bit C1 control among them), becomes one space per byte.
            const std::size_t n = utf8Length(text, i);
            const bool c1 = n == 2 && c == 0xC2 && static_cast<unsigned char>(text[i + 1]) <= 0x9F;
            if (n == 0) {
                bytes += ' ';
            } else {
                bytes.append(c1 ? std::string_view("  ") : text.substr(i, n));
                i += n - 1;
            }
        } else if (!bracketed && c == '\r' && i + 1 < text.size() && text[i + 1] == '\n') {
            bytes += '\r';
            ++i;
        } else if (!bracketed && c == '\n') {
            bytes += '\r';
        } else {
            bytes += static_cast<char>(c);
        }
    }
    if (bracketed)
        bytes += bracketEnd;

    if (bytes.size() > out.size())
        return {result::outOfSpace, bytes.size()};
    std::copy(bytes.begin(), bytes.end(), out.begin());
    return {result::success, bytes.size()};
}

} // namespace vt
