/*
 * Puts pairing questions to a Navigation and checks which outcomes allow the pairing. The
 * fixture's io_context is made the main executor and advances only inside run(), which polls it
 * until a condition holds. ask() starts the question as a coroutine and returns once a question
 * shows or an answer is in; a test then acts on the Navigation and calls run() again so that the
 * result reaches `answer`. The last test checks the texts alone, without the fixture.
 */
#include "Vexo/App/PairingConfirmation.h"

#include "Platform/Runtime/Executors.h"
#include "Platform/Testing/TestSupport.h"
#include "Resources/Localized.h"

#include <asio/co_spawn.hpp>
#include <asio/experimental/awaitable_operators.hpp>
#include <asio/io_context.hpp>
#include <asio/steady_timer.hpp>
#include <asio/use_awaitable.hpp>
#include <gtest/gtest.h>

#include <QString>

using namespace korvel;
using namespace std::chrono_literals;
using namespace asio::experimental::awaitable_operators;

namespace {

struct PairingTest : ::testing::Test {
    asio::io_context main;
    std::shared_ptr<Navigation> navigation;
    std::optional<bool> answer;

    void SetUp() override
    {
        setMainExecutor(main.get_executor());
        navigation = std::make_shared<Navigation>();
    }

    void run(bool (*until)(PairingTest&))
    {
        ASSERT_TRUE(test::waitUntil([&] {
            // A poll that runs out of work leaves the context stopped, and a stopped context runs
            // no handlers until it is restarted, so each round restarts it first.
            main.restart();
            main.poll();
            return until(*this);
        }));
    }

    // Asks, racing an answer time as the remote-tab host does.
    void ask(std::chrono::milliseconds answerTime = 10s)
    {
        auto question = PairingConfirmation::question("studio", "123 456", false);
        // The coroutine takes its values as parameters, which are kept in its frame. Captures
        // would live in the lambda object, which is gone once this statement ends, while the
        // coroutine is still suspended.
        asio::co_spawn(main, [](std::shared_ptr<Navigation> navigation, Question question,
                                std::chrono::milliseconds answerTime) -> asio::awaitable<bool> {
            asio::steady_timer timer(co_await asio::this_coro::executor, answerTime);
            // The side that finishes first cancels the other: an answer stops the timer, and the
            // timer running out cancels the question.
            auto result = co_await (PairingConfirmation::ask(std::move(navigation), std::move(question))
                                    || timer.async_wait(asio::use_awaitable));
            // Index 0 means the question finished first. It is tested before std::get<0>, which
            // would throw when the timer won.
            co_return result.index() == 0 && std::get<0>(result);
        }(navigation, std::move(question), answerTime), [this](std::exception_ptr, bool allowed) { answer = allowed; });
        // Without a Navigation no question can show, so the wait then ends on the answer alone.
        run([](PairingTest& t) { return (t.navigation && t.navigation->question()) || t.answer.has_value(); });
    }
};

} // namespace

TEST_F(PairingTest, OnlyTheAllowButtonPairs)
{
    struct Case {
        const char* name;
        std::function<void(PairingTest&)> act;
        bool allowed;
    };
    const std::vector<Case> cases{
        {"allow", [](PairingTest& t) { t.navigation->answer(true, t.navigation->question()->id); }, true},
        {"deny", [](PairingTest& t) { t.navigation->answer(false, t.navigation->question()->id); }, false},
        {"another question takes its place", [](PairingTest& t) { t.navigation->ask(Question{}); }, false},
        {"the window goes", [](PairingTest& t) { t.navigation.reset(); }, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        navigation = std::make_shared<Navigation>();
        // An answer left from the previous case would end both waits below at once.
        answer.reset();
        ask();
        ASSERT_TRUE(navigation->question());
        EXPECT_EQ(navigation->question()->confirmTitle, localized("pairing.ask.allow"));
        EXPECT_EQ(navigation->question()->cancelTitle, localized("pairing.ask.deny"));
        c.act(*this);
        run([](PairingTest& t) { return t.answer.has_value(); });
        EXPECT_EQ(*answer, c.allowed);
    }
}

TEST_F(PairingTest, NoAnswerInTimeRefusesAndWithdrawsTheQuestion)
{
    ask(50ms);
    ASSERT_TRUE(navigation->question());
    run([](PairingTest& t) { return t.answer.has_value() && !t.navigation->question(); });
    EXPECT_FALSE(*answer);
    // A late click on the withdrawn question changes nothing.
    navigation->answer(true, UUID::make());
    EXPECT_FALSE(*answer);
}

TEST_F(PairingTest, WithoutAWindowNothingIsAskedAndThePairingIsRefused)
{
    navigation.reset();
    ask();
    // An empty optional is not equal to false, so this also checks that an answer came.
    EXPECT_EQ(answer, false);
}

TEST(PairingQuestion, AShoutingLookUpperCasesTheTitleButNotTheMachinesName)
{
    const auto plain = PairingConfirmation::question("studio-mac", "123 456", false);
    const auto shouting = PairingConfirmation::question("studio-mac", "123 456", true);
    EXPECT_EQ(plain.title, localizedFormat("pairing.ask.title ", "studio-mac"));
    // The \x01 stands where the name goes and has no upper case, so it can be found again after
    // upper-casing to put the name back unchanged.
    const std::string upper = QString::fromStdString(localizedFormat("pairing.ask.title ", "\x01")).toUpper().toStdString();
    EXPECT_EQ(shouting.title, upper.substr(0, upper.find('\x01')) + "studio-mac" + upper.substr(upper.find('\x01') + 1));
    EXPECT_NE(shouting.title, plain.title);
    EXPECT_FALSE(plain.confirmIsDefault);
    EXPECT_FALSE(shouting.confirmIsDefault);
    EXPECT_NE(shouting.message.find("studio-mac"), std::string::npos);
    EXPECT_NE(shouting.message.find("123 456"), std::string::npos);
}
