#pragma once

#include "Platform/Runtime/Stream.h"
#include "Vexo/Remote/RemoteMessage.h"

#include <asio/awaitable.hpp>

#include <atomic>
#include <chrono>
#include <functional>
#include <memory>
#include <optional>
#include <vector>

namespace korvel {

// A two-way stream of remote-tab messages over a read and a write descriptor (the same socket
// twice, or ssh's output and input pipes). Two coroutines on a strand of the shared pool read and
// decode frames and write queued frames in order, so a connection holds no thread while it waits.
// The stream owns both descriptors (made non-blocking):
// finishing the outgoing side writes what was queued, shuts the connection down, waits for the
// reader (at most two seconds) and then runs onClose, once. Dropping the last owner finishes it.
class RemoteStream {
public:
    // Received messages the consumer has not taken yet, in payload bytes; the reader stops reading
    // beyond it, so a peer that floods cannot fill memory.
    static constexpr size_t receiveWindow = 8 * 1024 * 1024;
    // Frames queued for a peer that does not read; going beyond drops the connection.
    static constexpr size_t sendLimit = 64 * 1024 * 1024;
    static constexpr auto readerWait = std::chrono::seconds(2);

    // Throws (std::system_error, std::bad_alloc) when the connection cannot be served; both
    // descriptors are closed then.
    static std::shared_ptr<RemoteStream> make(int readFD, int writeFD, std::function<void()> onClose = {});
    ~RemoteStream();
    RemoteStream(const RemoteStream&) = delete;
    RemoteStream& operator=(const RemoteStream&) = delete;

    // The next message; nothing once the connection is over (end of file, a read error, a frame
    // that is too long or malformed: the three are not told apart). One consumer.
    asio::awaitable<std::optional<RemoteMessage>> next();
    // Blocking, for threads and tests: nothing on timeout or at the end.
    std::optional<RemoteMessage> waitNext(std::chrono::milliseconds timeout);

    // True once every received message has been taken and the reader has ended.
    bool hasEnded() const;

    // Any thread; dropped after finish(). False when dropped.
    bool send(const RemoteMessage& message);
    bool sendFrame(std::vector<uint8_t> frame);
    // Whether this many more bytes of frames can be queued now without dropping the connection.
    bool hasRoomFor(size_t bytes) const;
    // Closes the sending side after the frames already queued.
    void finish();
    bool isFinished() const;

    // Whether the close sequence (writing, shutting down, waiting for the reader, onClose) is done.
    bool isClosed() const;
    bool waitClosed(std::chrono::milliseconds timeout) const;
    // Resumes on the caller's executor once the close sequence is done.
    asio::awaitable<void> closed() const;

    struct Shared;

private:
    RemoteStream() = default;
    std::shared_ptr<Shared> shared_;
};

} // namespace korvel
