#pragma once

// The snapshot stream: magic "VIZERADI", a u16 version, then records of a 10-byte header (u16 tag,
// u32 payload length, u32 CRC-32C over tag, length and payload) and their payloads. Integers are
// little-endian; strings are a u32 length and the bytes.

#include "engine/Snapshot/SnapshotError.h"

#include <cstdint>
#include <cstring>
#include <string_view>
#include <vector>

namespace vt::snapshot {

// The codec's functions stop at the first error; the entry points turn it into their result.
struct Failure {
    SnapshotError error;
};
[[noreturn]] inline void fail(SnapshotError e) { throw Failure{e}; }

inline constexpr std::string_view magic = "VIZERADI";
inline constexpr std::uint16_t version = 1;
inline constexpr std::size_t recordHeaderBytes = 10;

enum class Tag : std::uint16_t {
    terminal = 1,
    screen = 2,
    page = 3,
    historyHeader = 4,
    endOfEager = 5,
    end = 6,
    pendingTail = 7,
    imageState = 8,
    imageData = 9,
    pagePlacements = 10,
};

constexpr bool isKnownTag(std::uint16_t tag) { return tag >= 1 && tag <= 10; }

// Fields of a row's flags byte.
namespace rowFlag {
inline constexpr std::uint8_t wrap = 1;
inline constexpr std::uint8_t wrapContinuation = 2;
inline constexpr unsigned semanticShift = 2;
inline constexpr unsigned widthShift = 4;
} // namespace rowFlag

inline constexpr std::uint32_t noCodepoint = 0xFFFFFFFFu;
inline constexpr std::uint64_t noLimit = ~std::uint64_t{0};

// Appends little-endian fields to a byte vector.
class Writer {
public:
    explicit Writer(std::vector<std::uint8_t>& out) : out_(out) {}
    void u8(std::uint8_t v) { out_.push_back(v); }
    void u16(std::uint16_t v) { put(v); }
    void u32(std::uint32_t v) { put(v); }
    void u64(std::uint64_t v) { put(v); }
    void bytes(const void* data, std::size_t n)
    {
        const auto* p = static_cast<const std::uint8_t*>(data);
        out_.insert(out_.end(), p, p + n);
    }
    std::size_t size() const { return out_.size(); }
    std::vector<std::uint8_t>& buffer() { return out_; }

private:
    template<class T>
    void put(T v)
    {
        const std::size_t at = out_.size();
        out_.resize(at + sizeof(T));
        std::memcpy(out_.data() + at, &v, sizeof(T)); // little-endian hosts only (x86-64, arm64)
    }
    std::vector<std::uint8_t>& out_;
};

// Reads little-endian fields from a span; reading past the end sets the failed flag and yields 0.
class Reader {
public:
    Reader() = default;
    Reader(const std::uint8_t* data, std::size_t length) : p_(data), end_(data + length) {}
    std::size_t remaining() const { return static_cast<std::size_t>(end_ - p_); }
    bool failed() const { return failed_; }
    const std::uint8_t* position() const { return p_; }
    std::uint8_t u8() { return get<std::uint8_t>(); }
    std::uint16_t u16() { return get<std::uint16_t>(); }
    std::uint32_t u32() { return get<std::uint32_t>(); }
    std::uint64_t u64() { return get<std::uint64_t>(); }
    // n bytes in place; nullptr (and failed) when fewer remain.
    const std::uint8_t* take(std::size_t n)
    {
        if (failed_ || remaining() < n) {
            failed_ = true;
            p_ = end_;
            return nullptr;
        }
        const auto* at = p_;
        p_ += n;
        return at;
    }
    std::string_view string()
    {
        const std::uint32_t n = u32();
        const auto* at = take(n);
        return at ? std::string_view(reinterpret_cast<const char*>(at), n) : std::string_view();
    }

private:
    template<class T>
    T get()
    {
        const auto* at = take(sizeof(T));
        T v{};
        if (at)
            std::memcpy(&v, at, sizeof(T));
        return v;
    }
    const std::uint8_t* p_ = nullptr;
    const std::uint8_t* end_ = nullptr;
    bool failed_ = false;
};

} // namespace vt::snapshot
