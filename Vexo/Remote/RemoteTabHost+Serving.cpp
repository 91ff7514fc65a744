/*
 * Serves one connection from another machine as a coroutine. serve reads a hello and one request
 * under a time limit, then checks the presented secret against the stored one; a client with
 * nothing to compare goes through pairing, and its connection ends there. A client that passes may
 * ask for the session list repeatedly until an open or attach request ties the stream to a hidden
 * session. From then on the session's callbacks write to the stream while relay feeds the session
 * from it. Sessions belong to the host, so losing a connection only detaches its client. Pairing
 * state and the session list are shared by all connections without locks, which relies on the main
 * executor.
 */
#include "Vexo/Remote/RemoteTabHost.h"

#include "Platform/Log/Logger.h"
#include "Platform/Runtime/Executors.h"
#include "Platform/Text/Text.h"
#include "Vexo/Remote/Pairing.h"
#include "Vexo/Session/SessionError.h"

#include <asio/co_spawn.hpp>
#include <asio/detached.hpp>
#include <asio/post.hpp>
#include <asio/redirect_error.hpp>
#include <asio/experimental/awaitable_operators.hpp>
#include <asio/steady_timer.hpp>
#include <asio/this_coro.hpp>
#include <asio/use_awaitable.hpp>

namespace korvel {

using namespace asio::experimental::awaitable_operators;

namespace {

const Logger log{"RemoteTabHost"};

// Machine names shown in questions and kept as labels; a peer's longer text is cut.
constexpr size_t maxNameBytes = 255;
// Bytes of one `screen` piece: half the receiver's payload limit.
constexpr size_t screenPiece = 0x80000;
// Input of a remote tab waiting for its shell, beyond which its connection is not read.
constexpr size_t inputBacklogLimit = 16 * 1024 * 1024;

std::string shortened(std::string name)
{
    if (name.size() <= maxNameBytes) {
        return name;
    }
    // Moves the cut back while the first dropped byte is a UTF-8 continuation byte (10xxxxxx), so
    // no character is split. With a three-byte character at bytes 254 to 256, end goes from 255 to
    // 254 and 254 bytes are kept.
    size_t end = maxNameBytes;
    while (end > 0 && (static_cast<uint8_t>(name[end]) & 0xC0) == 0x80) {
        --end;
    }
    name.resize(end);
    return name;
}

// Drops whatever the peer sends and completes only when its stream ends. serve races it against
// pairing, so a peer that leaves also takes its question away.
asio::awaitable<void> discardUntilEnd(std::shared_ptr<RemoteStream> stream)
{
    while (auto message = co_await stream->next()) {
    }
}

} // namespace

struct RemoteTabHost::Request {
    enum class Kind { list, open, attach };
    Kind kind = Kind::list;
    UUID id;
    uint16_t columns = 0;
    uint16_t rows = 0;
    std::string name;

    static std::optional<Request> from(const std::optional<RemoteMessage>& message)
    {
        // An ended stream and a message of an unexpected kind both give nullopt, and serve answers
        // either by finishing the stream.
        if (!message) {
            return std::nullopt;
        }
        using MessageKind = RemoteMessage::Kind;
        Request request;
        switch (message->kind) {
        case MessageKind::list: request.kind = Kind::list; break;
        case MessageKind::open: request.kind = Kind::open; break;
        case MessageKind::attach: request.kind = Kind::attach; break;
        default: return std::nullopt;
        }
        request.id = message->id;
        if (request.kind != Kind::list) {
            // A peer's zero or huge size is clamped by the hidden session.
            request.columns = message->columns;
            request.rows = message->rows;
        }
        // Taken for a list request too: a client that is not paired yet is introduced to the user
        // by this name, whatever it asked for.
        request.name = shortened(message->text);
        return request;
    }
};

asio::awaitable<void> RemoteTabHost::serve(std::shared_ptr<RemoteStream> stream)
{
    // Keeps the host alive across every suspension below; the coroutine that starts this one holds
    // the host only for a moment.
    auto self = shared_from_this();
    auto first = co_await nextWithinHelloTime(*stream);
    if (!first || first->kind != RemoteMessage::Kind::hello) {
        stream->finish();
        co_return;
    }
    UUID clientID = first->id;
    std::vector<uint8_t> given = std::move(first->bytes);
    // Read before the secret is checked, because pairing needs the machine name that comes with
    // the request.
    auto request = Request::from(co_await nextWithinHelloTime(*stream));
    if (!request) {
        stream->finish();
        co_return;
    }
    bool failed = false;
    auto stored = co_await readSecret(clientID, failed);
    // A store that cannot be read is kept apart from a client without a secret. Otherwise a paired
    // client would be asked to pair again and its stored secret replaced.
    if (failed) {
        stream->send(RemoteMessage::refused(std::string(RemoteMessage::secretServiceUnavailable)));
        stream->finish();
        co_return;
    }
    // An empty secret asks for pairing even when the client's id is already known.
    if (!stored || given.empty()) {
        auto pairing = pair(clientID, request->name, stream);
        auto reading = discardUntilEnd(stream);
        // The first to finish cancels the other. If the peer leaves while the question is open,
        // pair is cancelled and its guard resets the pairing state. pair only writes to the
        // stream, so discardUntilEnd is its sole reader.
        co_await (std::move(pairing) || std::move(reading));
        // Needed when the reading side won; after a completed pairing it repeats a finish that
        // pair has already made. The new secret is of use on a later connection only.
        stream->finish();
        co_return;
    }
    // A wrong secret is refused without a question to the user, and it does not start the pairing
    // pause.
    if (!secretsMatch(given, *stored)) {
        log.error("Refused a remote tab whose secret didn't match");
        stream->send(RemoteMessage::bare(RemoteMessage::Kind::refused));
        stream->finish();
        co_return;
    }
    // Entries are weak and do not keep a connection open, so dead ones are swept whenever a new
    // one is added. Registering before the list loop lets forgetClient reach clients that are
    // still browsing.
    std::erase_if(liveConnections_, [](const auto& entry) { return entry.second.expired(); });
    liveConnections_.emplace(clientID, stream);

    // The list is rebuilt for each request, so it reflects sessions that started or ended in
    // between. Time limits no longer apply here: nextRequest waits as long as the peer stays.
    while (request->kind == Request::Kind::list) {
        std::vector<HiddenSessionEntry> entries;
        for (const auto& session : hiddenSessions_) {
            entries.push_back({session->id(), session->macName(), session->program(), session->startDate()});
        }
        stream->send(RemoteMessage::sessions(std::move(entries)));
        request = co_await nextRequest(*stream);
        if (!request) {
            stream->finish();
            co_return;
        }
    }
    auto client = makeClient(stream);
    // Copied before the client is moved away; relay needs the same id to detach.
    UUID id = client.id;
    auto session = co_await connect(*request, std::move(client), *stream);
    // A null session means connect could not open or attach one, so only the stream is left to
    // finish.
    if (session) {
        co_await relay(*stream, session, id);
    }
    stream->finish();
}

namespace {

// A secret store's failure for the log: an unreachable Secret Service by name, else the error's type.
std::string secretFailureText(const Error& error)
{
    auto* keychain = dynamic_cast<const KeychainError*>(&error);
    return keychain && keychain->status() == -1 ? "the Secret Service is unavailable" : errorLogText(error);
}

} // namespace

// The limit covers one message, not the whole greeting: with the default of 10 s, a hello after 9
// s and a request 9 s later are both accepted. Running out of time and an ended stream both return
// nullopt.
asio::awaitable<std::optional<RemoteMessage>> RemoteTabHost::nextWithinHelloTime(RemoteStream& stream)
{
    asio::steady_timer timer(co_await asio::this_coro::executor, context_.helloTime);
    auto waiting = [](asio::steady_timer& timer) -> asio::awaitable<void> {
        // When the message wins, the timer is cancelled; redirecting the error keeps that from
        // surfacing as an exception.
        std::error_code ignored;
        co_await timer.async_wait(asio::redirect_error(asio::use_awaitable, ignored));
    };
    auto first = co_await (stream.next() || waiting(timer));
    if (first.index() == 0) {
        co_return std::get<0>(std::move(first));
    }
    log.notice("Closed a remote-tab connection that asked nothing in time");
    co_return std::nullopt;
}

// An empty result means that no secret is stored, unless failed is set. failed is never cleared
// here, so the caller must pass it in as false.
asio::awaitable<std::optional<std::vector<uint8_t>>> RemoteTabHost::readSecret(const UUID& clientID, bool& failed)
{
    try {
        co_return co_await context_.pairedMacs->secret(clientID.text());
    } catch (const Error& error) {
        log.error("Could not read a paired machine's secret: {}", secretFailureText(error));
        failed = true;
    }
    co_return std::nullopt;
}

// Gives true only if the question finishes before the timer and its answer is yes.
asio::awaitable<bool> RemoteTabHost::awaitAnswer(std::string macName, std::string code)
{
    asio::steady_timer timer(co_await asio::this_coro::executor, context_.answerTime);
    auto question = context_.ask(std::move(macName), std::move(code));
    auto timeout = [](asio::steady_timer& timer) -> asio::awaitable<bool> {
        try {
            co_await timer.async_wait(asio::use_awaitable);
        } catch (const std::system_error&) {
        }
        co_return false;
    };
    auto waiting = timeout(timer);
    // The operator cancels the loser but also waits for it to end. A question that ignored
    // cancellation would therefore hold this coroutine past answerTime, with pairing blocked for
    // every other client.
    auto answer = co_await (std::move(question) || std::move(waiting));
    co_return answer.index() == 0 && std::get<0>(answer);
}

asio::awaitable<void> RemoteTabHost::pair(UUID clientID, std::string macName, std::shared_ptr<RemoteStream> stream)
{
    auto self = shared_from_this();
    auto now = std::chrono::steady_clock::now();
    // One question at a time for the whole host, whichever client asks. With a pause of 30 s, a
    // request 29 s after a refusal is turned away and one at 30 s is asked. Requests turned away
    // here return before the guard below exists, so they do not prolong the pause.
    if (isPairing_ || (lastRefusal_ && now - *lastRefusal_ < context_.pairingPause)) {
        log.notice("Turned away a request to pair while another was asked or had just been refused");
        // Nobody was asked: the other machine says to try again rather than that pairing was refused.
        stream->send(RemoteMessage::refused(std::string(RemoteMessage::pairingPaused)));
        stream->finish();
        co_return;
    }
    isPairing_ = true;
    // Clears the pairing flag on every way out, including cancellation when the peer disconnects,
    // which would otherwise block pairing for good. Leaving without a yes also starts the pause.
    // The guard is destroyed before self, so its host reference stays valid.
    struct Asking {
        RemoteTabHost& host;
        bool answered = false;
        ~Asking()
        {
            host.isPairing_ = false;
            if (!answered) {
                host.lastRefusal_ = std::chrono::steady_clock::now();
            }
        }
    } asking{*this};

    auto code = makePairingCode();
    // Sent before the question, so the other machine has the code while the user here is being
    // asked.
    stream->send(RemoteMessage::pairingCode(code));
    bool yes = co_await awaitAnswer(macName, code);
    if (!yes) {
        log.notice("Refused to pair a machine for remote tabs");
        stream->send(RemoteMessage::bare(RemoteMessage::Kind::refused));
        stream->finish();
        co_return;
    }
    // Set before the secret is stored: a store that fails after a yes is not a refusal and must
    // not start the pause.
    asking.answered = true;
    // A connection that claims the id of a client we already know never receives that client's
    // secret: pairing again always makes a new one, which replaces the old.
    auto secret = makeSecret();
    // Stored first and sent afterwards, so the peer is never given a secret that this machine
    // failed to keep.
    try {
        co_await context_.pairedMacs->store(secret, clientID.text(), macName);
    } catch (const Error& error) {
        log.error("Could not keep a paired machine's secret: {}", secretFailureText(error));
        // The other machine tells its user why pairing failed, instead of a closed connection.
        stream->send(RemoteMessage::refused(std::string(RemoteMessage::secretServiceUnavailable)));
        stream->finish();
        co_return;
    }
    log.notice("Paired a machine for remote tabs");
    stream->send(RemoteMessage::paired(std::move(secret)));
    stream->finish();
}

asio::awaitable<std::optional<RemoteTabHost::Request>> RemoteTabHost::nextRequest(RemoteStream& stream)
{
    for (;;) {
        auto message = co_await stream.next();
        if (!message) {
            co_return std::nullopt;
        }
        // Ending a session from the list gets no reply, and the loop waits for the next message;
        // the peer must list again to see the result. An id that is not found is passed over.
        if (message->kind == RemoteMessage::Kind::endSession) {
            if (auto session = hiddenSession(message->id)) {
                session->hangUp();
            }
            log.notice("A remote tab ended a hidden session from the list");
            continue;
        }
        co_return Request::from(message);
    }
}

HiddenSession::Client RemoteTabHost::makeClient(const std::shared_ptr<RemoteStream>& stream)
{
    HiddenSession::Client client;
    // A fresh id for each connection, unlike the client id used for pairing, so two connections
    // from one machine are told apart.
    client.id = UUID::make();
    // Sends the screen in order and then `opened`, which tells the peer that the screen is
    // complete. A screen of 0x140000 bytes goes out as pieces of 0x80000, 0x80000 and 0x40000; an
    // empty one sends `opened` alone.
    client.opened = [stream](UUID id, std::vector<uint8_t> screen) {
        for (size_t at = 0; at < screen.size(); at += screenPiece) {
            size_t count = std::min(screenPiece, screen.size() - at);
            stream->send(RemoteMessage::screen({screen.begin() + static_cast<ptrdiff_t>(at),
                                                screen.begin() + static_cast<ptrdiff_t>(at + count)}));
        }
        stream->send(RemoteMessage::opened(id));
    };
    client.output = [stream](std::vector<uint8_t> bytes) { stream->send(RemoteMessage::output(std::move(bytes))); };
    client.foreground = [stream](RemoteForeground foreground) {
        stream->send(RemoteMessage::foreground(foreground.isRunningProgram, foreground.name));
    };
    client.detach = [stream] {
        stream->send(RemoteMessage::bare(RemoteMessage::Kind::detached));
        stream->finish();
    };
    client.end = [stream] {
        stream->send(RemoteMessage::bare(RemoteMessage::Kind::exit));
        stream->finish();
    };
    return client;
}

asio::awaitable<std::shared_ptr<HiddenSession>> RemoteTabHost::connect(const Request& request, HiddenSession::Client client,
                                                                       RemoteStream& stream)
{
    if (request.kind == Request::Kind::open) {
        co_return co_await openHiddenSession(request, std::move(client));
    }
    auto session = hiddenSession(request.id);
    // A session can be found and still fail to attach; both cases are answered with `exit`, the
    // message a running session sends when it ends.
    if (session && co_await session->attach(std::move(client), request.columns, request.rows)) {
        log.notice("Attached a remote tab to a hidden session");
        co_return session;
    }
    log.notice("A remote tab asked for a hidden session that has ended");
    stream.send(RemoteMessage::bare(RemoteMessage::Kind::exit));
    co_return nullptr;
}

asio::awaitable<std::shared_ptr<HiddenSession>> RemoteTabHost::openHiddenSession(const Request& request,
                                                                                 HiddenSession::Client client)
{
    // A copy, so one request's name and size do not leak into the template for the next session.
    auto options = context_.sessionTemplate;
    options.macName = request.name;
    options.columns = request.columns;
    options.rows = request.rows;
    // Weak because the host owns the session: a strong pointer in the session's own callback would
    // form a cycle that frees neither.
    std::weak_ptr<RemoteTabHost> weak = weak_from_this();
    options.onEnd = [weak](std::shared_ptr<HiddenSession> session) {
        // The session list may be touched on the main executor only, so removal is posted there
        // wherever onEnd is called.
        asio::post(mainExecutor(), [weak, session] {
            if (auto host = weak.lock()) {
                host->hiddenSessionEnded(session);
            }
        });
    };
    std::shared_ptr<HiddenSession> session;
    try {
        session = HiddenSession::make(std::move(options));
    } catch (const SessionError& error) {
        log.error("Could not start a hidden session: {}", error.what());
        // Nothing is sent to the peer on this path; serve just finishes the stream.
        co_return nullptr;
    }
    // Listed before it starts, so a shell that ends at once is already there to be removed.
    addHiddenSession(session);
    co_await session->start(std::move(client));
    log.notice("Started a hidden session");
    co_return session;
}

asio::awaitable<void> RemoteTabHost::relay(RemoteStream& stream, std::shared_ptr<HiddenSession> session, UUID clientID)
{
    asio::steady_timer room(co_await asio::this_coro::executor);
    for (;;) {
        // While the shell does not read, the connection is read no further: the client's own
        // limit then refuses what it cannot send.
        while (session->inputBacklog() > inputBacklogLimit && !stream.isFinished()) {
            room.expires_after(std::chrono::milliseconds(10));
            co_await room.async_wait(asio::use_awaitable);
        }
        auto message = co_await stream.next();
        if (!message) {
            break;
        }
        switch (message->kind) {
        case RemoteMessage::Kind::input: session->queueInput(std::move(message->bytes)); break;
        case RemoteMessage::Kind::resize: session->queueResize(message->columns, message->rows); break;
        // The loop keeps reading after a hang-up; it ends when the stream does.
        case RemoteMessage::Kind::end: session->hangUp(); break;
        default: break;
        }
    }
    // Reached once the stream has ended. The session stays in the host's list, where a later
    // connection can attach to it.
    co_await session->detach(clientID);
    log.notice("A hidden session's remote tab went away");
}

} // namespace korvel
