#pragma once
// A Secret Service of the test's own: a private D-Bus session bus with a gnome-keyring whose login
// keyring lives in a throwaway home. The bus starts no services on demand, so the test alone
// decides when a keyring daemon runs. The bus address and the home go back to what they were when
// it goes.
#include "Platform/Testing/TestSupport.h"

#include <chrono>
#include <cstdio>
#include <cstring>
#include <string>

#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

namespace korvel::test {

class SecretServiceSession {
public:
    SecretServiceSession() = default;
    SecretServiceSession(const SecretServiceSession&) = delete;
    SecretServiceSession& operator=(const SecretServiceSession&) = delete;
    ~SecretServiceSession()
    {
        stopKeyring();
        stop(bus_);
    }

    // Starts the bus and a keyring daemon on it; false when either is not ready in time.
    bool start()
    {
        environment_.set("HOME", home_.path.string());
        environment_.set("XDG_DATA_HOME", (home_.path / "data").string());
        environment_.set("XDG_CONFIG_HOME", (home_.path / "config").string());
        environment_.set("XDG_RUNTIME_DIR", home_.path.string());
        const std::string config = home_.write("bus.conf",
            "<!DOCTYPE busconfig PUBLIC \"-//freedesktop//DTD D-Bus Bus Configuration 1.0//EN\"\n"
            " \"http://www.freedesktop.org/standards/dbus/1.0/busconfig.dtd\">\n"
            "<busconfig><type>session</type><listen>unix:dir=" + home_.path.string() + "</listen>"
            "<policy context=\"default\"><allow send_destination=\"*\" eavesdrop=\"true\"/>"
            "<allow eavesdrop=\"true\"/><allow own=\"*\"/></policy></busconfig>\n");
        int output = -1;
        bus_ = startProcess(("exec dbus-daemon --config-file='" + config + "' --nofork --print-address=1").c_str(), &output);
        if (bus_ < 0) return false;
        char address[512] = {};
        ssize_t n = ::read(output, address, sizeof address - 1);
        ::close(output);
        if (n <= 0) return false;
        std::string text(address, size_t(n));
        text.erase(text.find_last_not_of('\n') + 1);
        environment_.set("DBUS_SESSION_BUS_ADDRESS", text);
        return startKeyring();
    }

    // Starts a keyring daemon on the bus, unlocked; true once its login keyring is the default
    // collection (a store before that would wait for a prompt that nobody answers).
    bool startKeyring()
    {
        keyring_ = startProcess("exec gnome-keyring-daemon --foreground --unlock --components=secrets", nullptr, "x");
        return keyring_ > 0 && waitUntil([] { return defaultCollectionIsReady(); }, std::chrono::seconds(20), std::chrono::milliseconds(50));
    }
    // The keyring daemon goes away; the bus stays.
    void stopKeyring() { stop(keyring_); }

private:
    TempFolder home_{"korvel-keyring"};
    ScopedEnvironment environment_;
    pid_t bus_ = -1;
    pid_t keyring_ = -1;

    // `command` run by sh in a process group of its own, `input` written to its standard input;
    // its standard output is handed back through `output` when asked for.
    static pid_t startProcess(const char* command, int* output = nullptr, const char* input = nullptr)
    {
        int out[2];
        int in[2];
        if (::pipe(out) != 0) return -1;
        if (::pipe(in) != 0) {
            ::close(out[0]);
            ::close(out[1]);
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
        if (output) *output = out[0];
        else ::close(out[0]);
        return pid;
    }
    static void stop(pid_t& pid)
    {
        if (pid > 0) {
            ::kill(-pid, SIGTERM);
            ::waitpid(pid, nullptr, 0);
        }
        pid = -1;
    }
    static bool defaultCollectionIsReady()
    {
        FILE* pipe = ::popen("gdbus call --session --dest org.freedesktop.secrets --object-path /org/freedesktop/secrets "
                             "--method org.freedesktop.Secret.Service.ReadAlias default 2>/dev/null",
                             "r");
        if (!pipe) return false;
        char buffer[256] = {};
        size_t n = ::fread(buffer, 1, sizeof buffer - 1, pipe);
        ::pclose(pipe);
        return std::string(buffer, n).find("/org/freedesktop/secrets/collection/") != std::string::npos;
    }
};

} // namespace korvel::test
