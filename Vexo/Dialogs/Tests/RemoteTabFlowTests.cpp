// The remote-tab flow against a scripted client whose answers the test gives one by one (and
// which answers late, as a client that ignores cancellation would). Listed connections are real
// protocol streams over a socket pair, so what the flow sends on them is read from the other end.
#include "Vexo/Dialogs/RemoteTabFlow.h"

#include "Vexo/Workspace/Tests/WorkspaceTestSupport.h"

#include "Resources/Localized.h"

#include <asio/this_coro.hpp>

#include <fcntl.h>
#include <pwd.h>
#include <sys/socket.h>
#include <unistd.h>

#include <variant>

namespace korvel {
namespace {

using namespace std::chrono_literals;
using Kind = RemoteTabFailure::Kind;

// One listed connection: the flow's end of it and the serving side's.
struct Connection {
    // The fixture holds this reference alongside the flow's, so the peer sees the connection end
    // only when the flow ends it, not because the flow merely let go of its list.
    std::shared_ptr<RemoteShell> shell;
    std::shared_ptr<RemoteStream> peer;
    Connection()
    {
        int fds[2];
        EXPECT_EQ(::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, fds), 0);
        // Each side's reader and writer close their own descriptor.
        shell = RemoteShell::make(RemoteStream::make(fds[0], ::fcntl(fds[0], F_DUPFD_CLOEXEC, 0)), "client", UUID::make(), {});
        peer = RemoteStream::make(fds[1], ::fcntl(fds[1], F_DUPFD_CLOEXEC, 0));
    }
    // The kinds of the messages sent after hello and list, until the connection ends.
    std::vector<RemoteMessage::Kind> sentAfterListing()
    {
        std::vector<RemoteMessage::Kind> kinds;
        // The limit applies to each wait, so a flow that never closes the connection delays the
        // test instead of hanging it. Call this after the action under test, since the loop reads
        // until no further message comes.
        while (auto message = peer->waitNext(2000ms)) {
            if (message->kind == RemoteMessage::Kind::hello || message->kind == RemoteMessage::Kind::list) continue;
            kinds.push_back(message->kind);
        }
        return kinds;
    }
};

// Waits for the test's answer and ignores cancellation, so that an answer can arrive after the
// attempt was dismissed.
template<class T>
asio::awaitable<T> answerOf(std::shared_ptr<Stream<T>> answers)
{
    // This has to run before the wait below. Otherwise dismissing an attempt would abort the wait,
    // and no late answer could reach the flow.
    co_await asio::this_coro::reset_cancellation_state(asio::disable_cancellation());
    auto next = answers->next();
    // The awaitable stays in a named local because g++ 12 destroys temporaries inside a co_await
    // expression twice. Both scripted services do the same.
    auto answer = co_await std::move(next);
    // The result is dereferenced unchecked, so a test must yield an answer and not simply finish
    // the stream.
    co_return std::move(*answer);
}

// Records each service call in the order it arrives and parks it on its own stream until the test
// yields an answer. Tests address calls by index, so the first attempt stays at 0 even after a
// later one has started.
struct ScriptedClient {
    using ListAnswer = std::variant<HiddenSessionList, RemoteTabFailure>;
    struct ListCall {
        RemoteHost host;
        // Kept so that a test can report a pairing code at any moment, including after the attempt
        // was dismissed.
        std::function<void(std::optional<std::string>)> onCode;
        // Yielding a RemoteTabFailure makes the service throw it; yielding a list makes the
        // service return it.
        std::shared_ptr<Stream<ListAnswer>> answer = Stream<ListAnswer>::make();
    };
    struct OpenCall {
        HiddenSessionList list;
        std::optional<UUID> sessionID;
        // An empty optional means the tab opened; a failure inside it is thrown to the flow.
        std::shared_ptr<Stream<std::optional<RemoteTabFailure>>> answer = Stream<std::optional<RemoteTabFailure>>::make();
    };
    // Calls are held by pointer so that references from listCall stay valid when the vector grows.
    // The late-answer test uses its first call after a second one was added.
    std::vector<std::shared_ptr<ListCall>> lists;
    std::vector<std::shared_ptr<OpenCall>> opens;
};

// Wires a flow to the scripted client and to plain fields that stand for the dialog and the stored
// hosts. The services capture this, so a fixture must stay where it was constructed.
struct FlowFixture {
    testing::MainLoop loop;
    ScriptedClient client;
    // The blank line and trailing newline are deliberate: a rewrite drops them, so text that still
    // has them proves that nothing was stored.
    std::string stored = "old@one\n\nother\n";
    bool shown = true;
    std::shared_ptr<RemoteTabFlow> flow;
    std::vector<std::shared_ptr<Connection>> connections;

    // With a file, the recent hosts are those every window of the program shares.
    explicit FlowFixture(std::optional<std::filesystem::path> recentHostsFile = std::nullopt)
    {
        RemoteTabFlow::Services services;
        // The captured this is used only before the wait. Afterwards the coroutine needs just its
        // own locals, however late the answer comes.
        services.listHiddenSessions = [this](RemoteHost host, std::function<void(std::optional<std::string>)> onCode)
            -> asio::awaitable<HiddenSessionList> {
            auto call = std::make_shared<ScriptedClient::ListCall>();
            call->host = host;
            call->onCode = onCode;
            client.lists.push_back(call);
            auto waiting = answerOf(call->answer);
            auto answer = co_await std::move(waiting);
            if (auto* failure = std::get_if<RemoteTabFailure>(&answer)) throw *failure;
            co_return std::get<HiddenSessionList>(std::move(answer));
        };
        services.openRemoteTab = [this](HiddenSessionList list, std::optional<UUID> id) -> asio::awaitable<UUID> {
            auto call = std::make_shared<ScriptedClient::OpenCall>();
            call->list = list;
            call->sessionID = id;
            client.opens.push_back(call);
            auto waiting = answerOf(call->answer);
            auto failure = co_await std::move(waiting);
            if (failure) throw *failure;
            // The id is a fresh one even when an existing session was asked for, so tests check
            // the requested id on the OpenCall instead.
            co_return UUID::make();
        };
        services.setShown = [this](bool value) { shown = value; };
        services.loadRecentHosts = [this] { return stored; };
        services.storeRecentHosts = [this](const std::string& text) { stored = text; };
        if (recentHostsFile) {
            // Only the two recent-host functions are taken from the window's services, and the
            // scripted ones stay in place for the rest. The stored field is then no longer read or
            // written.
            auto window = RemoteTabFlow::windowServices(nullptr, nullptr, *recentHostsFile);
            services.loadRecentHosts = window.loadRecentHosts;
            services.storeRecentHosts = window.storeRecentHosts;
        }
        services.displayName = "Korvel";
        flow = RemoteTabFlow::make(std::move(services));
    }
    // Builds an answer backed by a live connection and keeps that connection, so connections[i]
    // belongs to the i-th listing made and can still be read after the flow has finished with it.
    HiddenSessionList listing(const RemoteHost& host, std::vector<HiddenSessionEntry> entries)
    {
        auto connection = std::make_shared<Connection>();
        connections.push_back(connection);
        return HiddenSessionList{host, std::move(entries), connection->shell, {}};
    }
    // Runs the loop until the condition holds and gives false after five seconds, so callers must
    // check the result.
    bool waitFor(const std::function<bool()>& condition) { return loop.runUntil(condition, 5s); }
    ScriptedClient::ListCall& listCall(size_t i)
    {
        // Calls arrive only while the loop runs, hence the wait. If none comes, at() throws and
        // the test fails there instead of using a bad reference.
        EXPECT_TRUE(waitFor([&] { return client.lists.size() > i; }));
        return *client.lists.at(i);
    }
    ScriptedClient::OpenCall& openCall(size_t i)
    {
        EXPECT_TRUE(waitFor([&] { return client.opens.size() > i; }));
        return *client.opens.at(i);
    }
};

HiddenSessionEntry entry(std::string mac) { return HiddenSessionEntry{UUID::make(), std::move(mac), "vim", 1.7e9}; }

TEST(RemoteTabFlow, AHostWithoutSessionsOpensANewTabAndIsRemembered)
{
    FlowFixture f;
    f.flow->open("  me@mini  ");
    // Checked before the loop has run, so open must mark the attempt as started synchronously.
    EXPECT_TRUE(f.flow->isOpening());
    auto& call = f.listCall(0);
    EXPECT_EQ(call.host.destination, "me@mini") << "the destination is trimmed";
    f.flow->open("other");
    // A call that should not happen cannot be waited for, so the loop gets a short fixed time in
    // which a second attempt would show up.
    f.loop.runFor(20ms);
    EXPECT_EQ(f.client.lists.size(), 1u) << "one attempt at a time";

    call.onCode("123 456");
    EXPECT_EQ(f.flow->pairingCode(), "123 456");
    // An empty list skips the picker: the flow goes straight on to openRemoteTab without a session
    // id.
    call.answer->yield(f.listing(call.host, {}));
    auto& open = f.openCall(0);
    EXPECT_FALSE(open.sessionID) << "a new hidden session";
    EXPECT_FALSE(f.flow->pairingCode()) << "cleared once the host answered";
    // The new host goes in front and the blank line disappears: "old@one\n\nother\n" becomes three
    // lines. This is checked before the open is answered, so remembering depends on the listing
    // alone.
    EXPECT_EQ(f.stored, "me@mini\nold@one\nother");
    open.answer->yield(std::nullopt);
    EXPECT_TRUE(f.waitFor([&] { return !f.flow->isOpening(); }));
    EXPECT_FALSE(f.shown);
    EXPECT_FALSE(f.flow->list());
    EXPECT_FALSE(f.flow->failureText());
}

TEST(RemoteTabFlow, AHostUsedInOneWindowIsOfferedInEveryOther)
{
    test::TempFolder folder;
    auto file = folder.path / "state" / "recentRemoteHosts";
    RecentRemoteHosts::store(file, "old@one");
    FlowFixture f(file);
    // A second flow that shares nothing with the first except the file. It is created before the
    // new host is stored.
    auto other = RemoteTabFlow::make(RemoteTabFlow::windowServices(nullptr, nullptr, file));
    EXPECT_EQ(other->recentHosts(), (std::vector<std::string>{"old@one"}));

    f.flow->open("me@mini");
    auto& call = f.listCall(0);
    call.answer->yield(f.listing(call.host, {}));
    f.openCall(0).answer->yield(std::nullopt);
    ASSERT_TRUE(f.waitFor([&] { return !f.flow->isOpening(); }));
    // The same flow object gave only "old@one" above, so recentHosts has to read the file again
    // and not keep what it first loaded.
    EXPECT_EQ(other->recentHosts(), (std::vector<std::string>{"me@mini", "old@one"}));
    EXPECT_EQ(RecentRemoteHosts::load(file), "me@mini\nold@one");
}

TEST(RemoteTabFlow, PickerEndsSessionsAndDismissEndsTheConnection)
{
    FlowFixture f;
    f.flow->open("mini");
    auto& call = f.listCall(0);
    auto first = entry("studio"), second = entry("");
    call.answer->yield(f.listing(call.host, {first, second}));
    ASSERT_TRUE(f.waitFor([&] { return f.flow->list().has_value(); }));
    EXPECT_FALSE(f.flow->isOpening());
    EXPECT_EQ(f.stored, "mini\nold@one\nother") << "remembered before anything is chosen";
    EXPECT_TRUE(f.client.opens.empty());

    f.flow->endSession(first.id);
    f.flow->endSession(second.id);
    // An empty listing from the host opens a new tab at once, but a picker emptied by ending its
    // rows must not do so.
    EXPECT_TRUE(f.flow->list()->entries.empty()) << "the picker stays with no rows";
    f.flow->dismiss();
    EXPECT_FALSE(f.flow->list());
    EXPECT_FALSE(f.shown);
    using K = RemoteMessage::Kind;
    // One endSession per row comes first, then the end sent by dismiss. Reading after dismiss lets
    // the loop stop at the closed connection.
    EXPECT_EQ(f.connections[0]->sentAfterListing(), (std::vector<K>{K::endSession, K::endSession, K::end}))
        << "end goes before the connection closes";
}

TEST(RemoteTabFlow, AttachFromThePickerClosesTheDialogOrBringsTheFormBackWithTheFailure)
{
    for (bool fails : {false, true}) {
        FlowFixture f;
        f.flow->open("me@mini");
        auto& call = f.listCall(0);
        auto kept = entry("studio");
        call.answer->yield(f.listing(call.host, {kept}));
        ASSERT_TRUE(f.waitFor([&] { return f.flow->list().has_value(); }));
        f.flow->attach(kept.id);
        EXPECT_TRUE(f.flow->isOpening());
        // Asked for while the attach is still unanswered. It must neither start a second open nor
        // replace the session id of the first.
        f.flow->newSession();
        auto& open = f.openCall(0);
        f.loop.runFor(20ms);
        EXPECT_EQ(f.client.opens.size(), 1u) << "no second open while one runs";
        EXPECT_EQ(open.sessionID, kept.id);
        open.answer->yield(fails ? std::optional(RemoteTabFailure(Kind::attachedElsewhere)) : std::nullopt);
        ASSERT_TRUE(f.waitFor([&] { return !f.flow->isOpening(); }));
        // The picker goes away in both outcomes. After a failure the dialog stays shown, but with
        // the form, because the listed connection is used up.
        EXPECT_FALSE(f.flow->list());
        EXPECT_EQ(f.shown, fails);
        if (fails) {
            EXPECT_EQ(f.flow->failureText(), localizedFormat("remoteTab.failed.closed ", "mini"));
            // The failed attempt's connection ends without ending the shell it tried to reach.
            EXPECT_TRUE(f.connections[0]->sentAfterListing().empty());
            // An empty result above could also mean that the peer stayed silent until the time
            // limit; this check tells a closed connection from a quiet one.
            EXPECT_TRUE(f.connections[0]->peer->hasEnded());
        }
    }
}

TEST(RemoteTabFlow, EachFailureIsToldWithTheHostName)
{
    struct Case {
        RemoteTabFailure failure;
        std::string text;
        // The ssh output expected beside the text; a failure with an empty message must give no
        // value, not an empty string.
        std::optional<std::string> ssh;
    };
    // Four kinds share the "closed" text: attachedElsewhere, connectionLost, hostClosed and
    // sessionEnded. Only loginFailed also names the user, and only appNotReachable names the
    // program.
    const std::vector<Case> cases{
        {{Kind::hostUnreachable, "ssh: no route"}, localizedFormat("remoteTab.failed.hostUnreachable ", "mini"), "ssh: no route"},
        {{Kind::loginFailed, "Permission denied"}, localizedFormat("remoteTab.failed.loginFailed ", "mini", "me@x"), "Permission denied"},
        {{Kind::hostUnreachable, ""}, localizedFormat("remoteTab.failed.hostUnreachable ", "mini"), std::nullopt},
        {{Kind::appNotReachable}, localizedFormat("remoteTab.failed.appNotReachable ", "Korvel", "mini"), std::nullopt},
        {{Kind::attachedElsewhere}, localizedFormat("remoteTab.failed.closed ", "mini"), std::nullopt},
        {{Kind::connectionLost}, localizedFormat("remoteTab.failed.closed ", "mini"), std::nullopt},
        {{Kind::hostClosed}, localizedFormat("remoteTab.failed.closed ", "mini"), std::nullopt},
        {{Kind::sessionEnded}, localizedFormat("remoteTab.failed.closed ", "mini"), std::nullopt},
        {{Kind::keychainUnavailable}, localizedFormat("remoteTab.failed.keychainUnavailable ", "mini"), std::nullopt},
        {{Kind::hostKeychainUnavailable}, localizedFormat("remoteTab.failed.hostKeychainUnavailable ", "mini"), std::nullopt},
        {{Kind::pairingForgotten}, localizedFormat("remoteTab.failed.pairingForgotten ", "mini"), std::nullopt},
        {{Kind::pairingRefused}, localizedFormat("remoteTab.failed.pairingRefused ", "mini"), std::nullopt},
        {{Kind::pairingPaused}, localizedFormat("remoteTab.failed.pairingPaused ", "mini"), std::nullopt},
        {{Kind::sshNotStarted}, localized("remoteTab.failed.sshNotStarted"), std::nullopt},
    };
    for (const auto& c : cases) {
        FlowFixture f;
        // The last @ separates user from host, so this gives user "me@x" and host "mini", the
        // names expected in the texts above.
        f.flow->open("me@x@mini");
        auto& call = f.listCall(0);
        // A code is showing before the failure arrives, so the check below proves that failing
        // clears it.
        call.onCode("111 222");
        call.answer->yield(c.failure);
        ASSERT_TRUE(f.waitFor([&] { return !f.flow->isOpening(); }));
        EXPECT_EQ(f.flow->failureText(), c.text) << name(c.failure.kind);
        EXPECT_EQ(f.flow->sshMessage(), c.ssh) << name(c.failure.kind);
        EXPECT_FALSE(f.flow->pairingCode());
        EXPECT_TRUE(f.shown);
        EXPECT_EQ(f.stored, "old@one\n\nother\n") << "a host that did not answer is not remembered";
    }
    // With no user given, ssh logs in as this machine's user.
    FlowFixture f;
    f.flow->open("mini");
    f.listCall(0).answer->yield(RemoteTabFailure(Kind::loginFailed, "Permission denied"));
    ASSERT_TRUE(f.waitFor([&] { return !f.flow->isOpening(); }));
    EXPECT_EQ(f.flow->failureText(), localizedFormat("remoteTab.failed.loginFailed ", "mini", ::getpwuid(::getuid())->pw_name));
}

TEST(RemoteTabFlow, ALateAnswerAfterDismissChangesNothing)
{
    FlowFixture f;
    f.flow->open("first");
    auto& stale = f.listCall(0);
    f.flow->dismiss();
    EXPECT_FALSE(f.flow->isOpening());
    EXPECT_FALSE(f.shown);

    // The dialog opens again and a new attempt starts before the old one answers.
    f.shown = true;
    f.flow->open("second");
    auto& current = f.listCall(1);
    current.onCode("987 654");
    // The stale code comes after the current one, so accepting it would overwrite "987 654" and be
    // noticed.
    stale.onCode("000 000");
    EXPECT_EQ(f.flow->pairingCode(), "987 654") << "an old attempt's code is ignored";
    // The list has an entry, so wrongly accepting it would bring up the picker.
    stale.answer->yield(f.listing(stale.host, {entry("studio")}));
    f.loop.runFor(50ms);
    EXPECT_FALSE(f.flow->list()) << "the late list is not installed";
    EXPECT_TRUE(f.flow->isOpening()) << "the new attempt's state is kept";
    EXPECT_EQ(f.flow->pairingCode(), "987 654");
    EXPECT_TRUE(f.client.opens.empty()) << "no tab is opened for the late answer";
    EXPECT_EQ(f.stored, "old@one\n\nother\n");
    EXPECT_EQ(f.connections[0]->sentAfterListing(), std::vector<RemoteMessage::Kind>{RemoteMessage::Kind::end})
        << "its connection is ended";

    // A late failure is dropped as well: nothing shows the next time.
    current.answer->yield(RemoteTabFailure(Kind::hostClosed));
    ASSERT_TRUE(f.waitFor([&] { return !f.flow->isOpening(); }));
    EXPECT_TRUE(f.flow->failureText());
    f.flow->dismiss();
    f.flow->open("third");
    auto& third = f.listCall(2);
    // Dismissed while the third attempt is unanswered. The previous attempt left a failure text,
    // so the final check covers both the old text and the late failure.
    f.flow->dismiss();
    third.answer->yield(RemoteTabFailure(Kind::pairingRefused));
    f.loop.runFor(50ms);
    EXPECT_FALSE(f.flow->failureText());
    EXPECT_FALSE(f.flow->isOpening());
}

TEST(RemoteTabFlow, InvalidDestinationsAreIgnored)
{
    FlowFixture f;
    // Surrounding spaces are trimmed, but a space inside is refused, as is a leading dash, which
    // ssh would read as an option. One flow takes all four texts, and none may start an attempt.
    for (const char* text : {"", "   ", "-oProxyCommand=x", "two words"}) f.flow->open(text);
    f.loop.runFor(20ms);
    EXPECT_TRUE(f.client.lists.empty());
    EXPECT_FALSE(f.flow->isOpening());
}

TEST(RecentRemoteHosts, KeepsFiveDistinctDestinationsNewestFirst)
{
    struct Case {
        std::string stored, host, expected;
    };
    // A known host moves to the front without a second copy, so "a, b, c" with b gives "b, a, c".
    // A sixth host pushes out the oldest: f in front of a to e drops e.
    const std::vector<Case> cases{
        {"", "a", "a"},
        {"a\nb\nc", "b", "b\na\nc"},
        {"a\nb\nc\nd\ne", "f", "f\na\nb\nc\nd"},
        {"\n\na\n\nb\n", "c", "c\na\nb"},
    };
    for (const auto& c : cases) EXPECT_EQ(RecentRemoteHosts::updated(c.stored, *RemoteHost::make(c.host)), c.expected) << c.stored;
    EXPECT_EQ(RecentRemoteHosts::read("\nx\n\ny"), (std::vector<std::string>{"x", "y"}));

    test::TempFolder folder;
    auto file = folder.path / "state" / "recentRemoteHosts";
    // Neither the file nor its "state" folder has been made by the test: loading must give empty
    // text, and the store below has to cope with the missing folder.
    EXPECT_EQ(RecentRemoteHosts::load(file), "");
    RecentRemoteHosts::store(file, "a\nb");
    EXPECT_EQ(RecentRemoteHosts::load(file), "a\nb");
}

} // namespace
} // namespace korvel
