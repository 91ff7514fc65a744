#include "Vexo/Remote/RemoteTabClient.h"
#include "Vexo/Remote/RemoteTabHost.h"
#include "Vexo/Remote/RemoteTabs.h"
#include "Vexo/Remote/ScreenSnapshot.h"
#include "Vexo/Remote/Tests/RemoteTestSupport.h"
#include "Vexo/Remote/Tests/TestWindow.h"
#include "Vexo/Remote/Tests/SshServer.h"
#include "Vexo/Session/Session.h"
#include "engine/Input/Key.h"
#include "engine/Terminal.h"

#include <asio/co_spawn.hpp>
#include <asio/detached.hpp>
#include <asio/use_future.hpp>
#include <gtest/gtest.h>

#include <csignal>
#include <fstream>

#include <netinet/in.h>
#include <sys/wait.h>

namespace korvel {
namespace {

using namespace std::chrono_literals;
using Failure = RemoteTabFailure::Kind;

struct SshFixture : ::testing::Test {
    test::MainLoop loop;
    test::Sshd sshd;
    test::ZshHome home;
    std::shared_ptr<test::MemorySecrets> paired = std::make_shared<test::MemorySecrets>();
    std::shared_ptr<test::MemorySecrets> hostSecrets = std::make_shared<test::MemorySecrets>();
    std::shared_ptr<RemoteTabHost> host;
    std::shared_ptr<RemoteTabClient> client;
    std::shared_ptr<RemoteTabs> tabs;
    test::TestWindow window;
    std::map<UUID, std::pair<RemoteHost, std::shared_ptr<Session>>>& windowTabs = window.tabs;
    std::shared_ptr<std::vector<uint8_t>> lastSnapshot = window.lastSnapshot;

    void SetUp() override
    {
        RemoteTabHost::Context context;
        context.pairedMacs = paired;
        context.ask = [](std::string, std::string) -> asio::awaitable<bool> { co_return true; };
        context.socketPath = RemoteTabListener::socketPath(sshd.home);
        context.sessionTemplate = test::zshSessions(home);
        host = RemoteTabHost::make(std::move(context));
        host->apply("allow-remote-tabs = true\n");
        ASSERT_TRUE(host->isListening());

        client = std::make_shared<RemoteTabClient>(UUID::make(), sshd.clientOptions());
        RemoteTabs::Services services;
        services.connect = [this](const RemoteHost& remote) { return client->connect(remote); };
        services.clientID = client->clientID();
        services.hostSecrets = hostSecrets;
        services.pairedMacStore = paired;
        services.macName = "laptop";
        window.install(services);
        tabs = RemoteTabs::make(std::move(services), window.state());
    }

    void TearDown() override
    {
        test::endRemoteTabs(loop, *tabs, *host);
        host->stopListening();
    }

    template<class T>
    auto run(asio::awaitable<T> operation)
    {
        return test::run(loop, std::move(operation));
    }

    std::variant<HiddenSessionList, RemoteTabFailure> list(const char* destination)
    {
        return run(tabs->listHiddenSessions(*RemoteHost::make(destination), {}));
    }

    std::string screenText(Session& session) { return test::screenText(loop, session); }

    bool screenShows(Session& session, std::string_view needle)
    {
        return loop.runUntil([&] { return screenText(session).find(needle) != std::string::npos; }, 15s);
    }

    UUID openTab()
    {
        auto listed = list("korvel");
        EXPECT_EQ(listed.index(), 0u);
        auto opened = run(tabs->openRemoteTab(std::get<0>(std::move(listed)), std::nullopt));
        EXPECT_EQ(opened.index(), 0u);
        return std::get<0>(opened);
    }
};

TEST_F(SshFixture, PairsOpensRelaysResizesAndEnds)
{
    auto tabID = openTab();
    ASSERT_EQ(paired->items.size(), 1u);
    EXPECT_EQ(hostSecrets->items.at("korvel").secret.size(), 32u);
    auto session = windowTabs.at(tabID).second;
    session->send(Session::Text{"echo over-ssh-$((6*7))\r"});
    EXPECT_TRUE(screenShows(*session, "over-ssh-42"));

    // The resize is on its way to the other side before the command that reads the size.
    test::run(loop, session->resize(100, 30, 1, 1));
    session->send(Session::Text{"stty size\r"});
    EXPECT_TRUE(screenShows(*session, "30 100"));

    // Closing the tab ends the hidden session on the other side.
    asio::co_spawn(poolExecutor(), session->close(), asio::detached);
    EXPECT_TRUE(loop.runUntil([&] { return host->hiddenSessions().empty(); }, 15s));
}

TEST_F(SshFixture, DetachKeepsTheShellAndAttachingAgainShowsItsScreen)
{
    auto tabID = openTab();
    auto session = windowTabs.at(tabID).second;
    session->send(Session::Text{"for i in {1..300}; do echo line-$i; done; echo before-detach\r"});
    EXPECT_TRUE(screenShows(*session, "before-detach\n"));

    tabs->detachRemoteTabs();
    EXPECT_TRUE(loop.runUntil([&] { return window.disconnectedTabs.contains(tabID); }, 15s));
    EXPECT_EQ(host->hiddenSessions().size(), 1u);

    run(tabs->reconnectRemoteTab(tabID));
    EXPECT_TRUE(window.connectedRemoteTabs.contains(tabID));
    EXPECT_FALSE(window.disconnectedTabs.contains(tabID));
    auto restored = windowTabs.at(tabID).second;
    EXPECT_NE(restored, session);
    EXPECT_TRUE(screenShows(*restored, "before-detach"));
    // The snapshot the tab was restored from holds the screen and the scrollback.
    auto terminal = decodeScreen(*lastSnapshot, 10000);
    ASSERT_TRUE(terminal);
    EXPECT_NE(terminal->viewportText().find("before-detach"), std::string::npos);
    EXPECT_GE(terminal->scrollbar().total, 300u);
}

// What is typed while the tab connects again reaches the shell once it is there, keys and a paste
// in the order they were typed; what was typed for the lost connection before is not replayed.
TEST_F(SshFixture, WhatIsTypedWhileATabReconnectsReachesTheShellOnceItIsThere)
{
    auto tabID = openTab();
    auto session = windowTabs.at(tabID).second;
    ASSERT_TRUE(screenShows(*session, "%"));
    tabs->detachRemoteTabs();
    ASSERT_TRUE(loop.runUntil([&] { return window.disconnectedTabs.contains(tabID); }, 15s));
    ASSERT_TRUE(screenShows(*session, "connection"));
    session->send(Session::Text{"echo stale-$((6*7))\r"});

    bool reconnected = false;
    asio::co_spawn(loop.io, tabs->reconnectRemoteTab(tabID), [&](std::exception_ptr) { reconnected = true; });
    ASSERT_TRUE(loop.runUntil([&] { return window.reconnectingTabs.contains(tabID); }, 5s));
    auto key = [](vt::Key key, std::string text) {
        KeyPress press;
        press.key = uint16_t(key);
        press.text = text;
        press.unshiftedCodepoint = uint8_t(text[0]);
        return press;
    };
    for (char c : std::string("echo typed-")) {
        session->send(key(vt::Key::unidentified, std::string(1, c)));
    }
    session->send(Session::Paste{"while-$((6*7))"});
    session->send(key(vt::Key::enter, "\r"));
    ASSERT_FALSE(reconnected) << "typed after the tab had connected";

    ASSERT_TRUE(loop.runUntil([&] { return reconnected; }, 30s));
    ASSERT_TRUE(window.connectedRemoteTabs.contains(tabID));
    auto restored = windowTabs.at(tabID).second;
    ASSERT_NE(restored, session);
    EXPECT_TRUE(screenShows(*restored, "typed-while-42\n")) << screenText(*restored);
    restored->send(Session::Text{"echo after-$((6*7))\r"});
    ASSERT_TRUE(screenShows(*restored, "after-42\n"));
    EXPECT_EQ(screenText(*restored).find("stale-42"), std::string::npos);
}

TEST_F(SshFixture, AScreenThatCannotBeCapturedReconnectsToTheLiveShellWithAnEmptyScreen)
{
    auto tabID = openTab();
    auto session = windowTabs.at(tabID).second;
    // A program's output stops inside a title sequence longer than the host keeps of an unfinished
    // sequence (the program still runs, so no prompt ends it): the screen cannot be captured.
    constexpr int64_t flood = 1500000;
    static_assert(flood > int64_t(HiddenSession::tailLimit));
    session->send(Session::Text{"printf '\\033]0;'; head -c " + std::to_string(flood) + " /dev/zero | tr '\\0' x; cat\r"});
    // The serving side takes output into its screen before passing it on: once the tab has read
    // as many bytes as the flood, the screen there holds more of the sequence than it keeps.
    int64_t read = 0;
    ASSERT_TRUE(loop.runUntil([&] {
        auto frame = run(session->frame(true));
        if (frame.index() == 0 && std::get<0>(frame))
            read += std::get<0>(frame)->bytesRead;
        return read >= flood;
    }, 30s)) << read << " bytes read";

    tabs->detachRemoteTabs();
    ASSERT_TRUE(loop.runUntil([&] { return window.disconnectedTabs.contains(tabID); }, 15s));
    run(tabs->reconnectRemoteTab(tabID));
    EXPECT_TRUE(window.connectedRemoteTabs.contains(tabID));
    EXPECT_FALSE(window.disconnectedTabs.contains(tabID));
    EXPECT_TRUE(lastSnapshot->empty());
    auto restored = windowTabs.at(tabID).second;
    ASSERT_NE(restored, session);
    EXPECT_EQ(screenText(*restored).find("ended"), std::string::npos);
    // The shell is there: the program stops and the prompt comes back.
    restored->send(Session::Text{"\x03"});
    EXPECT_TRUE(screenShows(*restored, "%"));
    restored->send(Session::Text{"echo alive-$((6*7))\r"});
    EXPECT_TRUE(screenShows(*restored, "alive-42"));
    EXPECT_EQ(host->hiddenSessions().size(), 1u);
}

// A tab kept open after its shell or its connection ended still scrolls and selects its last
// screen; only what would go to the shell is dropped.
TEST_F(SshFixture, AnEndedTabStillScrollsAndSelects)
{
    struct Case {
        const char* name;
        // Run after the lines: the shell leaves by itself once the view was scrolled back.
        const char* then;
        bool dropsConnection;
        const char* notice;
    };
    const Case cases[] = {
        {"shell exits", "until [ -e leave ]; do sleep 0.1; done; exit", false, "has ended"},
        {"connection goes", "", true, "connection"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        auto tabID = openTab();
        auto session = windowTabs.at(tabID).second;
        session->send(Session::Text{std::string("for i in {1..200}; do echo line-$i; done; ") + c.then + "\r"});
        ASSERT_TRUE(screenShows(*session, "line-200"));
        auto bar = [&] {
            return asio::co_spawn(poolExecutor(), session->withTerminal([](vt::Terminal& t) { return t.scrollbar(); }),
                                  asio::use_future).get();
        };
        auto atBottom = [&] {
            auto now = bar();
            return now.offset + now.length >= now.total;
        };
        PointerEvent scroll;
        scroll.kind = PointerEvent::Scroll{-100};
        session->send(scroll);
        ASSERT_TRUE(loop.runUntil([&] { return !atBottom(); }, 10s));

        if (c.dropsConnection) {
            tabs->detachRemoteTabs();
        } else {
            std::ofstream(home.folder.path / "leave").close();
        }
        ASSERT_TRUE(screenShows(*session, c.notice));
        // Wheel back down to the notice.
        scroll.kind = PointerEvent::Scroll{1000};
        session->send(scroll);
        EXPECT_TRUE(loop.runUntil(atBottom, 10s));
        // What is typed for the gone shell is dropped; a double click selects a word of the last screen.
        session->send(Session::Text{"typed after the end\r"});
        PointerEvent press;
        press.button = 1;
        press.clickCount = 2;
        press.column = 1;
        session->send(press);
        std::optional<std::string> selected;
        EXPECT_TRUE(loop.runUntil([&] {
            selected = asio::co_spawn(poolExecutor(), session->selectionText(std::nullopt), asio::use_future).get();
            return selected.has_value();
        }, 10s));
        EXPECT_EQ(selected.value_or("").substr(0, 4), "line");
        run(session->close());
        windowTabs.erase(tabID);
    }
}

TEST_F(SshFixture, APasteIsSentWholeOrRefusedWithTheNoticeOfLocalTabs)
{
    auto tabID = openTab();
    auto session = windowTabs.at(tabID).second;
    // A program that reads nothing until told to, then counts what it was given.
    session->send(Session::Text{": > waiting; stty raw -echo; until [ -e go ]; do sleep 0.1; done; "
                                "head -c 6291456 | wc -c > counted; stty sane\r"});
    ASSERT_TRUE(loop.runUntil([&] { return std::filesystem::exists(home.folder.path / "waiting"); }, 15s));

    session->send(Session::Paste{std::string(9 * 1024 * 1024, 'x')});
    EXPECT_TRUE(screenShows(*session, "(9.0 MiB) was not sent"));
    session->send(Session::Paste{std::string(6 * 1024 * 1024, 'y')});
    std::ofstream(home.folder.path / "go").close();
    EXPECT_TRUE(loop.runUntil([&] { return test::readFile(home.folder.path / "counted") == "6291456\n"; }, 60s))
        << test::readFile(home.folder.path / "counted");
}

TEST_F(SshFixture, ErrorsOfUnreachableHostsRefusedKeysAndForgottenPairings)
{
    struct Case {
        const char* destination;
        Failure expected;
    };
    for (auto c : {Case{"korvel-closed", Failure::hostUnreachable}, Case{"korvel-wrong-key", Failure::loginFailed}}) {
        auto result = list(c.destination);
        ASSERT_EQ(result.index(), 1u) << c.destination;
        EXPECT_EQ(std::get<1>(result).kind, c.expected) << c.destination << ": " << std::get<1>(result).message;
    }

    auto listed = list("korvel");
    ASSERT_EQ(listed.index(), 0u);
    std::get<0>(listed).shell->close();
    // The serving machine forgot this one (its secret no longer matches).
    paired->items.begin()->second.secret[0] ^= 0xff;
    auto forgotten = list("korvel");
    ASSERT_EQ(forgotten.index(), 1u);
    EXPECT_EQ(std::get<1>(forgotten).kind, Failure::pairingForgotten);

    // Nothing listens on the serving side: nc fails there.
    host->stopListening();
    auto notListening = list("korvel");
    ASSERT_EQ(notListening.index(), 1u);
    EXPECT_EQ(std::get<1>(notListening).kind, Failure::appNotReachable);
}

// The serving user's login shell runs the remote command; the desktop session's XDG_DATA_HOME,
// which an ssh login does not set, moves neither end's socket.
TEST(RemoteSshLoginShells, EveryLoginShellReachesTheSocketTheDesktopListensOn)
{
    for (std::string shell : {"/bin/bash", "/usr/bin/fish", "/usr/bin/tcsh"}) {
        SCOPED_TRACE(shell);
        test::MainLoop loop;
        test::Sshd sshd(shell);
        test::ZshHome home;
        test::ScopedEnvironment environment;
        environment.set("HOME", sshd.home.string());
        environment.set("XDG_DATA_HOME", (sshd.folder.path / "desktop-data").string());
        auto host = test::agreeingHost(home, std::make_shared<test::MemorySecrets>());
        host->apply("allow-remote-tabs = true\n");
        ASSERT_TRUE(host->isListening());
        EXPECT_TRUE(std::filesystem::exists(sshd.home / ".local/share/dev.korvel.Korvel/remote.sock"));

        RemoteTabClient client(UUID::make(), sshd.clientOptions());
        test::TestWindow window;
        RemoteTabs::Services services;
        services.connect = [&](const RemoteHost& remote) { return client.connect(remote); };
        services.clientID = client.clientID();
        services.hostSecrets = std::make_shared<test::MemorySecrets>();
        services.macName = "laptop";
        window.install(services);
        auto tabs = RemoteTabs::make(std::move(services), window.state());
        auto listed = test::run(loop, tabs->listHiddenSessions(*RemoteHost::make("korvel"), {}));
        ASSERT_EQ(listed.index(), 0u) << std::get<1>(listed).message;
        auto opened = test::run(loop, tabs->openRemoteTab(std::get<0>(std::move(listed)), std::nullopt));
        ASSERT_EQ(opened.index(), 0u);
        auto session = window.tabs.at(std::get<0>(opened)).second;
        session->send(Session::Text{"echo via-login-shell-$((6*7))\r"});
        EXPECT_TRUE(loop.runUntil(
            [&] { return test::screenText(loop, *session).find("via-login-shell-42") != std::string::npos; }, 15s));
        test::endRemoteTabs(loop, *tabs, *host);
        host->stopListening();
    }
}

} // namespace
} // namespace korvel
