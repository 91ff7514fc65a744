#include "Vexo/Remote/RemoteTabClient.h"
#include "Vexo/Remote/RemoteTabHost.h"
#include "Vexo/Remote/RemoteTabs.h"
#include "Vexo/Remote/ScreenSnapshot.h"
#include "Vexo/Remote/Tests/RemoteTestSupport.h"
#include "Vexo/Remote/Tests/TestWindow.h"
#include "Vexo/Remote/Tests/SshServer.h"
#include "Vexo/Session/Session.h"
#include "engine/Terminal.h"

#include <asio/co_spawn.hpp>
#include <asio/detached.hpp>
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
        context.socketPath = sshd.dataHome / "dev.korvel.Korvel" / "remote.sock";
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

} // namespace
} // namespace korvel
