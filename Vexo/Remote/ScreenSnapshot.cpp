#include "Vexo/Remote/ScreenSnapshot.h"

#include "Platform/Log/Logger.h"
#include "engine/Terminal.h"

#if __has_include("engine/Snapshot/Snapshot.h")
#include "engine/Snapshot/Snapshot.h"
#define KORVEL_HAS_SNAPSHOT 1
#endif

namespace korvel {

namespace {
const Logger log{"ScreenSnapshot"};
}

#ifdef KORVEL_HAS_SNAPSHOT

std::optional<std::vector<uint8_t>> encodeScreen(const vt::Terminal& terminal)
{
    std::vector<uint8_t> bytes;
    auto error = vt::encodeSnapshot(terminal, bytes);
    if (error != vt::SnapshotError::none) {
        log.error("Could not make a snapshot of a hidden session: {}", vt::snapshotErrorName(error));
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
    if (!terminal) {
        log.error("Could not restore a remote tab's screen: {}", vt::snapshotErrorName(decoder.error()));
    }
    return terminal;
}

#else

// Without the engine's snapshot codec no snapshot can be made or read.
std::optional<std::vector<uint8_t>> encodeScreen(const vt::Terminal&)
{
    log.error("Could not make a snapshot of a hidden session: the snapshot codec is missing");
    return std::nullopt;
}

std::unique_ptr<vt::Terminal> decodeScreen(std::span<const uint8_t>, uint64_t)
{
    log.error("Could not restore a remote tab's screen: the snapshot codec is missing");
    return nullptr;
}

#endif

} // namespace korvel
