#pragma once

#include "Platform/Runtime/Executors.h"
#include "Vexo/Remote/HiddenSession.h"
#include "Vexo/Remote/RemoteTabHost.h"
#include "Vexo/Remote/RemoteTabs.h"
#include "Vexo/Remote/Tests/RemoteTestSupport.h"
#include "Vexo/Session/Session.h"

#include <asio/bind_executor.hpp>
#include <asio/co_spawn.hpp>
#include <gtest/gtest.h>

#include <map>
#include <variant>

namespace korvel::test {

// How hidden sessions start zsh in a test home.
inline HiddenSession::Options zshSessions(const ZshHome& home)
{
    HiddenSession::Options options;
    options.executable = "/usr/bin/zsh";
    options.integrationFolder = ZshHome::integrationFolder();
    options.baseEnvironment = home.environment();
    options.workingDirectory = home.folder.path.string();
    return options;
}

// A host whose user agrees to every pairing at once, its hidden sessions running zsh in home.
// Ends a test's remote tabs and the host's hidden sessions. The window's state goes with the
// fixture: tasks still running must not touch it.
inline void endRemoteTabs(MainLoop& loop, RemoteTabs& tabs, RemoteTabHost& host)
{
    tabs.release();
    for (const auto& session : host.hiddenSessions()) {
        session->hangUp();
    }
    loop.runUntil([&] { return host.hiddenSessions().empty(); }, std::chrono::seconds(5));
    // What the closing set in motion (a connection's reader woken by its end) runs before the test
    // ends, as the program's loop would run it: until nothing is ready.
    while (loop.io.poll() > 0) loop.io.restart();
    loop.io.restart();
}

inline std::shared_ptr<RemoteTabHost> agreeingHost(const ZshHome& home, std::shared_ptr<SecretStoring> paired)
{
    RemoteTabHost::Context context;
    context.pairedMacs = std::move(paired);
    context.answerTime = 5s;
    context.pairingPause = 0ms;
    context.ask = [](std::string, std::string) -> asio::awaitable<bool> { co_return true; };
    context.sessionTemplate = zshSessions(home);
    return RemoteTabHost::make(std::move(context));
}

// The window side a RemoteTabs needs: tabs with their sessions, made from each snapshot.
struct TestWindow {
    std::map<UUID, std::pair<RemoteHost, std::shared_ptr<Session>>> tabs;
    std::shared_ptr<std::vector<uint8_t>> lastSnapshot = std::make_shared<std::vector<uint8_t>>();
    std::unordered_map<UUID, UUID> hiddenSessionIDs;
    std::unordered_set<UUID> connectedRemoteTabs;
    std::map<UUID, std::string> disconnectedTabs;
    std::set<UUID> reconnectingTabs;
    std::unordered_map<UUID, RemoteForeground> remoteForegrounds;
    std::vector<PairedMac> pairedMacs;

    RemoteTabs::State state()
    {
        return {hiddenSessionIDs, connectedRemoteTabs, disconnectedTabs, reconnectingTabs, remoteForegrounds, pairedMacs};
    }

    void install(RemoteTabs::Services& services)
    {
        services.makeSession = [snapshots = lastSnapshot](std::shared_ptr<RemoteShell> shell, uint16_t columns,
                                                          uint16_t rows, std::vector<uint8_t> snapshot) {
            *snapshots = snapshot;
            Session::Options options;
            options.channel = shell;
            options.columns = columns;
            options.rows = rows;
            options.snapshot = std::move(snapshot);
            return Session::make(std::move(options));
        };
        services.addTab = [this](const UUID& id, const RemoteHost& remote, std::shared_ptr<Session> session) {
            tabs[id] = {remote, session};
        };
        services.tabHost = [this](const UUID& id) -> std::optional<RemoteHost> {
            auto it = tabs.find(id);
            return it == tabs.end() ? std::nullopt : std::optional(it->second.first);
        };
        services.tabSession = [this](const UUID& id) -> std::shared_ptr<Session> {
            auto it = tabs.find(id);
            return it == tabs.end() ? nullptr : it->second.second;
        };
        services.gridSize = [](const UUID&) { return std::pair<uint16_t, uint16_t>{80, 24}; };
        services.replaceSession = [this](const UUID& id, std::shared_ptr<Session> session) { tabs[id].second = session; };
    }
};

// Runs a main-executor operation to its end; a RemoteTabFailure it throws comes back as the result.
template<class T>
std::variant<T, RemoteTabFailure> run(MainLoop& loop, asio::awaitable<T> operation)
{
    std::optional<std::variant<T, RemoteTabFailure>> result;
    asio::co_spawn(loop.io, std::move(operation), [&](std::exception_ptr error, T value) {
        if (!error) {
            result.emplace(std::in_place_index<0>, std::move(value));
            return;
        }
        try {
            std::rethrow_exception(error);
        } catch (const RemoteTabFailure& failure) {
            result.emplace(std::in_place_index<1>, failure);
        }
    });
    EXPECT_TRUE(loop.runUntil([&] { return result.has_value(); }, 30s));
    return result.value_or(RemoteTabFailure(RemoteTabFailure::Kind::hostClosed, "test timed out"));
}

inline void run(MainLoop& loop, asio::awaitable<void> operation)
{
    auto wrapped = [](asio::awaitable<void> inner) -> asio::awaitable<bool> {
        co_await std::move(inner);
        co_return true;
    };
    EXPECT_EQ(run(loop, wrapped(std::move(operation))).index(), 0u);
}

// The session's screen text, read on its strand while the main loop turns.
inline std::string screenText(MainLoop& loop, Session& session)
{
    // Shared with the reading: under load it may answer after this wait has given up.
    auto text = std::make_shared<std::optional<std::string>>();
    // The answer is kept on the main loop, the thread that reads it.
    asio::co_spawn(poolExecutor(), session.plainText(),
                   asio::bind_executor(loop.io, [text](std::exception_ptr, std::string value) { *text = value; }));
    loop.runUntil([&] { return text->has_value(); }, 10s);
    return text->value_or("");
}

} // namespace korvel::test
