#include "engine/Memory/Lz4.h"

#include <algorithm>
#include <array>
#include <cstring>

namespace vt::lz4 {

namespace {

constexpr std::size_t minMatch = 4;
constexpr std::size_t lastLiterals = 12; // the tail that is always written as literals
constexpr std::uint32_t emptySlot = 0xFFFF;
constexpr std::size_t hashBits = 12;
constexpr std::size_t npos = static_cast<std::size_t>(-1);

std::uint32_t read32(const std::uint8_t* p)
{
    // Little-endian, whatever the host: the hash is defined on that value.
    return std::uint32_t{p[0]} | std::uint32_t{p[1]} << 8 | std::uint32_t{p[2]} << 16 | std::uint32_t{p[3]} << 24;
}

std::uint64_t read64(const std::uint8_t* p)
{
    std::uint64_t v;
    std::memcpy(&v, p, sizeof v);
    return v;
}

std::uint32_t hashOf(std::uint32_t v) { return (v * 2654435761u) >> (32 - hashBits); }

class Writer {
public:
    explicit Writer(std::span<std::uint8_t> out) : out_(out) {}

    // Token, literals, and (when matchLength > 0) offset and match length.
    bool sequence(const std::uint8_t* literals, std::size_t literalLength, std::size_t offset, std::size_t matchLength)
    {
        const std::size_t literalExtra = literalLength >= 15 ? (literalLength - 15) / 255 + 1 : 0;
        const std::size_t matchCode = matchLength ? matchLength - minMatch : 0;
        const std::size_t matchExtra = matchLength && matchCode >= 15 ? (matchCode - 15) / 255 + 1 : 0;
        const std::size_t need = 1 + literalExtra + literalLength + (matchLength ? 2 + matchExtra : 0);
        if (need > out_.size() - used_)
            return false;
        std::uint8_t* p = out_.data() + used_;
        *p++ = static_cast<std::uint8_t>((std::min<std::size_t>(literalLength, 15) << 4) | std::min<std::size_t>(matchCode, 15));
        p = length(p, literalLength);
        if (literalLength) // an empty input has no data pointer
            std::memcpy(p, literals, literalLength);
        p += literalLength;
        if (matchLength) {
            *p++ = static_cast<std::uint8_t>(offset);
            *p++ = static_cast<std::uint8_t>(offset >> 8);
            p = length(p, matchCode);
        }
        used_ = static_cast<std::size_t>(p - out_.data());
        return true;
    }
    std::size_t used() const { return used_; }

private:
    static std::uint8_t* length(std::uint8_t* p, std::size_t value)
    {
        if (value < 15)
            return p;
        value -= 15;
        for (; value >= 255; value -= 255)
            *p++ = 255;
        *p++ = static_cast<std::uint8_t>(value);
        return p;
    }
    std::span<std::uint8_t> out_;
    std::size_t used_ = 0;
};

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
    const std::uint8_t* src = input.data();
    const std::size_t n = input.size();
    if (n > maxInputSize)
        return std::nullopt;
    Writer out(output);
    std::size_t anchor = 0;
    if (n > lastLiterals + minMatch) {
        // Each bucket: the newest position's low 16 bits in the low half, the one before in the high.
        std::array<std::uint32_t, std::size_t{1} << hashBits> table;
        table.fill(0xFFFFFFFFu);
        const std::size_t matchLimit = n - lastLiterals; // no match reaches past this
        // The most recent position before `pos` with these low bits (at most 65,535 back).
        auto resolve = [](std::size_t pos, std::uint32_t low) {
            if (low == emptySlot)
                return npos;
            std::size_t c = (pos & ~std::size_t{0xFFFF}) | low;
            if (c >= pos) {
                if (c < 0x10000)
                    return npos;
                c -= 0x10000;
            }
            return c;
        };
        auto store = [&](std::size_t pos, std::uint32_t h) {
            if ((pos & 0xFFFF) != emptySlot)
                table[h] = (table[h] << 16) | static_cast<std::uint32_t>(pos & 0xFFFF);
        };
        std::size_t pos = 0;
        std::size_t missesPastWindow = 0;
        while (pos + minMatch <= matchLimit) {
            const std::uint32_t v = read32(src + pos);
            const std::uint32_t h = hashOf(v);
            const std::uint32_t bucket = table[h];
            std::size_t cand = resolve(pos, bucket & 0xFFFF);
            if (cand == npos || read32(src + cand) != v) {
                cand = resolve(pos, bucket >> 16);
                if (cand != npos && (pos + 5 > matchLimit || read32(src + cand) != v || src[cand + 4] != src[pos + 4]))
                    cand = npos;
            }
            store(pos, h);
            if (cand == npos) {
                // Data that does not compress is passed over faster and faster.
                std::size_t step = 1;
                if (pos - anchor >= 1024)
                    step += ++missesPastWindow / 64;
                pos += step;
                continue;
            }
            std::size_t start = pos;
            std::size_t ref = cand;
            while (start - anchor >= 8 && ref >= 8 && read64(src + start - 8) == read64(src + ref - 8)) {
                start -= 8;
                ref -= 8;
            }
            while (start > anchor && ref > 0 && src[start - 1] == src[ref - 1]) {
                --start;
                --ref;
            }
            std::size_t end = pos + minMatch;
            std::size_t refEnd = cand + minMatch;
            while (end + 8 <= matchLimit && read64(src + end) == read64(src + refEnd)) {
                end += 8;
                refEnd += 8;
            }
            while (end < matchLimit && src[end] == src[refEnd]) {
                ++end;
                ++refEnd;
            }
            if (!out.sequence(src + anchor, start - anchor, start - ref, end - start))
                return std::nullopt;
            anchor = end;
            missesPastWindow = 0;
            store(end - 2, hashOf(read32(src + end - 2)));
            pos = end;
        }
    }
    if (!out.sequence(src + anchor, n - anchor, 0, 0))
        return std::nullopt;
    return out.used();
}

DecodeError decompress(std::span<const std::uint8_t> input, std::span<std::uint8_t> output)
{
    const std::uint8_t* ip = input.data();
    const std::uint8_t* const inEnd = ip + input.size();
    std::uint8_t* const outStart = output.data();
    std::uint8_t* op = outStart;
    std::uint8_t* const outEnd = outStart + output.size();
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
        if (literals > static_cast<std::size_t>(outEnd - op))
            return DecodeError::outputTooSmall;
        if (literals) // memcpy with a null pointer is undefined even for zero bytes
            std::memcpy(op, ip, literals);
        ip += literals;
        op += literals;
        if (ip == inEnd)
            return op == outEnd ? DecodeError::none : DecodeError::outputSizeMismatch;
        if (inEnd - ip < 2)
            return DecodeError::truncatedInput;
        const std::size_t offset = std::size_t{ip[0]} | std::size_t{ip[1]} << 8;
        ip += 2;
        if (offset == 0 || offset > static_cast<std::size_t>(op - outStart))
            return DecodeError::invalidOffset;
        std::size_t match = token & 15;
        if (match == 15 && !extend(match))
            return DecodeError::truncatedInput;
        if (match > npos - minMatch)
            return DecodeError::truncatedInput;
        match += minMatch;
        if (match > static_cast<std::size_t>(outEnd - op))
            return DecodeError::outputTooSmall;
        const std::uint8_t* from = op - offset;
        if (offset >= match) {
            std::memcpy(op, from, match);
            op += match;
        } else {
            // Overlapping: the match repeats the last `offset` bytes.
            for (std::size_t i = 0; i < match; ++i)
                *op++ = *from++;
        }
    }
}

} // namespace vt::lz4
