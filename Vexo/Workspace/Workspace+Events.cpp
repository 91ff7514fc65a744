/*
 * Turns what a session reports into tab state, prompt contents and desktop notifications.
 * followSessionEvents runs the loop for one session and hands each event to a small method, most
 * of which write through navigation->updateTab. updateForeground takes the program and folder from
 * the process itself instead of the shell's output, and a new folder starts a lookup of its root.
 * Each prompt restarts followPrompt, which carries widgets from promptState to the view and the
 * session. These loops hold the workspace weakly while they wait, so every wake-up has to check
 * that it still exists.
 */
#include "Vexo/Workspace/Workspace.h"

#include "Platform/Runtime/Executors.h"
#include "Platform/Runtime/MemoryRelease.h"
#include "Resources/Localized.h"
#include "Vexo/Session/ShellProcess.h"

#include <filesystem>
#include <system_error>

#include <unistd.h>

namespace korvel {

namespace {

asio::awaitable<void> lookUpRoot(std::weak_ptr<Workspace> weakSelf, UUID id, std::string directory)
{
    decltype(Workspace::findRoot) findRoot;
    // The callback is copied, so it stays valid if the workspace goes away during the lookup.
    if (auto self = weakSelf.lock()) findRoot = self->findRoot;
    if (!findRoot) co_return;
    auto root = co_await findRoot(directory);
    auto self = weakSelf.lock();
    if (!self) co_return;
    auto tab = self->navigation->tab(id);
    // A reply for a directory the tab has already left is dropped.
    if (!tab || tab->directory != directory) co_return;
    self->navigation->updateTab(id, [&](Tab& tab) { tab.root = root; });
}

asio::awaitable<void> handOverPrompt(std::shared_ptr<Session> session, NativePrompt prompt)
{
    co_await session->setNativePrompt(std::move(prompt));
}

ShellProcess* localShell(const Session& session) { return dynamic_cast<ShellProcess*>(session.channel().get()); }

} // namespace

bool Workspace::isTrustedDirectory(const std::string& reported, const std::optional<std::string>& actual)
{
    if (!actual) return false;
    if (reported == *actual) return true;
    std::error_code error;
    // The shell's real folder has its links resolved, while the reported one may still contain
    // them. If /tmp/link points to /srv/app, a report of /tmp/link matches an actual /srv/app. An
    // unknown actual folder matches nothing.
    auto resolved = std::filesystem::weakly_canonical(reported, error);
    return !error && resolved == std::filesystem::path(*actual);
}

void Workspace::updateForeground(const UUID& id, const Session& session)
{
    assertOnMain();
    auto shell = localShell(session);
    if (!shell) return;
    auto group = ::tcgetpgrp(shell->controller());
    std::optional<std::string> name = group >= 1 ? ShellProcess::processName(group) : std::nullopt;
    auto directory = shell->currentDirectory();
    // When neither can be read, for instance because the shell has ended, the tab keeps its last
    // known values.
    if (!name && !directory) return;
    auto tab = navigation->tab(id);
    if (!tab) return;
    // Arguments read in the instant of an exec can be missing: they are read again on the next
    // frame rather than left empty for the program's whole run.
    const bool isProgram = name && *name != shellName();
    // For the shell itself isProgram is false, so its missing arguments don't cause an update on
    // every call.
    if (tab->program != name || (isProgram && !tab->arguments)) {
        std::optional<std::vector<std::string>> arguments;
        if (isProgram) {
            auto again = ::tcgetpgrp(shell->controller());
            if (again >= 1) arguments = ShellProcess::processArguments(again);
        }
        navigation->updateTab(id, [&](Tab& tab) {
            tab.program = name;
            tab.arguments = arguments;
        });
    }
    tab = navigation->tab(id);
    // A folder that can't be read clears the tab's folder but starts no root lookup. A reply still
    // on its way is then dropped by lookUpRoot, because the folders no longer match.
    if (tab && tab->directory != directory) {
        navigation->updateTab(id, [&](Tab& tab) { tab.directory = directory; });
        if (directory) updateRoot(id, *directory);
    }
}

void Workspace::updateRoot(const UUID& id, const std::string& directory)
{
    if (findRoot) spawnTask(mainExecutor(), lookUpRoot(weak(), id, directory), "Repository root");
}

asio::awaitable<std::vector<Block>> Workspace::openTabBlocks()
{
    auto self = shared_from_this();
    // The sessions are collected before the first wait, since tabs can open or close while blocks
    // are being fetched. The shared pointers keep them usable even if their tabs close meanwhile.
    std::vector<std::shared_ptr<Session>> sessions;
    for (const auto& tab : navigation->tabs()) {
        auto view = tab.isLocalTerminal() ? terminalView(tab.id) : nullptr;
        if (auto session = view ? view->session() : nullptr) sessions.push_back(session);
    }
    std::vector<Block> result;
    for (const auto& session : sessions) {
        auto blocks = co_await session->blocks();
        for (auto& block : blocks) {
            if (!block.command.empty()) result.push_back(std::move(block));
        }
    }
    co_return result;
}

void Workspace::setAtPrompt(bool atPrompt, const UUID& id)
{
    navigation->updateTab(id, [&](Tab& tab) { tab.isAtPrompt = atPrompt; });
    // Now the shell reads its input again, so a request postponed by followEnvironment can go out.
    if (atPrompt) askForWantedEnvironmentReport(id);
}

void Workspace::setCommandLine(std::optional<std::string> line, const UUID& id)
{
    navigation->updateTab(id, [&](Tab& tab) { tab.commandLine = line; });
}

void Workspace::recordCommandEnd(std::optional<int> exitCode, const UUID& id)
{
    navigation->updateTab(id, [&](Tab& tab) {
        // An end without an exit code leaves the earlier mark as it was; only a known code of 0
        // clears it.
        if (exitCode) tab.hasFailedCommand = *exitCode != 0;
        tab.commandLine.reset();
    });
}

asio::awaitable<void> Workspace::followSessionEvents(std::weak_ptr<Workspace> weakSelf, std::shared_ptr<Session> session,
                                                     UUID id, std::weak_ptr<TerminalViewing> view)
{
    auto events = session->events();
    std::optional<std::string> lastDirectory;
    Task promptTask;
    while (auto event = co_await events->next()) {
        // Held for one event only, never across the wait for the next.
        auto self = weakSelf.lock();
        if (!self) break;
        if (event->is<ShellEvent::PromptStarted>()) {
            // A hidden tab draws no frames: its program and folder are read here too, so its title
            // follows what ran and where the shell went without being shown.
            self->updateForeground(id, *session);
            self->setAtPrompt(true, id);
            self->setCommandLine(std::nullopt, id);
            self->refreshInspection(id);
            self->requestGitPanelRead(id);
            self->refreshIncompleteFiles(id);
            self->startProfileReload();
            // Empty until a reported folder has passed the check below, so no prompt is followed
            // before that. The former follow is cancelled first, which leaves one for each
            // session.
            if (lastDirectory && self->promptState) {
                promptTask.cancel();
                promptTask = spawnTask(mainExecutor(), followPrompt(weakSelf, *lastDirectory, view), "Prompt follow");
            }
            // A prompt ends a run of work (the command's output, the reads above, the window's
            // repaint), the launch's last one included; what it freed is given back once that has
            // settled, not kept by the allocator while the window idles.
            releaseFreedMemorySoon();
        } else if (auto changed = event->as<ShellEvent::DirectoryChanged>()) {
            // OSC 7 carries no signature: any program can print one. Only the directory the shell
            // really is in may point the prompt's git state somewhere.
            auto shell = localShell(*session);
            if (shell && isTrustedDirectory(changed->directory, shell->currentDirectory())) {
                lastDirectory = changed->directory;
            }
        } else if (auto started = event->as<ShellEvent::CommandStarted>()) {
            self->setAtPrompt(false, id);
            self->setCommandLine(started->command.empty() ? std::nullopt : std::optional(started->command), id);
        } else if (auto ended = event->as<ShellEvent::CommandEnded>()) {
            self->recordCommandEnd(ended->exitCode, id);
            self->updateForeground(id, *session);
        } else if (auto block = event->as<ShellEvent::BlockEnded>()) {
            self->notifyCommandEnded(block->block, id);
        } else if (auto bell = event->as<ShellEvent::BellRang>()) {
            self->notifyBell(bell->time, id);
        } else if (auto note = event->as<ShellEvent::NotificationRequested>()) {
            self->postNotification(note->title, note->body, id);
        } else if (auto report = event->as<ShellEvent::EnvironmentReported>()) {
            self->applyEnvironmentReport(report->report, id);
        } else if (auto title = event->as<ShellEvent::TitleChanged>()) {
            self->setRemoteTabTitle(title->title, id);
        }
    }
    // The prompt follow has a stream of its own and would otherwise go on waiting after this
    // session's events have ended.
    promptTask.cancel();
}

asio::awaitable<void> Workspace::followPrompt(std::weak_ptr<Workspace> weakSelf, std::string directory,
                                              std::weak_ptr<TerminalViewing> weakView)
{
    auto widgets = PromptState::WidgetStream::make();
    {
        // The inner scope drops the strong reference before the loop below starts to wait.
        auto self = weakSelf.lock();
        if (!self || !self->promptState) co_return;
        self->promptState->follow(directory, widgets);
    }
    while (auto widget = co_await widgets->next()) {
        auto view = weakView.lock();
        if (!view) continue;
        NativePrompt prompt{directory, *widget};
        auto old = view->nativePrompt();
        view->setNativePrompt(prompt);
        // An unchanged prompt needs neither a message to the session nor a redraw.
        if (old == prompt) continue;
        if (auto session = view->session()) spawnTask(mainExecutor(), handOverPrompt(session, prompt), "Native prompt");
        view->requestDraw();
    }
    widgets->cancel();
}

bool Workspace::isInFront(const UUID& id) const
{
    // Without an isWindowInFront callback no tab counts as in front, so notifications are still
    // posted.
    return isWindowInFront && isWindowInFront() && navigation->selectedTabID() == id;
}

void Workspace::postNotification(const std::string& title, const std::string& body, const UUID& id)
{
    assertOnMain();
    auto tab = navigation->tab(id);
    if (!tab || isInFront(id)) return;
    if (post) post(DesktopNotification{id, title.empty() ? tabTitle(*tab) : title, body});
}

void Workspace::notifyBell(Timestamp time, const UUID& id)
{
    assertOnMain();
    auto tab = navigation->tab(id);
    if (!tab || isInFront(id)) return;
    // Suppressed bells don't move the stored time, so constant ringing still gets through now and
    // then: of bells at 0, 20 and 35 seconds, the first and the last are posted. Bells in the
    // front tab return earlier and don't start the pause.
    if (tab->lastBellNotification && time - *tab->lastBellNotification < std::chrono::seconds(30)) return;
    navigation->updateTab(id, [&](Tab& tab) { tab.lastBellNotification = time; });
    tab = navigation->tab(id);
    if (post) post(DesktopNotification{id, tabTitle(*tab), localized("notification.bell.body")});
}

void Workspace::notifyCommandEnded(const Block& block, const UUID& id)
{
    assertOnMain();
    auto tab = navigation->tab(id);
    if (!tab || !block.exitCode || !block.ended) return;
    auto duration = std::chrono::duration_cast<std::chrono::seconds>(*block.ended - block.started);
    // Compares the exact time, not the whole seconds used for the text: 9.9 seconds stays silent,
    // 10 is announced, and 12.9 is shown as 12s.
    if (*block.ended - block.started < std::chrono::seconds(10)) return;
    if (isInFront(id)) return;
    auto text = durationText(duration);
    auto body = *block.exitCode == 0 ? localizedFormat("notification.command.finished ", text)
                                     : localizedFormat("notification.command.failed ", *block.exitCode, text);
    if (post) post(DesktopNotification{id, block.command.empty() ? tabTitle(*tab) : block.command, body});
}

std::string Workspace::durationText(std::chrono::seconds duration)
{
    // Narrow units, at most two of them, zero units left out: "1h 2m", "2m 5s", "12s".
    auto total = duration.count();
    // Each unit takes what the larger one leaves over: 3725 seconds give 1, 2 and 5.
    auto hours = total / 3600, minutes = total % 3600 / 60, seconds = total % 60;
    std::vector<std::string> parts;
    if (hours) parts.push_back(std::to_string(hours) + "h");
    if (minutes) parts.push_back(std::to_string(minutes) + "m");
    if (seconds) parts.push_back(std::to_string(seconds) + "s");
    if (parts.empty()) return "0s";
    // Drops the seconds when all three units are present, without rounding: 3725 seconds become
    // "1h 2m". With no minutes the seconds stay, so 3605 becomes "1h 5s".
    if (parts.size() > 2) parts.resize(2);
    return parts.size() == 1 ? parts[0] : parts[0] + " " + parts[1];
}

} // namespace korvel
