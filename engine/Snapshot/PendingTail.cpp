#include "engine/Snapshot/PendingTail.h"

#include "engine/Parser.h"

#include <algorithm>
#include <cstring>
#include <string_view>

namespace vt {
namespace {

// A parser handler that performs nothing: canonicalisation and validation only watch the outcomes.
struct NullHandler {
    void printAscii(const std::uint8_t*, std::size_t) {}
    void printCodepoint(char32_t) {}
    void printCodepoints(const char32_t*, std::size_t) {}
    void execute(std::uint8_t) {}
    void escDispatch(const Sequence&) {}
    void csiDispatch(const Sequence&) {}
    void oscDispatch(std::string_view, bool) {}
    void dcsDispatch(const Sequence&, std::string_view) {}
    void apcDispatch(std::string_view) {}
};

constexpr std::uint8_t esc = 0x1B;

// Position of the lead byte of an unfinished UTF-8 character among the last three bytes.
std::ptrdiff_t leadBytePosition(std::span<const std::uint8_t> bytes)
{
    const std::size_t n = bytes.size();
    for (std::size_t i = 0; i < 3 && i < n; ++i) {
        if (bytes[n - 1 - i] >= 0xC0)
            return static_cast<std::ptrdiff_t>(n - 1 - i);
    }
    return -1;
}

std::ptrdiff_t lastEsc(std::span<const std::uint8_t> bytes)
{
    const auto* p = static_cast<const std::uint8_t*>(::memrchr(bytes.data(), esc, bytes.size()));
    return p ? p - bytes.data() : -1;
}

} // namespace

void TailCapture::setLimit(std::uint64_t limit, const Parser& parser)
{
    if (limit == 0) {
        *this = TailCapture{};
        return;
    }
    if (enabled_) {
        limit_ = limit;
        if (length_ > limit_) {
            length_ = 0;
            overflow_ = true;
        }
        return;
    }
    const std::size_t c = static_cast<std::size_t>(std::min<std::uint64_t>(limit, 4096));
    buffer_.reserve(c + c / 2 + 128);
    limit_ = limit;
    length_ = 0;
    overflow_ = !parser.atBoundary();
    enabled_ = true;
}

void TailCapture::captureSlow(std::span<const std::uint8_t> written, const Parser& parser)
{
    if (parser.atBoundary()) {
        overflow_ = false;
        length_ = 0;
        return;
    }
    const std::ptrdiff_t p = parser.state() == ParserState::ground ? leadBytePosition(written) : lastEsc(written);
    if (p >= 0)
        replace(written.subspan(static_cast<std::size_t>(p)));
    else
        append(written);
}

void TailCapture::replace(std::span<const std::uint8_t> bytes)
{
    length_ = 0;
    if (bytes.size() > limit_ || !makeRoom(bytes.size())) {
        overflow_ = true;
        return;
    }
    std::memcpy(buffer_.data(), bytes.data(), bytes.size());
    length_ = bytes.size();
    overflow_ = false;
}

void TailCapture::append(std::span<const std::uint8_t> bytes)
{
    if (overflow_)
        return;
    if (bytes.size() > limit_ - length_) {
        overflow_ = true;
        length_ = 0;
        return;
    }
    if (!makeRoom(length_ + bytes.size())) {
        overflow_ = true;
        length_ = 0;
        return;
    }
    if (!bytes.empty())
        std::memcpy(buffer_.data() + length_, bytes.data(), bytes.size());
    length_ += bytes.size();
}

bool TailCapture::makeRoom(std::size_t bytes)
{
    if (buffer_.size() >= bytes)
        return true;
    try {
        buffer_.reserve(bytes + bytes / 2 + 128);
        buffer_.resize(bytes);
    } catch (const std::bad_alloc&) {
        return false;
    }
    return true;
}

SnapshotError canonicalTail(const TailCapture& capture, const Parser& parser, std::vector<std::uint8_t>& out)
{
    out.clear();
    if (!capture.enabled())
        return parser.atBoundary() ? SnapshotError::none : SnapshotError::continuationDisabled;
    if (capture.overflowed())
        return SnapshotError::continuationUnavailable;
    const auto bytes = capture.bytes();
    NullHandler handler;
    // Pass one: the last C1 introducer that opened a sequence; what came before it was abandoned.
    Parser first;
    std::size_t start = 0;
    std::uint8_t final = 0;
    for (std::size_t i = 0; i < bytes.size(); ++i) {
        const auto r = first.step(bytes[i], handler);
        if (r.c1Final) {
            start = i + 1;
            final = r.c1Final;
        }
    }
    Parser second;
    try {
        if (final) {
            second.step(esc, handler);
            second.step(final, handler);
            out.push_back(esc);
            out.push_back(final);
        }
        for (std::size_t i = start; i < bytes.size(); ++i) {
            if (second.step(bytes[i], handler).outcome != ByteOutcome::ignored)
                out.push_back(bytes[i]);
        }
    } catch (const std::bad_alloc&) {
        return SnapshotError::outOfMemory;
    }
    return SnapshotError::none;
}

SnapshotError validateTail(std::span<const std::uint8_t> tail)
{
    if (tail.empty())
        return SnapshotError::none;
    Parser parser;
    NullHandler handler;
    bool committed = false;
    bool c1 = false;
    for (const auto b : tail) {
        const auto r = parser.step(b, handler);
        committed |= r.outcome != ByteOutcome::pending;
        c1 |= r.c1Final != 0;
    }
    if (parser.state() != ParserState::ground) {
        if (c1 || lastEsc(tail) != 0)
            return SnapshotError::nonCanonicalContinuation;
    } else {
        if (parser.utf8Remaining() == 0)
            return SnapshotError::noPendingState;
        if (c1 || leadBytePosition(tail) != 0)
            return SnapshotError::nonCanonicalContinuation;
    }
    return committed ? SnapshotError::replayWouldCommit : SnapshotError::none;
}

} // namespace vt
