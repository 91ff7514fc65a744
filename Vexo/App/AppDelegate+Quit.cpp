/*
 * Carries a quit from the request to the end: shouldTerminate gathers what is still running and
 * starts answerQuit, which asks, settles the remote tabs and then quits. The asking flag is set
 * before that task starts and cleared once there is an answer, so a second request in between is
 * ignored. The task holds the delegate weakly across its waits and stops if it has gone.
 */
#include "Vexo/App/AppDelegate.h"

#include "Platform/Runtime/Executors.h"
#include "Platform/Runtime/Task.h"

namespace korvel {

namespace {

asio::awaitable<void> answerQuit(std::weak_ptr<AppDelegate> weakSelf, QPointer<QWidget> frontWindow,
                                 std::optional<CloseQuestion> question)
{
    std::optional<CloseAnswer> answer;
    if (auto self = weakSelf.lock(); self && question) {
        // The front window as it is now: it may have closed since the quit was asked for.
        MainWindow* front = nullptr;
        for (const auto& window : self->windows)
            if (frontWindow && window->window() == frontWindow) front = window.get();
        // Dropped before the wait, so an open question does not keep the delegate alive.
        self.reset();
        if (front) {
            auto asking = front->askToClose(*question);
            answer = co_await std::move(asking);
        }
    }
    auto self = weakSelf.lock();
    if (!self) co_return;
    self->finishAskingToQuit();
    // An empty answer is not equal to cancel, so a quit that needed no question goes on from here.
    if (answer == CloseAnswer::cancel) co_return;
    // A close answer exists only if a question was asked, so the question is read only when it is
    // there.
    const bool endsRemoteTabs = answer == CloseAnswer::close && std::get<CloseQuestion::Quit>(question->value).remoteTabCount > 0;
    auto settling = self->settleRemoteTabs(endsRemoteTabs);
    self.reset();
    co_await std::move(settling);
    if (auto quitting = weakSelf.lock()) quitting->quit();
}

} // namespace

void AppDelegate::shouldTerminate(bool systemInitiated)
{
    assertOnMain();
    if (isAskingToQuit_ || isTerminating_) return;
    CloseQuestion::Foregrounds foregrounds;
    int remoteTabCount = 0;
    for (const auto& window : windows) {
        for (auto& foreground : window->workspace->foregrounds()) foregrounds.push_back(std::move(foreground));
        remoteTabCount += int(window->workspace->connectedRemoteTabs.size());
    }
    // The system's quit does not wait on other computers: only running programs are named.
    int hidden = hiddenSessionCount ? hiddenSessionCount() : 0;
    if (systemInitiated) remoteTabCount = hidden = 0;
    auto question = CloseQuestion::makeQuit(foregrounds, remoteTabCount, hidden);
    MainWindow* front = frontWindow();
    isAskingToQuit_ = true;
    spawnTask(mainExecutor(), answerQuit(weak(), front ? front->window() : nullptr, std::move(question)), "Quit");
}

void AppDelegate::finishAskingToQuit()
{
    isAskingToQuit_ = false;
}

} // namespace korvel
