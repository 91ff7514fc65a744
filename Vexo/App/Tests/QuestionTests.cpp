// The texts and answers of close, quit and trash alerts, and questions asked inside a window.
#include "Vexo/App/Alerts.h"
#include "Vexo/App/WindowQuestion.h"
#include "Vexo/Workspace/Tests/WorkspaceTestSupport.h"

#include "Resources/Localized.h"

#include <QString>
#include <gtest/gtest.h>

namespace korvel {
namespace {

using Q = CloseQuestion;

// Each case pairs a question with the whole alert it must give, so title, message, buttons and
// their order are compared together.
TEST(Alerts, CloseAndQuitQuestionsReadAsTheirCaseAndCounts)
{
    const std::string remote = localizedFormat("closeRemoteTabs.confirm.connected ", 1);
    const std::vector<std::string> remoteButtons{localized("closeRemoteTab.confirm.detach"), localized("closeRemoteTab.confirm.end"),
                                                 localized("closeRemoteTab.confirm.cancel")};
    struct Case {
        const char* name;
        Q question;
        Alert alert;
    };
    // In the window and tabs cases the numbers are running programs, their names, then connected
    // remote tabs; quit adds hidden sessions as a fourth. A remote tab changes the buttons to
    // detach, end and cancel, and its sentence follows the one about programs, joined by a space,
    // or stands alone when no program runs.
    const std::vector<Case> cases{
        {"window, one named program", {Q::CloseWindow{1, {"vim"}, 0}},
         {localized("closeWindow.confirm.title"), localizedFormat("closeWindow.confirm.message ", 1, "vim"),
          {localized("closeWindow.confirm.close"), localized("closeWindow.confirm.cancel")}}},
        {"window, unnamed programs", {Q::CloseWindow{2, {}, 0}},
         {localized("closeWindow.confirm.title"), localizedFormat("closeWindow.confirm.messageUnnamed ", 2),
          {localized("closeWindow.confirm.close"), localized("closeWindow.confirm.cancel")}}},
        {"window, only a remote tab", {Q::CloseWindow{0, {}, 1}}, {localized("closeWindow.confirm.title"), remote, remoteButtons}},
        {"tabs, program and remote", {Q::CloseTabs{1, {"top"}, 1}},
         {localized("closeTabs.confirm.title"), localizedFormat("closeTabs.confirm.message ", 1, "top") + " " + remote, remoteButtons}},
        {"quit, hidden sessions only", {Q::Quit{0, {}, 0, 2}},
         {localizedFormat("quit.confirm.title ", "Korvel"), localizedFormat("quit.confirm.hiddenSessions ", 2),
          {localized("quit.confirm.quit"), localized("quit.confirm.cancel")}}},
        {"tab, unnamed", {Q::CloseTab{std::nullopt}},
         {localized("closeTab.confirm.title"), localized("closeTab.confirm.messageUnnamed"),
          {localized("closeTab.confirm.close"), localized("closeTab.confirm.cancel")}}},
        {"remote tab", {Q::CloseRemoteTab{"make", "box"}},
         {localized("closeRemoteTab.confirm.title"), localizedFormat("closeRemoteTab.confirm.detachMessage ", "make", "box"), remoteButtons}},
    };
    for (const auto& c : cases) EXPECT_EQ(Alerts::close(c.question, "Korvel"), c.alert) << c.name;
    // The catalog has every text: no key is shown as it stands.
    EXPECT_EQ(Alerts::close(cases[0].question, "Korvel").message.find("closeWindow."), std::string::npos);
}

TEST(Alerts, ButtonsAnswerByPositionAndAnythingElseCancels)
{
    // No remote tab is involved, so there are two buttons: 0 closes and 1 cancels.
    const Q local{Q::CloseTab{"vim"}};
    // The two remote tabs put detach at position 0, which moves close to 1 and cancel to 2. The
    // same button number therefore means different things for the two questions: 1 cancels the
    // local one but closes the remote one.
    const Q remote{Q::Quit{1, {"vim"}, 2, 0}};
    struct Case {
        const Q* question;
        int button;
        CloseAnswer answer;
    };
    for (const auto& c : std::vector<Case>{{&local, 0, CloseAnswer::close},
                                           {&local, 1, CloseAnswer::cancel},
                                           {&local, -1, CloseAnswer::cancel},
                                           {&remote, 0, CloseAnswer::detach},
                                           {&remote, 1, CloseAnswer::close},
                                           {&remote, 2, CloseAnswer::cancel},
                                           {&remote, -1, CloseAnswer::cancel}})
        EXPECT_EQ(Alerts::closeAnswer(*c.question, c.button), c.answer) << c.button;
}

TEST(Alerts, ListsAndTrashTitles)
{
    EXPECT_EQ(Alerts::conjunctionList({"vim"}), "vim");
    EXPECT_EQ(Alerts::conjunctionList({"vim", "top"}), "vim and top");
    EXPECT_EQ(Alerts::conjunctionList({"vim", "top", "make"}), "vim, top and make");

    // In capitals, but the name as it is written (also a name holding the marker's neighbours).
    const std::string title = Alerts::upperCasedTrashTitle("notes.txt");
    EXPECT_NE(title.find("notes.txt"), std::string::npos);
    // The title with the name cut out; 9 is the length of "notes.txt".
    const std::string rest = title.substr(0, title.find("notes.txt")) + title.substr(title.find("notes.txt") + 9);
    // Upper-casing changes nothing, so no lower-case letter is left around the name.
    EXPECT_EQ(QString::fromStdString(rest).toUpper().toStdString(), rest);
    // Lower-casing does change it, so there are letters around the name; the check above would
    // also pass on an empty rest.
    EXPECT_NE(QString::fromStdString(rest).toLower().toStdString(), rest);

    const Alert failure = Alerts::trashFailure("a.txt");
    // A failure leaves nothing to choose, so one button is enough.
    EXPECT_EQ(failure.buttons.size(), 1u);
    EXPECT_EQ(failure.title, localizedFormat("trash.failed.title ", "a.txt"));
}

// Runs askInWindow as a task on the main executor against one Navigation, with the test itself in
// the part of the user who answers.
struct WindowQuestion : ::testing::Test {
    testing::MainLoop loop;
    std::shared_ptr<Navigation> navigation = std::make_shared<Navigation>();

    // The task writes through a pointer to `result`, so the caller's optional must outlive it. It
    // stays empty until the question is answered, which lets a test tell "no answer yet" from
    // false. The returned Task is needed only to cancel the question.
    Task ask(std::optional<bool>& result, std::string title = "T")
    {
        return spawnTask(mainExecutor(), [](std::shared_ptr<Navigation> navigation, std::optional<bool>* result,
                                            std::string title) -> asio::awaitable<void> {
            auto asking = askInWindow(navigation, {title, "M", "Yes", "No"});
            *result = co_await std::move(asking);
        }(navigation, &result, title));
    }
    // Waits for the question with this title, so that an earlier one still showing is not taken
    // for it.
    bool pending(const std::string& title)
    {
        return loop.runUntil([&] { return navigation->question() && navigation->question()->title == title; });
    }
};

TEST_F(WindowQuestion, TheConfirmButtonAnswersTrueOnceAndALaterAnswerIsIgnored)
{
    std::optional<bool> result;
    ask(result);
    ASSERT_TRUE(pending("T"));
    EXPECT_EQ(navigation->question()->confirmTitle, "Yes");
    // Kept before answering, because the question is gone from the Navigation afterwards and the
    // second answer needs the same id.
    const UUID id = navigation->question()->id;
    navigation->answer(true, id);
    // Both answers are given before the loop runs again, so the result below shows that the first
    // one counts and the second does not overwrite it.
    navigation->answer(false, id);
    ASSERT_TRUE(loop.runUntil([&] { return result.has_value(); }));
    EXPECT_EQ(result, true);
    EXPECT_FALSE(navigation->question());
}

TEST_F(WindowQuestion, ASecondQuestionOrACancelledTaskAnswersFalse)
{
    std::optional<bool> first, second;
    ask(first, "first");
    ASSERT_TRUE(pending("first"));
    // The Task is kept here because the test cancels it below.
    Task asking = ask(second, "second");
    ASSERT_TRUE(pending("second"));
    // The second question takes the place of the first, whose caller must still get an answer
    // rather than wait for ever.
    ASSERT_TRUE(loop.runUntil([&] { return first.has_value(); }));
    EXPECT_EQ(first, false);

    // The dialog goes and the caller gets false.
    asking.cancel();
    ASSERT_TRUE(loop.runUntil([&] { return second.has_value(); }));
    EXPECT_EQ(second, false);
    // Cancelling must also clear the question from the Navigation, not just end the waiting task.
    EXPECT_FALSE(navigation->question());
}

} // namespace
} // namespace korvel
