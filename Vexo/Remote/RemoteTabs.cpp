/*
 * Runs a window's remote tabs over ssh connections. A listing pairs with the host if needed and
 * yields an open shell; open or attach then goes out on that same shell, and the returned snapshot
 * becomes the session shown in the tab. A follower coroutine per connection reads its events and
 * turns a close into a notice and, unless the hidden session ended, a disconnectedTabs entry,
 * which a reconnect requires. The state maps are references into the window, so coroutines check
 * released_ after a wait before touching them. shells_ keeps entries of closed connections too;
 * connectedRemoteTabs tells which are live.
 */
#include "Vexo/Remote/RemoteTabs.h"

#include "Platform/Runtime/Executors.h"
#include "Resources/Localized.h"
#include "Vexo/Session/Session.h"
#include "engine/Terminal.h"

#include <asio/co_spawn.hpp>
#include <asio/detached.hpp>

namespace korvel {

using Failure = RemoteTabFailure::Kind;
using AnswerKind = RemoteShell::Answer::Kind;

// The constructor is private, which std::make_shared cannot reach, hence the plain new. The
// shared_ptr has to exist before any coroutine method runs, since they call shared_from_this().
std::shared_ptr<RemoteTabs> RemoteTabs::make(Services services, State state)
{
    return std::shared_ptr<RemoteTabs>(new RemoteTabs(std::move(services), state));
}

// Copying State copies references, so every write below lands in the window's own containers.
RemoteTabs::RemoteTabs(Services services, State state)
    : services_(std::move(services)), state_(state)
{
}

RemoteTabs::~RemoteTabs() = default;

namespace {

// The next answer; a caller that gives up waiting (its task cancelled) closes the connection.
asio::awaitable<std::optional<RemoteShell::Step>> nextAnswer(RemoteShell& shell)
{
    try {
        co_return co_await shell.answers()->next();
    } catch (...) {
        // Closing before the rethrow tells the peer that nobody waits any more. A stream that
        // simply ends does not come this way: it gives an empty optional.
        shell.close();
        throw;
    }
}

} // namespace

// Callers update the maps first, so an observer that reads them from onChange sees the new values.
void RemoteTabs::changed()
{
    if (onChange) {
        onChange();
    }
}

// Uses one connection when the host knows the stored secret, and two when it has to pair: the
// first ends with a new secret, which is stored, and the second presents it and gets the sessions.
// On success the shell stays open and passes to the caller.
asio::awaitable<HiddenSessionList> RemoteTabs::listHiddenSessions(
    RemoteHost host, std::function<void(std::optional<std::string>)> onPairingCode)
{
    // Keeps this object alive across the waits below, as the coroutine itself holds only a plain
    // this pointer.
    auto self = shared_from_this();
    if (!services_.connect || !services_.hostSecrets) {
        throw RemoteTabFailure(Failure::sshNotStarted);
    }
    // The closure is a named local because its coroutine reads the captures from it; host is a
    // parameter, so it lives in this coroutine's frame for as long.
    auto readSecret = [this, &host]() -> asio::awaitable<std::vector<uint8_t>> {
        try {
            auto stored = co_await services_.hostSecrets->secret(host.destination);
            co_return stored.value_or(std::vector<uint8_t>{});
        } catch (const std::exception&) {
            // An unreadable store counts as no secret, the same as a missing item, so the listing
            // still goes on and the host can ask for pairing.
            co_return std::vector<uint8_t>{};
        }
    };
    auto secret = co_await readSecret();
    bool pairedOnce = false;
    for (;;) {
        RemoteTabClient::Connection connection;
        try {
            connection = services_.connect(host);
        } catch (const std::exception&) {
            throw RemoteTabFailure(Failure::sshNotStarted);
        }
        // Making the shell already sends hello with the secret and then the list request, so only
        // the waiting is left to do here.
        auto shell = RemoteShell::make(connection.stream, services_.macName, services_.clientID, secret);
        bool codeSeen = false;
        std::optional<RemoteShell::Step> step;
        for (;;) {
            step = co_await nextAnswer(*shell);
            // A step without an answer carries a pairing code. Several may come before the answer,
            // and each replaces the one on show.
            if (step && !step->answer) {
                codeSeen = true;
                if (onPairingCode) {
                    onPairingCode(step->pairingCode);
                }
                continue;
            }
            break;
        }
        // Empty when the stream ended without an answer. Each comparison below is then false, and
        // control reaches the exit status at the end.
        auto kind = step ? std::optional(step->answer->kind) : std::nullopt;
        if (kind == AnswerKind::sessions) {
            co_return HiddenSessionList{host, std::move(step->answer->entries), shell, connection.exit};
        }
        // Every remaining path either fails or connects anew, so this connection is done. The
        // answer stays readable, as step is a local value.
        shell->close();
        if (kind == AnswerKind::paired) {
            if (onPairingCode) {
                // An empty value means that the host paired and the code can be taken down.
                onPairingCode(std::nullopt);
            }
            bool stored = true;
            try {
                // Stored under the full destination but labelled with the host name: account
                // "ann@desk", label "desk". It has to be kept before the next round, which reads
                // it back from the store.
                co_await services_.hostSecrets->store(step->answer->bytes, host.destination, host.hostName());
            } catch (const std::exception&) {
                stored = false;
            }
            if (!stored) {
                throw RemoteTabFailure(Failure::keychainUnavailable);
            }
            // Without this limit, a host that answered every connection with a new pairing would
            // keep the loop going for ever.
            if (pairedOnce) {
                throw RemoteTabFailure(Failure::hostClosed);
            }
            pairedOnce = true;
            secret = co_await readSecret();
            continue;
        }
        // The two named reasons are checked first because they say nothing about the stored
        // secret; it must survive them.
        if (kind == AnswerKind::refused) {
            if (step->answer->reason == RemoteMessage::secretServiceUnavailable) {
                throw RemoteTabFailure(Failure::hostKeychainUnavailable);
            }
            if (step->answer->reason == RemoteMessage::pairingPaused) {
                throw RemoteTabFailure(Failure::pairingPaused);
            }
            // A secret was sent and the host refused without showing a code, so it no longer takes
            // this secret. Removing it lets the next listing pair anew. If a code was shown, the
            // refusal concerns the pairing question and the secret stays.
            if (!secret.empty() && !codeSeen) {
                // A failed removal changes nothing in what the caller is told.
                try {
                    co_await services_.hostSecrets->remove(host.destination);
                } catch (const std::exception&) {
                }
                throw RemoteTabFailure(Failure::pairingForgotten);
            }
            throw RemoteTabFailure(Failure::pairingRefused);
        }
        // No usable answer came, so ssh's exit status and error output name the failure. The false
        // says that no connection had been established: a 255 then becomes hostUnreachable or
        // loginFailed, not connectionLost.
        auto exit = co_await connection.exit();
        throw RemoteTabFailure::fromExit(exit.status, exit.errorOutput, false);
    }
}

// Passes over pairing codes until the host answers the open or attach already sent. The snapshot
// is moved out of the step; a host that sent it as several screen messages has it joined here.
asio::awaitable<std::pair<UUID, std::vector<uint8_t>>> RemoteTabs::awaitOpened(HiddenSessionList& list)
{
    for (;;) {
        auto step = co_await nextAnswer(*list.shell);
        if (step && !step->answer) {
            continue;
        }
        if (step && step->answer->kind == AnswerKind::opened) {
            co_return std::pair{step->answer->id, std::move(step->answer->bytes)};
        }
        if (step && step->answer->kind == AnswerKind::ended) {
            throw RemoteTabFailure(Failure::sessionEnded);
        }
        list.shell->close();
        auto exit = co_await list.exit();
        throw RemoteTabFailure::fromExit(exit.status, exit.errorOutput, false);
    }
}

asio::awaitable<UUID> RemoteTabs::openRemoteTab(HiddenSessionList list, std::optional<UUID> sessionID)
{
    auto self = shared_from_this();
    // 80 by 24 is only a starting size, used for the shell and for the session alike, as the new
    // tab has no view yet.
    if (sessionID) {
        list.shell->attach(*sessionID, 80, 24);
    } else {
        list.shell->open(80, 24);
    }
    auto [id, screen] = co_await awaitOpened(list);
    // The window went away during the wait. The shell is detached, not closed, because close would
    // send end to the hidden session.
    if (released_) {
        list.shell->detach();
        throw RemoteTabFailure(Failure::hostClosed);
    }
    // An empty screen (the host could not capture it) starts a blank terminal on the live shell;
    // one that cannot be decoded makes the session fail to start.
    std::shared_ptr<Session> session;
    try {
        session = services_.makeSession(list.shell, 80, 24, std::move(screen));
    } catch (const std::exception&) {
    }
    if (!session) {
        // The hidden session lives on; only this connection goes.
        list.shell->detach();
        throw RemoteTabFailure(Failure::sessionEnded);
    }
    auto tabID = UUID::make();
    // The tab is added before the follower starts, because the follower gives up as soon as
    // tabHost knows no such tab.
    services_.addTab(tabID, list.host, session);
    state_.hiddenSessionIDs[tabID] = id;
    state_.connectedRemoteTabs.insert(tabID);
    shells_[tabID] = list.shell;
    startFollowing(list.shell, session, tabID, list.exit);
    co_return tabID;
}

// Nobody awaits the follower. It owns its shell and session through its by-value parameters and
// runs until the events stop or the tab or window is gone.
void RemoteTabs::startFollowing(std::shared_ptr<RemoteShell> shell, std::shared_ptr<Session> session, UUID tabID,
                                std::function<asio::awaitable<RemoteTabClient::Exit>()> exit)
{
    asio::co_spawn(mainExecutor(), followRemoteEvents(std::move(shell), std::move(session), tabID, std::move(exit)),
                   asio::detached);
}

asio::awaitable<void> RemoteTabs::followRemoteEvents(std::shared_ptr<RemoteShell> shell, std::shared_ptr<Session> session,
                                                     UUID tabID, std::function<asio::awaitable<RemoteTabClient::Exit>()> exit)
{
    auto self = shared_from_this();
    auto events = shell->events();
    while (auto event = co_await events->next()) {
        if (released_) {
            co_return;
        }
        if (event->kind == RemoteShell::Event::Kind::foreground) {
            // No host means that the tab was closed, and nothing is left to update.
            auto host = services_.tabHost(tabID);
            if (!host) {
                co_return;
            }
            // The event carries no host, so the tab's own host name is filled in before it is
            // shown.
            auto foreground = event->foreground;
            foreground.host = host->hostName();
            state_.remoteForegrounds[tabID] = foreground;
            continue;
        }
        // Anything but a foreground event counts as the close. The marks go before the wait for
        // ssh's exit, so that endRemoteTabs and detachRemoteTabs skip this shell meanwhile.
        state_.remoteForegrounds.erase(tabID);
        state_.connectedRemoteTabs.erase(tabID);
        auto failure = event->failure;
        // A reason given by the connection wins. Otherwise 255, the status ssh uses for its own
        // errors, means a lost connection, and any other status means that the host closed it.
        if (!failure) {
            auto ended = co_await exit();
            failure = RemoteTabFailure(ended.status == 255 ? Failure::connectionLost : Failure::hostClosed);
        }
        // Looked up again because the wait may have outlasted the tab or the window; released_ is
        // tested first so that services_ is not called after a release.
        auto host = released_ ? std::nullopt : services_.tabHost(tabID);
        if (!host) {
            co_return;
        }
        auto text = disconnectNotice(failure, *host);
        // An ended session gets the notice but no disconnectedTabs entry, as there is nothing left
        // to connect to.
        if (failure->kind != Failure::sessionEnded) {
            state_.disconnectedTabs[tabID] = text;
            changed();
        }
        co_await session->writeNotice(text);
    }
}

// The last text serves for sessionEnded, for the remaining kinds and for no failure at all.
std::string RemoteTabs::disconnectNotice(const std::optional<RemoteTabFailure>& failure, const RemoteHost& host) const
{
    auto name = host.hostName();
    if (failure && failure->kind == Failure::hostClosed) {
        return localizedFormat("remoteTab.disconnected.closed ", name, services_.displayName);
    }
    if (failure && failure->kind == Failure::connectionLost) {
        return localizedFormat("remoteTab.disconnected.lost ", name);
    }
    if (failure && failure->kind == Failure::attachedElsewhere) {
        return localizedFormat("remoteTab.disconnected.attachedElsewhere ", name);
    }
    return localizedFormat("remoteTab.disconnected.ended ", name);
}

asio::awaitable<void> RemoteTabs::endRemoteTabs()
{
    auto self = shared_from_this();
    // Copied out first: during the waits below other tasks may change shells_, which would upset
    // an iteration over it.
    std::vector<std::shared_ptr<RemoteShell>> shells;
    for (const auto& [tabID, shell] : shells_) {
        if (state_.connectedRemoteTabs.contains(tabID)) {
            shells.push_back(shell);
        }
    }
    // All are closed before the first wait, so the connections wind down side by side and not one
    // after another.
    for (const auto& shell : shells) {
        shell->close();
    }
    for (const auto& shell : shells) {
        co_await shell->stream()->closed();
    }
}

void RemoteTabs::detachRemoteTabs()
{
    for (const auto& tabID : state_.connectedRemoteTabs) {
        if (auto it = shells_.find(tabID); it != shells_.end()) {
            it->second->detach();
        }
    }
    // With the set empty, a later endRemoteTabs finds nothing to close, and the detached hidden
    // sessions live on.
    state_.connectedRemoteTabs.clear();
}

void RemoteTabs::removeTab(const UUID& tabID)
{
    // Drops only the reference held here; a running follower keeps its own until it finishes.
    shells_.erase(tabID);
}

// Lists the host again, attaches to the tab's hidden session by id and swaps a new session into
// the tab. The window or the tab can vanish during either wait, so both are checked afterwards,
// and a connection no longer wanted is detached.
asio::awaitable<void> RemoteTabs::reconnectRemoteTab(UUID tabID)
{
    auto self = shared_from_this();
    auto host = services_.tabHost(tabID);
    auto sessionID = state_.hiddenSessionIDs.find(tabID);
    auto old = services_.tabSession(tabID);
    // There is no wait between this test and the insert into reconnectingTabs, so a second call
    // for the same tab returns here.
    if (!state_.disconnectedTabs.contains(tabID) || state_.reconnectingTabs.contains(tabID) || !host
        || sessionID == state_.hiddenSessionIDs.end() || !old) {
        co_return;
    }
    // Copied, because the iterator may be invalid after a wait.
    UUID hiddenID = sessionID->second;
    // What the user types while the tab connects again goes to the new connection, not the gone one.
    old->holdInput();
    state_.reconnectingTabs.insert(tabID);
    changed();
    auto size = services_.gridSize(tabID).value_or(std::pair<uint16_t, uint16_t>{80, 24});
    std::optional<RemoteTabFailure> failure;
    std::optional<HiddenSessionList> list;
    std::vector<uint8_t> screen;
    try {
        // With an empty callback, any pairing code is passed over unseen. The listed entries are
        // not searched for the id: if the session is gone, the answer to attach says so.
        list = co_await listHiddenSessions(*host, {});
        list->shell->attach(hiddenID, size.first, size.second);
        screen = (co_await awaitOpened(*list)).second;
    } catch (const RemoteTabFailure& thrown) {
        failure = thrown;
    }
    // The list may be set even though the attach failed, so it is tested by itself. Held input is
    // taken and dropped, and the window's maps are left alone.
    if (released_) {
        if (list) {
            list->shell->detach();
        }
        old->takeHeldInput();
        co_return;
    }
    std::shared_ptr<Session> session;
    if (!failure) {
        try {
            session = services_.makeSession(list->shell, size.first, size.second, std::move(screen));
        } catch (const std::exception&) {
        }
        if (!session) {
            list->shell->detach();
            failure = RemoteTabFailure(Failure::sessionEnded);
        }
    }
    if (failure) {
        old->takeHeldInput();
    }
    // A missing entry means that the tab was closed during the waits, so no notice is written.
    if (failure && state_.disconnectedTabs.contains(tabID)) {
        co_await failReconnect(*failure, tabID, *host);
    }
    if (failure) {
        // A tab closed meanwhile keeps no reason; the window may be gone by now.
        if (!released_) {
            state_.reconnectingTabs.erase(tabID);
            changed();
        }
        co_return;
    }
    if (!state_.disconnectedTabs.contains(tabID)) {
        // Closed meanwhile: this connection goes, the shell on the other side lives on.
        old->takeHeldInput();
        list->shell->detach();
        state_.reconnectingTabs.erase(tabID);
        changed();
        co_return;
    }
    // Kept input goes first: from here on the view sends to the new session itself.
    auto held = old->takeHeldInput();
    // Nothing waits between here and the last send, so input typed from now on cannot get ahead of
    // the kept input.
    services_.replaceSession(tabID, session);
    for (auto& input : held) {
        session->send(std::move(input));
    }
    state_.disconnectedTabs.erase(tabID);
    // Marked as connected before the follower starts, since the follower removes this mark when
    // the connection closes.
    state_.connectedRemoteTabs.insert(tabID);
    shells_[tabID] = list->shell;
    startFollowing(list->shell, session, tabID, list->exit);
    state_.reconnectingTabs.erase(tabID);
    changed();
}

// An ended session loses its entry, so it cannot be reconnected; other failures replace the text
// and leave the tab ready for another try. The caller clears reconnectingTabs.
asio::awaitable<void> RemoteTabs::failReconnect(RemoteTabFailure failure, UUID tabID, RemoteHost host)
{
    std::string text;
    if (failure.kind == Failure::sessionEnded) {
        state_.disconnectedTabs.erase(tabID);
        text = localizedFormat("remoteTab.disconnected.ended ", host.hostName());
    } else {
        text = localizedFormat("remoteTab.reconnect.failed ", host.hostName());
        state_.disconnectedTabs[tabID] = text;
    }
    changed();
    if (auto session = services_.tabSession(tabID)) {
        co_await session->writeNotice(text);
    }
}

asio::awaitable<void> RemoteTabs::loadPairedMacs()
{
    auto self = shared_from_this();
    if (!services_.pairedMacStore) {
        co_return;
    }
    std::vector<KeychainEntry> entries;
    bool listed = true;
    try {
        entries = co_await services_.pairedMacStore->entries();
    } catch (const std::exception&) {
        listed = false;
    }
    // A store that cannot be read leaves the list on show as it was, not empty.
    if (!listed || released_) {
        co_return;
    }
    std::vector<PairedMac> macs;
    for (const auto& entry : entries) {
        // Pairings are stored under the client's UUID; an entry with another kind of account is
        // skipped.
        if (auto id = UUID::parse(entry.account)) {
            macs.push_back({*id, entry.label, entry.created});
        }
    }
    // Oldest first. Stable, so entries with equal times keep the store's order: two without a
    // creation time (0) come first, in the order listed.
    std::stable_sort(macs.begin(), macs.end(), [](const auto& a, const auto& b) { return a.pairedAt < b.pairedAt; });
    if (macs != state_.pairedMacs) {
        state_.pairedMacs = std::move(macs);
        changed();
    }
}

// Even if the removal throws, the machine's connections are closed, and the reload then shows what
// the store really holds.
asio::awaitable<void> RemoteTabs::forgetPairedMac(UUID id)
{
    auto self = shared_from_this();
    if (!services_.pairedMacStore) {
        co_return;
    }
    try {
        co_await services_.pairedMacStore->remove(id.text());
    } catch (const std::exception&) {
    }
    if (released_) {
        co_return;
    }
    // A machine no longer paired keeps no connection open here.
    if (services_.onForget) {
        services_.onForget(id);
    }
    co_await loadPairedMacs();
}

} // namespace korvel
