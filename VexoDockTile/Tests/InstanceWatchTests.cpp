/*
 * Tests InstanceWatch against a UnixListener that plays the application in the same process and
 * thread. A successful accept() shows that the watch has connected; dropClients() ends connections
 * but keeps listening, while quit() also removes the socket. Each step pumps the event loop until
 * its effect shows.
 */
#include "VexoDockTile/InstanceWatch.h"
#include "VexoDockTile/Tests/DockTileTestSupport.h"
#include "VexoDockTile/Tests/UnixListener.h"

namespace korvel::test {
namespace {

namespace fs = std::filesystem;

class InstanceWatchTest : public DockTileFixture {
protected:
    fs::path socket() const { return root / "run/dev.korvel.Korvel/instance.sock"; }
    std::vector<InstanceWatch::Identity> quits;
};

TEST_F(InstanceWatchTest, AClosedConnectionIsNoQuitWhileTheSocketStillListens)
{
    UnixListener application(socket());
    InstanceWatch watch(socket(), [&](const auto& identity) { quits.push_back(identity); });
    ASSERT_TRUE(pumpUntil([&] { return application.accept(); }));
    EXPECT_TRUE(watch.isHolding());

    application.dropClients();
    ASSERT_TRUE(pumpUntil([&] { return application.accept(); })) << "held again";
    EXPECT_TRUE(quits.empty());

    application.quit();
    ASSERT_TRUE(pumpUntil([&] { return !quits.empty(); }));
    // Both ends of the connection belong to this process, so the identity is the test's own
    // executable.
    EXPECT_EQ(quits.front(), fs::canonical("/proc/self/exe").string()) << "the process that served the socket";
    EXPECT_FALSE(watch.isHolding());
}

TEST_F(InstanceWatchTest, ANewInstanceIsFollowedAfterAQuit)
{
    InstanceWatch watch(socket(), [&](const auto& identity) { quits.push_back(identity); });
    {
        // Leaving this scope destroys the listener, which quits as the application would.
        UnixListener first(socket());
        ASSERT_TRUE(pumpUntil([&] { return first.accept(); }));
    }
    ASSERT_TRUE(pumpUntil([&] { return quits.size() == 1; }));

    // The same watch has to find this new socket by itself, after the first one was removed.
    UnixListener second(socket());
    ASSERT_TRUE(pumpUntil([&] { return second.accept(); }));
    second.quit();
    EXPECT_TRUE(pumpUntil([&] { return quits.size() == 2; }));
}

TEST_F(InstanceWatchTest, AStaleSocketIsNoRunningApplication)
{
    {
        // Creates the socket's folder, then removes its own socket file, because bind fails on a
        // path that already exists.
        UnixListener crashed(socket());
    }
    // A socket file nobody listens on, as a crash leaves it.
    int fd = ::socket(AF_UNIX, SOCK_STREAM, 0);
    sockaddr_un address {};
    address.sun_family = AF_UNIX;
    socket().string().copy(address.sun_path, sizeof address.sun_path - 1);
    ASSERT_EQ(::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
    ::close(fd);

    InstanceWatch watch(socket(), [&](const auto& identity) { quits.push_back(identity); });
    EXPECT_FALSE(watch.isHolding());
    EXPECT_TRUE(quits.empty());
}

} // namespace
} // namespace korvel::test
