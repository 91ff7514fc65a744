#pragma once

// The two key encodings behind KeyEncoder::encode. Internal to engine/Input.

#include "engine/Input/KeyEncoder.h"

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace vt::keys {

// `mods` are the event's modifiers after the option-as-alt rule.
void encodeLegacy(const KeyEncoderOptions& options, const KeyEvent& event, std::uint16_t mods, std::string& out);
void encodeKitty(const KeyEncoderOptions& options, const KeyEvent& event, std::uint16_t mods, std::string& out);

// Code points of well-formed UTF-8; empty for malformed text.
std::vector<char32_t> codepoints(std::string_view text);
// Text that is safe to send as typed: no C0 control, DEL or C1 control.
bool isPrintableText(std::string_view text);
// Shift 1, alt 2, control 4, super 8: the bits xterm and the kitty protocol share.
unsigned modifierBits(std::uint16_t mods);
// xterm's modifier parameter: 1 + those bits.
unsigned xtermModifierParameter(std::uint16_t mods);

} // namespace vt::keys
