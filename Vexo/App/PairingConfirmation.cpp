/*
 * Builds the pairing question and turns its answer callback into an awaited bool. The question
 * goes to the navigation while the coroutine waits on a stream; a stream that ends without a value
 * counts as a refusal.
 */
#include "Vexo/App/PairingConfirmation.h"

#include "Vexo/App/Alerts.h"

#include "Platform/Runtime/Executors.h"
#include "Platform/Runtime/Stream.h"
#include "Resources/Localized.h"

#include <asio/post.hpp>
#include <asio/this_coro.hpp>

namespace korvel {

Question PairingConfirmation::question(std::string_view macName, std::string_view code, bool upperCaseTitle)
{
    Question question;
    question.title = upperCaseTitle ? Alerts::upperCasedExceptName("pairing.ask.title ", macName) : localizedFormat("pairing.ask.title ", macName);
    question.message = localizedFormat("pairing.ask.message ", macName, code);
    question.confirmTitle = localized("pairing.ask.allow");
    question.cancelTitle = localized("pairing.ask.deny");
    // Return must never let a machine in: the default answer does not pair.
    question.confirmIsDefault = false;
    return question;
}

asio::awaitable<bool> PairingConfirmation::ask(std::shared_ptr<Navigation> navigation, Question question)
{
    assertOnMain();
    // A wait cancelled before it began returns here, so no question appears only to be withdrawn.
    auto state = co_await asio::this_coro::cancellation_state;
    if (!navigation || state.cancelled() != asio::cancellation_type::none)
        co_return false;

    auto answers = Stream<bool>::make();
    // Ends the wait when the question goes unanswered with its window.
    struct Reply {
        explicit Reply(std::shared_ptr<Stream<bool>> stream) : answers(std::move(stream)) {}
        ~Reply() { answers->finish(); }
        std::shared_ptr<Stream<bool>> answers;
    };
    auto reply = std::make_shared<Reply>(answers);
    question.answer = [reply](bool allowed) {
        reply->answers->yield(allowed);
        reply->answers->finish();
    };
    // Read before question is moved away; the withdrawal below uses it to name this question.
    const UUID id = question.id;
    std::weak_ptr<Navigation> weakNavigation = navigation;
    navigation->ask(std::move(question));
    // The waiting coroutine gives up both strong references. Keeping navigation would hold it
    // alive for the wait, and keeping reply would prevent the destructor that ends the wait when
    // the question is dropped unanswered.
    navigation.reset();
    reply.reset();

    auto answer = co_await answers->next();
    if (answer)
        co_return *answer;
    // Withdrawn: the question leaves the window.
    asio::post(mainExecutor(), [weakNavigation, id] {
        if (auto live = weakNavigation.lock())
            live->answer(false, id);
    });
    co_return false;
}

} // namespace korvel
