#pragma once

// The LZ4 block format, through liblz4, with our checks around it: a block is walked before it is
// decoded, so a damaged one is refused with what is wrong with it, and one that decodes to less
// than its output is not taken for a whole page. Nothing is read or written outside the spans.

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string_view>

namespace vt::lz4 {

// Largest input the block format takes.
inline constexpr std::size_t maxInputSize = 0x7E000000;

enum class DecodeError : std::uint8_t {
    none,
    truncatedInput,     // input ends inside a sequence, or a length overflows
    invalidOffset,      // offset 0, or reaching before the start of the output
    outputTooSmall,     // literals or a match would pass the end of the output
    outputSizeMismatch, // the block ends before the output is full
};

// "TruncatedInput", "InvalidOffset", ...
std::string_view errorName(DecodeError error);

// Compresses `input` into `output`; the compressed size, or nothing when it does not fit in
// `output` or the input is larger than maxInputSize.
std::optional<std::size_t> compress(std::span<const std::uint8_t> input, std::span<std::uint8_t> output);

// Decodes a whole block into `output`, which it must fill exactly.
DecodeError decompress(std::span<const std::uint8_t> input, std::span<std::uint8_t> output);

} // namespace vt::lz4
