#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace korvel {

// Why a remote tab could not be opened, listed or kept; the interface tells the user.
struct RemoteTabFailure {
    enum class Kind {
        hostUnreachable,
        loginFailed,
        appNotReachable,
        attachedElsewhere,
        connectionLost,
        hostClosed,
        keychainUnavailable,
        // The serving machine's Secret Service could not keep or read the pairing secret.
        hostKeychainUnavailable,
        pairingForgotten,
        pairingRefused,
        // The serving machine asked nobody: it pauses after a refused or abandoned pairing.
        pairingPaused,
        sessionEnded,
        sshNotStarted,
    };
    Kind kind = Kind::hostClosed;
    // ssh's own words, for hostUnreachable and loginFailed.
    std::string message;

    RemoteTabFailure() = default;
    RemoteTabFailure(Kind kind, std::string message = {}) : kind(kind), message(std::move(message)) {}
    // ssh's exit status 255 is its own failure; any other is the remote command's.
    static RemoteTabFailure fromExit(int32_t status, std::string_view errorOutput, bool wasConnected);
    // The last three non-empty lines, trimmed.
    static std::string summary(std::string_view errorOutput);

    bool operator==(const RemoteTabFailure&) const = default;
};

std::string_view name(RemoteTabFailure::Kind kind);

} // namespace korvel
