/*
 * Closes tabs, asking first when a running program or a remote connection calls for it. closeTab
 * and closeTabs collect what runs in the tabs and let CloseQuestion decide; without a question the
 * tabs go at once, otherwise askThenApply waits for the answer and passes it to applyCloseAnswer.
 * Remote channels are reached through a tab's view, so detaching has to come before removeTab.
 * detachRemoteTabs and closeAllTabs act without asking.
 */
#include "Vexo/Workspace/Workspace.h"

#include "Platform/Runtime/Executors.h"
#include "Vexo/Remote/RemoteShellChannel.h"
#include "Vexo/Session/ShellProcess.h"

#include <unistd.h>

namespace korvel {

namespace {

asio::awaitable<void> askThenApply(std::weak_ptr<Workspace> weakSelf, CloseQuestion question, std::vector<UUID> ids,
                                   bool onlyWhileOpen)
{
    std::function<asio::awaitable<CloseAnswer>(CloseQuestion)> ask;
    // Only the callback is kept across the wait, not the workspace, so an open question doesn't
    // keep the workspace alive.
    if (auto self = weakSelf.lock()) ask = self->ask;
    if (!ask) co_return;
    auto asking = ask(std::move(question));
    auto answer = co_await std::move(asking);
    auto self = weakSelf.lock();
    if (!self) co_return;
    // An answer for a single tab that was closed meanwhile is dropped.
    if (onlyWhileOpen && !self->terminalView(ids.front())) co_return;
    self->applyCloseAnswer(ids, answer);
}

RemoteShellChannel* remoteChannel(const std::shared_ptr<TerminalViewing>& view)
{
    auto session = view ? view->session() : nullptr;
    return session ? dynamic_cast<RemoteShellChannel*>(session->channel().get()) : nullptr;
}

} // namespace

std::optional<CloseQuestion::Foreground> Workspace::foreground(const UUID& id) const
{
    auto view = terminalView(id);
    auto session = view ? view->session() : nullptr;
    if (auto shell = session ? dynamic_cast<ShellProcess*>(session->channel().get()) : nullptr) {
        auto group = ::tcgetpgrp(shell->controller());
        // A failed tcgetpgrp gives -1 and falls through to the remote entry. The second field
        // tells whether something other than the shell is in front: with shell process 500, group
        // 500 gives false and group 620 gives true.
        if (group > 0) {
            return CloseQuestion::Foreground{ShellProcess::processName(group), group != shell->processID(), std::nullopt};
        }
    }
    auto remote = remoteForegrounds.find(id);
    if (remote != remoteForegrounds.end()) return remote->second;
    return std::nullopt;
}

CloseQuestion::Foregrounds Workspace::foregrounds() const
{
    CloseQuestion::Foregrounds result;
    for (const auto& tab : navigation->tabs()) result.push_back(foreground(tab.id));
    return result;
}

void Workspace::closeTab(const UUID& id)
{
    assertOnMain();
    std::optional<std::string> remoteHost;
    if (connectedRemoteTabs.contains(id)) {
        if (auto tab = navigation->tab(id); tab && tab->host) remoteHost = tab->host->hostName();
    }
    auto question = CloseQuestion::makeCloseTab(foreground(id), remoteHost);
    // With no ask callback set, the tab closes without a question rather than staying open.
    if (!question || !ask) {
        removeTab(id);
        return;
    }
    spawnTask(mainExecutor(), askThenApply(weak(), std::move(*question), {id}, true), "Close tab");
}

void Workspace::closeTabs(std::vector<UUID> ids)
{
    assertOnMain();
    int remote = 0;
    CloseQuestion::Foregrounds list;
    for (const auto& id : ids) {
        if (connectedRemoteTabs.contains(id)) ++remote;
        list.push_back(foreground(id));
    }
    auto question = CloseQuestion::makeCloseTabs(list, remote);
    if (!question || !ask) {
        for (const auto& id : ids) removeTab(id);
        return;
    }
    spawnTask(mainExecutor(), askThenApply(weak(), std::move(*question), std::move(ids), false), "Close tabs");
}

void Workspace::applyCloseAnswer(const std::vector<UUID>& ids, CloseAnswer answer)
{
    assertOnMain();
    if (answer == CloseAnswer::cancel) return;
    for (const auto& id : ids) {
        // One answer covers the whole batch: detach applies to its connected remote tabs, while
        // the local ones are simply removed.
        if (answer == CloseAnswer::detach && connectedRemoteTabs.contains(id)) {
            if (auto channel = remoteChannel(terminalView(id))) channel->detach();
        }
        removeTab(id);
    }
}

void Workspace::detachRemoteTabs()
{
    assertOnMain();
    for (const auto& id : connectedRemoteTabs) {
        if (auto channel = remoteChannel(terminalView(id))) channel->detach();
    }
    // The tabs themselves stay; clearing the set means a later close no longer counts them as
    // connected.
    connectedRemoteTabs.clear();
}

void Workspace::closeAllTabs()
{
    assertOnMain();
    // Cleared before the removals, so that emptying the workspace here doesn't fire the callback.
    onLastTabClosed = nullptr;
    tabSaving.cancel();
    tabSaving = Task();
    // The ids are copied first, because removing tabs while walking the navigation's own list
    // could invalidate the loop.
    std::vector<UUID> ids;
    for (const auto& tab : navigation->tabs()) ids.push_back(tab.id);
    for (const auto& id : ids) removeTab(id);
    if (spareShell) {
        // This copy keeps the session alive after the spare shell is dropped, until the pool has
        // closed it.
        auto session = spareShell->session;
        dropSpareShell();
        spawnTask(poolExecutor(), Session::closeHeld(session), "Close spare shell");
    }
}

} // namespace korvel
