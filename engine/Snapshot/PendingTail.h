#pragma once

// The pending tail: the raw bytes of the escape sequence or UTF-8 character that the last write
// left unfinished. The parser keeps that state in a private form a snapshot cannot carry, so the
// terminal keeps the bytes beside it (while a limit is set, option 31) and a snapshot carries them
// in a canonical form that a fresh parser can be fed to stand where the old one stood.

#include "engine/Snapshot/SnapshotError.h"

#include <cstdint>
#include <span>
#include <vector>

namespace vt {

class Parser;

class TailCapture {
public:
    bool enabled() const { return enabled_; }
    std::uint64_t limit() const { return enabled_ ? limit_ : 0; }
    bool overflowed() const { return overflow_; }
    std::span<const std::uint8_t> bytes() const { return {buffer_.data(), length_}; }

    // Option 31: 0 switches the capture off; otherwise the most bytes kept. A parser that is inside
    // a sequence when the capture starts has a tail whose beginning was never seen.
    void setLimit(std::uint64_t limit, const Parser& parser);
    // After every write, with the write's bytes.
    void capture(std::span<const std::uint8_t> written, const Parser& parser)
    {
        if (enabled_)
            captureSlow(written, parser);
    }

private:
    void captureSlow(std::span<const std::uint8_t> written, const Parser& parser);
    void replace(std::span<const std::uint8_t> bytes);
    void append(std::span<const std::uint8_t> bytes);
    bool makeRoom(std::size_t bytes);

    std::vector<std::uint8_t> buffer_;
    std::size_t length_ = 0;
    std::uint64_t limit_ = 0;
    bool overflow_ = false;
    bool enabled_ = false;
};

// The canonical tail of a terminal's parser state (empty at a boundary): C1 introducers become
// their 7-bit ESC forms, and bytes the parser executed on their own inside the sequence are left
// out. Errors: ContinuationDisabled (no capture while something is pending), ContinuationUnavailable
// (the capture lost bytes).
SnapshotError canonicalTail(const TailCapture& capture, const Parser& parser, std::vector<std::uint8_t>& out);
// A tail the decoder may replay: it must leave a fresh parser inside one sequence that starts at
// its first byte (an ESC) or inside one UTF-8 character that starts at its first byte, performing
// nothing on the way.
SnapshotError validateTail(std::span<const std::uint8_t> tail);

} // namespace vt
