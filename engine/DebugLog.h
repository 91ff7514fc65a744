#pragma once

// The engine's debug log: what it met and did not act on (sequences it does not know). Off until
// the owner sets a sink; while it is off, nothing is formatted and a check costs one load. The
// sink is called on the thread that writes to the terminal, inside write(), and must not call
// back into the terminal. Messages are plain text: control bytes never reach the sink raw.

#include <atomic>
#include <string>
#include <string_view>

namespace vt {

struct Sequence;

using DebugSink = void (*)(std::string_view message);

// nullptr turns the log off (the default).
void setDebugSink(DebugSink sink);

namespace detail {
inline std::atomic<DebugSink> debugSink{nullptr};
void logUnhandled(std::string_view introducer, const Sequence* seq, std::string_view text);
} // namespace detail

inline bool debugLogging() { return detail::debugSink.load(std::memory_order_relaxed) != nullptr; }

// The readable form of a sequence: "CSI ? 1;2:3 $ p", intermediates named as ECMA-48 writes them
// (SP for the space).
std::string describeSequence(std::string_view introducer, const Sequence& seq);

// "unhandled CSI > 4;1 m", "unhandled OSC 52".
inline void logUnhandled(std::string_view introducer, const Sequence& seq)
{
    if (debugLogging())
        detail::logUnhandled(introducer, &seq, {});
}
inline void logUnhandled(std::string_view introducer, std::string_view text)
{
    if (debugLogging())
        detail::logUnhandled(introducer, nullptr, text);
}

} // namespace vt
