#include "Vexo/App/MainWindow.h"

#include "Platform/Runtime/Executors.h"
#include "Platform/Runtime/Task.h"
#include "Vexo/App/AlertSheet.h"

namespace korvel {

void MainWindow::shouldClose()
{
    if (isClosing_ || isAskingToClose_) return;
    // The last window that keeps nothing alive: quitting asks its own question for every window.
    if (quitsOnClose()) {
        if (quit) quit();
        return;
    }
    auto question = CloseQuestion::makeCloseWindow(workspace->foregrounds(), int(workspace->connectedRemoteTabs.size()));
    if (!question) {
        close();
        return;
    }
    isAskingToClose_ = true;
    spawnTask(mainExecutor(), [](MainWindow* self, QPointer<QWidget> window, CloseQuestion question) -> asio::awaitable<void> {
        if (!window) co_return;
        auto asking = self->askToClose(std::move(question));
        const CloseAnswer answer = co_await std::move(asking);
        // The window lives exactly as long as its controller.
        if (!window) co_return;
        self->isAskingToClose_ = false;
        if (answer == CloseAnswer::cancel) co_return;
        if (answer == CloseAnswer::detach) self->workspace->detachRemoteTabs();
        self->close();
    }(this, window_, std::move(*question)), "Close window");
}

void MainWindow::close()
{
    if (isClosing_) return;
    isClosing_ = true;
    willClose();
    if (window_) window_->hide();
    if (onClose) onClose(*this);
}

void MainWindow::willClose()
{
    // Whoever waits for an answer in this window gets the safe one.
    if (auto pending = navigation->question()) navigation->answer(false, pending->id);
    while (auto* sheet = AlertSheet::front(window_)) sheet->press(-1);
    workspace->closeAllTabs();
}

} // namespace korvel
