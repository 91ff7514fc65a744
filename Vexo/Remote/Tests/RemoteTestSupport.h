#pragma once

#include "Platform/Runtime/Executors.h"
#include "Platform/Testing/TestSupport.h"
#include "Vexo/Remote/RemoteStream.h"
#include "Vexo/Remote/SecretStoring.h"

#include <asio/io_context.hpp>
#include <memory>
#include <vector>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <map>
#include <string>

#include <fcntl.h>
#include <sys/socket.h>
#include <unistd.h>

namespace korvel::test {

using namespace std::chrono_literals;

// Secrets in memory; a store that fails on demand.
class MemorySecrets : public SecretStoring {
public:
    struct Item {
        std::vector<uint8_t> secret;
        std::string label;
        int64_t created = 0;
    };
    std::map<std::string, Item> items;
    bool failing = false;
    int stores = 0;

    asio::awaitable<std::optional<std::vector<uint8_t>>> secret(std::string account) override
    {
        check();
        auto it = items.find(account);
        co_return it == items.end() ? std::nullopt : std::optional(it->second.secret);
    }
    asio::awaitable<void> store(std::vector<uint8_t> secret, std::string account, std::string label) override
    {
        check();
        ++stores;
        items[account] = {std::move(secret), std::move(label), int64_t(items.size() + 1)};
        co_return;
    }
    asio::awaitable<std::vector<KeychainEntry>> entries() override
    {
        check();
        std::vector<KeychainEntry> out;
        for (const auto& [account, item] : items) {
            out.push_back({account, item.label, item.created});
        }
        co_return out;
    }
    asio::awaitable<void> remove(std::string account) override
    {
        check();
        items.erase(account);
        co_return;
    }

private:
    void check() const
    {
        if (failing) {
            throw KeychainError(-1, "failing on purpose");
        }
    }
};

// The test thread is the main thread: it installs an io_context and turns it while it waits.
// A main loop's context, held by a global to the process's end (so that it is no leak either).
inline asio::io_context& keptForever()
{
    static auto* kept = new std::vector<std::unique_ptr<asio::io_context>>;
    return *kept->emplace_back(std::make_unique<asio::io_context>());
}

struct MainLoop {
    // Never destroyed: work that the shared pool finishes after a test ended may still post back to
    // the main executor, and must find it alive (as the application's own main loop is).
    asio::io_context& io = keptForever();
    MainLoop() { setMainExecutor(io.get_executor()); }

    void turn()
    {
        io.poll();
        io.restart();
    }

    bool runUntil(auto condition, std::chrono::milliseconds limit = 10s)
    {
        auto deadline = std::chrono::steady_clock::now() + limit;
        while (!condition()) {
            if (std::chrono::steady_clock::now() > deadline) {
                return false;
            }
            io.run_one_for(5ms);
            io.restart();
        }
        return true;
    }

    // The next message on a stream, turning the loop meanwhile.
    std::optional<RemoteMessage> next(RemoteStream& stream, std::chrono::milliseconds limit = 10s)
    {
        auto deadline = std::chrono::steady_clock::now() + limit;
        while (std::chrono::steady_clock::now() < deadline) {
            turn();
            if (auto message = stream.waitNext(2ms)) {
                return message;
            }
            if (stream.hasEnded()) {
                return std::nullopt;
            }
        }
        return std::nullopt;
    }

    // Output messages joined until they hold needle (other messages are dropped).
    std::string outputUntil(RemoteStream& stream, std::string_view needle, std::chrono::milliseconds limit = 10s)
    {
        std::string text;
        auto deadline = std::chrono::steady_clock::now() + limit;
        while (text.find(needle) == std::string::npos && std::chrono::steady_clock::now() < deadline) {
            auto message = next(stream, 200ms);
            if (message && message->kind == RemoteMessage::Kind::output) {
                text.append(message->bytes.begin(), message->bytes.end());
            }
        }
        return text;
    }
};

// Both ends of a connection: one for the code under test, one for the test's peer.
inline std::pair<std::shared_ptr<RemoteStream>, std::shared_ptr<RemoteStream>> connectedStreams()
{
    int fds[2];
    ::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, fds);
    return {RemoteStream::make(fds[0], ::fcntl(fds[0], F_DUPFD_CLOEXEC, 0)),
            RemoteStream::make(fds[1], ::fcntl(fds[1], F_DUPFD_CLOEXEC, 0))};
}

inline std::vector<uint8_t> bytesOf(std::string_view text) { return {text.begin(), text.end()}; }

// A home folder with a .zshrc, so zsh never shows its first-run menu.
struct ZshHome {
    TempFolder folder{"korvel-remote"};
    ZshHome() { std::ofstream(folder.path / ".zshrc") << "PS1='%% '\n"; }
    std::map<std::string, std::string> environment() const
    {
        return {{"HOME", folder.path.string()}, {"PATH", "/usr/bin:/bin"}, {"ZDOTDIR", folder.path.string()},
                {"TERM", "xterm-256color"}};
    }
    static std::filesystem::path integrationFolder()
    {
        return std::filesystem::path(KORVEL_SHARE_DIR) / "ShellIntegration" / "zsh";
    }
};

} // namespace korvel::test
