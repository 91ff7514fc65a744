#include "Platform/Secrets/SecretService.h"
#include "Platform/Testing/TestSupport.h"

#include <gtest/gtest.h>

#include <csignal>
#include <cstdio>
#include <cstring>

#include <sys/wait.h>
#include <unistd.h>

namespace korvel {
namespace {

using namespace std::chrono_literals;

pid_t startProcess(const char* command, int* output = nullptr, const char* input = nullptr)
{
    int out[2];
    int in[2];
    if (::pipe(out) != 0 || ::pipe(in) != 0) {
        return -1;
    }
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
        [[maybe_unused]] auto written = ::write(in[1], input, std::strlen(input));
    }
    ::close(in[1]);
    if (output) {
        *output = out[0];
    } else {
        ::close(out[0]);
    }
    return pid;
}

void stop(pid_t& pid)
{
    if (pid > 0) {
        ::kill(-pid, SIGTERM);
        ::waitpid(pid, nullptr, 0);
        pid = -1;
    }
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
    return std::string(buffer, n).find("/org/freedesktop/secrets/collection/") != std::string::npos;
}

// A private D-Bus session with a gnome-keyring whose login keyring lives in a throwaway home. The
// bus starts no services on demand, so the test alone decides when a keyring daemon runs.
struct KeyringSession : ::testing::Test {
    test::TempFolder home{"korvel-secrets"};
    test::ScopedEnvironment environment;
    pid_t bus = -1;
    pid_t keyring = -1;

    void SetUp() override
    {
        environment.set("HOME", home.path.string());
        environment.set("XDG_DATA_HOME", (home.path / "data").string());
        environment.set("XDG_CONFIG_HOME", (home.path / "config").string());
        environment.set("XDG_RUNTIME_DIR", home.path.string());
        const std::string config = home.write("bus.conf",
            "<!DOCTYPE busconfig PUBLIC \"-//freedesktop//DTD D-Bus Bus Configuration 1.0//EN\"\n"
            " \"http://www.freedesktop.org/standards/dbus/1.0/busconfig.dtd\">\n"
            "<busconfig><type>session</type><listen>unix:dir=" + home.path.string() + "</listen>"
            "<policy context=\"default\"><allow send_destination=\"*\" eavesdrop=\"true\"/>"
            "<allow eavesdrop=\"true\"/><allow own=\"*\"/></policy></busconfig>\n");
        int output = -1;
        bus = startProcess(("exec dbus-daemon --config-file='" + config + "' --nofork --print-address=1").c_str(), &output);
        char address[512] = {};
        ssize_t n = ::read(output, address, sizeof address - 1);
        ::close(output);
        ASSERT_GT(n, 0);
        std::string text(address, size_t(n));
        text.erase(text.find_last_not_of('\n') + 1);
        environment.set("DBUS_SESSION_BUS_ADDRESS", text);
        startKeyring();
    }

    void startKeyring()
    {
        keyring = startProcess("exec gnome-keyring-daemon --foreground --unlock --components=secrets", nullptr, "x");
        // Ready once its login keyring is the default collection: a store before that would wait
        // for a prompt that nobody answers.
        ASSERT_TRUE(test::waitUntil([] { return defaultCollectionIsReady(); }, 20s, 50ms));
    }

    void TearDown() override
    {
        stop(keyring);
        stop(bus);
    }
};

TEST_F(KeyringSession, ARestartedKeyringDaemonIsUsedWithoutRestarting)
{
    SecretService service("dev.korvel.Korvel.tests");
    service.store({1, 2, 3}, "A", "first");
    ASSERT_EQ(service.lookup("A"), (std::vector<uint8_t>{1, 2, 3}));

    // The daemon goes away: calls fail as unavailable.
    stop(keyring);
    try {
        service.lookup("A");
        ADD_FAILURE() << "a lookup without a Secret Service succeeded";
    } catch (const SecretService::Failure& failure) {
        EXPECT_EQ(failure.code, -1);
    }

    // A new daemon on the same bus: the next calls reach it.
    startKeyring();
    EXPECT_EQ(service.lookup("A"), (std::vector<uint8_t>{1, 2, 3}));
    service.store({4}, "B", "second");
    EXPECT_EQ(service.items().size(), 2u);
    service.remove("A");
    EXPECT_EQ(service.lookup("A"), std::nullopt);

    // And again, this time without a failed call in between.
    stop(keyring);
    startKeyring();
    EXPECT_EQ(service.lookup("B"), (std::vector<uint8_t>{4}));
}

} // namespace
} // namespace korvel
