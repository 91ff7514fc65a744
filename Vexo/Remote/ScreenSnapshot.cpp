/*
 * Converts a terminal to snapshot bytes and back, turning the engine's error codes into a log line
 * and an empty result.
 */
#include "Vexo/Remote/ScreenSnapshot.h"

#include "Platform/Log/Logger.h"
#include "engine/Snapshot/Snapshot.h"
#include "engine/Terminal.h"

namespace korvel {

namespace {
const Logger log{"ScreenSnapshot"};
}

std::optional<std::vector<uint8_t>> encodeScreen(const vt::Terminal& terminal)
{
    std::vector<uint8_t> bytes;
    auto error = vt::encodeSnapshot(terminal, bytes);
    if (error != vt::SnapshotError::none) {
        log.error("Could not make a snapshot of a hidden session: {}", vt::snapshotErrorName(error));
        // Bytes written before the error go with the local vector, so a caller gets a whole
        // snapshot or nothing.
        return std::nullopt;
    }
    return bytes;
}

std::unique_ptr<vt::Terminal> decodeScreen(std::span<const uint8_t> bytes, uint64_t scrollbackLimit)
{
    vt::SnapshotDecoder::Options options;
    options.scrollbackLimit = scrollbackLimit;
    vt::SnapshotDecoder decoder(bytes, options);
    auto terminal = decoder.decode();
    // The reason is read from the decoder while it still exists; callers only see null.
    if (!terminal) {
        log.error("Could not restore a remote tab's screen: {}", vt::snapshotErrorName(decoder.error()));
    }
    return terminal;
}

} // namespace korvel
