/*
 * Fills the window with tabs from three sources: paths to open, saved tabs and a named profile.
 * Where a path or profile needs a shell, a session is obtained first, from the workspace's spare
 * shell when it fits, and then handed to the workspace as a tab. A std::exception while starting a
 * shell is caught here, logged and told to the user through showStartFailure, so it does not reach
 * the caller.
 */
#include "Vexo/App/MainWindow.h"

#include "Platform/Log/Error.h"
#include "Platform/Log/Logger.h"
#include "Platform/Runtime/Executors.h"
#include "Platform/Runtime/Task.h"
#include "Vexo/App/AlertSheet.h"

#include <filesystem>

namespace korvel {

namespace {
const Logger log{"MainWindow"};
} // namespace

void MainWindow::open(const std::vector<std::string>& paths)
{
    // Each item selects its tab as it opens (a file that is open already, its tab): the last one
    // stays selected.
    for (const auto& path : paths) {
        // The error_code form does not throw: a missing or unreadable path gives false and goes to
        // a file tab.
        std::error_code error;
        if (!std::filesystem::is_directory(path, error)) {
            // A file, or nothing at all: the file tab says which.
            workspace->openFileTab(path);
            continue;
        }
        try {
            std::shared_ptr<Session> session;
            if (path == workspace->home) {
                // The session is copied out first, so that it is already held here when the spare
                // is dropped.
                if (workspace->spareShell) session = workspace->spareShell->session;
                workspace->dropSpareShell();
            }
            if (!session) session = workspace->makeSession(path, std::nullopt);
            Tab tab;
            tab.directory = path;
            // Has to come before addTab, which gets the session moved into it.
            tab.environment = workspace->tabEnvironment(*session, std::nullopt, std::nullopt);
            workspace->addTab(std::move(tab), std::move(session));
        } catch (const std::exception& failure) {
            // The rest is not opened: one alert, not one per folder.
            log.error("Could not open a tab: {}", errorLogText(failure));
            showStartFailure();
            break;
        }
    }
}

void MainWindow::restore(std::optional<SavedTabs> saved)
{
    try {
        workspace->restore(std::move(saved));
    } catch (const std::exception& failure) {
        log.error("Could not restore the tabs: {}", errorLogText(failure));
        showStartFailure();
    }
}

void MainWindow::openProfileTab(const std::string& profile)
{
    try {
        std::optional<Dotenv> variables;
        std::shared_ptr<Session> session;
        if (workspace->profileStore) {
            if (auto text = workspace->profileStore->profileText(profile)) {
                variables = Dotenv::parse(*text);
                session = workspace->makeSession(workspace->home, variables);
            }
        }
        if (!session) {
            // The profile cannot be read: a plain home tab.
            if (workspace->spareShell) session = workspace->spareShell->session;
            workspace->dropSpareShell();
            if (!session) session = workspace->makeSession(workspace->home, std::nullopt);
        }
        // `variables` is set only if the profile was read, so a fallback tab does not carry the
        // profile's name.
        workspace->addNewTab(std::move(session), std::nullopt, variables ? std::optional(profile) : std::nullopt, variables);
    } catch (const std::exception& failure) {
        log.error("Could not open a tab: {}", errorLogText(failure));
        showStartFailure();
    }
}

void MainWindow::showStartFailure()
{
    log.notice("Telling that a shell could not start");
    // The window and theme are parameters and not captures: parameters are kept in the coroutine's
    // own frame, while captures would end with this temporary lambda. The controller is not used,
    // so the window may close meanwhile.
    spawnTask(mainExecutor(), [](QPointer<QWidget> window, Theme theme) -> asio::awaitable<void> {
        auto showing = runAlertSheet(window, std::move(theme), Alerts::startFailure());
        co_await std::move(showing);
    }(window_, workspace->theme), "Start failure");
}

} // namespace korvel
