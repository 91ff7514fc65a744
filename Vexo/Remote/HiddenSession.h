#pragma once

#include "Platform/Runtime/Actor.h"
#include "Platform/Runtime/Stream.h"
#include "Vexo/Remote/RemoteForeground.h"
#include "Platform/Runtime/UUID.h"
#include "Vexo/Session/ShellProcess.h"

#include <asio/awaitable.hpp>
#include <asio/steady_timer.hpp>

#include <atomic>
#include <chrono>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <variant>
#include <vector>

namespace vt {
class Terminal;
}

namespace korvel {

// A shell served to remote tabs that lives on without a window. It feeds everything the shell
// prints into an engine terminal of its own, so a tab that attaches later gets the whole screen.
// At most one client is attached at a time. An actor: start, attach, detach and both loops run
// on its strand.
class HiddenSession : public Actor, public std::enable_shared_from_this<HiddenSession> {
public:
    struct Client {
        UUID id;
        // Attached: the session id and the snapshot (empty for a session just started).
        std::function<void(UUID, std::vector<uint8_t>)> opened;
        std::function<void(std::vector<uint8_t>)> output;
        std::function<void(RemoteForeground)> foreground;
        // Another client took the session over.
        std::function<void()> detach;
        // The shell ended.
        std::function<void()> end;
    };

    struct Options {
        std::string macName;
        uint16_t columns = 80;
        uint16_t rows = 24;
        std::function<void(std::shared_ptr<HiddenSession>)> onEnd;
        // The user's login shell when absent.
        std::optional<std::string> executable;
        std::optional<std::filesystem::path> integrationFolder;
        std::optional<std::map<std::string, std::string>> baseEnvironment;
        std::optional<std::string> workingDirectory;
    };

    static constexpr uint64_t scrollbackRows = 10000;
    static constexpr uint64_t tailLimit = 0x100000;
    static constexpr auto foregroundRecheckDelay = std::chrono::milliseconds(500);

    // Throws SessionError (spawning).
    static std::shared_ptr<HiddenSession> make(Options options);
    ~HiddenSession() override;

    // The user's login shell: the passwd entry's, else $SHELL, else /bin/sh.
    static std::string loginShell();

    // Readable from any thread.
    const UUID& id() const { return id_; }
    const std::string& macName() const { return macName_; }
    double startDate() const { return startDate_; }
    const std::shared_ptr<ShellProcess>& shell() const { return shell_; }
    // The name of the terminal's foreground process ("zsh" at the prompt); empty without one.
    std::string program() const;

    // Actor operations.
    asio::awaitable<void> start(Client client);
    // False, and nothing changes, once the shell has ended. A screen that cannot be captured is
    // sent empty.
    asio::awaitable<bool> attach(Client client, uint16_t columns, uint16_t rows);
    asio::awaitable<void> detach(UUID clientID);
    asio::awaitable<bool> hasClient();

    // Any thread; dropped once the input queue was finished. Bytes are written whole, in order:
    // while the shell does not read, they wait rather than being dropped.
    void queueInput(std::vector<uint8_t> bytes);
    // Bytes queued and not yet handed to the shell.
    size_t inputBacklog() const { return inputBacklog_.load(); }
    void queueResize(uint16_t columns, uint16_t rows);
    // Finishes the input queue (what is queued is still written) and sends SIGHUP to the shell.
    void hangUp();
    // Finishes the input queue only: nothing more is written to the shell.
    void finishInput();

private:
    struct Resize {
        uint16_t columns;
        uint16_t rows;
    };
    using Input = std::variant<std::vector<uint8_t>, Resize>;

    HiddenSession() = default;
    asio::awaitable<void> runInput();
    asio::awaitable<void> runOutput();
    void sendForeground();
    void scheduleForegroundRecheck();

    UUID id_;
    std::string macName_;
    double startDate_ = 0;
    std::shared_ptr<ShellProcess> shell_;
    std::unique_ptr<vt::Terminal> terminal_;
    std::function<void(std::shared_ptr<HiddenSession>)> onEnd_;
    std::shared_ptr<Stream<Input>> input_ = Stream<Input>::make();
    std::atomic<size_t> inputBacklog_{0};

    std::optional<Client> client_;
    bool hasEnded_ = false;
    std::optional<RemoteForeground> sentForeground_;
    std::unique_ptr<asio::steady_timer> foregroundRecheck_;
};

} // namespace korvel
