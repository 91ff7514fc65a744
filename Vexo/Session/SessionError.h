#pragma once

#include "Platform/Log/Error.h"

#include <cstdint>
#include <string_view>

namespace korvel {

enum class SessionErrorCode { creatingTerminal, formatting, spawning };

inline std::string_view errorTypeName(SessionErrorCode) { return "SessionError"; }
inline std::string_view errorCaseName(SessionErrorCode code)
{
    switch (code) {
    case SessionErrorCode::creatingTerminal: return "creatingTerminal";
    case SessionErrorCode::formatting: return "formatting";
    case SessionErrorCode::spawning: return "spawning";
    }
    return "unknown";
}

// Thrown by sessions and shell processes; the payload is the engine result code or the errno.
class SessionError : public TypedError<SessionErrorCode> {
public:
    SessionError(SessionErrorCode code, int32_t value)
        : TypedError<SessionErrorCode>(code, std::to_string(value)), value_(value) {}
    int32_t value() const { return value_; }

private:
    int32_t value_;
};

} // namespace korvel
