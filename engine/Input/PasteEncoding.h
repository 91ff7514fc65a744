#pragma once

// Bytes for pasted text. With bracketed paste (mode 2004) the text is wrapped in ESC [ 200 ~ ...
// ESC [ 201 ~; otherwise line feeds become carriage returns (CR LF becomes one CR), as typed Enter
// would send. Either way controls inside the text are neutralised (each byte becomes a space), so
// pasted text can neither end the bracket early nor act as keystrokes: C0 controls other than tab,
// line feed and carriage return, DEL, the C1 controls U+0080...U+009F in their UTF-8 form, and
// every byte that is not part of well-formed UTF-8 (raw 8-bit C1 controls among them). Replacing
// byte for byte keeps the result never longer than the text plus pasteBracketBytes.

#include "engine/Input/EncodeResult.h"

#include <cstdint>
#include <span>
#include <string_view>

namespace vt {

inline constexpr std::size_t pasteBracketBytes = 12; // ESC [ 200 ~ and ESC [ 201 ~

EncodeResult encodePaste(std::string_view text, bool bracketed, std::span<std::uint8_t> out);

} // namespace vt
