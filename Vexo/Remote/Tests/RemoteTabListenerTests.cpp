/*
 * Checks a RemoteTabListener on real Unix sockets: the longest path it takes, a leftover file at
 * its path, and what stopping does. Clients connect with plain sockets, and the accepted streams
 * come out of connections().
 */
#include "Platform/Testing/TestSupport.h"
#include "Vexo/Remote/RemoteTabListener.h"

#include <gtest/gtest.h>

#include <cstring>
#include <fstream>

#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

namespace korvel {
namespace {

using namespace std::chrono_literals;

// Returns a connected descriptor that the caller must close, or -1 if nobody listens at the path.
int connectTo(const std::filesystem::path& path)
{
    int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    // Copies at most one byte less than the field holds, so the zeroed last byte still ends the
    // path.
    std::strncpy(address.sun_path, path.c_str(), sizeof address.sun_path - 1);
    if (::connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) {
        ::close(fd);
        return -1;
    }
    return fd;
}

TEST(RemoteTabListener, PathLimitStaleSocketAndStopping)
{
    test::TempFolder folder{"korvel-listen"};
    // 107 bytes fit the address with its terminating zero; 108 do not.
    auto pathOf = [&](size_t length) {
        // Pads the file name until the whole path has the wanted length, which must not be below
        // that of base.
        auto base = (folder.path / "s").string() + "/";
        return std::filesystem::path(base + std::string(length - base.size(), 'x'));
    };
    EXPECT_THROW(RemoteTabListener(pathOf(108)), RemoteTabError);
    { RemoteTabListener fits(pathOf(107)); }

    auto path = folder.path / "app" / "remote.sock";
    std::filesystem::create_directories(path.parent_path());
    // An ordinary file in the way; the listener must replace it, or binding would fail.
    std::ofstream(path) << "left from an earlier run";
    RemoteTabListener listener(path);
    int first = connectTo(path);
    int second = connectTo(path);
    ASSERT_GE(first, 0);
    ASSERT_GE(second, 0);
    auto a = listener.connections()->waitNext(2s);
    auto b = listener.connections()->waitNext(2s);
    ASSERT_TRUE(a && b);

    listener.stop();
    EXPECT_FALSE(std::filesystem::exists(path));
    EXPECT_EQ(connectTo(path), -1);
    // An accepted connection keeps working.
    auto frame = RemoteMessage::list("desk").encode();
    ASSERT_EQ(::write(first, frame.data(), frame.size()), ssize_t(frame.size()));
    auto message = (*a)->waitNext(2s);
    ASSERT_TRUE(message);
    EXPECT_EQ(*message, RemoteMessage::list("desk"));
    // Stopping also finishes the queue, so a consumer waiting for connections learns that no more
    // will come.
    EXPECT_TRUE(test::waitUntil([&] { return listener.connections()->isFinished(); }));
    ::close(first);
    ::close(second);
    (*a)->finish();
    (*b)->finish();
}

} // namespace
} // namespace korvel
