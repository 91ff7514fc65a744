/*
 * Exercises RemoteStream over real descriptors: framing, size limits, finishing and back-pressure.
 * Most tests build a Pair, write encoded or hand-made bytes at its peer end and take decoded
 * messages with waitNext; the finish test runs the other way, comparing the raw bytes that reach
 * the peer. A frame is a type byte, a four-byte big-endian payload length and the payload.
 */
#include "Platform/Testing/TestSupport.h"
#include "Vexo/Remote/RemoteStream.h"

#include <gtest/gtest.h>

#include <atomic>
#include <thread>

#include <fcntl.h>
#include <sys/socket.h>
#include <unistd.h>

namespace korvel {
namespace {

using namespace std::chrono_literals;
using Kind = RemoteMessage::Kind;

// A stream over one end of a socket pair; the test writes and reads raw bytes at the other.
struct Pair {
    std::shared_ptr<RemoteStream> stream;
    int peer = -1;
    // Atomic, so the close callback may run on a thread other than the test's.
    std::atomic<int> closes{0};

    Pair()
    {
        int fds[2];
        EXPECT_EQ(::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, fds), 0);
        peer = fds[1];
        // The stream takes one descriptor to read and one to write, so the socket is duplicated.
        // The callback captures this, which ties the Pair's lifetime to the stream's close.
        stream = RemoteStream::make(fds[0], ::fcntl(fds[0], F_DUPFD_CLOEXEC, 0), [this] { ++closes; });
    }
    ~Pair()
    {
        // The close callback touches closes, so the stream gets up to three seconds to close
        // before the members are destroyed.
        stream->finish();
        stream->waitClosed(3s);
        if (peer >= 0) {
            ::close(peer);
        }
    }
    void write(const std::vector<uint8_t>& bytes) const
    {
        // A failed assertion here only leaves this helper; the calling test runs on.
        ASSERT_EQ(::write(peer, bytes.data(), bytes.size()), ssize_t(bytes.size()));
    }
    std::vector<uint8_t> readAll() const
    {
        std::vector<uint8_t> all;
        uint8_t buffer[4096];
        ssize_t n;
        // Ends at end of file or on an error, so it blocks until the stream has shut its writing
        // side; call finish() first.
        while ((n = ::read(peer, buffer, sizeof buffer)) > 0) {
            all.insert(all.end(), buffer, buffer + n);
        }
        return all;
    }
};

// Builds a frame by hand, for types and payloads that encode() would not give. Only the low two
// length bytes are filled, so the payload must stay under 65536 bytes: 300 bytes give the length
// 0, 0, 1, 44.
std::vector<uint8_t> frame(uint8_t type, std::vector<uint8_t> payload)
{
    std::vector<uint8_t> out{type, 0, 0, uint8_t(payload.size() >> 8), uint8_t(payload.size())};
    out.insert(out.end(), payload.begin(), payload.end());
    return out;
}

TEST(RemoteStream, FramesSplitAnywhereOrJoinedArriveWholeAndInOrder)
{
    auto a = RemoteMessage::output({'h', 'i'}).encode();
    auto b = RemoteMessage::resize(80, 24).encode();
    std::vector<uint8_t> both = a;
    both.insert(both.end(), b.begin(), b.end());
    // The cuts at 0 and at the full size leave one write empty, so both frames arrive joined; the
    // short sleep in between lets the reader meet the first part alone.
    for (size_t cut = 0; cut <= both.size(); ++cut) {
        Pair pair;
        pair.write({both.begin(), both.begin() + ptrdiff_t(cut)});
        std::this_thread::sleep_for(1ms);
        pair.write({both.begin() + ptrdiff_t(cut), both.end()});
        auto first = pair.stream->waitNext(2s);
        auto second = pair.stream->waitNext(2s);
        ASSERT_TRUE(first && second) << cut;
        EXPECT_EQ(*first, RemoteMessage::output({'h', 'i'}));
        EXPECT_EQ(*second, RemoteMessage::resize(80, 24));
    }
}

TEST(RemoteStream, UnknownTypesAreSkipped)
{
    Pair pair;
    // The two payload bytes must be skipped by their length, or the next header would be read from
    // the wrong place.
    auto bytes = frame(0, {1, 2});
    auto unknown = frame(19, {});
    auto exit = RemoteMessage::bare(Kind::exit).encode();
    bytes.insert(bytes.end(), unknown.begin(), unknown.end());
    bytes.insert(bytes.end(), exit.begin(), exit.end());
    pair.write(bytes);
    auto message = pair.stream->waitNext(2s);
    ASSERT_TRUE(message);
    EXPECT_EQ(message->kind, Kind::exit);
}

TEST(RemoteStream, TooLongHeaderOrMalformedPayloadEndsTheStream)
{
    struct Case {
        std::vector<uint8_t> bytes;
        bool delivered;
    };
    // 1 MiB exactly is accepted; one more ends the stream at its header, with nothing more sent.
    std::vector<uint8_t> exactly{4, 0x00, 0x10, 0x00, 0x00};
    exactly.resize(5 + 1024 * 1024, 'x');
    // The lengths are 1,048,576, then 1,048,577 and 2,000,000, both over the limit. The fourth
    // case is a complete frame with one byte left over after two 16-bit numbers, and the last is a
    // header cut short.
    std::vector<Case> cases = {
        {exactly, true},
        {{4, 0x00, 0x10, 0x00, 0x01}, false},
        {{4, 0x00, 0x1E, 0x84, 0x80}, false},
        {frame(5, {0, 80, 0, 24, 0}), false},
        {{4, 0, 0}, false},
    };
    for (const auto& c : cases) {
        Pair pair;
        pair.write(c.bytes);
        // Without an end of file the stream would go on waiting for the other two header bytes.
        if (c.bytes.size() == 3) {
            ::shutdown(pair.peer, SHUT_WR);
        }
        auto message = pair.stream->waitNext(3s);
        EXPECT_EQ(message.has_value(), c.delivered) << c.bytes.size();
        if (c.delivered) {
            EXPECT_EQ(message->bytes.size(), 1024u * 1024);
        }
    }
}

TEST(RemoteStream, FinishWritesEverythingQueuedThenClosesOnce)
{
    Pair pair;
    pair.stream->send(RemoteMessage::input({'a'}));
    pair.stream->send(RemoteMessage::input({'b'}));
    pair.stream->send(RemoteMessage::bare(Kind::end));
    pair.stream->finish();
    // Queued after the finish: dropped, not written.
    pair.stream->send(RemoteMessage::input({'c'}));
    // Returns only because finish() shuts the writing side once the queue is out.
    auto written = pair.readAll();
    std::vector<uint8_t> expected;
    for (auto m : {RemoteMessage::input({'a'}), RemoteMessage::input({'b'}), RemoteMessage::bare(Kind::end)}) {
        auto f = m.encode();
        expected.insert(expected.end(), f.begin(), f.end());
    }
    EXPECT_EQ(written, expected);
    // Shutting down the socket ends the reader too, so the close does not wait two seconds.
    auto started = std::chrono::steady_clock::now();
    EXPECT_TRUE(pair.stream->waitClosed(3s));
    EXPECT_LT(std::chrono::steady_clock::now() - started, 1500ms);
    EXPECT_EQ(pair.closes.load(), 1);
    EXPECT_FALSE(pair.stream->waitNext(1s));
}

TEST(RemoteStream, WritingToAPeerThatLeftNeitherSignalsNorThrows)
{
    // MSG_NOSIGNAL does not work on pipes: a write without a reader raises SIGPIPE, which by
    // default would end the test process.
    int fds[2];
    ASSERT_EQ(::pipe(fds), 0);
    int out[2];
    ASSERT_EQ(::pipe(out), 0);
    // Read from a pipe nobody writes, write to a pipe whose reader is gone.
    ::close(out[0]);
    auto stream = RemoteStream::make(fds[0], out[1]);
    for (int i = 0; i < 3; ++i) {
        stream->send(RemoteMessage::output(std::vector<uint8_t>(1000, 'x')));
    }
    stream->finish();
    ::close(fds[1]);
    EXPECT_TRUE(stream->waitClosed(3s));
}

TEST(RemoteStream, AConsumerThatFallsBehindStopsTheReaderWithinItsWindow)
{
    Pair pair;
    std::atomic<bool> done{false};
    std::atomic<size_t> sent{0};
    std::thread flood([&] {
        auto f = RemoteMessage::output(std::vector<uint8_t>(60000, 'x')).encode();
        while (!done) {
            // Non-blocking, so the thread still sees done when the socket is full.
            ssize_t n = ::send(pair.peer, f.data(), f.size(), MSG_DONTWAIT | MSG_NOSIGNAL);
            if (n > 0) {
                sent += size_t(n);
            } else {
                std::this_thread::sleep_for(1ms);
            }
        }
    });
    // The peer gets stuck once the reader holds its window and the socket buffers are full.
    size_t last = 0;
    test::waitUntil([&] {
        // Stuck means that two successive looks find the same count; requiring more than zero
        // keeps a slow start from passing as stuck.
        size_t now = sent.load();
        bool still = now == last && now > 0;
        last = now;
        return still;
    }, 5s, 100ms);
    done = true;
    flood.join();
    // The count includes bytes still lying in socket buffers, hence the allowance on top of the
    // window.
    EXPECT_LT(sent.load(), RemoteStream::receiveWindow + 16 * 1024 * 1024);
    // Taking messages lets it read on.
    EXPECT_TRUE(pair.stream->waitNext(1s));
}

} // namespace
} // namespace korvel
