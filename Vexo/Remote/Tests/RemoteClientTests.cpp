/*
 * Tests the client side of remote tabs, from reading ssh's exits and host names up to whole tabs.
 * The first tests need no host or play the peer by hand. ClientFixture then joins RemoteTabs to an
 * in-process host through socket pairs, with in-memory secret stores and a test window holding the
 * state. The main loop advances only while a test runs it, so results are awaited through run and
 * runUntil. A scripted peer replaces the host where a test needs answers that a real one would not
 * give.
 */
#include "Vexo/Remote/RemoteHost.h"
#include "Vexo/Remote/RemoteShell.h"
#include "Vexo/Remote/RemoteTabClient.h"
#include "Vexo/Remote/RemoteTabFailure.h"
#include "Vexo/Remote/RemoteTabHost.h"
#include "Vexo/Remote/RemoteTabs.h"
#include "Vexo/Remote/Tests/RemoteTestSupport.h"
#include "Vexo/Remote/Tests/TestWindow.h"
#include "Platform/Runtime/Task.h"
#include "Vexo/Session/Session.h"

#include <algorithm>

#include <asio/co_spawn.hpp>
#include <asio/detached.hpp>
#include <asio/steady_timer.hpp>
#include <asio/this_coro.hpp>
#include <asio/use_awaitable.hpp>
#include <gtest/gtest.h>

#include <pwd.h>
#include <unistd.h>

namespace korvel {
namespace {

using namespace std::chrono_literals;
using Kind = RemoteMessage::Kind;
using Failure = RemoteTabFailure::Kind;

TEST(RemoteTabFailure, ClassifiesSshExits)
{
    struct Case {
        int status;
        std::string errors;
        bool wasConnected;
        RemoteTabFailure expected;
    };
    // Before a connection, 255 keeps the last three non-blank lines, trimmed: "1" to "5" leave
    // "3\n4\n5". A permission error is found in any letter case. Other statuses, and every exit
    // after a connection, carry no text.
    std::vector<Case> cases = {
        {255, "\n\n   word  \nssh: connect to host h port 22: Connection refused\n", false,
         {Failure::hostUnreachable, "word\nssh: connect to host h port 22: Connection refused"}},
        {255, "root@h: PERMISSION DENIED (publickey).\n", false, {Failure::loginFailed, "root@h: PERMISSION DENIED (publickey)."}},
        {255, "", false, {Failure::hostUnreachable, ""}},
        {255, "1\n2\n3\n4\n5\n", false, {Failure::hostUnreachable, "3\n4\n5"}},
        {1, "nc: No such file", false, {Failure::appNotReachable}},
        {0, "", false, {Failure::hostClosed}},
        {255, "x", true, {Failure::connectionLost}},
        {1, "", true, {Failure::hostClosed}},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(RemoteTabFailure::fromExit(c.status, c.errors, c.wasConnected), c.expected) << c.errors;
    }
}

TEST(RemoteHost, DestinationsNamesAndRecentHosts)
{
    EXPECT_EQ(RemoteHost::make("  ann@desk \n")->destination, "ann@desk");
    // A leading dash would be read by ssh as an option; inner spaces, control characters and
    // Unicode separators are refused too. The view with a zero byte needs its length of 3, or it
    // would end at "a". The last literal is split because "b" would otherwise count as a further
    // hex digit of the escape.
    std::vector<std::string_view> bad = {"", "  ", "-oProxyCommand=x", "a b", "a\tb", std::string_view("a\0b", 3), "a\x1b[31mb",
                                 "a\u00a0b", "a\u2028b", "a\xc2\x85" "b"};
    for (auto text : bad) {
        EXPECT_EQ(RemoteHost::make(text), std::nullopt) << text;
    }
    // The host is what follows the last "@". With nothing after it, as in "ann@", the whole text
    // is the name.
    EXPECT_EQ(RemoteHost::make("ann@desk")->hostName(), "desk");
    EXPECT_EQ(RemoteHost::make("desk")->hostName(), "desk");
    EXPECT_EQ(RemoteHost::make("ann@")->hostName(), "ann@");
    EXPECT_EQ(RemoteHost::make("a@b@c")->hostName(), "c");
    // ssh takes the user from before the last "@"; without one, this machine's user.
    EXPECT_EQ(RemoteHost::make("a@b@c")->userName(), "a@b");
    EXPECT_EQ(RemoteHost::make("root@desk")->userName(), "root");
    // Without both a user and a host around the "@", the account running the test is expected.
    for (auto alone : {"desk", "ann@", "@desk"}) {
        EXPECT_EQ(RemoteHost::make(alone)->userName(), ::getpwuid(::getuid())->pw_name) << alone;
    }
    auto host = *RemoteHost::make("c");
    // The host moves to the front without appearing twice, and the list stops at five: "c" before
    // five others makes six, so "f" drops out.
    EXPECT_EQ(host.recentHosts({"a", "b", "c", "d"}), (std::vector<std::string>{"c", "a", "b", "d"}));
    EXPECT_EQ(host.recentHosts({"a", "b", "d", "e", "f"}), (std::vector<std::string>{"c", "a", "b", "d", "e"}));
}

TEST(RemoteTabClient, ArgumentsAndStoredIdentifier)
{
    RemoteTabClient client(UUID::make());
    auto arguments = client.sshArguments("ann@desk");
    // "--" ends ssh's options, so the destination after it can only be a destination. $HOME stays
    // unexpanded here, for the login shell on the other side.
    ASSERT_EQ(arguments.size(), 12u);
    EXPECT_EQ(arguments[0], "-T");
    EXPECT_EQ(arguments[9], "--");
    EXPECT_EQ(arguments[10], "ann@desk");
    EXPECT_EQ(arguments[11], "nc -N -U \"$HOME/.local/share/dev.korvel.Korvel/remote.sock\"");

    test::TempFolder folder;
    // The "state" folder does not exist yet; the second call can return the same id only if the
    // first one created it and wrote the file.
    auto file = folder.path / "state" / "remoteTabClientID";
    auto first = RemoteTabClient::storedClientID(file);
    EXPECT_EQ(RemoteTabClient::storedClientID(file), first);
    // Content that is no UUID is replaced by a new id, which is stored in turn and stays the same
    // from then on.
    std::ofstream(file, std::ios::trunc) << "not an id\n";
    auto replaced = RemoteTabClient::storedClientID(file);
    EXPECT_NE(replaced, first);
    EXPECT_EQ(RemoteTabClient::storedClientID(file), replaced);
}

// Plays the host by hand on the other end of a socket pair, and checks how the shell sorts
// incoming messages into answers, output and events.
TEST(RemoteShell, AnswersEventsAndLargeInput)
{
    test::MainLoop loop;
    auto [mine, peer] = test::connectedStreams();
    auto shell = RemoteShell::make(mine, "desk", UUID::make(), {1, 2});
    // Both messages arrive without a request from the test: making the shell sends them, hello
    // first.
    auto hello = peer->waitNext(2s);
    ASSERT_TRUE(hello);
    EXPECT_EQ(hello->kind, Kind::hello);
    EXPECT_EQ(hello->bytes, (std::vector<uint8_t>{1, 2}));
    auto list = peer->waitNext(2s);
    ASSERT_TRUE(list);
    EXPECT_EQ(*list, RemoteMessage::list("desk"));

    auto id = UUID::make();
    peer->send(RemoteMessage::pairingCode("123 456"));
    // The two screen messages belong to the first opened, whose bytes become 1, 2, 3. The second
    // opened has none before it and must come out empty, which shows that the collected bytes were
    // cleared.
    peer->send(RemoteMessage::screen({1, 2}));
    peer->send(RemoteMessage::screen({3}));
    peer->send(RemoteMessage::opened(id));
    peer->send(RemoteMessage::opened(id));
    peer->send(RemoteMessage::output({'o', 'k'}));
    peer->send(RemoteMessage::foreground(true, "vim"));
    auto code = shell->answers()->waitNext(2s);
    ASSERT_TRUE(code);
    EXPECT_EQ(code->pairingCode, "123 456");
    auto opened = shell->answers()->waitNext(2s);
    ASSERT_TRUE(opened && opened->answer);
    EXPECT_EQ(opened->answer->bytes, (std::vector<uint8_t>{1, 2, 3}));
    auto again = shell->answers()->waitNext(2s);
    ASSERT_TRUE(again && again->answer);
    EXPECT_TRUE(again->answer->bytes.empty());
    auto output = shell->output()->waitNext(2s);
    ASSERT_TRUE(output);
    EXPECT_EQ(output->bytes(), (std::vector<uint8_t>{'o', 'k'}));
    auto foreground = shell->events()->waitNext(2s);
    ASSERT_TRUE(foreground);
    // The host field is empty at this level; RemoteTabs fills it in.
    EXPECT_EQ(foreground->foreground, (RemoteForeground{"vim", true, std::nullopt}));

    // A paste over one frame's limit goes as several frames, and the connection stays.
    std::vector<uint8_t> paste(RemoteMessage::maxPayload * 2 + 100, 'p');
    shell->write(paste);
    std::vector<size_t> sizes;
    while (sizes.size() < 3) {
        auto message = peer->waitNext(2s);
        ASSERT_TRUE(message);
        sizes.push_back(message->bytes.size());
    }
    // Twice the limit plus 100 bytes gives two full frames and a rest of 100, in that order.
    EXPECT_EQ(sizes, (std::vector<size_t>{RemoteMessage::maxPayload, RemoteMessage::maxPayload, 100}));

    peer->send(RemoteMessage::bare(Kind::detached));
    std::optional<RemoteShell::Event> closed;
    test::waitUntil([&] {
        // Other events are passed over, and short waits keep the polling going until the close
        // arrives.
        if (auto event = shell->events()->waitNext(10ms); event && event->kind == RemoteShell::Event::Kind::closed) {
            closed = event;
        }
        return closed.has_value();
    });
    ASSERT_TRUE(closed);
    // The detached message has to reach the close event as this reason, from which the tab's
    // notice is chosen.
    EXPECT_EQ(closed->failure, RemoteTabFailure(Failure::attachedElsewhere));
    peer->finish();
}

// A window's remote tabs against an in-process host; "ssh" is a socket pair the host serves.
struct ClientFixture : ::testing::Test {
    test::MainLoop loop;
    test::ZshHome home;
    // One process plays both machines: this store belongs to the host and also feeds the window's
    // list of paired machines, so a pairing made by the host shows up in loadPairedMacs.
    std::shared_ptr<test::MemorySecrets> paired = std::make_shared<test::MemorySecrets>();
    std::shared_ptr<test::MemorySecrets> hostSecrets = std::make_shared<test::MemorySecrets>();
    std::shared_ptr<RemoteTabHost> host;
    std::shared_ptr<RemoteTabs> tabs;
    test::TestWindow window;
    std::map<UUID, std::pair<RemoteHost, std::shared_ptr<Session>>>& windowTabs = window.tabs;
    // Everything onPairingCode was given, in order; an empty entry marks the moment the host
    // paired.
    std::vector<std::optional<std::string>> codes;
    // When set, connections go to this scripted peer instead of the host.
    std::function<void(std::shared_ptr<RemoteStream>)> scriptedPeer;
    // Weak, so that a test can see whether the client ends were freed without keeping them alive
    // itself.
    std::vector<std::weak_ptr<RemoteStream>> clientEnds;

    void SetUp() override
    {
        host = test::agreeingHost(home, paired);

        RemoteTabs::Services services;
        // Each call makes a new socket pair, since one listing may connect twice. The host is read
        // at call time, so a test can put another one in its place.
        services.connect = [this](const RemoteHost&) {
            auto [served, client] = test::connectedStreams();
            if (scriptedPeer) {
                scriptedPeer(served);
            } else {
                asio::co_spawn(loop.io, host->serve(served), asio::detached);
            }
            clientEnds.push_back(client);
            RemoteTabClient::Connection connection;
            connection.stream = client;
            // Exit status 0 means that a close without a reason of its own is reported as
            // hostClosed.
            connection.exit = []() -> asio::awaitable<RemoteTabClient::Exit> { co_return RemoteTabClient::Exit{0, ""}; };
            return connection;
        };
        services.clientID = UUID::make();
        services.hostSecrets = hostSecrets;
        services.pairedMacStore = paired;
        services.macName = "laptop";
        window.install(services);
        services.onForget = [this](const UUID& id) { host->forgetClient(id); };
        tabs = RemoteTabs::make(std::move(services), window.state());
    }

    void TearDown() override
    {
        test::endRemoteTabs(loop, *tabs, *host);
    }

    // Readers run on the pool and hold their connection's end until they have read its close.
    bool connectionsDropped()
    {
        return loop.runUntil([&] {
            return std::ranges::all_of(clientEnds, [](const auto& end) { return end.expired(); });
        }, 10s);
    }

    template<class T>
    auto run(asio::awaitable<T> operation)
    {
        // The result holds the value at index 0 or the RemoteTabFailure at index 1, which is what
        // the index checks in the tests look at.
        return test::run(loop, std::move(operation));
    }

    HiddenSessionList list()
    {
        // Pairing happens only if the host asks for it, so the number of recorded codes also tells
        // whether this listing had to pair.
        auto onCode = [this](std::optional<std::string> code) { codes.push_back(code); };
        auto result = run(tabs->listHiddenSessions(*RemoteHost::make("ann@desk"), onCode));
        EXPECT_EQ(result.index(), 0u);
        return std::get<0>(std::move(result));
    }

    std::string screenText(Session& session) { return test::screenText(loop, session); }
};

TEST_F(ClientFixture, ListingPairsFirstThenOpensATabThatRelaysBothWays)
{
    auto listed = list();
    EXPECT_TRUE(listed.entries.empty());
    // One code and then the empty value that takes it down. The code has 7 characters, such as
    // "123 456".
    ASSERT_EQ(codes.size(), 2u);
    EXPECT_EQ(codes[0]->size(), 7u);
    EXPECT_EQ(codes[1], std::nullopt);
    ASSERT_TRUE(hostSecrets->items.contains("ann@desk"));
    EXPECT_EQ(hostSecrets->items["ann@desk"].label, "desk");
    EXPECT_EQ(hostSecrets->items["ann@desk"].secret.size(), 32u);

    auto opened = run(tabs->openRemoteTab(std::move(listed), std::nullopt));
    ASSERT_EQ(opened.index(), 0u);
    auto tabID = std::get<0>(opened);
    ASSERT_TRUE(windowTabs.contains(tabID));
    EXPECT_TRUE(window.connectedRemoteTabs.contains(tabID));
    ASSERT_EQ(host->hiddenSessions().size(), 1u);
    // The id the window keeps for the tab is the one the host knows the session by; a later
    // reconnect depends on that.
    EXPECT_EQ(window.hiddenSessionIDs[tabID], host->hiddenSessions()[0]->id());
    EXPECT_EQ(host->hiddenSessions()[0]->macName(), "laptop");

    auto session = windowTabs[tabID].second;
    // The typed line is echoed as "remote-$((6*7))", so finding "remote-42" proves that the shell
    // ran it and its output came back.
    session->send(Session::Text{"echo remote-$((6*7))\r"});
    EXPECT_TRUE(loop.runUntil([&] { return screenText(*session).find("remote-42") != std::string::npos; }));

    // The shell ends: the tab keeps its screen with a notice and no reconnect bar.
    session->send(Session::Text{"exit\r"});
    EXPECT_TRUE(loop.runUntil([&] { return !window.connectedRemoteTabs.contains(tabID); }));
    EXPECT_TRUE(loop.runUntil([&] { return screenText(*session).find("has ended") != std::string::npos; }));
    // An ended session must leave no entry here, or the tab would offer a reconnect to a shell
    // that is gone.
    EXPECT_FALSE(window.disconnectedTabs.contains(tabID));
}

TEST_F(ClientFixture, ForgettingAMachineClosesItsTabsAndARefusedSecretIsDeleted)
{
    auto listed = list();
    auto opened = run(tabs->openRemoteTab(std::move(listed), std::nullopt));
    ASSERT_EQ(opened.index(), 0u);
    auto tabID = std::get<0>(opened);
    ASSERT_EQ(paired->items.size(), 1u);
    // The host keeps a pairing under the client's id, so the store's only account gives the id to
    // forget.
    auto clientID = *UUID::parse(paired->items.begin()->first);

    run(tabs->loadPairedMacs());
    ASSERT_EQ(window.pairedMacs.size(), 1u);
    EXPECT_EQ(window.pairedMacs[0].name, "laptop");
    // This removes the stored secret and, through onForget, makes the host close that client's
    // connections.
    run(tabs->forgetPairedMac(clientID));
    EXPECT_TRUE(window.pairedMacs.empty());
    // Its connection was closed by the host: the tab is disconnected, the session lives on.
    EXPECT_TRUE(loop.runUntil([&] { return window.disconnectedTabs.contains(tabID); }));
    // Forgetting a machine ends its connections but not its shells.
    EXPECT_EQ(host->hiddenSessions().size(), 1u);

    // Listing again pairs anew, with a new secret.
    auto oldSecret = hostSecrets->items["ann@desk"].secret;
    codes.clear();
    auto again = list();
    // The client still sent its old secret, but the host, having forgotten the machine, asked its
    // user again. As a code was shown, this took the pairing path and not the one that deletes a
    // refused secret.
    EXPECT_EQ(codes.size(), 2u);
    EXPECT_NE(hostSecrets->items["ann@desk"].secret, oldSecret);
    // Closed by hand, because this listing is not handed on to a tab.
    again.shell->close();

    // A host that no longer takes the stored secret, without asking its user: it is deleted.
    hostSecrets->items["ann@desk"].secret[0] ^= 0xff;
    // The host still knows this client but the secret is now wrong by one byte, so it refuses
    // without a code. That combination is what makes the listing delete the stored secret.
    auto failure = run(tabs->listHiddenSessions(*RemoteHost::make("ann@desk"), {}));
    ASSERT_EQ(failure.index(), 1u);
    EXPECT_EQ(std::get<1>(failure).kind, Failure::pairingForgotten);
    EXPECT_FALSE(hostSecrets->items.contains("ann@desk"));
}

TEST_F(ClientFixture, AScreenThatCannotBeRestoredFailsTheAttachInsteadOfShowingABlankTab)
{
    hostSecrets->items["ann@desk"] = {std::vector<uint8_t>(32, 1), "desk", 1};
    // -1 until the peer has finished, then 1 if it saw end and 0 if not. Shared, because the
    // detached thread may outlive the test body.
    auto sawEnd = std::make_shared<std::atomic<int>>(-1);
    scriptedPeer = [sawEnd](std::shared_ptr<RemoteStream> served) {
        // A thread of its own, as waitNext blocks and the test thread is needed to run the loop.
        std::thread([served, sawEnd] {
            served->waitNext(2s); // hello
            served->waitNext(2s); // list
            served->send(RemoteMessage::sessions({}));
            served->waitNext(2s); // attach
            // These bytes are no snapshot, so making the session fails after the host has already
            // reported the attach as opened.
            served->send(RemoteMessage::screen({'n', 'o', 't', ' ', 'a', ' ', 's', 'n', 'a', 'p'}));
            served->send(RemoteMessage::opened(UUID::make()));
            // A detach brings no end message here; only close would send one.
            auto next = served->waitNext(3s);
            *sawEnd = next && next->kind == Kind::end ? 1 : 0;
            served->finish();
        }).detach();
    };
    auto listed = list();
    auto result = run(tabs->openRemoteTab(std::move(listed), UUID::make()));
    ASSERT_EQ(result.index(), 1u);
    EXPECT_EQ(std::get<1>(result).kind, Failure::sessionEnded);
    // The failure comes before addTab, so the window must show no trace of the attempt.
    EXPECT_TRUE(windowTabs.empty());
    EXPECT_TRUE(window.connectedRemoteTabs.empty());
    // The connection goes without ending the hidden session.
    ASSERT_TRUE(test::waitUntil([&] { return *sawEnd >= 0; }));
    EXPECT_EQ(sawEnd->load(), 0);
}

// A request the host turns away unasked, in its pause after a declined question, is told apart
// from a refusal: nobody on the other side said no to it.
TEST_F(ClientFixture, APairingTurnedAwayDuringTheHostsPauseIsNotCalledRefused)
{
    RemoteTabHost::Context context;
    context.pairedMacs = paired;
    context.answerTime = 5s;
    context.pairingPause = 30s;
    // The user on the other side always declines. The 30 second pause easily covers the second
    // request below.
    context.ask = [](std::string, std::string) -> asio::awaitable<bool> { co_return false; };
    context.sessionTemplate = test::zshSessions(home);
    // Replaces the fixture's host; the connect callback picks it up with the next connection.
    host = RemoteTabHost::make(std::move(context));
    auto onCode = [this](std::optional<std::string> code) { codes.push_back(code); };
    auto declined = run(tabs->listHiddenSessions(*RemoteHost::make("ann@desk"), onCode));
    ASSERT_EQ(declined.index(), 1u);
    EXPECT_EQ(std::get<1>(declined).kind, RemoteTabFailure::Kind::pairingRefused);
    // A code was shown but no empty value followed, as that is sent only after a successful
    // pairing.
    ASSERT_EQ(codes.size(), 1u);

    // No secret is stored, so the reason sent by the host decides the failure, and the second
    // request must not be taken for another refusal.
    auto paused = run(tabs->listHiddenSessions(*RemoteHost::make("ann@desk"), onCode));
    ASSERT_EQ(paused.index(), 1u);
    EXPECT_EQ(std::get<1>(paused).kind, RemoteTabFailure::Kind::pairingPaused);
    EXPECT_EQ(codes.size(), 1u) << "no code is shown for a request nobody is asked about";
}

TEST_F(ClientFixture, PairingWithAMachineWithoutASecretServiceSaysSo)
{
    // The serving machine can neither read nor keep secrets: its keyring is not running.
    paired->failing = true;
    auto onCode = [this](std::optional<std::string> code) { codes.push_back(code); };
    auto result = run(tabs->listHiddenSessions(*RemoteHost::make("ann@desk"), onCode));
    ASSERT_EQ(result.index(), 1u);
    EXPECT_EQ(std::get<1>(result), RemoteTabFailure(RemoteTabFailure::Kind::hostKeychainUnavailable));
    // A failed pairing must leave nothing in the client's own store, although that store works.
    EXPECT_TRUE(hostSecrets->items.empty());
}

TEST_F(ClientFixture, GivingUpWhileAPairingCodeIsShownClosesTheConnectionWithEnd)
{
    auto lastMessage = std::make_shared<std::atomic<int>>(-1);
    // The peer shows a code and never answers, which leaves the listing waiting in the state a
    // user would give up in.
    scriptedPeer = [lastMessage](std::shared_ptr<RemoteStream> served) {
        std::thread([served, lastMessage] {
            served->waitNext(2s); // hello
            served->waitNext(2s); // list
            served->send(RemoteMessage::pairingCode("123 456"));
            // Holds the kind of the next message, or 0 if the stream ended or the time ran out
            // first.
            auto next = served->waitNext(5s);
            *lastMessage = next ? int(next->kind) : 0;
            served->finish();
        }).detach();
    };
    auto onCode = [this](std::optional<std::string> code) { codes.push_back(code); };
    // Takes tabs and callback as parameters, so the coroutine's own frame keeps them for as long
    // as it runs.
    auto listing = [](std::shared_ptr<RemoteTabs> tabs, std::function<void(std::optional<std::string>)> onCode)
        -> asio::awaitable<void> { co_await tabs->listHiddenSessions(*RemoteHost::make("ann@desk"), onCode); };
    auto task = spawnTask(loop.io.get_executor(), listing(tabs, onCode));
    ASSERT_TRUE(loop.runUntil([&] { return !codes.empty(); }));
    // Cancelling makes the wait for the next answer throw, and the handler around that wait closes
    // the shell, which sends end.
    task.cancel();
    ASSERT_TRUE(loop.runUntil([&] { return *lastMessage >= 0; }));
    EXPECT_EQ(lastMessage->load(), int(Kind::end));
    // Once the cancelled task is gone, nothing may hold the client's stream any longer.
    EXPECT_TRUE(connectionsDropped());
}

} // namespace
} // namespace korvel
