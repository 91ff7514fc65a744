#include "Vexo/Remote/ScreenSnapshot.h"

#include "Platform/Log/Logger.h"
#include "engine/Terminal.h"

namespace korvel {

namespace {
const Logger log{"ScreenSnapshot"};
}

// The engine's snapshot codec is not part of this build yet: no snapshot can be made or read.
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

} // namespace korvel
