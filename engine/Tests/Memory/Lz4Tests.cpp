// The block codec: what it writes decodes to the input, and the decoder refuses every malformed
// block with a named error instead of reading or writing outside its spans.

#include "engine/Memory/Lz4.h"

#include <gtest/gtest.h>

#include <cstring>
#include <random>
#include <string>
#include <vector>

namespace {

using vt::lz4::DecodeError;
using Bytes = std::vector<std::uint8_t>;

Bytes compressed(const Bytes& input, std::size_t bound)
{
    Bytes out(bound);
    auto size = vt::lz4::compress(input, out);
    if (!size)
        return {};
    out.resize(*size);
    return out;
}

void expectRoundTrip(const Bytes& input, const char* what)
{
    SCOPED_TRACE(what);
    const Bytes packed = compressed(input, input.size() + input.size() / 255 + 16);
    ASSERT_FALSE(packed.empty());
    Bytes back(input.size(), 0xAA);
    EXPECT_EQ(vt::lz4::decompress(packed, back), DecodeError::none);
    EXPECT_EQ(back, input);
}

// Something shaped like page memory: row words, cells of text with a few styles, blank rows,
// and a style table at the end.
Bytes pageLike(std::size_t size, std::uint32_t seed)
{
    Bytes page(size, 0);
    std::mt19937 rng(seed);
    const std::string text = "drwxr-xr-x  2 user user 4096 Dec 14 22:19 build   $ make -j4 all ";
    for (std::size_t row = 0; row * 80 * 8 + 640 < size * 3 / 4; ++row) {
        if (rng() % 4 == 0)
            continue; // an empty row
        for (std::size_t x = 0; x < 80; ++x) {
            const std::uint64_t cell = std::uint64_t{static_cast<unsigned char>(text[(row * 7 + x) % text.size()])} << 2
                | std::uint64_t{rng() % 3} << 26 | 1;
            std::memcpy(&page[640 + (row * 80 + x) * 8], &cell, 8);
        }
    }
    for (std::size_t i = size - 256; i < size; ++i)
        page[i] = static_cast<std::uint8_t>(rng());
    return page;
}

TEST(Lz4, RoundTrips)
{
    std::mt19937 rng(7);
    Bytes random(5000);
    for (auto& b : random)
        b = static_cast<std::uint8_t>(rng());
    Bytes runs;
    for (int i = 0; i < 300; ++i)
        runs.insert(runs.end(), static_cast<std::size_t>(rng() % 600), static_cast<std::uint8_t>(rng() % 4));
    expectRoundTrip({}, "empty");
    expectRoundTrip({1, 2, 3}, "shorter than a match");
    expectRoundTrip(Bytes(17, 'a'), "just long enough for a match");
    expectRoundTrip(Bytes(409600, 0), "blank page");
    expectRoundTrip(pageLike(409600, 1), "page of text and styles");
    expectRoundTrip(pageLike(3 * 409600 + 40, 2), "large page, positions past 16 bits");
    expectRoundTrip(random, "random");
    expectRoundTrip(runs, "long literal and match runs");
}

TEST(Lz4, PageLikeDataShrinksAndRandomDataDoesNotFitTheBound)
{
    const Bytes page = pageLike(409600, 3);
    const Bytes packed = compressed(page, page.size() - 33);
    ASSERT_FALSE(packed.empty());
    EXPECT_LT(packed.size(), page.size() / 4);

    std::mt19937 rng(9);
    Bytes random(409600);
    for (auto& b : random)
        b = static_cast<std::uint8_t>(rng());
    EXPECT_TRUE(compressed(random, random.size() - 33).empty());
}

TEST(Lz4, MalformedBlocksAreRefused)
{
    struct Case {
        const char* what;
        Bytes block;
        std::size_t outputSize;
        DecodeError error;
    };
    const std::vector<Case> cases = {
        {"empty block", {}, 0, DecodeError::truncatedInput},
        {"literals end early", {0x30, 'a', 'b'}, 3, DecodeError::truncatedInput},
        {"literal length extension missing", {0xF0}, 15, DecodeError::truncatedInput},
        {"offset cut in half", {0x10, 'a', 0x01}, 5, DecodeError::truncatedInput},
        {"match length extension missing", {0x1F, 'a', 0x01, 0x00}, 30, DecodeError::truncatedInput},
        {"literal length run never ends", [] {
             Bytes b{0xF0};
             b.insert(b.end(), 20, 0xFF);
             return b;
         }(), 15, DecodeError::truncatedInput},
        {"offset zero", {0x10, 'a', 0x00, 0x00, 0x00}, 5, DecodeError::invalidOffset},
        {"offset before the start", {0x10, 'a', 0x02, 0x00, 0x00}, 5, DecodeError::invalidOffset},
        {"offset at the very start", {0x00, 0x01, 0x00, 0x00}, 4, DecodeError::invalidOffset},
        {"literals past the end", {0x30, 'a', 'b', 'c'}, 2, DecodeError::outputTooSmall},
        {"match past the end", {0x10, 'a', 0x01, 0x00, 0x00}, 4, DecodeError::outputTooSmall},
        {"too few bytes", {0x20, 'a', 'b'}, 3, DecodeError::outputSizeMismatch},
        {"block ends short of the output", {0x10, 'a', 0x01, 0x00, 0x00}, 9, DecodeError::outputSizeMismatch},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        Bytes out(c.outputSize);
        EXPECT_EQ(vt::lz4::errorName(vt::lz4::decompress(c.block, out)), vt::lz4::errorName(c.error));
    }
    // A well-formed overlapping match, for contrast with the cases above (its block ends as the
    // format wants: twelve bytes of literals after the last match).
    Bytes good(21);
    Bytes block{0x14, 'a', 0x01, 0x00, 0xC0};
    for (char c = 'b'; c <= 'm'; ++c)
        block.push_back(static_cast<std::uint8_t>(c));
    EXPECT_EQ(vt::lz4::decompress(block, good), DecodeError::none);
    EXPECT_EQ(std::string(good.begin(), good.end()), "aaaaaaaaabcdefghijklm");
    // The same match too close to the end breaks the format's rules for a block's end: liblz4
    // refuses it, and so do we.
    Bytes close(10);
    EXPECT_EQ(vt::lz4::decompress(Bytes{0x14, 'a', 0x01, 0x00, 0x10, 'b'}, close), DecodeError::outputTooSmall);
}

} // namespace
