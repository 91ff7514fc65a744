#pragma once

// Terminal snapshots: the whole state of a terminal (both screens with their scrollback, styles,
// hyperlinks, graphemes, kitty images and placements, and the pending escape-sequence tail) as a
// checksummed byte stream, and a decoder that builds a new terminal from one.

#include "engine/Snapshot/SnapshotError.h"

#include <cstddef>
#include <cstdint>
#include <memory>
#include <span>
#include <vector>

namespace vt {

class Terminal;

// Writes the terminal's snapshot into `out` (replaced). Reads the terminal and never changes it.
// On any error `out` is left empty: there is no partial snapshot.
SnapshotError encodeSnapshot(const Terminal& terminal, std::vector<std::uint8_t>& out);

// Reads a snapshot in place from the caller's bytes, which must outlive decode(). One decode per
// decoder. What the decoder builds is bounded by the receiving side: the options below and the
// engine's limits, whatever the stream claims.
class SnapshotDecoder {
public:
    struct Options {
        std::uint64_t continuationLimit = 0x4100000; // largest pending tail accepted
        std::size_t imageStorageLimit = 10000000;     // bytes of image data per screen
        bool keepTailCapture = false;                 // keep capturing tails afterwards
        // Scrollback kept: the smaller of this and the stream's own line limit; older history pages
        // are dropped.
        std::uint64_t scrollbackLimit = 100000;
        // Bytes of page memory the decoded terminal may take in all; 0: a few times what the
        // engine itself would use for the screens and the scrollback limit. History pages past it
        // are dropped like those past the line limit.
        std::size_t pageMemoryLimit = 0;
        // Keep restored history pages compressed until something reads them (all but a page that
        // holds the viewport's top row). Nothing sets it yet.
        bool compressHistoryPages = false;
    };

    explicit SnapshotDecoder(std::span<const std::uint8_t> bytes) : SnapshotDecoder(bytes, Options{}) {}
    SnapshotDecoder(std::span<const std::uint8_t> bytes, Options options);

    // The terminal, or null with error() telling why. A second call fails (DecoderFailed or
    // DecoderNotReady).
    std::unique_ptr<Terminal> decode();
    SnapshotError error() const { return error_; }

private:
    enum class State : std::uint8_t { ready, done, failed };
    std::span<const std::uint8_t> bytes_;
    Options options_;
    State state_ = State::ready;
    SnapshotError error_ = SnapshotError::none;
};

} // namespace vt
