#include "Vexo/Remote/RemoteStream.h"

#include "Platform/Runtime/NamedThread.h"

#include <asio/post.hpp>
#include <asio/steady_timer.hpp>
#include <asio/this_coro.hpp>
#include <asio/use_awaitable.hpp>

#include <csignal>
#include <cerrno>
#include <thread>

#include <pthread.h>
#include <sys/socket.h>
#include <time.h>
#include <unistd.h>

namespace korvel {

namespace {

// What a received message counts against the window.
size_t weight(const RemoteMessage& message)
{
    size_t size = 64 + message.bytes.size() + message.text.size();
    for (const auto& entry : message.entries) {
        size += 64 + entry.program.size() + entry.macName.size();
    }
    return size;
}

} // namespace

struct RemoteStream::Shared {
    std::shared_ptr<Stream<RemoteMessage>> messages = Stream<RemoteMessage>::make();
    std::shared_ptr<Stream<std::vector<uint8_t>>> outgoing = Stream<std::vector<uint8_t>>::make();
    std::function<void()> onClose;
    int readFD = -1;
    int writeFD = -1;

    // Receive window: bytes the consumer has not taken, and a counter that wakes the reader.
    std::atomic<size_t> unconsumed{0};
    std::atomic<uint64_t> wake{0};
    std::atomic<bool> consumerGone{false};

    std::atomic<size_t> queued{0};
    std::atomic<bool> overflowed{false};
    std::atomic<bool> readerEnded{false};
    std::atomic<bool> closed{false};
    std::atomic<bool> finishing{false};

    void wakeReader()
    {
        wake.fetch_add(1);
        wake.notify_all();
    }

    void released(const RemoteMessage& message)
    {
        unconsumed.fetch_sub(weight(message));
        wakeReader();
    }

    void readLoop();
    void writeLoop();
};

void RemoteStream::Shared::readLoop()
{
    std::vector<uint8_t> buffer(65536);
    std::vector<uint8_t> pending;
    bool ended = false;
    while (!ended) {
        ssize_t n = ::read(readFD, buffer.data(), buffer.size());
        if (n < 0 && errno == EINTR) {
            continue;
        }
        if (n <= 0) {
            break;
        }
        pending.insert(pending.end(), buffer.begin(), buffer.begin() + n);
        size_t start = 0;
        while (pending.size() - start >= RemoteMessage::headerSize) {
            const uint8_t* header = pending.data() + start;
            uint32_t length = uint32_t(header[1]) << 24 | uint32_t(header[2]) << 16 | uint32_t(header[3]) << 8
                | uint32_t(header[4]);
            if (length > RemoteMessage::maxPayload) {
                ended = true; // tooLong
                break;
            }
            if (pending.size() - start < RemoteMessage::headerSize + length) {
                break;
            }
            uint8_t type = header[0];
            std::span<const uint8_t> payload(header + RemoteMessage::headerSize, length);
            start += RemoteMessage::headerSize + length;
            if (!RemoteMessage::isKnownType(type)) {
                continue;
            }
            try {
                auto message = RemoteMessage::decode(type, payload);
                unconsumed.fetch_add(weight(message));
                if (!messages->yield(std::move(message))) {
                    consumerGone = true;
                }
            } catch (const RemoteMessageError&) {
                ended = true; // malformed
                break;
            }
        }
        pending.erase(pending.begin(), pending.begin() + static_cast<ptrdiff_t>(start));
        // Hold further reads while the consumer is behind.
        while (!ended && !consumerGone && unconsumed.load() > receiveWindow) {
            auto seen = wake.load();
            if (unconsumed.load() <= receiveWindow || consumerGone) {
                break;
            }
            wake.wait(seen);
        }
    }
    ::close(readFD);
    messages->finish();
    readerEnded = true;
}

void RemoteStream::Shared::writeLoop()
{
    // A peer that went away makes a pipe write fail with EPIPE; the signal it raises is kept
    // pending on this thread and taken back below, so it never reaches the process.
    sigset_t pipeSignal;
    sigemptyset(&pipeSignal);
    sigaddset(&pipeSignal, SIGPIPE);
    pthread_sigmask(SIG_BLOCK, &pipeSignal, nullptr);

    bool failed = false;
    while (!failed && !overflowed) {
        auto frame = outgoing->waitNext(std::chrono::hours(1));
        if (!frame) {
            if (outgoing->isFinished()) {
                break;
            }
            continue;
        }
        size_t done = 0;
        while (done < frame->size() && !overflowed) {
            ssize_t n = ::send(writeFD, frame->data() + done, frame->size() - done, MSG_NOSIGNAL);
            if (n < 0 && errno == ENOTSOCK) {
                n = ::write(writeFD, frame->data() + done, frame->size() - done);
                if (n < 0 && errno == EPIPE) {
                    timespec zero{};
                    sigtimedwait(&pipeSignal, nullptr, &zero);
                }
            }
            if (n < 0 && errno == EINTR) {
                continue;
            }
            if (n <= 0) {
                failed = true;
                break;
            }
            done += static_cast<size_t>(n);
        }
        queued.fetch_sub(frame->size());
    }
    outgoing->finish();
    ::shutdown(writeFD, SHUT_RDWR);
    ::close(writeFD);
    auto deadline = std::chrono::steady_clock::now() + readerWait;
    while (!readerEnded && std::chrono::steady_clock::now() < deadline) {
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    if (onClose) {
        onClose();
    }
    closed = true;
    closed.notify_all();
}

std::shared_ptr<RemoteStream> RemoteStream::make(int readFD, int writeFD, std::function<void()> onClose)
{
    auto stream = std::shared_ptr<RemoteStream>(new RemoteStream());
    auto shared = std::make_shared<Shared>();
    shared->readFD = readFD;
    shared->writeFD = writeFD;
    shared->onClose = std::move(onClose);
    std::weak_ptr<Shared> weak = shared;
    shared->messages->onTermination([weak] {
        if (auto state = weak.lock()) {
            state->consumerGone = true;
            state->wakeReader();
        }
    });
    stream->shared_ = shared;
    startNamedThread("Remote tab reader", [shared](std::stop_token) { shared->readLoop(); }).detach();
    startNamedThread("Remote tab writer", [shared](std::stop_token) { shared->writeLoop(); }).detach();
    return stream;
}

RemoteStream::~RemoteStream() = default;

asio::awaitable<std::optional<RemoteMessage>> RemoteStream::next()
{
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
    if (shared_->queued.fetch_add(size) + size > sendLimit) {
        shared_->overflowed = true;
        finish();
        return false;
    }
    if (!shared_->outgoing->yield(std::move(frame))) {
        shared_->queued.fetch_sub(size);
        return false;
    }
    return true;
}

void RemoteStream::finish()
{
    shared_->finishing = true;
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
