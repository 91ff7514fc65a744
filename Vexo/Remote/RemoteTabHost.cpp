/*
 * Decides when the host listens and when it has nothing left to do. Configuration text passes
 * through apply to setAllowed, which creates or drops the listener, and each accepted stream gets
 * its own detached serve coroutine. Turning the setting off leaves running sessions alone, so
 * checkIdle runs again as each one ends and calls onIdle once neither listener nor sessions remain
 * and login-item changes are done. Background coroutines here hold the host weakly between events
 * and do not keep it alive while waiting.
 */
#include "Vexo/Remote/RemoteTabHost.h"

#include "Platform/Log/Error.h"
#include "Platform/Log/Logger.h"
#include "Platform/Runtime/Executors.h"
#include "Vexo/Configuration/Configuration.h"
#include "Vexo/Configuration/ConfigurationFile.h"

#include <asio/co_spawn.hpp>
#include <asio/detached.hpp>
#include <asio/post.hpp>

#include <algorithm>
#include <utility>

namespace korvel {

namespace {
const Logger log{"RemoteTabHost"};
}

std::shared_ptr<RemoteTabHost> RemoteTabHost::make(Context context)
{
    // The host must be owned by a shared_ptr, as weak_from_this and shared_from_this rely on it.
    // The constructor is private, which rules out make_shared.
    return std::shared_ptr<RemoteTabHost>(new RemoteTabHost(std::move(context)));
}

RemoteTabHost::~RemoteTabHost() = default;

void RemoteTabHost::start(const ConfigurationFile& file)
{
    assertOnMain();
    apply(ConfigurationFile::readText(file.path()));
    auto changes = file.changes();
    std::weak_ptr<RemoteTabHost> weak = weak_from_this();
    asio::co_spawn(mainExecutor(), [weak, changes]() -> asio::awaitable<void> {
        while (auto text = co_await changes->next()) {
            // Locked for one change at a time, so a destroyed host is noticed when the next change
            // arrives.
            auto host = weak.lock();
            if (!host) {
                break;
            }
            host->apply(*text);
        }
        changes->cancel();
    }, asio::detached);
}

void RemoteTabHost::apply(const std::optional<std::string>& text)
{
    assertOnMain();
    // Missing text is parsed as an empty configuration, leaving the parser's default to decide.
    setAllowed(Configuration::parse(text.value_or(std::string())).configuration.allowRemoteTabs);
}

void RemoteTabHost::setAllowed(bool allowed)
{
    if (context_.setLoginItem) {
        // A count rather than a flag, because a second change can begin before the first has
        // finished.
        ++loginItemChanges_;
        std::weak_ptr<RemoteTabHost> weak = weak_from_this();
        asio::co_spawn(mainExecutor(), context_.setLoginItem(allowed), [weak](std::exception_ptr error) {
            if (error) {
                try {
                    std::rethrow_exception(error);
                } catch (const std::exception& e) {
                    log.error("Could not change the login item: {}", errorLogText(e));
                }
            }
            // Falling idle waits for the change: the application may end right after.
            auto host = weak.lock();
            // Only the last change to finish acts. With two under way, the first lowers the count
            // to 1 and stops there; the second reaches 0, clears the idle mark and runs the check.
            if (host && --host->loginItemChanges_ == 0 && std::exchange(host->idleAfterLoginItem_, false)) {
                host->checkIdle();
            }
        });
    }
    if (listener_) {
        if (!allowed) {
            // Tabs attached now keep running until they end; only new connections are turned away.
            stopListening();
            // With no sessions left, no later event would trigger this check.
            checkIdle();
        }
        return;
    }
    if (!allowed) {
        return;
    }
    try {
        // On failure listener_ stays null, so the next configuration change tries again.
        listener_ = std::make_unique<RemoteTabListener>(context_.socketPath);
    } catch (const Error& error) {
        log.error("Could not listen for remote tabs: {}", errorLogText(error));
        return;
    }
    acceptConnections();
}

void RemoteTabHost::stopListening()
{
    if (listener_) {
        listener_->stop();
        listener_.reset();
    }
}

void RemoteTabHost::acceptConnections()
{
    // The coroutine holds the stream of connections and not the listener, so stopListening can
    // destroy the listener while this waits.
    auto connections = listener_->connections();
    std::weak_ptr<RemoteTabHost> weak = weak_from_this();
    asio::co_spawn(mainExecutor(), [weak, connections]() -> asio::awaitable<void> {
        while (auto stream = co_await connections->next()) {
            auto host = weak.lock();
            if (!host) {
                (*stream)->finish();
                break;
            }
            asio::co_spawn(mainExecutor(), host->serve(*stream), asio::detached);
        }
    }, asio::detached);
}

void RemoteTabHost::forgetClient(const UUID& clientID)
{
    assertOnMain();
    closeConnections(clientID);
}

// Closes one client's connections, or all of them without an id. A client may have several, so the
// loop goes on after a match.
void RemoteTabHost::closeConnections(const std::optional<UUID>& clientID)
{
    for (auto it = liveConnections_.begin(); it != liveConnections_.end();) {
        if (clientID && it->first != *clientID) {
            ++it;
            continue;
        }
        if (auto stream = it->second.lock()) {
            stream->finish();
        }
        it = liveConnections_.erase(it);
    }
}

void RemoteTabHost::addHiddenSession(const std::shared_ptr<HiddenSession>& session)
{
    hiddenSessions_.push_back(session);
    if (onHiddenSessionStart) {
        onHiddenSessionStart(session);
    }
    if (onHiddenSessionsChange) {
        onHiddenSessionsChange();
    }
}

void RemoteTabHost::hiddenSessionEnded(const std::shared_ptr<HiddenSession>& session)
{
    log.notice("A hidden session ended");
    std::erase(hiddenSessions_, session);
    if (onHiddenSessionsChange) {
        onHiddenSessionsChange();
    }
    checkIdle();
}

void RemoteTabHost::checkIdle()
{
    if (listener_ || !hiddenSessions_.empty()) {
        return;
    }
    // Remembers that the host fell idle; the completion handler in setAllowed repeats the check
    // later.
    if (loginItemChanges_ > 0) {
        idleAfterLoginItem_ = true;
        return;
    }
    std::weak_ptr<RemoteTabHost> weak = weak_from_this();
    asio::post(mainExecutor(), [weak] {
        auto host = weak.lock();
        // Checked again because a listener or a session may have appeared between the post and
        // this call.
        if (host && !host->listener_ && host->hiddenSessions_.empty() && host->onIdle) {
            host->onIdle();
        }
    });
}

std::shared_ptr<HiddenSession> RemoteTabHost::hiddenSession(const UUID& id) const
{
    for (const auto& session : hiddenSessions_) {
        if (session->id() == id) {
            return session;
        }
    }
    return nullptr;
}

} // namespace korvel
