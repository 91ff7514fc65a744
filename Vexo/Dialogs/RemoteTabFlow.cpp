/*
 * Drives the opening of a remote tab from a typed host to a shown tab, and keeps the list of
 * recently used hosts. An attempt runs as a task on the main executor: it lists the host's hidden
 * sessions, then either waits for the user's choice or, if there are none, opens a new session at
 * once. Each attempt gets a generation number, and after every wait its result counts only if that
 * number is still current. The tasks hold the flow weakly, so closing the window is not delayed by
 * a slow connection. State changes are followed by changed(), which must come after the fields are
 * consistent.
 */
#include "Vexo/Dialogs/RemoteTabFlow.h"

#include "Platform/Files/FileSystem.h"
#include "Platform/Log/Logger.h"
#include "Platform/Paths/Paths.h"
#include "Platform/Runtime/Executors.h"

#include "Resources/Localized.h"

#include <fstream>
#include <iterator>
#include <map>

namespace korvel {

namespace {

const Logger log{"RemoteTabFlow"};

using Kind = RemoteTabFailure::Kind;

} // namespace

// One host per line, with empty lines skipped. "a\n\nb" gives "a" and "b": the second search
// starts and ends at index 2 and adds nothing. An empty text gives no hosts.
std::vector<std::string> RecentRemoteHosts::read(std::string_view stored)
{
    std::vector<std::string> hosts;
    size_t start = 0;
    while (start <= stored.size()) {
        size_t end = stored.find('\n', start);
        if (end == std::string_view::npos) end = stored.size();
        if (end > start) hosts.emplace_back(stored.substr(start, end - start));
        start = end + 1;
    }
    return hosts;
}

// The host itself decides the new order and which entries stay; this only joins them, with
// newlines between entries and none at the end, which read takes back unchanged.
std::string RecentRemoteHosts::updated(std::string_view stored, const RemoteHost& host)
{
    std::string text;
    for (const auto& entry : host.recentHosts(read(stored))) text += (text.empty() ? "" : "\n") + entry;
    return text;
}

std::filesystem::path RecentRemoteHosts::standardFile() { return paths::applicationState() / "recentRemoteHosts"; }

// A file that is absent or cannot be opened yields an empty text, the same as no recent hosts, so
// a first start needs no special case.
std::string RecentRemoteHosts::load(const std::filesystem::path& file)
{
    std::ifstream in(file, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

// Failing to store is logged and otherwise ignored, since the list is a convenience and must not
// stop a connection. The modes limit folder and file to their owner.
void RecentRemoteHosts::store(const std::filesystem::path& file, const std::string& text)
{
    auto error = files::createFolders(file.parent_path().string(), 0700);
    if (!error) error = files::writeFileAtomically(file.string(), text, 0600, true);
    if (error) log.error("Could not store the recent remote hosts: {}", error.message());
}

namespace {
std::map<std::filesystem::path, std::string>& sharedTexts()
{
    static std::map<std::filesystem::path, std::string> texts;
    return texts;
}
} // namespace

// The first call reads the file and later ones return the kept text, even if it was empty. Changes
// made to the file by another process are therefore not seen. The map has no lock, hence the
// main-thread rule.
std::string RecentRemoteHosts::shared(const std::filesystem::path& file)
{
    assertOnMain();
    auto& texts = sharedTexts();
    auto found = texts.find(file);
    if (found == texts.end()) found = texts.emplace(file, load(file)).first;
    return found->second;
}

// Memory is updated before the disk, so the new list holds for this process even when writing
// fails.
void RecentRemoteHosts::storeShared(const std::filesystem::path& file, const std::string& text)
{
    assertOnMain();
    sharedTexts()[file] = text;
    store(file, text);
}

std::shared_ptr<RemoteTabFlow> RemoteTabFlow::make(Services services)
{
    return std::shared_ptr<RemoteTabFlow>(new RemoteTabFlow(std::move(services)));
}

RemoteTabFlow::Services RemoteTabFlow::windowServices(std::shared_ptr<Navigation> navigation, std::shared_ptr<Workspace> workspace,
                                                      std::filesystem::path recentHostsFile)
{
    // The services capture weak references, so a flow does not keep the window's workspace or
    // navigation alive. If the workspace is gone, the calls fail as a closed host.
    std::weak_ptr<Workspace> weakWorkspace = workspace;
    std::weak_ptr<Navigation> weakNavigation = navigation;
    Services services;
    services.listHiddenSessions = [weakWorkspace](RemoteHost host, std::function<void(std::optional<std::string>)> onCode)
        -> asio::awaitable<HiddenSessionList> {
        auto workspace = weakWorkspace.lock();
        if (!workspace) throw RemoteTabFailure(Kind::hostClosed);
        // Named: g++ 12 destroys temporaries inside a co_await expression twice.
        auto listing = workspace->listHiddenSessions(std::move(host), std::move(onCode));
        auto list = co_await std::move(listing);
        co_return list;
    };
    services.openRemoteTab = [weakWorkspace](HiddenSessionList list, std::optional<UUID> id) -> asio::awaitable<UUID> {
        auto workspace = weakWorkspace.lock();
        if (!workspace) throw RemoteTabFailure(Kind::hostClosed);
        auto opening = workspace->openRemoteTab(std::move(list), id);
        auto tabID = co_await std::move(opening);
        co_return tabID;
    };
    services.setShown = [weakNavigation](bool shown) {
        if (auto navigation = weakNavigation.lock()) navigation->setRemoteTabDialogShown(shown);
    };
    services.loadRecentHosts = [recentHostsFile] { return RecentRemoteHosts::shared(recentHostsFile); };
    services.storeRecentHosts = [recentHostsFile](const std::string& text) { RecentRemoteHosts::storeShared(recentHostsFile, text); };
    return services;
}

RemoteTabFlow::~RemoteTabFlow()
{
    // Cancels the running task and closes the connection behind a list still waiting for a choice,
    // which no task would end otherwise.
    opening_.cancel();
    if (list_ && list_->shell) list_->shell->close();
}

std::vector<std::string> RemoteTabFlow::recentHosts() const
{
    // The window asks on every rebuild while the dialog shows: the file is read once per process.
    return RecentRemoteHosts::read(services_.loadRecentHosts ? services_.loadRecentHosts() : std::string());
}

std::optional<std::string> RemoteTabFlow::failureText() const
{
    // Both are needed: the kind picks the sentence and the host supplies its name.
    if (!failure_ || !failedHost_) return std::nullopt;
    const std::string name = failedHost_->hostName();
    switch (failure_->kind) {
    case Kind::hostUnreachable:
        return localizedFormat("remoteTab.failed.hostUnreachable ", name);
    case Kind::loginFailed:
        return localizedFormat("remoteTab.failed.loginFailed ", name, failedHost_->userName());
    case Kind::appNotReachable:
        return localizedFormat("remoteTab.failed.appNotReachable ", services_.displayName, name);
    case Kind::attachedElsewhere:
    case Kind::connectionLost:
    case Kind::hostClosed:
    case Kind::sessionEnded:
        return localizedFormat("remoteTab.failed.closed ", name);
    case Kind::keychainUnavailable:
        return localizedFormat("remoteTab.failed.keychainUnavailable ", name);
    case Kind::hostKeychainUnavailable:
        return localizedFormat("remoteTab.failed.hostKeychainUnavailable ", name);
    case Kind::pairingForgotten:
        return localizedFormat("remoteTab.failed.pairingForgotten ", name);
    case Kind::pairingRefused:
        return localizedFormat("remoteTab.failed.pairingRefused ", name);
    case Kind::pairingPaused:
        return localizedFormat("remoteTab.failed.pairingPaused ", name);
    case Kind::sshNotStarted:
        return localized("remoteTab.failed.sshNotStarted");
    }
    return std::nullopt;
}

std::optional<std::string> RemoteTabFlow::sshMessage() const
{
    if (!failure_ || failure_->message.empty()) return std::nullopt;
    // Only these two kinds pass the message on; for the others the failure text has to do.
    if (failure_->kind != Kind::hostUnreachable && failure_->kind != Kind::loginFailed) return std::nullopt;
    return failure_->message;
}

void RemoteTabFlow::fail(RemoteTabFailure failure, RemoteHost host)
{
    failure_ = std::move(failure);
    failedHost_ = std::move(host);
}

void RemoteTabFlow::open(const std::string& text)
{
    assertOnMain();
    if (isOpening_) return;
    auto host = RemoteHost::make(text);
    if (!host) return;
    failure_.reset();
    // Taking a new number makes whatever an earlier attempt still delivers stale.
    const int generation = ++generation_;
    isOpening_ = true;
    changed();
    opening_ = spawnTask(mainExecutor(), connect(weak_from_this(), *host, generation), "Remote tab connect");
}

// Takes a weak pointer instead of running on this, because the flow may be destroyed during the
// wait. It is locked again before each use.
asio::awaitable<void> RemoteTabFlow::connect(std::weak_ptr<RemoteTabFlow> weak, RemoteHost host, int generation)
{
    std::optional<HiddenSessionList> listed;
    std::optional<RemoteTabFailure> failure;
    try {
        auto self = weak.lock();
        if (!self) co_return;
        // May be called while the listing runs, with a code to show or with none to clear it.
        // Codes from a stale attempt are dropped.
        auto onCode = [weak, generation](std::optional<std::string> code) {
            auto flow = weak.lock();
            if (!flow || !flow->isCurrent(generation)) return;
            flow->pairingCode_ = std::move(code);
            flow->changed();
        };
        auto listing = self->services_.listHiddenSessions(host, onCode);
        // The strong reference is given up before the wait; held across it, it would keep the flow
        // alive for as long as the connection takes.
        self.reset();
        listed = co_await std::move(listing);
    } catch (const RemoteTabFailure& error) {
        failure = error;
    } catch (const std::exception& error) {
        // A cancellation, or a fault below: told as a closed connection when anyone still listens.
        failure = RemoteTabFailure(Kind::connectionLost);
    }
    auto self = weak.lock();
    if (!self || !self->isCurrent(generation)) {
        // Dismissed or superseded: a connection that arrives now is ended, never shown.
        if (listed && listed->shell) listed->shell->close();
        co_return;
    }
    if (failure) {
        self->fail(*failure, host);
        self->pairingCode_.reset();
        self->isOpening_ = false;
        self->changed();
        co_return;
    }
    // Reached only after a successful listing, so hosts that failed are not remembered. The text
    // is loaded afresh here because another window may have stored a host during the wait.
    if (self->services_.storeRecentHosts) {
        auto stored = self->services_.loadRecentHosts ? self->services_.loadRecentHosts() : std::string();
        self->services_.storeRecentHosts(RecentRemoteHosts::updated(stored, listed->host));
    }
    self->pairingCode_.reset();
    // With sessions to choose from, the list is kept and the attempt ends here; attach or
    // newSession begins the next one.
    if (!listed->entries.empty()) {
        self->list_ = std::move(*listed);
        self->isOpening_ = false;
        self->changed();
        co_return;
    }
    // isOpening_ stays true: the same attempt goes on under the same generation, so the form shows
    // no pause between listing and opening.
    self->changed();
    auto list = std::move(*listed);
    self.reset();
    co_await openListed(weak, std::move(list), std::nullopt, generation);
}

void RemoteTabFlow::startOpening(std::optional<UUID> sessionID)
{
    assertOnMain();
    // Needs a list from a finished connect. The task gets a copy while list_ stays set, so the
    // choices remain in place until openListed clears them.
    if (isOpening_ || !list_) return;
    const int generation = ++generation_;
    isOpening_ = true;
    changed();
    opening_ = spawnTask(mainExecutor(), openListed(weak_from_this(), *list_, sessionID, generation), "Remote tab open");
}

void RemoteTabFlow::attach(const UUID& sessionID) { startOpening(sessionID); }

void RemoteTabFlow::newSession() { startOpening(std::nullopt); }

// With no session ID a new session is opened. Used both straight from connect and after a choice;
// the generation tells it whether its outcome still matters.
asio::awaitable<void> RemoteTabFlow::openListed(std::weak_ptr<RemoteTabFlow> weak, HiddenSessionList list, std::optional<UUID> sessionID,
                                                int generation)
{
    std::optional<RemoteTabFailure> failure;
    try {
        auto self = weak.lock();
        if (!self) co_return;
        auto opening = self->services_.openRemoteTab(list, sessionID);
        self.reset();
        co_await std::move(opening);
    } catch (const RemoteTabFailure& error) {
        failure = error;
    } catch (const std::exception&) {
        failure = RemoteTabFailure(Kind::connectionLost);
    }
    // A failed open ends the connection it used: it is not offered again.
    if (failure && list.shell) list.shell->detach();
    auto self = weak.lock();
    if (!self || !self->isCurrent(generation)) co_return;
    // Cleared on success and failure alike. After a failure there is thus no list to choose from,
    // and the user starts over from the host.
    self->list_.reset();
    self->pairingCode_.reset();
    self->isOpening_ = false;
    if (failure) {
        self->fail(*failure, list.host);
        self->changed();
        co_return;
    }
    self->changed();
    // The dialog is hidden only on success and only after the state is settled; a failure leaves
    // it up to show its text.
    if (self->services_.setShown) self->services_.setShown(false);
}

void RemoteTabFlow::endSession(const UUID& sessionID)
{
    assertOnMain();
    if (!list_) return;
    // The request is sent and the entry removed at once, without waiting for an answer. Removing
    // the last entry leaves an empty list, not none, so a new session can still be started on the
    // connection.
    if (list_->shell) list_->shell->endSession(sessionID);
    std::erase_if(list_->entries, [&](const HiddenSessionEntry& entry) { return entry.id == sessionID; });
    changed();
}

void RemoteTabFlow::dismiss()
{
    assertOnMain();
    if (list_) {
        // end, then the connection's sending side closes.
        if (list_->shell) list_->shell->close();
        list_.reset();
    }
    opening_.cancel();
    opening_ = {};
    // Cancelling may not stop a task at once, so the number moves on too; a result that still
    // arrives fails the isCurrent check and leaves the cleared state alone.
    ++generation_;
    isOpening_ = false;
    failure_.reset();
    failedHost_.reset();
    pairingCode_.reset();
    changed();
    if (services_.setShown) services_.setShown(false);
}

} // namespace korvel
