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
inline constexpr std::uint16_t maxPageStyles = 32768; // a page's style set grows to at most this

// Protocols.
inline constexpr std::size_t kittyFlagStackDepth = 8;

// Kitty graphics. Each screen keeps its own images; together a terminal holds at most 320 MiB of
// image data, the oldest images going first when a new one needs the room.
inline constexpr std::size_t kittyImageStorageBytes = 160u * 1024 * 1024;  // per screen
inline constexpr std::size_t kittyMaxImageBytes = 100u * 1024 * 1024;      // one image's data
inline constexpr std::uint32_t kittyMaxImageDimension = 10000;             // pixels, width or height
inline constexpr std::size_t kittyMaxImages = 4096;                        // per screen
inline constexpr std::size_t kittyMaxPlacements = 4096;                    // per screen
// A chunked transmission gathers at most kittyMaxImageBytes of decoded data; more aborts it.
inline constexpr std::size_t maxTabStopColumns = maxColumns;

} // namespace vt::limits
