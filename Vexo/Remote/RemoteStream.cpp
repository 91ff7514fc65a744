/*
 * Turns two descriptors into a queue of decoded messages and a queue of frames to send. make()
 * starts two coroutines on one strand: readLoop cuts incoming bytes into frames and yields
 * messages for next() or waitNext(), and writeLoop drains what sendFrame() queued. Both share one
 * Shared with the RemoteStream, and its atomics carry counts and flags between the strand and
 * callers on other threads. Two counters bound memory: unconsumed pauses the reader, while queued
 * makes sendFrame() give the connection up. The close sequence runs at the end of writeLoop, which
 * waits for the reader before it calls onClose.
 */
#include "Vexo/Remote/RemoteStream.h"

#include "Platform/Runtime/Executors.h"

#include <asio/co_spawn.hpp>
#include <asio/detached.hpp>
#include <asio/posix/stream_descriptor.hpp>
#include <asio/post.hpp>
#include <asio/redirect_error.hpp>
#include <asio/steady_timer.hpp>
#include <asio/strand.hpp>
#include <asio/this_coro.hpp>
#include <asio/use_awaitable.hpp>

#include <csignal>
#include <cerrno>
#include <thread>

#include <fcntl.h>
#include <pthread.h>
#include <sys/socket.h>
#include <time.h>
#include <unistd.h>

namespace korvel {

namespace {

// What a received message counts against the window.
size_t weight(const RemoteMessage& message)
{
    // The flat 64 makes empty messages count too. A message with 100 bytes, no text and one entry
    // whose program is "vim" and whose macName is empty weighs 64 + 100 + 64 + 3 = 231.
    size_t size = 64 + message.bytes.size() + message.text.size();
    for (const auto& entry : message.entries) {
        size += 64 + entry.program.size() + entry.macName.size();
    }
    return size;
}

} // namespace

// Held by the RemoteStream and by both coroutines, so it outlives the RemoteStream until the two
// loops have returned.
struct RemoteStream::Shared {
    std::shared_ptr<Stream<RemoteMessage>> messages = Stream<RemoteMessage>::make();
    std::shared_ptr<Stream<std::vector<uint8_t>>> outgoing = Stream<std::vector<uint8_t>>::make();
    std::function<void()> onClose;
    // Both on one strand of the shared pool: a connection costs no thread of its own.
    asio::strand<asio::any_io_executor> strand;
    asio::posix::stream_descriptor reader;
    asio::posix::stream_descriptor writer;
    // Assumed until send() reports ENOTSOCK; from then on writeSome() uses write().
    bool writesToSocket = true;

    // Receive window: bytes the consumer has not taken.
    std::atomic<size_t> unconsumed{0};
    // Lets the reader go on to the end of the connection instead of waiting for a window that
    // nobody empties.
    std::atomic<bool> consumerGone{false};

    // Bytes accepted by sendFrame(), including the whole of the frame being written.
    std::atomic<size_t> queued{0};
    // Never cleared: after an overflow no later frame is accepted.
    std::atomic<bool> overflowed{false};
    std::atomic<bool> readerEnded{false};
    std::atomic<bool> closed{false};
    std::atomic<bool> finishing{false};

    // The strand has to be declared before both descriptors, which are built from it.
    Shared() : strand(asio::make_strand(poolExecutor())), reader(strand), writer(strand) {}

    void released(const RemoteMessage& message) { unconsumed.fetch_sub(weight(message)); }

    asio::awaitable<void> readLoop();
    asio::awaitable<void> writeLoop();
    // Writes without blocking: how many bytes went, or -1 with errno.
    ssize_t writeSome(const uint8_t* data, size_t size);
};

asio::awaitable<void> RemoteStream::Shared::readLoop()
{
    asio::steady_timer behind(strand);
    std::vector<uint8_t> buffer(65536);
    std::vector<uint8_t> pending;
    bool ended = false;
    while (!ended) {
        // The descriptor is non-blocking, so an idle connection gives EAGAIN here and the
        // coroutine suspends below instead of holding a pool thread.
        ssize_t n = ::read(reader.native_handle(), buffer.data(), buffer.size());
        if (n < 0 && errno == EINTR) {
            continue;
        }
        if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) {
            std::error_code error;
            co_await reader.async_wait(asio::posix::stream_descriptor::wait_read,
                                       asio::redirect_error(asio::use_awaitable, error));
            if (error) {
                break;
            }
            continue;
        }
        if (n <= 0) {
            break;
        }
        pending.insert(pending.end(), buffer.begin(), buffer.begin() + n);
        // Counts the bytes of pending already used up. They are erased once after the loop, so a
        // read that brings two and a half frames moves the remaining half only once.
        size_t start = 0;
        while (pending.size() - start >= RemoteMessage::headerSize) {
            const uint8_t* header = pending.data() + start;
            // The length is big-endian after the type byte: 00 00 01 02 gives 258.
            uint32_t length = uint32_t(header[1]) << 24 | uint32_t(header[2]) << 16 | uint32_t(header[3]) << 8
                | uint32_t(header[4]);
            // Checked before waiting for the payload; otherwise a header alone could make pending
            // grow towards 4 GiB.
            if (length > RemoteMessage::maxPayload) {
                ended = true; // tooLong
                break;
            }
            if (pending.size() - start < RemoteMessage::headerSize + length) {
                break;
            }
            uint8_t type = header[0];
            std::span<const uint8_t> payload(header + RemoteMessage::headerSize, length);
            // Moves on before the type is looked at, so an unknown type is skipped with its
            // payload and the connection goes on.
            start += RemoteMessage::headerSize + length;
            if (!RemoteMessage::isKnownType(type)) {
                continue;
            }
            try {
                auto message = RemoteMessage::decode(type, payload);
                // Counted before the yield: afterwards the message is moved from, and a consumer
                // on another thread could already have released it, wrapping the unsigned counter
                // below zero.
                unconsumed.fetch_add(weight(message));
                if (!messages->yield(std::move(message))) {
                    consumerGone = true;
                }
            } catch (const RemoteMessageError&) {
                // The break leaves only the inner loop; ended stops the outer one. Messages
                // decoded earlier from the same read have already been yielded.
                ended = true; // malformed
                break;
            }
        }
        pending.erase(pending.begin(), pending.begin() + static_cast<ptrdiff_t>(start));
        // Hold further reads while the consumer is behind.
        while (!ended && !consumerGone && unconsumed.load() > receiveWindow) {
            std::error_code ignored;
            behind.expires_after(std::chrono::milliseconds(5));
            co_await behind.async_wait(asio::redirect_error(asio::use_awaitable, ignored));
        }
    }
    std::error_code ignored;
    reader.close(ignored);
    // Ends the consumer's queue but not the outgoing one: frames can still be sent after the peer
    // has stopped sending. readerEnded comes last, since writeLoop takes it to mean the reader is
    // done.
    messages->finish();
    readerEnded = true;
}

ssize_t RemoteStream::Shared::writeSome(const uint8_t* data, size_t size)
{
    int fd = writer.native_handle();
    if (writesToSocket) {
        // MSG_NOSIGNAL turns a vanished peer into a plain EPIPE, so sockets need none of the
        // signal handling below.
        ssize_t n = ::send(fd, data, size, MSG_NOSIGNAL | MSG_DONTWAIT);
        if (n >= 0 || errno != ENOTSOCK) {
            return n;
        }
        writesToSocket = false;
    }
    // A pipe whose reader went away raises SIGPIPE in the writing thread: held pending while the
    // write fails with EPIPE, taken back, and the thread's mask restored.
    sigset_t pipeSignal;
    sigset_t previous;
    sigemptyset(&pipeSignal);
    sigaddset(&pipeSignal, SIGPIPE);
    // Blocks the signal for this thread only; other threads keep their masks.
    pthread_sigmask(SIG_BLOCK, &pipeSignal, &previous);
    ssize_t n = ::write(fd, data, size);
    // Saved because the signal calls below may change errno, which writeLoop reads to tell a retry
    // from a failure.
    int error = errno;
    if (n < 0 && error == EPIPE) {
        // A zero timeout takes the pending signal without waiting for one.
        timespec zero{};
        sigtimedwait(&pipeSignal, nullptr, &zero);
    }
    pthread_sigmask(SIG_SETMASK, &previous, nullptr);
    errno = error;
    return n;
}

asio::awaitable<void> RemoteStream::Shared::writeLoop()
{
    bool failed = false;
    while (!failed && !overflowed) {
        auto frame = co_await outgoing->next();
        if (!frame) {
            break;
        }
        size_t done = 0;
        while (done < frame->size() && !overflowed) {
            // A write may take part of a frame: of 100 bytes 60 may go now, and the next round
            // sends the other 40 from done onwards.
            ssize_t n = writeSome(frame->data() + done, frame->size() - done);
            if (n < 0 && errno == EINTR) {
                continue;
            }
            if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) {
                std::error_code error;
                co_await writer.async_wait(asio::posix::stream_descriptor::wait_write,
                                           asio::redirect_error(asio::use_awaitable, error));
                if (error) {
                    failed = true;
                    break;
                }
                continue;
            }
            if (n <= 0) {
                failed = true;
                break;
            }
            done += static_cast<size_t>(n);
        }
        // The whole frame is given back at once, also when its writing failed or was abandoned.
        queued.fetch_sub(frame->size());
    }
    // After a failed write this makes later sendFrame() calls return false. The shutdown that
    // follows gives a reader on the same socket its end of file; with pipes it does nothing, and
    // closing the write end is what the other process notices.
    outgoing->finish();
    ::shutdown(writer.native_handle(), SHUT_RDWR);
    std::error_code ignored;
    writer.close(ignored);
    asio::steady_timer wait(strand);
    auto deadline = std::chrono::steady_clock::now() + readerWait;
    // Bounded because the reader may itself be held up by a slow consumer.
    while (!readerEnded && std::chrono::steady_clock::now() < deadline) {
        wait.expires_after(std::chrono::milliseconds(5));
        co_await wait.async_wait(asio::redirect_error(asio::use_awaitable, ignored));
    }
    if (onClose) {
        onClose();
    }
    // Set after onClose, so whoever sees closed knows the callback has returned.
    closed = true;
    closed.notify_all();
}

std::shared_ptr<RemoteStream> RemoteStream::make(int readFD, int writeFD, std::function<void()> onClose)
{
    // On any failure both descriptors are closed: the connection is refused, never leaked.
    std::shared_ptr<RemoteStream> stream;
    std::shared_ptr<Shared> shared;
    try {
        stream = std::shared_ptr<RemoteStream>(new RemoteStream());
        shared = std::make_shared<Shared>();
    } catch (...) {
        ::close(readFD);
        ::close(writeFD);
        throw;
    }
    for (int fd : {readFD, writeFD}) {
        ::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) | O_NONBLOCK);
    }
    std::error_code error;
    shared->reader.assign(readFD, error);
    if (error) {
        ::close(readFD);
        ::close(writeFD);
        throw std::system_error(error);
    }
    shared->writer.assign(writeFD, error);
    if (error) {
        ::close(writeFD);
        throw std::system_error(error);
    }
    shared->onClose = std::move(onClose);
    // Shared owns messages, which keeps this callback; a strong pointer here would be a cycle that
    // never frees.
    std::weak_ptr<Shared> weak = shared;
    shared->messages->onTermination([weak] {
        if (auto state = weak.lock()) {
            state->consumerGone = true;
        }
    });
    stream->shared_ = shared;
    // co_spawn keeps the lambda, and with it the captured pointer, until the coroutine ends.
    asio::co_spawn(shared->strand, [shared]() -> asio::awaitable<void> { co_await shared->readLoop(); }, asio::detached);
    asio::co_spawn(shared->strand, [shared]() -> asio::awaitable<void> { co_await shared->writeLoop(); }, asio::detached);
    return stream;
}

RemoteStream::~RemoteStream()
{
    // Nobody can queue a frame any more: what was queued is written and the connection closed,
    // so its writer does not wait for ever (holding the descriptors and itself).
    shared_->finishing = true;
    shared_->outgoing->finish();
}

asio::awaitable<std::optional<RemoteMessage>> RemoteStream::next()
{
    // A copy, so the state survives if the RemoteStream is dropped while this is suspended.
    auto shared = shared_;
    auto message = co_await shared->messages->next();
    if (message) {
        shared->released(*message);
    }
    co_return message;
}

std::optional<RemoteMessage> RemoteStream::waitNext(std::chrono::milliseconds timeout)
{
    auto message = shared_->messages->waitNext(timeout);
    if (message) {
        shared_->released(*message);
    }
    return message;
}

bool RemoteStream::hasEnded() const
{
    return shared_->messages->isFinished();
}

bool RemoteStream::send(const RemoteMessage& message)
{
    return sendFrame(message.encode());
}

bool RemoteStream::sendFrame(std::vector<uint8_t> frame)
{
    if (shared_->overflowed) {
        return false;
    }
    size_t size = frame.size();
    // fetch_add returns the old total, so adding size gives the total including this frame even
    // when several threads send at once. Exactly sendLimit is still accepted.
    if (shared_->queued.fetch_add(size) + size > sendLimit) {
        // Set before finish(), so the writer does not mistake this for an orderly end and write
        // out the remaining queue.
        shared_->overflowed = true;
        finish();
        return false;
    }
    if (!shared_->outgoing->yield(std::move(frame))) {
        // The queue was already finished and the writer will never see this frame, so its bytes
        // are taken back here.
        shared_->queued.fetch_sub(size);
        return false;
    }
    return true;
}

bool RemoteStream::hasRoomFor(size_t bytes) const
{
    // Only a snapshot: another thread may use up the room before the caller sends.
    return !shared_->overflowed && !shared_->finishing && shared_->queued.load() + bytes <= sendLimit;
}

void RemoteStream::finish()
{
    shared_->finishing = true;
    // Overflow, the destructor and writeLoop can each finish the same queue, so Stream::finish has
    // to bear repeated calls.
    shared_->outgoing->finish();
}

bool RemoteStream::isFinished() const
{
    return shared_->finishing.load();
}

bool RemoteStream::isClosed() const
{
    return shared_->closed.load();
}

bool RemoteStream::waitClosed(std::chrono::milliseconds timeout) const
{
    auto deadline = std::chrono::steady_clock::now() + timeout;
    while (!shared_->closed.load()) {
        if (std::chrono::steady_clock::now() > deadline) {
            return false;
        }
        // Blocks the calling thread; coroutines should await closed() instead.
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    return true;
}

asio::awaitable<void> RemoteStream::closed() const
{
    auto shared = shared_;
    asio::steady_timer timer(co_await asio::this_coro::executor);
    while (!shared->closed.load()) {
        timer.expires_after(std::chrono::milliseconds(10));
        co_await timer.async_wait(asio::use_awaitable);
    }
}

} // namespace korvel
