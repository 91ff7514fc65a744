#pragma once

// Every bound the engine puts on what a program can make it keep. Hostile output meets one of
// these and is cut off; nothing else in the engine grows with untrusted input.

#include <cstddef>
#include <cstdint>

namespace vt::limits {

// Parser.
inline constexpr std::size_t maxParams = 32;        // CSI/DCS parameters incl. sub-parameters
inline constexpr std::uint32_t maxParamValue = 65535; // larger values are clamped
inline constexpr std::size_t maxIntermediates = 4;  // more make the sequence ignored
inline constexpr std::size_t maxOscBytes = 65536;   // longer OSC strings are dropped whole
inline constexpr std::size_t maxDcsBytes = 65536;   // longer DCS strings are dropped whole
inline constexpr std::size_t maxApcBytes = 65536;   // APC strings are bounded the same way

// Grid.
inline constexpr std::uint16_t maxColumns = 4096;
inline constexpr std::uint16_t maxRows = 2048;
inline constexpr std::size_t maxGraphemeExtra = 32; // code points kept after a cell's own one
inline constexpr std::size_t maxTitleBytes = 4096;
inline constexpr std::size_t maxHyperlinkUriBytes = 8192;
inline constexpr std::size_t maxHyperlinkIdBytes = 256;
inline constexpr std::uint16_t maxRepeat = 65535;   // REP count

// Pages.
inline constexpr std::size_t standardPageBytes = 409600;
inline constexpr std::size_t pageAlignment = 16384;

// Protocols.
inline constexpr std::size_t kittyFlagStackDepth = 8;
inline constexpr std::size_t maxTabStopColumns = maxColumns;

} // namespace vt::limits
