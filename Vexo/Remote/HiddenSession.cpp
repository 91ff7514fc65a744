/*
 * Runs a shell on a pty without a window, mirrors its screen in an in-memory terminal and serves
 * one client at a time. start() spawns two loops on the session's strand: runInput() moves queued
 * bytes and resizes to the shell, and runOutput() feeds the shell's output to the terminal and
 * then to the client. attach() replaces the client and gives the new one a snapshot of the screen.
 * When the output ends, runOutput() closes the input, tells the client and calls the end handler.
 * Call start() once, since every call spawns both loops.
 */
#include "Vexo/Remote/HiddenSession.h"

#include "Platform/Log/Logger.h"
#include "Platform/Paths/Paths.h"
#include "Vexo/Remote/ScreenSnapshot.h"
#include "engine/Limits.h"
#include "engine/Terminal.h"

#include <asio/co_spawn.hpp>
#include <asio/detached.hpp>
#include <asio/post.hpp>
#include <asio/use_awaitable.hpp>

#include <algorithm>
#include <csignal>
#include <cstdlib>

#include <pwd.h>
#include <termios.h>
#include <unistd.h>

namespace korvel {

namespace {

const Logger log{"HiddenSession"};

// A size of 0 becomes 1, so there is at least one row and column; a size above the limit becomes
// the limit.
uint16_t clamped(uint16_t value, uint16_t limit)
{
    return std::clamp<uint16_t>(value, 1, limit);
}

} // namespace

// The account's password entry comes first, then SHELL, then /bin/sh. Only absolute paths are
// accepted, so an empty or relative value falls through to the next choice.
std::string HiddenSession::loginShell()
{
    if (const passwd* entry = ::getpwuid(::getuid()); entry && entry->pw_shell && entry->pw_shell[0] == '/') {
        return entry->pw_shell;
    }
    if (const char* shell = std::getenv("SHELL"); shell && shell[0] == '/') {
        return shell;
    }
    return "/bin/sh";
}

std::shared_ptr<HiddenSession> HiddenSession::make(Options options)
{
    auto session = std::shared_ptr<HiddenSession>(new HiddenSession());
    session->id_ = UUID::make();
    session->startDate_ = std::chrono::duration<double>(std::chrono::system_clock::now().time_since_epoch()).count();
    // The terminal and the shell get the same clamped size, so programs draw for the grid that
    // parses them.
    uint16_t columns = clamped(options.columns, vt::limits::maxColumns);
    uint16_t rows = clamped(options.rows, vt::limits::maxRows);
    session->terminal_ = std::make_unique<vt::Terminal>(columns, rows);
    session->terminal_->set(vt::Option::scrollbackLimit, scrollbackRows);
    session->terminal_->set(vt::Option::tailLimit, tailLimit);

    ShellProcess::Options shellOptions;
    shellOptions.executable = options.executable.value_or(loginShell());
    shellOptions.columns = columns;
    shellOptions.rows = rows;
    // An integrated shell signs its marks and reports with its own secret.
    shellOptions.integrationWanted = true;
    shellOptions.workingDirectory = options.workingDirectory.value_or(paths::home().string());
    shellOptions.integrationFolder = options.integrationFolder;
    shellOptions.baseEnvironment = options.baseEnvironment;
    session->shell_ = std::make_shared<ShellProcess>(session->strand(), std::move(shellOptions));
    // Writes go through the shell's own queue on this strand: a full pty never blocks the session.
    session->shell_->attach(session->strand());
    session->macName_ = std::move(options.macName);
    session->onEnd_ = std::move(options.onEnd);
    return session;
}

// Both loops hold a shared pointer to the session while they run, so neither is still running
// normally here.
HiddenSession::~HiddenSession()
{
    input_->finish();
}

// Names the leader of the pty's foreground process group, whose process id equals the group id.
// The result is empty when there is no such group or its name cannot be read.
std::string HiddenSession::program() const
{
    pid_t group = ::tcgetpgrp(shell_->controller());
    if (group <= 0) {
        return {};
    }
    return ShellProcess::processName(group).value_or(std::string());
}

asio::awaitable<void> HiddenSession::start(Client client)
{
    auto self = shared_from_this();
    auto begin = [self, client = std::move(client)]() mutable {
        self->client_ = std::move(client);
        // The client is told of the opening before the loops are spawned, so no output can reach
        // it first.
        self->client_->opened(self->id_, {});
        asio::co_spawn(self->strand(), [self]() -> asio::awaitable<void> { co_await self->runInput(); }, asio::detached);
        asio::co_spawn(self->strand(), [self]() -> asio::awaitable<void> { co_await self->runOutput(); }, asio::detached);
    };
    co_await call(std::move(begin));
}

asio::awaitable<bool> HiddenSession::attach(Client client, uint16_t columns, uint16_t rows)
{
    auto self = shared_from_this();
    auto take = [self, client = std::move(client), columns, rows]() mutable {
        // An ended session refuses the client before it is told anything.
        if (self->hasEnded_) {
            return false;
        }
        // A screen that cannot be captured (output stopped inside a sequence too long to carry
        // over) still attaches, with an empty screen: the shell is alive and stays usable.
        auto screen = encodeScreen(*self->terminal_).value_or(std::vector<uint8_t>{});
        self->queueResize(columns, rows);
        if (self->client_) {
            self->client_->detach();
        }
        self->client_ = std::move(client);
        self->client_->opened(self->id_, std::move(screen));
        // Forgetting the last report makes a program that is already running count as news for the
        // new client. An idle shell sends nothing.
        self->sentForeground_.reset();
        self->sendForeground();
        return true;
    };
    co_return co_await call(std::move(take));
}

asio::awaitable<void> HiddenSession::detach(UUID clientID)
{
    auto self = shared_from_this();
    auto leave = [self, clientID] {
        // The id is compared because a client may leave after being replaced: if B has taken over
        // from A, A's late detach must not drop B.
        if (self->client_ && self->client_->id == clientID) {
            self->client_.reset();
        }
    };
    co_await call(std::move(leave));
}

asio::awaitable<bool> HiddenSession::hasClient()
{
    auto self = shared_from_this();
    auto ask = [self] { return self->client_.has_value(); };
    co_return co_await call(std::move(ask));
}

void HiddenSession::queueInput(std::vector<uint8_t> bytes)
{
    size_t size = bytes.size();
    // Counted before queueing, because the input loop may take the item and subtract its size at
    // once. A refused item is subtracted again here.
    inputBacklog_.fetch_add(size);
    if (!input_->yield(std::move(bytes))) {
        inputBacklog_.fetch_sub(size);
    }
}

// Resizes share the queue with input, so they keep their place among the typed bytes. They do not
// count towards the backlog.
void HiddenSession::queueResize(uint16_t columns, uint16_t rows)
{
    input_->yield(Resize{clamped(columns, vt::limits::maxColumns), clamped(rows, vt::limits::maxRows)});
}

// The session is not marked as ended here; that happens once the shell's output stream finishes.
void HiddenSession::hangUp()
{
    input_->finish();
    // Never init or a whole process group: only a real child's id is signalled.
    if (shell_->processID() > 1) {
        ::kill(shell_->processID(), SIGHUP);
    }
}

void HiddenSession::finishInput()
{
    input_->finish();
}

asio::awaitable<void> HiddenSession::runInput()
{
    asio::steady_timer room(strand());
    while (auto item = co_await input_->next()) {
        if (auto* resize = std::get_if<Resize>(&*item)) {
            // Both sizes change without a suspension between them, so the output loop cannot write
            // to the terminal halfway through.
            shell_->resize(resize->columns, resize->rows);
            terminal_->resize(vt::ColumnCount{resize->columns}, vt::RowCount{resize->rows});
            continue;
        }
        // The shell's own writer queues what the pty cannot take yet. A paste arrives in several
        // pieces: a piece that does not fit beside the waiting input waits for room instead of
        // being dropped, so no paste loses its middle.
        const auto& bytes = std::get<std::vector<uint8_t>>(*item);
        // Retries every 10 ms, and later items wait behind this one, which keeps the order. Once
        // the session has ended, the remaining pieces are skipped but still leave the backlog
        // count.
        while (!hasEnded_ && !shell_->writeWhole(bytes)) {
            room.expires_after(std::chrono::milliseconds(10));
            co_await room.async_wait(asio::use_awaitable);
        }
        inputBacklog_.fetch_sub(bytes.size());
    }
}

asio::awaitable<void> HiddenSession::runOutput()
{
    auto output = shell_->output();
    while (auto chunk = co_await output->next()) {
        // The terminal is written before the client and without suspending in between, which the
        // snapshot in attach() relies on.
        terminal_->write(chunk->span());
        if (client_) {
            client_->output(chunk->bytes());
        }
        sendForeground();
        scheduleForegroundRecheck();
        // Going back through the strand after each chunk lets input, attaching and timers run
        // during a flood of output.
        co_await asio::post(strand(), asio::use_awaitable);
    }
    if (foregroundRecheck_) {
        foregroundRecheck_->cancel();
    }
    input_->finish();
    // Set before the end handler runs, so an attach from then on is refused, and an input piece
    // waiting for room gives up.
    hasEnded_ = true;
    if (client_) {
        client_->end();
    }
    client_.reset();
    log.notice("A hidden session's shell ended");
    if (onEnd_) {
        onEnd_(shared_from_this());
    }
}

// Each chunk moves the deadline, which cancels the earlier wait with an error, so the check runs
// only after a quiet spell. It catches a program that starts or exits without printing. The weak
// pointer keeps a pending timer from holding the session alive.
void HiddenSession::scheduleForegroundRecheck()
{
    if (!foregroundRecheck_) {
        foregroundRecheck_ = std::make_unique<asio::steady_timer>(strand());
    }
    foregroundRecheck_->expires_after(foregroundRecheckDelay);
    foregroundRecheck_->async_wait([weak = weak_from_this()](const std::error_code& error) {
        if (auto self = weak.lock(); self && !error) {
            self->sendForeground();
        }
    });
}

void HiddenSession::sendForeground()
{
    if (!client_) {
        return;
    }
    pid_t group = ::tcgetpgrp(shell_->controller());
    if (group <= 0) {
        return;
    }
    // The shell leads its own group: with shell 500, foreground group 500 means an idle prompt and
    // 612 a running program.
    RemoteForeground now{ShellProcess::processName(group), group != shell_->processID(), std::nullopt};
    bool send = false;
    // Reports starts, changes and the return to the prompt, but no idle shell before a first
    // program. For groups 500, 612, 612, 500 with shell 500, it sends nothing, the program,
    // nothing, then the idle shell.
    if (!sentForeground_) {
        send = now.isRunningProgram;
    } else if (!sentForeground_->isRunningProgram) {
        send = now.isRunningProgram;
    } else {
        send = now != *sentForeground_;
    }
    if (send) {
        sentForeground_ = now;
        client_->foreground(now);
    }
}

} // namespace korvel
