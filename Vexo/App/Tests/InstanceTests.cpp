/*
 * Tests the request format that a second start of the program sends to the running one, and the
 * local socket server that receives it. The format tests turn arguments into requests and check
 * what survives encoding and decoding. The server tests give a listening server a socket path in a
 * temporary folder and connect to it, either through the forwarding call or with raw sockets that
 * send broken, partial or no data. The server runs on the test's own event loop, so its side
 * advances only while a test pumps that loop; a blocking call on the test thread must not depend
 * on work the server still has to do.
 */
#include "Vexo/App/InstanceServer.h"

#include "Vexo/App/Tests/AppTestSupport.h"

#include <QAbstractEventDispatcher>
#include <QCoreApplication>
#include <QEventLoop>
#include <QTimer>
#include <gtest/gtest.h>

#include <future>

#include <fcntl.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

using namespace korvel;
namespace fs = std::filesystem;

namespace {
// Forwards on a thread while the test's event loop serves the request.
bool forward(const fs::path& socket, const InstanceRequest& request, std::chrono::milliseconds limit = std::chrono::seconds(5))
{
    // The thread borrows the arguments by reference. That holds because get() below waits for it
    // to finish before this function returns, even if pumping gave up earlier.
    auto sent = std::async(std::launch::async, [&] { return forwardToRunningInstance(socket, request, limit); });
    test::pumpUntil([&] { return sent.wait_for(std::chrono::seconds(0)) == std::future_status::ready; });
    return sent.get();
}

// Returns a blocking descriptor that the caller must close, or -1. Success means only that the
// connection is queued: the server may not have accepted it yet.
int connectTo(const fs::path& socket)
{
    sockaddr_un address {};
    address.sun_family = AF_UNIX;
    // At most one byte less than the field is copied, and copy() adds no terminator, so the zeroed
    // structure supplies the final NUL.
    socket.string().copy(address.sun_path, sizeof address.sun_path - 1);
    int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (::connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) {
        ::close(fd);
        return -1;
    }
    return fd;
}

struct InstanceTest : ::testing::Test {
    void SetUp() override { test::coreApplication(); }
    test::TempFolder folder;
    // Built from the folder above, so it must stay declared after it: members are initialised in
    // declaration order.
    fs::path socket = folder.path / "run" / "instance.sock";
};

} // namespace

TEST(InstanceRequestTest, ArgumentsBecomeAbsolutePathsAndTheBytesRoundTrip)
{
    // Covers a relative name joined to the working folder, a ".." resolved away, and a newline
    // that must survive because fields end in NUL, not at line breaks.
    auto request = InstanceRequest::fromArguments({"src", "/etc/../tmp", "a b\nc"}, "/home/u");
    EXPECT_EQ(request.kind, InstanceRequest::Kind::open);
    EXPECT_EQ(request.paths, (std::vector<std::string>{"/home/u/src", "/tmp", "/home/u/a b\nc"}));
    EXPECT_EQ(InstanceRequest::decode(request.encoded()), request);

    auto reopen = InstanceRequest::fromArguments({}, "/");
    EXPECT_EQ(reopen.kind, InstanceRequest::Kind::reopen);
    EXPECT_EQ(InstanceRequest::decode(reopen.encoded()), reopen);
}

TEST(InstanceRequestTest, MalformedBytesAreRefused)
{
    using namespace std::string_literals;
    // In order: no bytes, a header alone, a wrong header, a path without its final NUL, a relative
    // path, an open without paths, a reopen with one, and an unknown verb. The s suffix keeps the
    // embedded NULs; a plain C string would end at the first.
    for (const std::string bytes : {""s, "korvel-instance-1\0"s, "other\0open\0/a\0"s, "korvel-instance-1\0open\0/a"s,
                                    "korvel-instance-1\0open\0relative\0"s, "korvel-instance-1\0open\0"s,
                                    "korvel-instance-1\0reopen\0/a\0"s, "korvel-instance-1\0delete\0/a\0"s})
        EXPECT_FALSE(InstanceRequest::decode(bytes)) << testing::PrintToString(bytes);
}

TEST(InstanceRequestTest, PathsAreBoundedWhereTheyEnter)
{
    std::vector<std::string> many;
    for (int i = 0; i < 60; ++i)
        many.push_back("/folder-" + std::to_string(i));
    // The slash makes this one byte longer than the limit.
    const std::string longPath = "/" + std::string(InstanceRequest::maxPathBytes, 'x');
    struct Case {
        std::vector<std::string> arguments;
        size_t kept;
    };
    // Too many paths are cut to the maximum, while an overlong path is dropped alone: "/a" and
    // "/b" on either side of it are kept, giving 2.
    for (const auto& c : {Case{many, InstanceRequest::maxPaths}, Case{{"/a", longPath, "/b"}, 2}, Case{{longPath}, 0}}) {
        auto request = InstanceRequest::fromArguments(c.arguments, "/");
        EXPECT_EQ(request.paths.size(), c.kept);
        // Filled in directly, past the limits of fromArguments, to show that decoding applies the
        // same limits to what a sender puts on the wire.
        InstanceRequest unbounded{InstanceRequest::Kind::open, c.arguments};
        auto decoded = InstanceRequest::decode(unbounded.encoded());
        EXPECT_EQ(decoded ? decoded->paths.size() : 0u, c.kept);
    }
    // With its only path dropped, the request becomes a reopen, as if no argument had been given.
    EXPECT_EQ(InstanceRequest::fromArguments({longPath}, "/").kind, InstanceRequest::Kind::reopen);
}

TEST_F(InstanceTest, RequestsBeforeTheLaunchFinishesAreHeldAndHandedOverInOrder)
{
    InstanceServer server(socket);
    ASSERT_EQ(server.listen(), InstanceServer::Claim::listening);
    EXPECT_EQ(fs::status(socket.parent_path()).permissions() & fs::perms::all, fs::perms::owner_all);

    // No handler is set yet, so success here shows that a request is acknowledged while it is
    // merely held.
    ASSERT_TRUE(forward(socket, InstanceRequest::fromArguments({"/one"}, "/")));
    ASSERT_TRUE(forward(socket, InstanceRequest::fromArguments({"/two", "/three"}, "/")));

    std::vector<InstanceRequest> received;
    server.setHandler([&](InstanceRequest request) { received.push_back(request); });
    // Checked without pumping the loop: setHandler must hand over the held requests before it
    // returns.
    ASSERT_EQ(received.size(), 2u);
    EXPECT_EQ(received[0].paths, std::vector<std::string>{"/one"});
    EXPECT_EQ(received[1].paths, (std::vector<std::string>{"/two", "/three"}));

    ASSERT_TRUE(forward(socket, InstanceRequest::fromArguments({}, "/")));
    ASSERT_EQ(received.size(), 3u);
    EXPECT_EQ(received[2].kind, InstanceRequest::Kind::reopen);
}

TEST_F(InstanceTest, ASecondStartFindsTheFirstAndAStartAfterAQuitListensAgain)
{
    {
        InstanceServer first(socket);
        ASSERT_EQ(first.listen(), InstanceServer::Claim::listening);
        InstanceServer second(socket);
        EXPECT_EQ(second.listen(), InstanceServer::Claim::anotherInstance);
        second.stop(); // must leave the first one's socket alone
        EXPECT_TRUE(fs::exists(socket));
    }
    // The first server's destructor has removed the socket file, which leaves the path free for
    // the next start.
    EXPECT_FALSE(fs::exists(socket));
    // No instance: forwarding fails instead of hanging.
    EXPECT_FALSE(forwardToRunningInstance(socket, InstanceRequest::fromArguments({}, "/"), std::chrono::milliseconds(200)));
    InstanceServer again(socket);
    EXPECT_EQ(again.listen(), InstanceServer::Claim::listening);
}

TEST_F(InstanceTest, ASilentConnectionStaysOpenUntilTheServerStops)
{
    InstanceServer server(socket);
    ASSERT_EQ(server.listen(), InstanceServer::Claim::listening);
    int helper = connectTo(socket);
    ASSERT_GE(helper, 0);
    // The count rises only when the loop accepts the connection, so wait for it before relying on
    // it.
    ASSERT_TRUE(test::pumpUntil([&] { return server.connectionCount() == 1; }));
    // A request on another connection leaves it open.
    ASSERT_TRUE(forward(socket, InstanceRequest::fromArguments({"/x"}, "/")));
    EXPECT_EQ(server.connectionCount(), 1u);

    server.stop();
    char byte;
    // This read blocks, and the server shares this thread, so stop() must already have closed its
    // end.
    EXPECT_EQ(::read(helper, &byte, 1), 0); // the quit, seen as the end of the connection
    ::close(helper);
    EXPECT_FALSE(fs::exists(socket));
}

TEST_F(InstanceTest, MalformedRequestsAreNotAcknowledgedOrHandedOver)
{
    InstanceServer server(socket);
    ASSERT_EQ(server.listen(), InstanceServer::Claim::listening);
    int received = 0;
    server.setHandler([&](InstanceRequest) { ++received; });
    int fd = connectTo(socket);
    // The length is given explicitly because the string would otherwise end at the first embedded
    // NUL.
    const std::string bytes("korvel-instance-1\0open\0relative/path\0", 38);
    ASSERT_EQ(::write(fd, bytes.data(), bytes.size()), ssize_t(bytes.size()));
    ::shutdown(fd, SHUT_WR);
    ASSERT_TRUE(test::pumpUntil([&] { return server.connectionCount() == 0; }));
    char reply[8];
    // Zero means the end of the stream, with no acknowledgement byte before it.
    EXPECT_EQ(::read(fd, reply, sizeof reply), 0);
    ::close(fd);
    EXPECT_EQ(received, 0);
}

TEST_F(InstanceTest, APeerOfAnotherUserIsTurnedAway)
{
    if (::getuid() != 0)
        GTEST_SKIP() << "needs root to connect as another user";
    InstanceServer server(socket);
    ASSERT_EQ(server.listen(), InstanceServer::Claim::listening);
    // Opened up so that only the peer check stands in the way.
    ::chmod(folder.path.c_str(), 0755);
    ::chmod(socket.parent_path().c_str(), 0755);
    ::chmod(socket.c_str(), 0666);
    int received = 0;
    server.setHandler([&](InstanceRequest) { ++received; });

    // The child leaves through _exit so that it runs none of the test program's own cleanup. Its
    // codes tell the failures apart: 2 for not changing user, 3 for not connecting, 4 for
    // receiving a reply.
    pid_t child = ::fork();
    if (child == 0) {
        // The group goes first: once the user is no longer root, the process may not change its
        // group.
        if (::setgid(65534) != 0 || ::setuid(65534) != 0)
            ::_exit(2);
        int fd = connectTo(socket);
        if (fd < 0)
            ::_exit(3);
        const std::string bytes = InstanceRequest::fromArguments({"/etc"}, "/").encoded();
        // The server may turn the connection away before the request is written, as it does
        // on accepting: the write then fails, and must not end the peer with SIGPIPE.
        (void)::send(fd, bytes.data(), bytes.size(), MSG_NOSIGNAL);
        ::shutdown(fd, SHUT_WR);
        char reply[8];
        // Closed without an acknowledgement (a reset when the request went unread).
        ::_exit(::read(fd, reply, sizeof reply) <= 0 ? 0 : 4);
    }
    int status = 0;
    // WNOHANG keeps the loop turning between checks. A blocking wait would stall the server while
    // the child waits in read for its connection to be closed.
    ASSERT_TRUE(test::pumpUntil([&] { return ::waitpid(child, &status, WNOHANG) == child; }, std::chrono::seconds(20)));
    ASSERT_TRUE(WIFEXITED(status)) << "ended by signal " << WTERMSIG(status);
    EXPECT_EQ(WEXITSTATUS(status), 0);
    QCoreApplication::processEvents();
    EXPECT_EQ(received, 0);
    EXPECT_EQ(server.connectionCount(), 0u);
}

TEST_F(InstanceTest, AnOpenRequestOpensABoundedNumberOfPathsAndAHugePathIsRefused)
{
    InstanceServer server(socket);
    ASSERT_EQ(server.listen(), InstanceServer::Claim::listening);
    std::vector<InstanceRequest> received;
    server.setHandler([&](InstanceRequest request) { received.push_back(request); });

    // Filled in directly so that all 60 paths reach the encoder. Forwarding still succeeds: the
    // surplus is dropped from the end and the request is not refused.
    InstanceRequest many{InstanceRequest::Kind::open, {}};
    for (int i = 0; i < 60; ++i)
        many.paths.push_back("/folder-" + std::to_string(i));
    ASSERT_TRUE(forward(socket, many));
    ASSERT_EQ(received.size(), 1u);
    EXPECT_EQ(received[0].paths.size(), InstanceRequest::maxPaths);
    EXPECT_EQ(received[0].paths.front(), "/folder-0");

    InstanceRequest huge{InstanceRequest::Kind::open, {"/" + std::string(1000000, 'x')}};
    EXPECT_FALSE(forward(socket, huge));
    EXPECT_EQ(received.size(), 1u);
    EXPECT_TRUE(test::pumpUntil([&] { return server.connectionCount() == 0; }));
}

TEST_F(InstanceTest, IdleConnectionsAreBoundedInNumberAndTime)
{
    InstanceServer::Limits limits;
    limits.connections = 4;
    limits.silent = std::chrono::milliseconds(600);
    limits.request = std::chrono::milliseconds(300);
    InstanceServer server(socket, limits);
    ASSERT_EQ(server.listen(), InstanceServer::Claim::listening);
    // An open connection with nothing to read makes recv return -1 instead of 0, so only an
    // orderly close counts.
    auto closedByServer = [](int fd) {
        char byte;
        return ::recv(fd, &byte, 1, MSG_DONTWAIT) == 0;
    };

    std::vector<int> silent;
    for (int i = 0; i < 6; ++i) {
        silent.push_back(connectTo(socket));
        ASSERT_GE(silent.back(), 0);
        // The expected counts run 1, 2, 3, 4, 4, 4. For the last two the count may already be 4
        // before the loop accepts them, so the closing of the two oldest is awaited separately
        // below.
        ASSERT_TRUE(test::pumpUntil([&] { return server.connectionCount() == std::min<size_t>(silent.size(), 4); }));
    }
    // The oldest made room for the newest.
    EXPECT_TRUE(test::pumpUntil([&] { return closedByServer(silent[0]) && closedByServer(silent[1]); }));
    EXPECT_FALSE(closedByServer(silent[5]));

    // A request begun and never finished goes sooner than a silent connection.
    int partial = connectTo(socket);
    ASSERT_EQ(::write(partial, "korvel", 6), 6);
    EXPECT_TRUE(test::pumpUntil([&] { return closedByServer(partial); }));
    EXPECT_TRUE(test::pumpUntil([&] { return server.connectionCount() == 0; }));
    // The end of a stream can be read repeatedly, so the two connections already seen closed pass
    // again.
    for (int fd : silent)
        EXPECT_TRUE(closedByServer(fd));
    for (int fd : silent)
        ::close(fd);
    ::close(partial);
    // Still serving.
    EXPECT_TRUE(forward(socket, InstanceRequest::fromArguments({"/x"}, "/")));
}

TEST_F(InstanceTest, RunningOutOfDescriptorsPausesAcceptingInsteadOfSpinning)
{
    InstanceServer server(socket);
    ASSERT_EQ(server.listen(), InstanceServer::Claim::listening);
    // Created while descriptors are still available; only the connect happens under the lowered
    // limit.
    int client = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    ASSERT_GE(client, 0);
    sockaddr_un address {};
    address.sun_family = AF_UNIX;
    socket.string().copy(address.sun_path, sizeof address.sun_path - 1);

    // No descriptor is left for the server to accept with: the lowest free number is the limit.
    rlimit saved {};
    ASSERT_EQ(::getrlimit(RLIMIT_NOFILE, &saved), 0);
    // open returns the lowest free number, so every number below it is in use. If it is 23, a
    // limit of 23 allows only 0 to 22, and none of those is free.
    int probe = ::open("/dev/null", O_RDONLY | O_CLOEXEC);
    ASSERT_GE(probe, 0);
    ::close(probe);
    rlimit exhausted = saved;
    // Only the soft limit drops. The hard limit stays as saved, so the old value can be restored.
    exhausted.rlim_cur = rlim_t(probe);
    ASSERT_EQ(::setrlimit(RLIMIT_NOFILE, &exhausted), 0);
    // The kernel queues the connection without an accept, so this succeeds and leaves the server's
    // listening socket readable.
    ASSERT_EQ(::connect(client, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);

    // A spinning loop wakes thousands of times a second; a pausing one a few times.
    int wakes = 0;
    QTimer tick;
    // Wakes the loop so that the wait below cannot block past its deadline. It adds about 40 wakes
    // in two seconds, far below the bound of 1000.
    tick.start(50);
    auto counting = QObject::connect(QAbstractEventDispatcher::instance(), &QAbstractEventDispatcher::awake, [&] { ++wakes; });
    test::waitUntil([&] {
        QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
        return wakes > 1000;
    }, std::chrono::seconds(2));
    QObject::disconnect(counting);
    // Restored before the count is judged, because the limit applies to the whole process and the
    // accept awaited below needs a descriptor.
    ASSERT_EQ(::setrlimit(RLIMIT_NOFILE, &saved), 0);
    EXPECT_LT(wakes, 1000);

    // Once descriptors are free again the waiting connection is taken.
    EXPECT_TRUE(test::pumpUntil([&] { return server.connectionCount() == 1; }, std::chrono::seconds(10)));
    ::close(client);
}
