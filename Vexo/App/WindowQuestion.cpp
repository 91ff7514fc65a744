#include "Vexo/App/WindowQuestion.h"

#include "Vexo/App/AwaitAnswer.h"

#include <asio/this_coro.hpp>

namespace korvel {

asio::awaitable<bool> askInWindow(std::shared_ptr<Navigation> navigation, QuestionTexts texts)
{
    assertOnMain();
    const UUID id = UUID::make();
    auto makeQuestion = [&](std::function<void(bool)> answer) {
        Question question;
        question.id = id;
        question.title = texts.title;
        question.message = texts.message;
        question.confirmTitle = texts.confirmTitle;
        question.cancelTitle = texts.cancelTitle;
        question.answer = std::move(answer);
        return question;
    };
    const auto cancellation = co_await asio::this_coro::cancellation_state;
    if (cancellation.cancelled() != asio::cancellation_type::none) {
        // Still replaces what was pending, as any new question does.
        navigation->ask(makeQuestion({}));
        navigation->answer(false, id);
        co_return false;
    }
    std::weak_ptr<Navigation> weakNavigation = navigation;
    auto answer = awaitAnswer<bool>(
        [&](std::function<void(bool)> resume) { navigation->ask(makeQuestion(std::move(resume))); },
        [weakNavigation, id] {
            if (auto pending = weakNavigation.lock()) pending->answer(false, id);
        });
    co_return co_await std::move(answer);
}

} // namespace korvel
