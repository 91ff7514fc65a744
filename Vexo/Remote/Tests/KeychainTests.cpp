#include "Platform/Runtime/Executors.h"
#include "Platform/Testing/TestSupport.h"
#include "Vexo/Remote/Keychain.h"

#include <asio/co_spawn.hpp>
#include <asio/use_future.hpp>
#include <gtest/gtest.h>

#include <csignal>
#include <cstdio>
#include <cstdlib>

#include <sys/wait.h>
#include <unistd.h>

namespace korvel {
namespace {

using namespace std::chrono_literals;

template<class T>
T await(asio::awaitable<T> operation)
{
    return asio::co_spawn(poolExecutor(), std::move(operation), asio::use_future).get();
}
inline void await(asio::awaitable<void> operation)
{
    asio::co_spawn(poolExecutor(), std::move(operation), asio::use_future).get();
}

pid_t startProcess(const char* command, int* output = nullptr, const char* input = nullptr)
{
    int out[2];
    int in[2];
    ::pipe(out);
    ::pipe(in);
    pid_t pid = ::fork();
    if (pid == 0) {
        ::dup2(in[0], 0);
        ::dup2(out[1], 1);
        ::close(in[1]);
        ::close(out[0]);
        ::setpgid(0, 0);
        ::execl("/bin/sh", "sh", "-c", command, nullptr);
        ::_exit(127);
    }
    ::close(in[0]);
    ::close(out[1]);
    if (input) {
        ::write(in[1], input, strlen(input));
    }
    ::close(in[1]);
    if (output) {
        *output = out[0];
    } else {
        ::close(out[0]);
    }
    return pid;
}

bool defaultCollectionIsReady()
{
    FILE* pipe = ::popen("gdbus call --session --dest org.freedesktop.secrets --object-path /org/freedesktop/secrets "
                         "--method org.freedesktop.Secret.Service.ReadAlias default 2>/dev/null",
                         "r");
    if (!pipe) {
        return false;
    }
    char buffer[256] = {};
    size_t n = ::fread(buffer, 1, sizeof buffer - 1, pipe);
    ::pclose(pipe);
    std::string answer(buffer, n);
    return answer.find("/org/freedesktop/secrets/collection/") != std::string::npos;
}

// A private D-Bus session with a gnome-keyring that holds an unlocked login keyring in a
// throwaway home folder.
struct KeyringFixture : ::testing::Test {
    test::TempFolder home{"korvel-keyring"};
    pid_t bus = -1;
    pid_t keyring = -1;

    void SetUp() override
    {
        ::setenv("HOME", home.path.c_str(), 1);
        ::setenv("XDG_DATA_HOME", (home.path / "data").c_str(), 1);
        ::setenv("XDG_CONFIG_HOME", (home.path / "config").c_str(), 1);
        ::setenv("XDG_RUNTIME_DIR", home.path.c_str(), 1);
        int output = -1;
        bus = startProcess("exec dbus-daemon --session --nofork --print-address=1", &output);
        char address[512] = {};
        ssize_t n = ::read(output, address, sizeof address - 1);
        ::close(output);
        ASSERT_GT(n, 0);
        std::string text(address, size_t(n));
        text.erase(text.find_last_not_of("\n") + 1);
        ::setenv("DBUS_SESSION_BUS_ADDRESS", text.c_str(), 1);
        keyring = startProcess("exec gnome-keyring-daemon --foreground --unlock --components=secrets", nullptr, "x");
        // Ready once its login keyring is the default collection: a store before that would
        // wait for a prompt that nobody answers.
        ASSERT_TRUE(test::waitUntil([&] { return defaultCollectionIsReady(); }, 20s, 50ms));
    }

    void TearDown() override
    {
        for (pid_t pid : {keyring, bus}) {
            if (pid > 0) {
                ::kill(-pid, SIGTERM);
                ::waitpid(pid, nullptr, 0);
            }
        }
    }
};

TEST_F(KeyringFixture, StoresReplacesListsAndDeletesSecrets)
{
    Keychain paired("remote-tabs.paired-macs");
    Keychain hosts("remote-tabs.hosts");
    EXPECT_EQ(paired.service(), "dev.korvel.Korvel.remote-tabs.paired-macs");
    EXPECT_EQ(await(paired.secret("nobody")), std::nullopt);
    EXPECT_TRUE(await(paired.entries()).empty());

    std::vector<uint8_t> binary{0, 1, 2, 0xff, 0};
    await(paired.store(binary, "A", "first"));
    await(paired.store({9, 9}, "A", "second"));
    await(hosts.store({7}, "A", "elsewhere"));
    EXPECT_EQ(await(paired.secret("A")), (std::vector<uint8_t>{9, 9}));
    auto entries = await(paired.entries());
    ASSERT_EQ(entries.size(), 1u);
    EXPECT_EQ(entries[0].account, "A");
    EXPECT_EQ(entries[0].label, "second");
    EXPECT_GT(entries[0].created, 0);

    await(paired.store(binary, "B", ""));
    EXPECT_EQ(await(paired.secret("B")), binary);
    await(paired.remove("A"));
    await(paired.remove("A"));
    EXPECT_EQ(await(paired.secret("A")), std::nullopt);
    EXPECT_EQ(await(hosts.secret("A")), (std::vector<uint8_t>{7}));
    EXPECT_EQ(await(paired.entries()).size(), 1u);
}

TEST(Keychain, WithoutASecretServiceEveryCallFails)
{
    test::TempFolder empty{"korvel-nobus"};
    auto address = "unix:path=" + (empty.path / "no-bus").string();
    ::setenv("DBUS_SESSION_BUS_ADDRESS", address.c_str(), 1);
    Keychain store("remote-tabs.hosts");
    EXPECT_THROW(await(store.secret("A")), KeychainError);
    EXPECT_THROW(await(store.store({1}, "A", "x")), KeychainError);
    EXPECT_THROW(await(store.entries()), KeychainError);
}

} // namespace
} // namespace korvel
