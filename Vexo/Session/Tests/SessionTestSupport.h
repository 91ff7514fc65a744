#pragma once

#include "Platform/Testing/TestSupport.h"
#include "Platform/Runtime/Executors.h"
#include "Vexo/Session/Session.h"
#include "Vexo/Session/ShellProcess.h"

#include <asio/co_spawn.hpp>
#include <asio/use_future.hpp>
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <vector>

namespace korvel::testing {

using namespace std::chrono_literals;

// Runs an actor operation to its end from the test thread.
template<class T>
T await(asio::awaitable<T> operation)
{
    return asio::co_spawn(poolExecutor(), std::move(operation), asio::use_future).get();
}
inline void await(asio::awaitable<void> operation)
{
    asio::co_spawn(poolExecutor(), std::move(operation), asio::use_future).get();
}

// Runs f on the session's strand.
template<class F>
auto onStrand(Session& session, F f)
{
    return await(session.call(f));
}

inline TerminalPalette testPalette()
{
    TerminalPalette palette;
    palette.background = ThemeColor::rgb(0x000000);
    palette.foreground = ThemeColor::rgb(0xFFFFFF);
    palette.cursor = ThemeColor::rgb(0x00FF00);
    for (size_t i = 0; i < palette.ansi.size(); ++i) {
        palette.ansi[i] = ThemeColor::rgb(uint32_t(0x010101 * (i * 16)));
    }
    palette.ansi[1] = ThemeColor::rgb(0xFF0000);
    return palette;
}

// The test's last reference closes the session, as the window closes its tabs' sessions, so that
// the test ends with nothing of it left.
inline std::shared_ptr<Session> closedWhenReleased(std::shared_ptr<Session> session)
{
    Session* raw = session.get();
    return std::shared_ptr<Session>(raw, [held = std::move(session)](Session*) mutable {
        await(Session::closeHeld(std::move(held)));
    });
}

// A session with no shell: output is fed by the test.
inline std::shared_ptr<Session> detachedSession(uint16_t columns = 40, uint16_t rows = 10, std::string home = "/home/ann")
{
    Session::Options options;
    options.columns = columns;
    options.rows = rows;
    options.palette = testPalette();
    options.home = std::move(home);
    return closedWhenReleased(Session::make(std::move(options)));
}

inline void feed(Session& session, std::string_view bytes)
{
    onStrand(session, [&session, bytes] {
        session.process({reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size()},
                        std::chrono::system_clock::now());
    });
}

// Every event that arrives until `done` says so or the deadline passes.
inline std::vector<ShellEvent> collectUntil(Stream<ShellEvent>& events, const std::function<bool(const ShellEvent&)>& done,
                                            std::chrono::milliseconds limit = 10s)
{
    std::vector<ShellEvent> seen;
    auto deadline = std::chrono::steady_clock::now() + limit;
    while (std::chrono::steady_clock::now() < deadline) {
        auto event = events.waitNext(50ms);
        if (event) {
            seen.push_back(*event);
            if (done(*event)) {
                break;
            }
        } else if (events.isFinished()) {
            break;
        }
    }
    return seen;
}

using TempFolder = korvel::test::TempFolder;

// A real zsh on a real pty inside a session: HOME is a temp folder, ZDOTDIR the user's own folder
// with a .zshrc (so zsh never shows its first-run menu), the integration from the build tree.
struct ZshSession {
    TempFolder home;
    std::shared_ptr<ShellProcess> shell;
    std::shared_ptr<Session> session;

    explicit ZshSession(std::string zshrc = "HISTFILE=$HOME/.zsh_history\n", bool integration = true,
                        std::optional<std::string> command = std::nullopt, uint16_t columns = 80,
                        const std::function<void(ShellProcess::Options&)>& adjust = {},
                        std::vector<uint8_t> snapshot = {})
    {
        auto zdotdir = home.path / "zdotdir";
        std::filesystem::create_directories(zdotdir);
        std::ofstream(zdotdir / ".zshrc") << zshrc;
        ShellProcess::Options options;
        options.executable = "/usr/bin/zsh";
        options.columns = columns;
        options.rows = 24;
        options.integrationWanted = integration;
        options.integrationFolder = std::filesystem::path(KORVEL_SHARE_DIR) / "ShellIntegration" / "zsh";
        options.workingDirectory = home.path.string();
        options.command = command;
        options.baseEnvironment = std::map<std::string, std::string>{
            {"HOME", home.path.string()}, {"PATH", "/usr/bin:/bin"}, {"ZDOTDIR", zdotdir.string()},
            {"LANG", "C.UTF-8"}};
        if (adjust) {
            adjust(options);
        }
        shell = std::make_shared<ShellProcess>(poolExecutor(), options);
        Session::Options sessionOptions;
        sessionOptions.channel = shell;
        sessionOptions.columns = columns;
        sessionOptions.rows = 24;
        sessionOptions.palette = testPalette();
        sessionOptions.home = home.path.string();
        sessionOptions.snapshot = std::move(snapshot);
        session = Session::make(std::move(sessionOptions));
    }
    ~ZshSession()
    {
        if (session) {
            await(session->close());
            // The streams finish once the shell is gone.
            auto deadline = std::chrono::steady_clock::now() + 10s;
            while (!session->events()->isFinished() && std::chrono::steady_clock::now() < deadline) {
                session->events()->waitNext(50ms);
            }
        }
    }

    Stream<ShellEvent>& events() { return *session->events(); }

    template<class T>
    std::vector<ShellEvent> until(std::chrono::milliseconds limit = 10s)
    {
        return collectUntil(events(), [](const ShellEvent& e) { return e.is<T>(); }, limit);
    }

    // Waits for the integration's first prompt (its input mark).
    void waitForPrompt() { ASSERT_FALSE(until<ShellEvent::InputStarted>().empty()); }

    void type(const std::string& line)
    {
        session->send(Session::Paste{line});
        session->send(Session::Text{"\r"});
    }

    std::string screen() { return await(session->plainText()); }
};

// Only the events of the given kinds, in order.
template<class... Kinds>
std::vector<ShellEvent> only(const std::vector<ShellEvent>& events)
{
    std::vector<ShellEvent> result;
    for (const auto& event : events) {
        if ((event.is<Kinds>() || ...)) {
            result.push_back(event);
        }
    }
    return result;
}

} // namespace korvel::testing
