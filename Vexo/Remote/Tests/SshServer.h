#pragma once

#include "Platform/Testing/TestSupport.h"

#include <csignal>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include <netinet/in.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

namespace korvel::test {

using namespace std::chrono_literals;

inline uint16_t freePort()
{
    int fd = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    ::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address);
    socklen_t size = sizeof address;
    ::getsockname(fd, reinterpret_cast<sockaddr*>(&address), &size);
    ::close(fd);
    return ntohs(address.sin_port);
}

inline bool accepts(uint16_t port)
{
    int fd = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(port);
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    bool ok = ::connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0;
    ::close(fd);
    return ok;
}

// A real sshd on a free loopback port with throwaway keys, and ssh configured for it: "korvel"
// logs in with the accepted key, "korvel-wrong-key" with one sshd refuses, "korvel-closed" goes
// to a port where nothing listens. The user it logs in (root) has `home` as its home folder and
// `loginShell` as its login shell: sshd reads them from a passwd file of its own (nss_wrapper),
// so the machine's accounts stay untouched.
struct Sshd {
    test::TempFolder folder{"korvel-sshd"};
    uint16_t port = freePort();
    pid_t pid = -1;
    std::filesystem::path home = folder.path / "home";

    explicit Sshd(std::string loginShell = "/bin/bash")
    {
        auto path = [&](const char* name) { return (folder.path / name).string(); };
        std::filesystem::create_directories("/run/sshd");
        std::filesystem::create_directories(home);
        for (const char* key : {"host_key", "user_key", "other_key"}) {
            std::system(("ssh-keygen -q -t ed25519 -N '' -f " + path(key)).c_str());
        }
        std::filesystem::copy_file(path("user_key.pub"), path("authorized_keys"));
        // The machine's accounts (sshd's own privilege-separation user among them), root changed.
        auto copyAccounts = [&](const char* from, const char* to, const std::string& root) {
            std::ifstream in(from);
            std::ofstream out(path(to));
            for (std::string line; std::getline(in, line);) {
                if (!line.starts_with("root:")) {
                    out << line << "\n";
                }
            }
            out << root << "\n";
        };
        copyAccounts("/etc/passwd", "passwd", "root:x:0:0:root:" + home.string() + ":" + loginShell);
        copyAccounts("/etc/group", "group", "root:x:0:");
        std::ofstream(path("sshd_config")) << "Port " << port << "\nListenAddress 127.0.0.1\nHostKey " << path("host_key")
                                           << "\nAuthorizedKeysFile " << path("authorized_keys")
                                           << "\nStrictModes no\nPasswordAuthentication no\nKbdInteractiveAuthentication no\n"
                                              "PubkeyAuthentication yes\nPermitRootLogin yes\nUsePAM no\nPidFile none\n";
        std::ifstream hostKey(path("host_key.pub"));
        std::string type, key;
        hostKey >> type >> key;
        std::ofstream(path("known_hosts")) << "[127.0.0.1]:" << port << " " << type << " " << key << "\n";
        uint16_t closed = freePort();
        std::ofstream config(path("ssh_config"));
        auto entry = [&](const char* alias, uint16_t entryPort, const char* identity) {
            config << "Host " << alias << "\n  HostName 127.0.0.1\n  Port " << entryPort << "\n  User root\n  IdentityFile "
                   << path(identity) << "\n  IdentitiesOnly yes\n  UserKnownHostsFile " << path("known_hosts")
                   << "\n  StrictHostKeyChecking yes\n  LogLevel ERROR\n";
        };
        entry("korvel", port, "user_key");
        entry("korvel-wrong-key", port, "other_key");
        entry("korvel-closed", closed, "user_key");
        config.close();

        std::vector<std::string> environment{"PATH=/usr/sbin:/usr/bin:/sbin:/bin", "LD_PRELOAD=libnss_wrapper.so",
                                             "NSS_WRAPPER_PASSWD=" + path("passwd"), "NSS_WRAPPER_GROUP=" + path("group")};
        std::vector<char*> envp;
        for (auto& variable : environment) {
            envp.push_back(variable.data());
        }
        envp.push_back(nullptr);
        auto configPath = path("sshd_config");
        pid = ::fork();
        if (pid == 0) {
            ::setpgid(0, 0);
            ::execle("/usr/sbin/sshd", "/usr/sbin/sshd", "-D", "-e", "-f", configPath.c_str(), nullptr, envp.data());
            ::_exit(127);
        }
        test::waitUntil([&] { return accepts(port); }, 10s, 20ms);
    }
    ~Sshd()
    {
        ::kill(-pid, SIGTERM);
        ::waitpid(pid, nullptr, 0);
    }
    std::vector<std::string> clientOptions() const { return {"-F", (folder.path / "ssh_config").string()}; }
};


} // namespace korvel::test
