#pragma once

#include "Platform/Log/Error.h"
#include "Platform/Runtime/UUID.h"

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace korvel {

enum class RemoteMessageErrorCode { malformed, tooLong };
std::string_view errorTypeName(RemoteMessageErrorCode);
std::string_view errorCaseName(RemoteMessageErrorCode);
using RemoteMessageError = TypedError<RemoteMessageErrorCode>;

// One hidden session as a host lists it.
struct HiddenSessionEntry {
    UUID id;
    std::string macName;
    std::string program;
    // Seconds since 1970-01-01 UTC.
    double startDate = 0;
    bool operator==(const HiddenSessionEntry&) const = default;
};

// A message of the remote-tab protocol. Each kind uses the fields its table row names; the
// others stay at their defaults, so derived equality is the protocol's equality.
struct RemoteMessage {
    enum class Kind : uint8_t {
        open = 1,
        opened = 2,
        output = 3,
        input = 4,
        resize = 5,
        exit = 6,
        hello = 7,
        paired = 8,
        pairingCode = 9,
        refused = 10,
        foreground = 11,
        attach = 12,
        detached = 13,
        end = 14,
        list = 15,
        sessions = 16,
        screen = 17,
        endSession = 18,
    };

    // Payload limit of one frame.
    static constexpr size_t maxPayload = 1024 * 1024;
    static constexpr size_t headerSize = 5;

    Kind kind = Kind::end;
    uint16_t columns = 0;
    uint16_t rows = 0;
    // Machine name, pairing code, foreground program name or the reason of a refusal.
    std::string text{};
    UUID id{};
    // input, output, paired, screen bytes; the hello secret.
    std::vector<uint8_t> bytes{};
    bool isRunningProgram = false;
    std::vector<HiddenSessionEntry> entries{};

    bool operator==(const RemoteMessage&) const = default;

    static RemoteMessage open(uint16_t columns, uint16_t rows, std::string name);
    static RemoteMessage opened(UUID id);
    static RemoteMessage output(std::vector<uint8_t> bytes);
    static RemoteMessage input(std::vector<uint8_t> bytes);
    static RemoteMessage resize(uint16_t columns, uint16_t rows);
    static RemoteMessage hello(UUID clientID, std::vector<uint8_t> secret);
    static RemoteMessage paired(std::vector<uint8_t> secret);
    static RemoteMessage pairingCode(std::string code);
    // An empty name is sent as no name and received as none.
    static RemoteMessage foreground(bool isRunningProgram, std::optional<std::string> name);
    static RemoteMessage attach(UUID id, uint16_t columns, uint16_t rows, std::string name);
    static RemoteMessage list(std::string name);
    static RemoteMessage sessions(std::vector<HiddenSessionEntry> entries);
    static RemoteMessage screen(std::vector<uint8_t> bytes);
    static RemoteMessage endSession(UUID id);
    static RemoteMessage bare(Kind kind); // exit, refused, detached, end
    // A refusal that says why in its text; peers that read no reason take it as a bare refusal.
    static RemoteMessage refused(std::string reason);
    // The reason of a refusal because this machine's Secret Service could not keep or read secrets.
    static constexpr std::string_view secretServiceUnavailable = "secret-service-unavailable";
    // The reason of a pairing request turned away unasked: another question is showing, or one was
    // just refused or given up.
    static constexpr std::string_view pairingPaused = "pairing-paused";

    std::optional<std::string> foregroundName() const;

    std::vector<uint8_t> payload() const;
    // The whole frame: type byte, big-endian length, payload. The limit is the sender's concern.
    std::vector<uint8_t> encode() const;
    // type is 1...18; throws RemoteMessageError(malformed).
    static RemoteMessage decode(uint8_t type, std::span<const uint8_t> payload);
    static bool isKnownType(uint8_t type) { return type >= 1 && type <= 18; }
};

} // namespace korvel
