/*
 * Puts the window's questions to the user and turns the replies into plain results for the
 * workspace and the closing code. A question goes either through navigation with askInWindow or to
 * an alert sheet. The functions that show a sheet check the window first and, if it is gone,
 * return at once with the answer that changes nothing.
 */
#include "Vexo/App/MainWindow.h"

#include "Platform/Log/Logger.h"
#include "Resources/Localized.h"
#include "Vexo/App/AlertSheet.h"

#include <QGuiApplication>

namespace korvel {

namespace {
const Logger log{"MainWindow"};
} // namespace

asio::awaitable<bool> MainWindow::ask(QuestionTexts texts)
{
    return askInWindow(navigation, std::move(texts));
}

asio::awaitable<CloseAnswer> MainWindow::askToClose(CloseQuestion question)
{
    // Nothing of the controller is touched after the sheet ends: the window may be gone by then.
    // A window that is gone keeps everything, as cancelling would.
    if (!window_) co_return CloseAnswer::cancel;
    // The question stays in this coroutine, since it is needed again to turn the button number
    // into an answer.
    auto alert = Alerts::close(question, QGuiApplication::applicationDisplayName().toStdString());
    auto showing = runAlertSheet(window_, workspace->theme, std::move(alert));
    const int button = co_await std::move(showing);
    co_return Alerts::closeAnswer(question, button);
}

asio::awaitable<bool> MainWindow::confirmTrash(std::string name)
{
    if (!window_) co_return false;
    if (workspace->theme.isCRT) {
        auto asking = askInWindow(navigation, {Alerts::upperCasedTrashTitle(name), localized("trash.confirm.message"),
                                               localized("trash.confirm.move"), localized("trash.confirm.cancel")});
        co_return co_await std::move(asking);
    }
    auto showing = runAlertSheet(window_, workspace->theme, Alerts::trashConfirmation(name));
    // Button 0 confirms the move; every other result counts as no.
    co_return co_await std::move(showing) == 0;
}

asio::awaitable<void> MainWindow::reportTrashFailure(std::string name, std::string reason)
{
    if (!window_) co_return;
    // The reason goes to the log alone; the sheet gets just the name.
    log.error("Could not move an item to the Trash: {}", reason);
    auto showing = runAlertSheet(window_, workspace->theme, Alerts::trashFailure(name));
    co_await std::move(showing);
}

bool MainWindow::hasSheet() const
{
    // Feeds isBusy in menuCommands, so a sheet on this window disables its menu commands.
    return AlertSheet::front(window_) != nullptr;
}

} // namespace korvel
