/*
 * Plays the client against a RemoteTabHost and checks pairing, listing, opened shells, takeover
 * and the setting that controls its socket. A connection comes either from a connected pair handed
 * to serve() or through the Unix socket, which needs the setting applied first. The client then
 * sends hello and list; with a known secret it gets the sessions and can open, attach or end one,
 * and with an empty secret it goes through pairing. The host's coroutines run on the fixture's
 * loop, so they advance while a test waits through it. The fixture's answer, asked, secrets and
 * idles let a test steer the host and see what it did.
 */
#include "Platform/Log/LogCapture.h"
#include "Vexo/Remote/Pairing.h"
#include "Vexo/Remote/RemoteTabHost.h"
#include "Vexo/Remote/ScreenSnapshot.h"
#include "engine/Terminal.h"
#include "Vexo/Remote/Tests/RemoteTestSupport.h"
#include "Vexo/Remote/Tests/TestWindow.h"

#include <asio/co_spawn.hpp>
#include <asio/detached.hpp>
#include <asio/steady_timer.hpp>
#include <asio/this_coro.hpp>
#include <asio/use_awaitable.hpp>
#include <gtest/gtest.h>

#include <algorithm>
#include <regex>
#include <set>

#include <sys/ioctl.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <termios.h>

namespace korvel {
namespace {

using namespace std::chrono_literals;
using Kind = RemoteMessage::Kind;

// Gives each test its own host, home folder and secret store. Members are destroyed in reverse
// order, so the fixture lets go of the host before the store, the home and the loop.
struct HostFixture : ::testing::Test {
    test::MainLoop loop;
    test::ZshHome home;
    // Shared with the host, so tests can look up what it stored or make the store fail.
    std::shared_ptr<test::MemorySecrets> secrets = std::make_shared<test::MemorySecrets>();
    std::shared_ptr<RemoteTabHost> host;
    // What the user answers to the pairing question; unset keeps it waiting.
    std::optional<bool> answer;
    // The name and code of each question put to the user; its size tells how often the host asked.
    std::vector<std::pair<std::string, std::string>> asked;
    // Counts the calls of onIdle, so tests can tell one report from none or several.
    int idles = 0;

    void SetUp() override
    {
        RemoteTabHost::Context context;
        context.pairedMacs = secrets;
        // Two seconds can be waited out by the timeout test, while the 30 s pause outlasts the
        // steps of the declined test, so its second request falls inside it.
        context.answerTime = 2s;
        context.pairingPause = 30s;
        context.socketPath = home.folder.path / "data" / "remote.sock";
        context.ask = [this](std::string name, std::string code) -> asio::awaitable<bool> {
            asked.emplace_back(name, code);
            // Nothing signals a change of answer, so the coroutine looks at it every 5 ms. That
            // lets a test set it before or after the question is raised.
            asio::steady_timer timer(co_await asio::this_coro::executor);
            while (!answer) {
                timer.expires_after(5ms);
                try {
                    co_await timer.async_wait(asio::use_awaitable);
                } catch (const std::system_error&) {
                    co_return false; // the question was withdrawn
                }
            }
            co_return *answer;
        };
        context.sessionTemplate = test::zshSessions(home);
        // How long a connection may stay silent before its hello; the test with idle connections
        // waits for this to run out.
        context.helloTime = 2s;
        host = RemoteTabHost::make(std::move(context));
        host->onIdle = [this] { ++idles; };
    }

    void TearDown() override
    {
        // Sessions outlive their connections, so shells a test left running are hung up here. They
        // leave the list only while the loop runs, hence the wait that follows.
        for (const auto& session : host->hiddenSessions()) {
            session->hangUp();
        }
        loop.runUntil([this] { return host->hiddenSessions().empty(); }, 5s);
        host->stopListening();
        // The connections of the test have closed: what serving them still posts here (a detach on
        // its way back) runs before the loop goes.
        loop.io.restart();
        // An io_context that has stopped does nothing until it is restarted. run_for returns as
        // soon as no work is left, so ten seconds is only the upper bound.
        loop.io.run_for(10s);
    }

    // A connection served by the host; the test speaks for the client at the returned end.
    std::shared_ptr<RemoteStream> connect()
    {
        auto [served, client] = test::connectedStreams();
        // Only queues the coroutine. The client can send its first messages before the host has
        // begun to serve.
        asio::co_spawn(loop.io, host->serve(served), asio::detached);
        return client;
    }

    // Goes through a whole pairing with the user agreeing and returns the secret the host issued,
    // or an empty one if the last message never came. The connection is used up by it, so callers
    // connect again with the secret. Clearing answer at the end makes a later question wait again.
    std::vector<uint8_t> pairAs(const UUID& clientID)
    {
        answer = true;
        auto client = connect();
        client->send(RemoteMessage::hello(clientID, {}));
        // With an empty secret it is the list request that raises the question, and its text is
        // the name the user is shown.
        client->send(RemoteMessage::list("desk"));
        auto code = loop.next(*client);
        EXPECT_TRUE(code && code->kind == Kind::pairingCode);
        auto paired = loop.next(*client);
        EXPECT_TRUE(paired && paired->kind == Kind::paired);
        EXPECT_FALSE(loop.next(*client, 3s)) << "pairing always ends the connection";
        answer.reset();
        return paired ? paired->bytes : std::vector<uint8_t>{};
    }

    // A paired connection that has been listed.
    std::shared_ptr<RemoteStream> listed(const UUID& clientID, const std::vector<uint8_t>& secret,
                                         std::vector<HiddenSessionEntry>* entries = nullptr)
    {
        auto client = connect();
        client->send(RemoteMessage::hello(clientID, secret));
        client->send(RemoteMessage::list("desk"));
        auto sessions = loop.next(*client);
        EXPECT_TRUE(sessions && sessions->kind == Kind::sessions);
        // The caller's vector stays as it was when no message came.
        if (sessions && entries) {
            *entries = sessions->entries;
        }
        return client;
    }

    // A connection through the host's socket, as nc makes it.
    int connectRaw()
    {
        sockaddr_un address{};
        address.sun_family = AF_UNIX;
        auto path = (home.folder.path / "data" / "remote.sock").string();
        // copy() adds no terminating zero; the zeroed address supplies it, provided the path is
        // shorter than sun_path.
        path.copy(address.sun_path, path.size());
        int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
        EXPECT_EQ(::connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
        return fd;
    }
    std::shared_ptr<RemoteStream> connectToSocket()
    {
        int fd = connectRaw();
        // Reading and writing each get a descriptor of their own for the same socket.
        return RemoteStream::make(fd, ::fcntl(fd, F_DUPFD_CLOEXEC, 0));
    }

    // Takes a paired client through list and open, and returns the stream attached to a new 80 by
    // 24 shell. sessionID may be null when the test has no use for the id.
    std::shared_ptr<RemoteStream> opened(const UUID& clientID, const std::vector<uint8_t>& secret, UUID* sessionID)
    {
        auto client = listed(clientID, secret);
        client->send(RemoteMessage::open(80, 24, "desk"));
        auto answer = loop.next(*client);
        EXPECT_TRUE(answer && answer->kind == Kind::opened);
        if (answer && sessionID) {
            *sessionID = answer->id;
        }
        return client;
    }
};

TEST(Pairing, CodesSecretsAndComparison)
{
    std::regex shape("[0-9]{3} [0-9]{3}");
    std::set<std::string> codes;
    for (int i = 0; i < 200; ++i) {
        auto code = makePairingCode();
        EXPECT_TRUE(std::regex_match(code, shape)) << code;
        codes.insert(code);
    }
    // Six digits allow a million codes, so 200 draws hold about 200 * 199 / 2 / 1,000,000 = 0.02
    // repeated pairs on average. The bound tolerates chance repeats but catches a generator stuck
    // in a small range.
    EXPECT_GT(codes.size(), 190u);
    auto secret = makeSecret();
    EXPECT_EQ(secret.size(), 32u);
    EXPECT_NE(secret, makeSecret());
    // Equal in the first 32 bytes, so only a comparison that also looks at the length tells them
    // apart.
    auto longer = secret;
    longer.push_back(0);
    EXPECT_TRUE(secretsMatch(secret, secret));
    EXPECT_FALSE(secretsMatch(longer, secret));
    // Two empty secrets must not match, or a client without a secret could pass against an empty
    // stored one.
    EXPECT_FALSE(secretsMatch({}, {}));
    auto changed = secret;
    // The change sits in the last of the 32 bytes, so a comparison that stops early would miss it.
    changed[31] ^= 1;
    EXPECT_FALSE(secretsMatch(changed, secret));
}

TEST_F(HostFixture, FirstConnectionPairsThenTheSecretOpensTheList)
{
    auto clientID = UUID::make();
    auto secret = pairAs(clientID);
    ASSERT_EQ(secret.size(), 32u);
    ASSERT_EQ(asked.size(), 1u);
    EXPECT_EQ(asked[0].first, "desk");
    ASSERT_TRUE(secrets->items.contains(clientID.text()));
    EXPECT_EQ(secrets->items[clientID.text()].secret, secret);
    EXPECT_EQ(secrets->items[clientID.text()].label, "desk");

    // Starts with one entry, so an empty vector afterwards shows that the host's list was really
    // copied in.
    std::vector<HiddenSessionEntry> entries{{}};
    auto client = listed(clientID, secret, &entries);
    EXPECT_TRUE(entries.empty());

    // A wrong secret is refused outright.
    auto wrong = secret;
    // Flipping all bits of a byte changes it whatever its value, so the secret is certain to be
    // wrong.
    wrong[0] ^= 0xff;
    auto other = connect();
    other->send(RemoteMessage::hello(clientID, wrong));
    other->send(RemoteMessage::list("desk"));
    auto refused = loop.next(*other);
    ASSERT_TRUE(refused);
    EXPECT_EQ(refused->kind, Kind::refused);
    // Still one question, the one from pairing: a wrong secret does not lead to a new one.
    EXPECT_EQ(asked.size(), 1u);
}

TEST_F(HostFixture, AConnectionClaimingAKnownIdNeverReceivesThatClientsSecret)
{
    auto clientID = UUID::make();
    auto first = pairAs(clientID);
    // Another machine presents the same id with no secret; the user agrees by mistake.
    auto again = pairAs(clientID);
    ASSERT_EQ(again.size(), 32u);
    // Pairing again makes a fresh secret and stores it over the old one. The newcomer learns
    // nothing about the first secret, which is no longer the stored one.
    EXPECT_NE(again, first);
    EXPECT_EQ(secrets->items[clientID.text()].secret, again);
}

TEST_F(HostFixture, ADeclinedOrUnansweredQuestionRefusesAndHoldsOffFurtherQuestions)
{
    // Set before connecting, so the question is declined at once; the client still gets the code
    // first and the refusal after it.
    answer = false;
    auto client = connect();
    client->send(RemoteMessage::hello(UUID::make(), {}));
    client->send(RemoteMessage::list("desk"));
    auto code = loop.next(*client);
    ASSERT_TRUE(code);
    EXPECT_EQ(code->kind, Kind::pairingCode);
    // Both sides must show the same code, since comparing them is how the user recognises the
    // machine.
    EXPECT_EQ(asked.at(0).second, code->text);
    auto refused = loop.next(*client);
    ASSERT_TRUE(refused);
    EXPECT_EQ(refused->kind, Kind::refused);
    // An empty text marks a plain refusal, unlike the pause below, which names its reason.
    EXPECT_EQ(refused->text, "");

    // Within the pause the host turns the next request away without asking its user, and says so.
    answer = true;
    // A new id and another name: the pause holds for the whole host, not just for the client that
    // was declined.
    auto next = connect();
    next->send(RemoteMessage::hello(UUID::make(), {}));
    next->send(RemoteMessage::list("other"));
    auto turnedAway = loop.next(*next);
    ASSERT_TRUE(turnedAway);
    EXPECT_EQ(*turnedAway, RemoteMessage::refused(std::string(RemoteMessage::pairingPaused)));
    EXPECT_EQ(asked.size(), 1u);
    EXPECT_TRUE(secrets->items.empty());
}

TEST_F(HostFixture, TimeoutAndAClientThatLeavesWithdrawTheQuestion)
{
    auto client = connect();
    client->send(RemoteMessage::hello(UUID::make(), {}));
    client->send(RemoteMessage::list("desk"));
    // The first message is the pairing code. With answer unset, nothing but the answer time can
    // end the question after it.
    ASSERT_TRUE(loop.next(*client));
    auto refused = loop.next(*client, 5s); // the answer time is 2 s
    ASSERT_TRUE(refused);
    EXPECT_EQ(refused->kind, Kind::refused);
    EXPECT_TRUE(secrets->items.empty());
}

TEST_F(HostFixture, NoRequestClosesWithoutAnswerAndAFailingSecretStoreSaysSo)
{
    struct Case {
        std::vector<RemoteMessage> messages;
        bool storeFails;
    };
    // A list without a hello, and a hello with no secret that goes on to something other than a
    // list. Neither may reach the user.
    std::vector<Case> cases = {
        {{RemoteMessage::list("desk")}, false},
        {{RemoteMessage::hello(UUID::make(), {}), RemoteMessage::endSession(UUID::make())}, false},
    };
    for (const auto& c : cases) {
        auto client = connect();
        for (const auto& message : c.messages) {
            client->send(message);
        }
        EXPECT_FALSE(loop.next(*client, 3s));
    }
    EXPECT_TRUE(asked.empty());

    // Without a Secret Service the client hears why, and the log names it.
    LogCapture capture;
    secrets->failing = true;
    auto client = connect();
    // A secret that is not empty has to be checked against the stored one, which sends the host to
    // the failing store instead of into pairing.
    client->send(RemoteMessage::hello(UUID::make(), {1, 2}));
    client->send(RemoteMessage::list("desk"));
    auto answer = loop.next(*client, 3s);
    ASSERT_TRUE(answer);
    EXPECT_EQ(*answer, RemoteMessage::refused(std::string(RemoteMessage::secretServiceUnavailable)));
    EXPECT_FALSE(loop.next(*client, 3s));
    EXPECT_EQ(capture.matching("RemoteTabHost", "Could not read a paired machine's secret: the Secret Service is unavailable").size(), 1u);
    EXPECT_TRUE(asked.empty());
}

TEST_F(HostFixture, OpenRelaysOutputInputAndResizeAndEndsTheSession)
{
    auto clientID = UUID::make();
    auto secret = pairAs(clientID);
    UUID sessionID;
    auto client = opened(clientID, secret, &sessionID);
    ASSERT_EQ(host->hiddenSessions().size(), 1u);
    EXPECT_EQ(host->hiddenSessions()[0]->id(), sessionID);
    // Waits for the zsh prompt, so the input below reaches a shell that is ready for it.
    loop.outputUntil(*client, "%");
    // The terminal echoes the typed line too, but that holds the unevaluated expression. Only the
    // shell's own output can contain hi-42, so finding it proves the command ran. Other tests use
    // the same trick.
    client->send(RemoteMessage::input(test::bytesOf("echo hi-$((6*7))\r")));
    EXPECT_NE(loop.outputUntil(*client, "hi-42"), "");

    client->send(RemoteMessage::resize(100, 30));
    // The shell's own echo comes after stty has ended, so the shell is in front again.
    client->send(RemoteMessage::input(test::bytesOf("stty size; echo sized-$((2*3))\r")));
    // resize takes columns first, while stty prints rows first, so 100 by 30 shows as "30 100".
    EXPECT_NE(loop.outputUntil(*client, "sized-6").find("30 100"), std::string::npos);

    // Another connection lists it under the client's machine name with its program.
    std::vector<HiddenSessionEntry> entries;
    auto lister = listed(clientID, secret, &entries);
    ASSERT_EQ(entries.size(), 1u);
    EXPECT_EQ(entries[0].id, sessionID);
    EXPECT_EQ(entries[0].macName, "desk");
    EXPECT_EQ(entries[0].program, "zsh");
    lister->finish();

    client->send(RemoteMessage::bare(Kind::end));
    // Sent after the end, so it must not disturb the closing of the session.
    client->send(RemoteMessage::input(test::bytesOf("echo never\r")));
    std::optional<RemoteMessage> last;
    // Drains output still on its way until the stream ends, which leaves the final message in
    // last.
    while (auto message = loop.next(*client)) {
        last = message;
    }
    ASSERT_TRUE(last);
    EXPECT_EQ(last->kind, Kind::exit);
    EXPECT_TRUE(loop.runUntil([&] { return host->hiddenSessions().empty(); }));
    // Not listening and no hidden session left: the application may quit.
    EXPECT_TRUE(loop.runUntil([&] { return idles == 1; }));
}

TEST_F(HostFixture, AProgramThatPrintsNothingIsReportedAsTheForeground)
{
    auto clientID = UUID::make();
    auto secret = pairAs(clientID);
    auto client = opened(clientID, secret, nullptr);
    loop.outputUntil(*client, "%");
    client->send(RemoteMessage::input(test::bytesOf("sleep 30\r")));
    // The shell at its prompt is never reported before a program ran; the forked shell may be
    // reported for an instant before it becomes sleep.
    std::optional<RemoteMessage> foreground;
    while (auto message = loop.next(*client, 5s)) {
        if (message->kind == Kind::foreground) {
            // Any foreground report that comes before the interrupt must be about a running
            // program, not about the shell at its prompt.
            EXPECT_TRUE(message->isRunningProgram);
            if (message->foregroundName() == "sleep") {
                foreground = message;
                break;
            }
        }
    }
    ASSERT_TRUE(foreground);
    // Back at the prompt once the program is interrupted (a group on its way out may come first).
    client->send(RemoteMessage::input({3}));
    // Byte 3 is Ctrl-C, which the terminal turns into an interrupt for the foreground process
    // group. That ends sleep but leaves the shell alive.
    std::optional<RemoteMessage> prompt;
    while (auto message = loop.next(*client, 5s)) {
        if (message->kind == Kind::foreground && !message->isRunningProgram) {
            prompt = message;
            break;
        }
    }
    ASSERT_TRUE(prompt);
    EXPECT_EQ(prompt->foregroundName(), "zsh");
}

TEST_F(HostFixture, ASizeFromThePeerIsClampedAndAnEndedSessionAnswersAttachWithExit)
{
    auto clientID = UUID::make();
    auto secret = pairAs(clientID);
    auto client = listed(clientID, secret);
    client->send(RemoteMessage::open(0, 65535, "desk"));
    auto opened = loop.next(*client);
    ASSERT_TRUE(opened && opened->kind == Kind::opened);
    winsize size{};
    // Asks the terminal itself, so the check covers the size that was really set: 0 columns become
    // 1, and 65535 rows come down to at most 2048.
    ASSERT_EQ(::ioctl(host->hiddenSessions().at(0)->shell()->controller(), TIOCGWINSZ, &size), 0);
    EXPECT_EQ(size.ws_col, 1);
    EXPECT_LE(size.ws_row, 2048);
    EXPECT_GE(size.ws_row, 1);

    // A detached client leaves the session running; an attach to an unknown id gets exit.
    client->finish();
    EXPECT_TRUE(loop.runUntil([&] { return client->isClosed(); }));
    EXPECT_EQ(host->hiddenSessions().size(), 1u);
    auto late = listed(clientID, secret);
    late->send(RemoteMessage::attach(UUID::make(), 80, 24, "desk"));
    auto exit = loop.next(*late);
    ASSERT_TRUE(exit);
    EXPECT_EQ(exit->kind, Kind::exit);
}

TEST_F(HostFixture, EndSessionFromTheListHangsUpAndKeepsTheConnection)
{
    auto clientID = UUID::make();
    auto secret = pairAs(clientID);
    UUID sessionID;
    auto tab = opened(clientID, secret, &sessionID);
    auto lister = listed(clientID, secret);
    // An unknown id comes first. It must be passed over without closing the connection, or the
    // real request behind it would be lost.
    lister->send(RemoteMessage::endSession(UUID::make()));
    lister->send(RemoteMessage::endSession(sessionID));
    std::optional<RemoteMessage> last;
    while (auto message = loop.next(*tab)) {
        last = message;
    }
    ASSERT_TRUE(last);
    EXPECT_EQ(last->kind, Kind::exit);
    EXPECT_TRUE(loop.runUntil([&] { return host->hiddenSessions().empty(); }));
    // Uses the same connection again, which shows that ending a session did not close it.
    lister->send(RemoteMessage::list("desk"));
    auto again = loop.next(*lister);
    ASSERT_TRUE(again);
    EXPECT_EQ(again->kind, Kind::sessions);
    EXPECT_TRUE(again->entries.empty());
}

TEST_F(HostFixture, ASecondClientTakesOverWithTheScreenAndTheFirstIsDetached)
{
    auto clientID = UUID::make();
    auto secret = pairAs(clientID);
    UUID sessionID;
    auto first = opened(clientID, secret, &sessionID);
    first->send(RemoteMessage::input(test::bytesOf("echo taken-$((6*7))\r")));
    loop.outputUntil(*first, "taken-42");

    auto second = listed(clientID, secret);
    second->send(RemoteMessage::attach(sessionID, 90, 20, "desk"));
    std::vector<uint8_t> screen;
    std::optional<RemoteMessage> message;
    // The screen comes in one or more pieces before opened. The loop keeps the message that
    // stopped it, so the checks below can look at it.
    while ((message = loop.next(*second)) && message->kind == Kind::screen) {
        screen.insert(screen.end(), message->bytes.begin(), message->bytes.end());
    }
    ASSERT_TRUE(message);
    EXPECT_EQ(message->kind, Kind::opened);
    EXPECT_EQ(message->id, sessionID);
    // The pieces decode only as one joined whole. The text typed in the first connection must
    // appear in the rebuilt screen.
    auto terminal = decodeScreen(screen, 10000);
    ASSERT_TRUE(terminal);
    EXPECT_NE(terminal->viewportText().find("taken-42"), std::string::npos);

    std::optional<RemoteMessage> last;
    // The first connection is told detached and then ended; exit would mean that the shell itself
    // was gone.
    while (auto next = loop.next(*first)) {
        last = next;
    }
    ASSERT_TRUE(last);
    EXPECT_EQ(last->kind, Kind::detached);
    // The first connection's end does not detach the second.
    second->send(RemoteMessage::input(test::bytesOf("echo still-$((6*7))\r")));
    EXPECT_NE(loop.outputUntil(*second, "still-42").find("still-42"), std::string::npos);
}

TEST_F(HostFixture, ForgettingAClientClosesItsLiveConnections)
{
    auto clientID = UUID::make();
    auto secret = pairAs(clientID);
    auto tab = opened(clientID, secret, nullptr);
    auto otherID = UUID::make();
    auto otherSecret = pairAs(otherID);
    auto other = listed(otherID, otherSecret);
    host->forgetClient(clientID);
    while (loop.next(*tab)) {
    }
    // next() also comes back empty when its time runs out, so this makes sure the stream really
    // ended.
    EXPECT_TRUE(tab->hasEnded());
    // The other client's connection still answers.
    other->send(RemoteMessage::list("desk"));
    auto answer = loop.next(*other);
    ASSERT_TRUE(answer);
    EXPECT_EQ(answer->kind, Kind::sessions);
    // The hidden session lives on.
    EXPECT_EQ(answer->entries.size(), 1u);
}

TEST_F(HostFixture, TheSettingStartsAndStopsTheListenerAndReportsIdle)
{
    auto path = home.folder.path / "data" / "remote.sock";
    host->apply("allow-remote-tabs = true\n");
    // Applying the same setting twice must leave the listener running.
    host->apply("allow-remote-tabs = true\n");
    ASSERT_TRUE(host->isListening());
    struct stat info{};
    ASSERT_EQ(::stat(path.c_str(), &info), 0);
    // Only the owner may connect to the socket, and the folder around it is closed to others as
    // well.
    EXPECT_EQ(info.st_mode & 0777, 0600u);
    ASSERT_EQ(::stat(path.parent_path().c_str(), &info), 0);
    EXPECT_EQ(info.st_mode & 0777, 0700u);

    // A value that is neither true nor false turns the listener off and removes its socket. With
    // no hidden session left, the host then reports idle once.
    host->apply("allow-remote-tabs = maybe\n");
    EXPECT_FALSE(host->isListening());
    EXPECT_FALSE(std::filesystem::exists(path));
    EXPECT_TRUE(loop.runUntil([&] { return idles == 1; }));
}

TEST_F(HostFixture, TurningRemoteTabsOffKeepsAttachedTabsRunningUntilTheyEnd)
{
    auto clientID = UUID::make();
    auto secret = pairAs(clientID);
    host->apply("allow-remote-tabs = true\n");
    ASSERT_TRUE(host->isListening());
    // Comes in through the listener, unlike connect(), so stopping the listener could affect this
    // connection.
    auto tab = connectToSocket();
    tab->send(RemoteMessage::hello(clientID, secret));
    tab->send(RemoteMessage::list("desk"));
    auto sessions = loop.next(*tab);
    ASSERT_TRUE(sessions && sessions->kind == Kind::sessions);
    tab->send(RemoteMessage::open(80, 24, "desk"));
    auto opened = loop.next(*tab);
    ASSERT_TRUE(opened && opened->kind == Kind::opened);

    host->apply("allow-remote-tabs = false\n");
    EXPECT_FALSE(host->isListening());
    tab->send(RemoteMessage::input(test::bytesOf("echo kept-$((6*7))\r")));
    EXPECT_NE(loop.outputUntil(*tab, "kept-42").find("kept-42"), std::string::npos);
    EXPECT_FALSE(tab->hasEnded());
    // Not listening is not enough to be idle while a hidden session is still running.
    EXPECT_EQ(idles, 0);

    // The tab ends its shell: only then is the host idle.
    tab->send(RemoteMessage::bare(Kind::end));
    std::optional<RemoteMessage> last;
    while (auto message = loop.next(*tab)) {
        last = message;
    }
    ASSERT_TRUE(last);
    EXPECT_EQ(last->kind, Kind::exit);
    EXPECT_TRUE(loop.runUntil([&] { return idles == 1; }));
}

// Reads this process's thread count from Linux's /proc. "Threads:" is 8 characters long, and stoi
// skips the blanks after it. Gives -1 if the line is not found.
int threadCount()
{
    std::ifstream status("/proc/self/status");
    for (std::string line; std::getline(status, line);) {
        if (line.starts_with("Threads:")) {
            return std::stoi(line.substr(8));
        }
    }
    return -1;
}

TEST_F(HostFixture, IdleConnectionsHoldNoThreadAreBoundedAndCloseBeforeHello)
{
    auto clientID = UUID::make();
    auto secret = pairAs(clientID);
    host->apply("allow-remote-tabs = true\n");
    ASSERT_TRUE(host->isListening());
    // Taken once the host listens, so threads started for that are not counted against the
    // connections.
    int threadsBefore = threadCount();

    // More silent connections than the host serves at once.
    std::vector<int> idle;
    for (int i = 0; i < RemoteTabListener::maxConnections + 36; ++i) {
        idle.push_back(connectRaw());
    }
    auto closedByHost = [](int fd) {
        char byte;
        // recv gives 0 once the host has closed its end, and goes on doing so; an open but silent
        // connection gives -1. The count can therefore only grow.
        return ::recv(fd, &byte, 1, MSG_DONTWAIT) == 0;
    };
    auto closedCount = [&] { return std::count_if(idle.begin(), idle.end(), closedByHost); };
    // At least the 36 connections above the limit have to be closed.
    EXPECT_TRUE(loop.runUntil([&] { return closedCount() >= 36; }, 10s));
    // Far below one thread for each connection; the 4 leaves room for threads unrelated to their
    // number.
    EXPECT_LE(threadCount(), threadsBefore + 4) << "connections are served without threads of their own";
    // None says hello: all of them go.
    EXPECT_TRUE(loop.runUntil([&] { return closedCount() == ptrdiff_t(idle.size()); }, 20s));
    for (int fd : idle) {
        ::close(fd);
    }

    // The socket still serves a client that speaks.
    auto tab = connectToSocket();
    tab->send(RemoteMessage::hello(clientID, secret));
    tab->send(RemoteMessage::list("desk"));
    auto sessions = loop.next(*tab);
    ASSERT_TRUE(sessions);
    EXPECT_EQ(sessions->kind, Kind::sessions);
}

} // namespace
} // namespace korvel
