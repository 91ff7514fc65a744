// The window's question dialog driven through a view host: Return, Escape and clicks answer the
// pending question once, a question whose yes is risky keeps Return on Cancel, and a stale
// button answers nothing.
#include "Vexo/Dialogs/WindowQuestionDialog.h"
#include "Platform/Testing/Await.h"

#include "Vexo/Configuration/ThemeEnvironment.h"

#include "Platform/Runtime/Executors.h"
#include "Platform/UI/ViewHost.h"

#include <asio/io_context.hpp>
#include <gtest/gtest.h>

namespace korvel {
namespace {

struct QuestionFixture {
    asio::io_context main;
    std::shared_ptr<Navigation> navigation;
    std::vector<std::string> answers;
    ui::ViewHost host{korvel::test::idleExecutor(), [this](ui::BuildContext&) {
        return ui::ZStack({ui::View(ui::Spacer()), WindowQuestionDialog(navigation)});
    }};
    Observers::Token token;

    explicit QuestionFixture(Theme theme = Theme::minimal(Theme::Appearance::dark))
    {
        setMainExecutor(main.get_executor());
        navigation = std::make_shared<Navigation>();
        token = navigation->observers.observe([this] { host.invalidate(); });
        host.setEnvironmentValue<ThemeKey>(theme);
        host.setSize({700, 500});
        host.update();
    }
    Question question(std::string title, bool confirmIsDefault = true)
    {
        Question q;
        q.title = title;
        q.message = "Message of " + title;
        q.confirmTitle = "Allow";
        q.cancelTitle = "Don't Allow";
        q.confirmIsDefault = confirmIsDefault;
        q.answer = [this, title](bool yes) { answers.push_back(title + (yes ? " yes" : " no")); };
        return q;
    }
    void ask(Question q)
    {
        navigation->ask(std::move(q));
        host.update();
    }
};

TEST(QuestionDialog, ReturnEscapeAndClicksAnswerOnceAndCloseTheDialog)
{
    struct Case {
        bool confirmIsDefault;
        std::function<void(QuestionFixture&)> act;
        std::string expected;
    };
    auto key = [](ui::Key k) { return [k](QuestionFixture& f) { EXPECT_TRUE(f.host.keyPress(ui::KeyCombo::of(k))); }; };
    // A real click: pressed and released at the middle of the button.
    auto click = [](const char* title) {
        return [title](QuestionFixture& f) {
            auto* e = f.host.find(title);
            ASSERT_NE(e, nullptr);
            ui::Point p{e->frame.midX(), e->frame.midY()};
            f.host.pointerDown(p);
            f.host.pointerUp(p);
        };
    };
    const std::vector<Case> cases{
        {true, key(ui::Key::returnKey), "Pair yes"},
        {true, key(ui::Key::escape), "Pair no"},
        {true, click("Allow"), "Pair yes"},
        {true, click("Don't Allow"), "Pair no"},
        // The risky question: Return is the safe answer, Escape too; only a click allows.
        {false, key(ui::Key::returnKey), "Pair no"},
        {false, key(ui::Key::escape), "Pair no"},
        {false, click("Allow"), "Pair yes"},
    };
    for (const auto& c : cases) {
        QuestionFixture f;
        f.ask(f.question("Pair", c.confirmIsDefault));
        ASSERT_NE(f.host.find("Pair"), nullptr);
        c.act(f);
        EXPECT_EQ(f.answers, std::vector<std::string>{c.expected}) << "confirm default " << c.confirmIsDefault;
        EXPECT_FALSE(f.navigation->question());
        EXPECT_EQ(f.host.find("Pair"), nullptr) << "the dialog goes with its question";
        EXPECT_FALSE(f.host.keyPress(ui::KeyCombo::of(ui::Key::returnKey))) << "no second answer";
        EXPECT_EQ(f.answers.size(), 1u);
    }
}

TEST(QuestionDialog, ShowsTheNewestQuestionAndAStaleButtonAnswersNothing)
{
    QuestionFixture f;
    f.ask(f.question("First"));
    // The second question arrives before the window redrew: the first is answered no, and the
    // still drawn button of the first question must not answer the second.
    f.navigation->ask(f.question("Second"));
    EXPECT_TRUE(f.host.keyPress(ui::KeyCombo::of(ui::Key::returnKey)));
    EXPECT_EQ(f.answers, std::vector<std::string>{"First no"});
    ASSERT_TRUE(f.navigation->question());
    EXPECT_EQ(f.navigation->question()->title, "Second");
    f.host.update();
    EXPECT_NE(f.host.find("Second"), nullptr);
    EXPECT_EQ(f.host.find("First"), nullptr);

    // An asker that asks again from its answer sees its new question shown.
    auto again = f.question("Again");
    auto second = f.question("Second");
    second.answer = [&](bool) { f.navigation->ask(again); };
    f.ask(second);
    EXPECT_TRUE(f.host.keyPress(ui::KeyCombo::of(ui::Key::escape)));
    EXPECT_NE(f.host.find("Again"), nullptr);
}

TEST(QuestionDialog, TextsAreShownVerbatimAndNeverUpperCased)
{
    QuestionFixture f(Theme::crt(Theme::Appearance::dark, Configuration::Phosphor::green));
    auto q = f.question("<b>mac</b> & co");
    q.confirmTitle = "";
    f.ask(q);
    auto* title = f.host.find("<b>mac</b> & co");
    ASSERT_NE(title, nullptr);
    EXPECT_EQ(title->environment.get<ui::TextStyleKey>().textCase, ui::TextCase::none);
    EXPECT_NE(f.host.find("Message of <b>mac</b> & co"), nullptr);
    // An empty confirm title gives an empty button that still answers.
    EXPECT_TRUE(f.host.keyPress(ui::KeyCombo::of(ui::Key::returnKey)));
    EXPECT_EQ(f.answers, std::vector<std::string>{"<b>mac</b> & co yes"});
}

} // namespace
} // namespace korvel
