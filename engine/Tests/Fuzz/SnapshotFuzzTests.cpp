// Bounded mutations of real snapshots: the decoder must refuse or build a working terminal,
// never read outside the stream or crash.

#include "engine/Snapshot/Crc32c.h"
#include "engine/Snapshot/Snapshot.h"
#include "engine/Terminal.h"

#include <gtest/gtest.h>

#include <cstring>
#include <random>

namespace vt {
namespace {

// Mutates one record's payload and fixes its checksum, so the mutation reaches the field readers.
void mutateRecord(std::vector<std::uint8_t>& bytes, std::mt19937& rng)
{
    std::vector<std::size_t> starts;
    for (std::size_t at = 10; at + 10 <= bytes.size();) {
        std::uint32_t length;
        std::memcpy(&length, bytes.data() + at + 2, 4);
        if (at + 10 + length > bytes.size())
            break;
        starts.push_back(at);
        at += 10 + length;
    }
    if (starts.empty())
        return;
    const std::size_t at = starts[rng() % starts.size()];
    std::uint32_t length;
    std::memcpy(&length, bytes.data() + at + 2, 4);
    if (length == 0)
        return;
    const int edits = 1 + static_cast<int>(rng() % 4);
    for (int i = 0; i < edits; ++i) {
        auto& b = bytes[at + 10 + rng() % length];
        switch (rng() % 3) {
        case 0: b ^= static_cast<std::uint8_t>(1u << (rng() % 8)); break;
        case 1: b = static_cast<std::uint8_t>(rng()); break;
        default: b = (rng() & 1) ? 0xFF : 0; break;
        }
    }
    const std::uint32_t crc = crc32cFinish(crc32cUpdate(crc32cUpdate(crc32cInit, bytes.data() + at, 6), bytes.data() + at + 10, length));
    std::memcpy(bytes.data() + at + 6, &crc, 4);
}

TEST(SnapshotFuzz, MutatedStreamsDecodeOrFail)
{
    Terminal t(30, 6);
    t.set(Option::tailLimit, std::uint64_t{4096});
    for (int i = 0; i < 80; ++i)
        t.write("\x1b[3" + std::to_string(i % 8) + "mrow " + std::to_string(i) + " 漢 e\u0301 \x1b]8;;http://x/" + std::to_string(i % 3)
            + "\x1b\\l\x1b]8;;\x1b\\\x1b[0m\r\n");
    t.write("\x1b_Ga=T,f=24,s=1,v=1,i=4,q=2;AAAA\x1b\\\x1b[?1049hALT\x1b]0;ti");
    std::vector<std::uint8_t> good;
    ASSERT_EQ(encodeSnapshot(t, good), SnapshotError::none);
    std::mt19937 rng(12345);
    int decodedCount = 0;
    for (int round = 0; round < 1500; ++round) {
        auto bytes = good;
        if (round % 10 == 9)
            bytes.resize(rng() % bytes.size());
        else
            mutateRecord(bytes, rng);
        SnapshotDecoder decoder(bytes);
        auto copy = decoder.decode();
        if (!copy)
            continue;
        ++decodedCount;
        // What was decoded works: it takes output, resizes and encodes again.
        copy->write("\x1b[Hmore \x1b[1;31moutput\x1b]8;;http://y\x1b\\ 漢e\u0301\x1b]8;;\x1b\\\x1b[0m\r\n\x1b[L\x1b[2J\x1b[3J");
        copy->resize(ColumnCount(20), RowCount(5));
        std::vector<std::uint8_t> again;
        encodeSnapshot(*copy, again);
    }
    EXPECT_GT(decodedCount, 0);
}

} // namespace
} // namespace vt
