#include "engine/Memory/Lz4.h"

#include <lz4.h>

#include <algorithm>

namespace vt::lz4 {

namespace {

constexpr std::size_t minMatch = 4;
constexpr std::size_t npos = static_cast<std::size_t>(-1);

// Walks a block's sequences without writing anything: the first thing wrong with it, named, or
// none when every literal run, offset and match fits the input and an output of `outputSize`.
DecodeError check(std::span<const std::uint8_t> input, std::size_t outputSize)
{
    const std::uint8_t* ip = input.data();
    const std::uint8_t* const inEnd = ip + input.size();
    std::size_t written = 0;
    // Reads a length extension onto `value`; false when the input ends or the value overflows.
    auto extend = [&](std::size_t& value) {
        for (;;) {
            if (ip == inEnd)
                return false;
            const std::uint8_t b = *ip++;
            if (value > npos - 255)
                return false;
            value += b;
            if (b != 255)
                return true;
        }
    };
    for (;;) {
        if (ip == inEnd)
            return DecodeError::truncatedInput;
        const std::uint8_t token = *ip++;
        std::size_t literals = token >> 4;
        if (literals == 15 && !extend(literals))
            return DecodeError::truncatedInput;
        if (literals > static_cast<std::size_t>(inEnd - ip))
            return DecodeError::truncatedInput;
        if (literals > outputSize - written)
            return DecodeError::outputTooSmall;
        ip += literals;
        written += literals;
        if (ip == inEnd)
            return written == outputSize ? DecodeError::none : DecodeError::outputSizeMismatch;
        if (inEnd - ip < 2)
            return DecodeError::truncatedInput;
        const std::size_t offset = std::size_t{ip[0]} | std::size_t{ip[1]} << 8;
        ip += 2;
        if (offset == 0 || offset > written)
            return DecodeError::invalidOffset;
        std::size_t match = token & 15;
        if (match == 15 && !extend(match))
            return DecodeError::truncatedInput;
        if (match > npos - minMatch)
            return DecodeError::truncatedInput;
        match += minMatch;
        if (match > outputSize - written)
            return DecodeError::outputTooSmall;
        written += match;
    }
}

} // namespace

std::string_view errorName(DecodeError error)
{
    switch (error) {
    case DecodeError::none:
        return "None";
    case DecodeError::truncatedInput:
        return "TruncatedInput";
    case DecodeError::invalidOffset:
        return "InvalidOffset";
    case DecodeError::outputTooSmall:
        return "OutputTooSmall";
    case DecodeError::outputSizeMismatch:
        return "OutputSizeMismatch";
    }
    return "Unknown";
}

std::optional<std::size_t> compress(std::span<const std::uint8_t> input, std::span<std::uint8_t> output)
{
    if (input.size() > maxInputSize)
        return std::nullopt;
    if (input.empty()) {
        // One token with no literals and no match: liblz4 wants a source to read from.
        if (output.empty())
            return std::nullopt;
        output[0] = 0;
        return 1;
    }
    const int capacity = static_cast<int>(std::min<std::size_t>(output.size(), 0x7FFFFFFF));
    const int size = LZ4_compress_default(reinterpret_cast<const char*>(input.data()), reinterpret_cast<char*>(output.data()),
        static_cast<int>(input.size()), capacity);
    if (size <= 0)
        return std::nullopt;
    return static_cast<std::size_t>(size);
}

DecodeError decompress(std::span<const std::uint8_t> input, std::span<std::uint8_t> output)
{
    // liblz4 only says that a block is bad; the walk says what is wrong with it, and keeps blocks
    // liblz4 would read in part from being taken for whole ones.
    if (const DecodeError error = check(input, output.size()); error != DecodeError::none)
        return error;
    if (output.empty())
        return DecodeError::none;
    // No block of an input the compressor takes is this large or fills this much.
    if (input.size() > 0x7FFFFFFF || output.size() > maxInputSize)
        return DecodeError::outputSizeMismatch;
    const int size = LZ4_decompress_safe(reinterpret_cast<const char*>(input.data()), reinterpret_cast<char*>(output.data()),
        static_cast<int>(input.size()), static_cast<int>(output.size()));
    // A block that fits the output but breaks the format's rules for its end (the last five bytes
    // are literals, the last match starts twelve bytes before the end) writes where matches may
    // not go.
    if (size < 0)
        return DecodeError::outputTooSmall;
    return static_cast<std::size_t>(size) == output.size() ? DecodeError::none : DecodeError::outputSizeMismatch;
}

} // namespace vt::lz4
