#include "engine/Input/PasteEncoding.h"

#include <algorithm>
#include <string>

namespace vt {

namespace {

constexpr std::string_view bracketStart = "\x1b[200~";
constexpr std::string_view bracketEnd = "\x1b[201~";
static_assert(bracketStart.size() + bracketEnd.size() == pasteBracketBytes);

bool isNeutralisedC0(unsigned char c) { return (c < 0x20 && c != '\t' && c != '\n' && c != '\r') || c == 0x7F; }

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
        } else if (c == 0xC2 && i + 1 < text.size() && static_cast<unsigned char>(text[i + 1]) >= 0x80
                   && static_cast<unsigned char>(text[i + 1]) <= 0x9F) {
            bytes += "  "; // a C1 control, two bytes for two bytes
            ++i;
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
