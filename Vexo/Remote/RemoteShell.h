#pragma once

#include "Vexo/Remote/RemoteForeground.h"
#include "Vexo/Remote/RemoteMessage.h"
#include "Vexo/Remote/RemoteStream.h"
#include "Vexo/Remote/RemoteTabFailure.h"
#include "Vexo/Remote/RemoteShellChannel.h"

#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace korvel {

// The client side of one remote-tab connection: a session's shell channel over the protocol,
// the answers to hello, list, open and attach, and the tab's events once it is open.
class RemoteShell : public RemoteShellChannel, public std::enable_shared_from_this<RemoteShell> {
public:
    struct Answer {
        enum class Kind { opened, paired, sessions, ended, refused };
        Kind kind = Kind::refused;
        UUID id;
        // The joined snapshot for opened; the secret for paired.
        std::vector<uint8_t> bytes;
        std::vector<HiddenSessionEntry> entries;
        // Why the serving machine refused, when it said.
        std::string reason;
        bool operator==(const Answer&) const = default;
    };
    struct Step {
        std::optional<Answer> answer;
        // Set instead of an answer while the serving machine asks its user.
        std::string pairingCode;
        bool operator==(const Step&) const = default;
    };
    struct Event {
        enum class Kind { closed, foreground };
        Kind kind = Kind::closed;
        std::optional<RemoteTabFailure> failure;
        RemoteForeground foreground;
        bool operator==(const Event&) const = default;
    };

    // Snapshot bytes a host may send before opened; more ends the connection.
    static constexpr size_t screenLimit = 256 * 1024 * 1024;
    // Output not yet taken by the session before the reader stops taking messages.
    static constexpr size_t outputWindow = 8 * 1024 * 1024;
    // The largest paste: what the serving machine's shell queues for a program that is not reading.
    static constexpr size_t pasteLimit = 8 * 1024 * 1024;

    // Sends hello and list at once.
    static std::shared_ptr<RemoteShell> make(std::shared_ptr<RemoteStream> stream, std::string name, UUID clientID,
                                             std::vector<uint8_t> secret);

    std::shared_ptr<Stream<OutputChunk>> output() const override { return output_; }
    // Input beyond one frame's limit goes as several frames.
    void write(std::span<const uint8_t> bytes) override;
    // A paste: refused beyond what the serving machine queues for its shell (as a local shell
    // refuses it) or when the connection cannot take it now; else sent whole.
    bool writeWhole(std::span<const uint8_t> bytes) override;
    void resize(uint16_t columns, uint16_t rows) override;
    // Sends end, then closes the sending side.
    void close() override;

    void open(uint16_t columns, uint16_t rows);
    void attach(const UUID& id, uint16_t columns, uint16_t rows);
    void endSession(const UUID& id);
    // Closes the sending side without end: the hidden session lives on.
    void detach() override;

    const std::shared_ptr<Stream<Step>>& answers() const { return answers_; }
    const std::shared_ptr<Stream<Event>>& events() const { return events_; }
    const std::shared_ptr<RemoteStream>& stream() const { return stream_; }
    const std::string& name() const { return name_; }

private:
    RemoteShell() = default;
    void startReader();

    std::shared_ptr<Stream<OutputChunk>> output_ = Stream<OutputChunk>::make();
    std::shared_ptr<Stream<Event>> events_ = Stream<Event>::make();
    std::shared_ptr<Stream<Step>> answers_ = Stream<Step>::make();
    std::shared_ptr<RemoteStream> stream_;
    std::string name_;
};

} // namespace korvel
