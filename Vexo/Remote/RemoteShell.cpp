/*
 * The client end of a remote tab sends requests over a RemoteStream and sorts what comes back into
 * three queues. make() starts a detached reader on the pool, then sends hello and list. Replies
 * and pairing codes land in the answers queue, shell output in the output queue, and foreground
 * changes and the closing event in the events queue. No sending method waits for its reply. When
 * the stream has no more messages, the reader finishes all three queues.
 */
#include "Vexo/Remote/RemoteShell.h"

#include "Platform/Runtime/Executors.h"

#include <asio/co_spawn.hpp>
#include <asio/detached.hpp>
#include <asio/steady_timer.hpp>
#include <asio/use_awaitable.hpp>

#include <atomic>

namespace korvel {

namespace {

using Kind = RemoteMessage::Kind;

// The reader shares ownership of the stream and queues and holds no RemoteShell, so its detached
// loop does not depend on that object staying alive.
struct Reader {
    std::shared_ptr<RemoteStream> stream;
    std::shared_ptr<Stream<OutputChunk>> output;
    std::shared_ptr<Stream<RemoteShell::Event>> events;
    std::shared_ptr<Stream<RemoteShell::Step>> answers;
    // Output handed to the session and not yet dropped by it.
    std::shared_ptr<std::atomic<size_t>> unconsumed = std::make_shared<std::atomic<size_t>>(0);
};

void answer(const Reader& reader, RemoteShell::Answer value)
{
    reader.answers->yield(RemoteShell::Step{std::move(value), {}});
}

asio::awaitable<void> readMessages(Reader reader)
{
    std::vector<uint8_t> screen;
    bool hasOpened = false;
    std::optional<RemoteTabFailure> closeReason;
    asio::steady_timer timer(poolExecutor());
    while (auto message = co_await reader.stream->next()) {
        switch (message->kind) {
        case Kind::screen:
            // Snapshot pieces collect here until opened arrives. The size is tested before
            // appending, so the buffer never grows past the limit.
            if (screen.size() + message->bytes.size() > RemoteShell::screenLimit) {
                // A screen this large is not one we will hold: the tab cannot be restored.
                closeReason = RemoteTabFailure(RemoteTabFailure::Kind::sessionEnded);
                screen.clear();
                screen.shrink_to_fit();
                reader.stream->finish();
                // This leaves only the switch; the loop ends when next() returns no message.
                break;
            }
            screen.insert(screen.end(), message->bytes.begin(), message->bytes.end());
            break;
        case Kind::opened:
            // The exchange hands over the collected snapshot and leaves the buffer empty.
            answer(reader, {RemoteShell::Answer::Kind::opened, message->id, std::exchange(screen, {}), {}});
            hasOpened = true;
            break;
        case Kind::paired: answer(reader, {RemoteShell::Answer::Kind::paired, {}, std::move(message->bytes), {}}); break;
        case Kind::sessions:
            answer(reader, {RemoteShell::Answer::Kind::sessions, {}, {}, std::move(message->entries)});
            break;
        case Kind::refused: answer(reader, {RemoteShell::Answer::Kind::refused, {}, {}, {}, std::move(message->text)}); break;
        // A pairing code is a step without an answer: the real reply is still to come.
        case Kind::pairingCode: reader.answers->yield(RemoteShell::Step{std::nullopt, message->text}); break;
        case Kind::output: {
            size_t size = message->bytes.size();
            // Counted before the chunk is handed over, since a consumer dropping it first would
            // take the unsigned count below zero.
            reader.unconsumed->fetch_add(size);
            reader.output->yield(OutputChunk(std::move(message->bytes), [count = reader.unconsumed](size_t n) {
                count->fetch_sub(n);
            }));
            // A session that falls behind holds the connection back instead of filling memory.
            while (reader.unconsumed->load() > RemoteShell::outputWindow && !reader.output->isTerminated()) {
                timer.expires_after(std::chrono::milliseconds(2));
                co_await timer.async_wait(asio::use_awaitable);
            }
            break;
        }
        case Kind::foreground: {
            RemoteShell::Event event;
            event.kind = RemoteShell::Event::Kind::foreground;
            event.foreground = {message->foregroundName(), message->isRunningProgram, std::nullopt};
            reader.events->yield(std::move(event));
            break;
        }
        case Kind::detached:
            closeReason = RemoteTabFailure(RemoteTabFailure::Kind::attachedElsewhere);
            reader.stream->finish();
            break;
        case Kind::exit:
            // Before opened, a caller may still be waiting for an answer; afterwards the closing
            // event tells of the end.
            if (!hasOpened) {
                answer(reader, {RemoteShell::Answer::Kind::ended, {}, {}, {}});
            }
            closeReason = RemoteTabFailure(RemoteTabFailure::Kind::sessionEnded);
            reader.stream->finish();
            break;
        // What remains are the kinds this side sends, which are ignored when received.
        default: break;
        }
    }
    reader.answers->finish();
    reader.output->finish();
    RemoteShell::Event closed;
    // Stays empty when the stream ended without exit, detached or an oversized screen.
    closed.failure = closeReason;
    reader.events->yield(std::move(closed));
    reader.events->finish();
}

} // namespace

std::shared_ptr<RemoteShell> RemoteShell::make(std::shared_ptr<RemoteStream> stream, std::string name, UUID clientID,
                                               std::vector<uint8_t> secret)
{
    auto shell = std::shared_ptr<RemoteShell>(new RemoteShell());
    shell->stream_ = std::move(stream);
    shell->name_ = std::move(name);
    shell->startReader();
    // The hello must precede every other message, so it is sent before the shell is returned to
    // the caller.
    shell->stream_->send(RemoteMessage::hello(clientID, std::move(secret)));
    shell->stream_->send(RemoteMessage::list(shell->name_));
    return shell;
}

void RemoteShell::startReader()
{
    Reader reader{stream_, output_, events_, answers_};
    asio::co_spawn(poolExecutor(), readMessages(std::move(reader)), asio::detached);
}

void RemoteShell::write(std::span<const uint8_t> bytes)
{
    // The loop below would send nothing for empty input, so its single empty frame is sent here.
    if (bytes.empty()) {
        stream_->send(RemoteMessage::input({}));
        return;
    }
    // A large paste goes as several frames: one frame over the limit would end the connection.
    for (size_t at = 0; at < bytes.size(); at += RemoteMessage::maxPayload) {
        // With a 1 MiB limit, 2.5 MiB goes as two full pieces and one of half a MiB.
        auto piece = bytes.subspan(at, std::min(RemoteMessage::maxPayload, bytes.size() - at));
        stream_->send(RemoteMessage::input({piece.begin(), piece.end()}));
    }
}

bool RemoteShell::writeWhole(std::span<const uint8_t> bytes)
{
    // An upper bound for the header bytes: 1.5 MiB counts as two frames, and so does exactly 1
    // MiB, which write() sends as one.
    size_t frames = bytes.size() / RemoteMessage::maxPayload + 1;
    if (bytes.size() > pasteLimit || !stream_->hasRoomFor(bytes.size() + frames * RemoteMessage::headerSize)) {
        // Nothing has been sent at this point, so a refused paste is never partly delivered.
        return false;
    }
    write(bytes);
    return true;
}

void RemoteShell::resize(uint16_t columns, uint16_t rows)
{
    stream_->send(RemoteMessage::resize(columns, rows));
}

void RemoteShell::close()
{
    // The end message is what sets this apart from detach(), and it has to be queued before the
    // stream is finished.
    stream_->send(RemoteMessage::bare(Kind::end));
    stream_->finish();
}

void RemoteShell::detach()
{
    stream_->finish();
}

void RemoteShell::open(uint16_t columns, uint16_t rows)
{
    // The reply comes through the answers queue as opened, refused or ended.
    stream_->send(RemoteMessage::open(columns, rows, name_));
}

void RemoteShell::attach(const UUID& id, uint16_t columns, uint16_t rows)
{
    stream_->send(RemoteMessage::attach(id, columns, rows, name_));
}

void RemoteShell::endSession(const UUID& id)
{
    stream_->send(RemoteMessage::endSession(id));
}

} // namespace korvel
