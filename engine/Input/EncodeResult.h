#pragma once

// The result of an encoder writing into a caller's buffer.

#include "engine/EngineCodes.h"

#include <cstddef>

namespace vt {

struct EncodeResult {
    // result::success, result::invalidValue, or result::outOfSpace when the buffer is too small.
    int code = result::success;
    // Bytes written on success; the bytes the whole encoding needs on outOfSpace; 0 otherwise.
    std::size_t length = 0;

    bool ok() const { return code == result::success; }
    bool operator==(const EncodeResult&) const = default;
};

} // namespace vt
