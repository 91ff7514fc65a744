/*
 * Follows the environment of a local shell and stores its reports in the tab. followEnvironment
 * raises the shell's flag and requests a report, at once at a prompt; otherwise it notes the tab
 * in environmentReportsWanted, and askForWantedEnvironmentReport sends the request later.
 * applyEnvironmentReport takes in what comes back. A follow lasts until its coroutine is
 * cancelled, and then lowers the flag if it is still the tab's current one.
 */
#include "Vexo/Workspace/Workspace.h"

#include "Platform/Runtime/Executors.h"
#include "Vexo/Session/ShellProcess.h"

#include <asio/steady_timer.hpp>
#include <asio/use_awaitable.hpp>

namespace korvel {

namespace {

ShellProcess* localShell(const std::shared_ptr<Session>& session)
{
    return session ? dynamic_cast<ShellProcess*>(session->channel().get()) : nullptr;
}

// The key the shell integration binds to an environment report.
constexpr std::string_view reportRequest = "\x1b[99;98~";

} // namespace

void Workspace::applyEnvironmentReport(const std::string& report, const UUID& id)
{
    assertOnMain();
    navigation->updateTab(id, [&](Tab& tab) {
        if (tab.environment) tab.environment->applyReport(report);
    });
}

void Workspace::setVariableEdit(std::optional<VariableEdit> edit, const UUID& id)
{
    assertOnMain();
    navigation->updateTab(id, [&](Tab& tab) { tab.variableEdit = std::move(edit); });
}

std::shared_ptr<Session> Workspace::sessionForVariableChange(const UUID& id, const std::string& name) const
{
    auto tab = navigation->tab(id);
    // A null result refuses the change: the shell must be local, integrated and waiting at its
    // prompt, and the name must be valid.
    if (!tab || !tab->isAtPrompt || !isVariableName(name)) return nullptr;
    auto shellSession = session(id);
    auto shell = localShell(shellSession);
    if (!shell || !shell->isIntegrated()) return nullptr;
    return shellSession;
}

void Workspace::askForWantedEnvironmentReport(const UUID& id)
{
    // Erasing doubles as the test, so each wish is sent at most once and a prompt without one
    // sends nothing.
    if (!environmentReportsWanted.erase(id)) return;
    if (auto shell = localShell(session(id))) shell->write(reportRequest);
}

asio::awaitable<void> Workspace::followEnvironment(UUID id)
{
    assertOnMain();
    auto shellSession = session(id);
    auto shell = localShell(shellSession);
    if (!shell || !shell->environmentFlag() || !environmentFlags) co_return;
    auto flag = *shell->environmentFlag();
    auto flags = *environmentFlags;
    // Marks this follow as the tab's latest. If a second one starts for the same tab, the first
    // finds a foreign mark when it ends and leaves the flag raised for its successor.
    auto followID = UUID::make();
    environmentFollows[id] = followID;
    flags.raiseFlag(flag);
    // The request is terminal input, so during a command it would reach that command instead of
    // the shell.
    if (auto tab = navigation->tab(id); tab && tab->isAtPrompt)
        shell->write(reportRequest);
    else
        environmentReportsWanted.insert(id);
    // Releases the session before the long wait, so that a follow doesn't keep a closed tab's
    // session alive. The raw pointer is cleared with it because it could dangle from here on.
    shell = nullptr;
    shellSession.reset();

    auto weakSelf = weak();
    auto executor = co_await asio::this_coro::executor;
    asio::steady_timer timer(executor);
    // Wakes once an hour; a cancellation ends the wait (and any later await) with an error.
    try {
        for (;;) {
            timer.expires_after(std::chrono::hours(1));
            co_await timer.async_wait(asio::use_awaitable);
        }
    } catch (const std::system_error&) {
    }
    auto self = weakSelf.lock();
    if (!self) co_return;
    if (auto follow = self->environmentFollows.find(id); follow != self->environmentFollows.end() && follow->second == followID) {
        self->environmentFollows.erase(follow);
        self->environmentReportsWanted.erase(id);
        try {
            flags.lowerFlag(flag);
        } catch (const std::exception&) {
        }
    }
}

} // namespace korvel
