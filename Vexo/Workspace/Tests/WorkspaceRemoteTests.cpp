/*
 * Runs a window's remote tabs against a host in the same process and checks what becomes of the
 * tab, and of the hidden shell behind it, when a connection drops, is remade, is closed halfway or
 * is ended on purpose. The fixture wires the workspace's connect callback to the host's serve
 * coroutine, so every connection is a fresh stream pair. A test first lists the host's sessions
 * and then hands that list, with its live connection, to openRemoteTab. Client and host work as
 * coroutines beside each other, so a change at the far end is waited for by running the loop.
 */
#include "Vexo/Workspace/Tests/WorkspaceTestSupport.h"

#include "Resources/Localized.h"
#include "Vexo/Remote/Tests/TestWindow.h"

#include <asio/detached.hpp>

namespace korvel {
namespace {

using namespace testing;

// A window whose remote tabs reach an in-process host over socket pairs; the host's hidden
// sessions run real zsh.
struct RemoteWorkspace : ::testing::Test {
    MainLoop loop;
    test::ZshHome zshHome;
    // Given both to the host and to the workspace, so a client the host pairs while connecting
    // turns up in loadPairedMacs().
    std::shared_ptr<test::MemorySecrets> paired = std::make_shared<test::MemorySecrets>();
    std::shared_ptr<test::MemorySecrets> hostSecrets = std::make_shared<test::MemorySecrets>();
    std::shared_ptr<RemoteTabHost> host;
    std::shared_ptr<Navigation> navigation = std::make_shared<Navigation>();
    std::shared_ptr<HeadlessViewMaker> views = std::make_shared<HeadlessViewMaker>();
    std::shared_ptr<Workspace> workspace;
    // The exit status ssh reports once a connection closed.
    int exitStatus = 0;
    // The host's ends of the connections, in the order they were made; back() is the newest one.
    std::vector<std::shared_ptr<RemoteStream>> served;

    RemoteWorkspace()
    {
        host = test::agreeingHost(zshHome, paired);

        workspace = Workspace::make(Theme::minimal(Theme::Appearance::dark), navigation);
        workspace->viewMaker = views;
        workspace->remoteTabClient = std::make_shared<RemoteTabClient>(UUID::make());
        workspace->remoteHostSecrets = hostSecrets;
        workspace->pairedMacStore = paired;
        workspace->onForgetPairedMac = [this](const UUID& id) { host->forgetClient(id); };
        // The host argument is ignored, so any destination reaches the same in-process host.
        // Serving is spawned detached because it has to run alongside the client that talks to it.
        workspace->connectRemoteHost = [this](const RemoteHost&) {
            auto [servedEnd, client] = test::connectedStreams();
            served.push_back(servedEnd);
            asio::co_spawn(mainExecutor(), host->serve(servedEnd), asio::detached);
            RemoteTabClient::Connection connection;
            connection.stream = client;
            // Reads exitStatus when it is awaited, not when the connection is made, so a test can
            // choose the status after the tab has opened.
            connection.exit = [this]() -> asio::awaitable<RemoteTabClient::Exit> {
                co_return RemoteTabClient::Exit{exitStatus, ""};
            };
            return connection;
        };
    }
    ~RemoteWorkspace() override
    {
        // Closing a tab can leave its shell alive on the host, so the remaining sessions are hung
        // up one by one and the loop runs until the host has dropped them, for at most 5 seconds.
        workspace->closeAllTabs();
        for (const auto& session : host->hiddenSessions()) session->hangUp();
        loop.runUntil([this] { return host->hiddenSessions().empty(); }, 5s);
    }

    // The result holds an open connection: a test moves it into openRemoteTab or detaches its
    // shell.
    HiddenSessionList list() { return loop.await(workspace->listHiddenSessions(*RemoteHost::make("ann@desk"), {})); }
    std::shared_ptr<Session> session(const UUID& id) const
    {
        auto view = workspace->terminalView(id);
        return view ? view->session() : nullptr;
    }
    bool shows(const UUID& id, const std::string& text)
    {
        // The session is looked up anew on each turn, because a reconnect replaces the tab's
        // session.
        return loop.runUntil([&] {
            auto current = session(id);
            return current && loop.await(current->plainText()).find(text) != std::string::npos;
        });
    }
};

TEST_F(RemoteWorkspace, ATabOpensDropsReconnectsAndClosingWhileReconnectingDetaches)
{
    auto listed = list();
    EXPECT_TRUE(listed.entries.empty());
    auto tabID = loop.await(workspace->openRemoteTab(std::move(listed), std::nullopt));
    ASSERT_TRUE(navigation->tab(tabID));
    EXPECT_EQ(navigation->tab(tabID)->host, RemoteHost::make("ann@desk"));
    EXPECT_TRUE(workspace->connectedRemoteTabs.contains(tabID));
    ASSERT_EQ(host->hiddenSessions().size(), 1u);
    EXPECT_EQ(workspace->hiddenSessionIDs[tabID], host->hiddenSessions()[0]->id());
    // The shell has to work out 6*7, so "remote-42" cannot come from the echoed command line.
    session(tabID)->send(Session::Text{"echo remote-$((6*7))\r"});
    EXPECT_TRUE(shows(tabID, "remote-42"));

    // The host lists the session it serves.
    auto again = list();
    ASSERT_EQ(again.entries.size(), 1u);
    EXPECT_EQ(again.entries[0].id, host->hiddenSessions()[0]->id());
    again.shell->detach();

    // Forgetting this machine on the host drops the connection; ssh reports a lost connection.
    loop.await(workspace->loadPairedMacs());
    ASSERT_EQ(workspace->pairedMacs.size(), 1u);
    int changes = 0;
    auto token = workspace->observers.observe([&] { ++changes; });
    // Set before the connection drops, since the status is read once it has ended.
    exitStatus = 255;
    // The workspace passes the id on through onForgetPairedMac, and the host's forgetClient ends
    // the connection.
    loop.await(workspace->forgetPairedMac(workspace->pairedMacs[0].id));
    EXPECT_TRUE(workspace->pairedMacs.empty());
    ASSERT_TRUE(loop.runUntil([&] { return workspace->disconnectedTabs.contains(tabID); }));
    EXPECT_EQ(workspace->disconnectedTabs[tabID], localizedFormat("remoteTab.disconnected.lost ", "desk"));
    EXPECT_FALSE(workspace->connectedRemoteTabs.contains(tabID));
    EXPECT_GT(changes, 0);
    EXPECT_TRUE(shows(tabID, workspace->disconnectedTabs[tabID]));

    // Reconnecting (pairing anew on the way) puts a new session into the same tab.
    auto old = session(tabID);
    exitStatus = 0;
    loop.await(workspace->reconnectRemoteTab(tabID));
    EXPECT_FALSE(workspace->disconnectedTabs.contains(tabID));
    EXPECT_TRUE(workspace->reconnectingTabs.empty());
    EXPECT_TRUE(workspace->connectedRemoteTabs.contains(tabID));
    ASSERT_NE(session(tabID), old);
    // No command was typed since the reconnect, so this text shows that the old shell survived and
    // its screen was sent again.
    EXPECT_TRUE(shows(tabID, "remote-42"));
    session(tabID)->send(Session::Text{"echo back-$((2*3))\r"});
    EXPECT_TRUE(shows(tabID, "back-6"));

    // Dropped again; the tab is closed while its reconnect is under way.
    exitStatus = 255;
    host->forgetClient(workspace->remoteTabClient->clientID());
    ASSERT_TRUE(loop.runUntil([&] { return workspace->disconnectedTabs.contains(tabID); }));
    // Closed the moment its reconnect starts.
    bool closing = true;
    auto closer = workspace->observers.observe([&] {
        // The flag is cleared before closeTab, so a notice raised by the close itself does not
        // close the tab a second time. That it ends up false also proves the reconnect was seen
        // under way.
        if (closing && workspace->reconnectingTabs.contains(tabID)) {
            closing = false;
            workspace->closeTab(tabID);
        }
    });
    loop.await(workspace->reconnectRemoteTab(tabID));
    EXPECT_FALSE(closing);
    EXPECT_FALSE(navigation->tab(tabID));
    EXPECT_TRUE(workspace->reconnectingTabs.empty());
    EXPECT_TRUE(workspace->disconnectedTabs.empty());

    // The shell lives on: a new tab attaches to it and finds its screen.
    ASSERT_TRUE(loop.runUntil([&] { return served.back()->hasEnded(); }));
    auto last = list();
    ASSERT_EQ(last.entries.size(), 1u);
    auto hiddenID = last.entries[0].id;
    // Passing a session id attaches to that shell, where nullopt started a new one.
    auto reopened = loop.await(workspace->openRemoteTab(std::move(last), hiddenID));
    EXPECT_TRUE(shows(reopened, "back-6"));
}

TEST_F(RemoteWorkspace, ClosingATabOrEndingTheWindowsRemoteTabsEndsTheirShells)
{
    auto first = loop.await(workspace->openRemoteTab(list(), std::nullopt));
    auto second = loop.await(workspace->openRemoteTab(list(), std::nullopt));
    ASSERT_EQ(host->hiddenSessions().size(), 2u);
    auto secondHidden = workspace->hiddenSessionIDs[second];

    // The close answer ends the shell on the host, unlike the close during a reconnect, which left
    // it running.
    workspace->applyCloseAnswer({first}, CloseAnswer::close);
    ASSERT_TRUE(loop.runUntil([&] { return host->hiddenSessions().size() == 1u; }));
    EXPECT_EQ(host->hiddenSessions()[0]->id(), secondHidden);

    // Quitting with close: end is written before the answer returns, and the host ends the shell.
    loop.await(workspace->endRemoteTabs());
    EXPECT_TRUE(loop.runUntil([&] { return host->hiddenSessions().empty(); }));
}

} // namespace
} // namespace korvel
