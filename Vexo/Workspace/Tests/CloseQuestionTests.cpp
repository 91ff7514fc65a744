/*
 * Pins down when closing something raises a CloseQuestion and what that question carries. Sample
 * foregrounds go into the factories for one tab, several tabs, a window and quitting; an empty
 * result means closing goes ahead unasked. The checks compare whole values, so names, counts and
 * hosts must match as well as the kind of question.
 */
#include <gtest/gtest.h>

#include "Vexo/Workspace/CloseQuestion.h"

namespace korvel {
namespace {

using Foreground = CloseQuestion::Foreground;

const Foreground atPrompt{"zsh", false, std::nullopt};
const Foreground vim{"vim", true, std::nullopt};
const Foreground nameless{std::nullopt, true, std::nullopt};
const Foreground remoteTop{"top", true, "mini"};

TEST(CloseQuestion, SingleTab)
{
    struct Case {
        std::optional<Foreground> foreground;
        std::optional<std::string> host;
        std::optional<CloseQuestion> expected;
    };
    for (const auto& [foreground, host, expected] : std::vector<Case>{
             {atPrompt, std::nullopt, std::nullopt},
             {vim, std::nullopt, CloseQuestion{CloseQuestion::CloseTab{"vim"}}},
             {nameless, std::nullopt, CloseQuestion{CloseQuestion::CloseTab{std::nullopt}}},
             {std::nullopt, std::nullopt, std::nullopt},
             // A kept remote foreground with a host closes without a question when not connected.
             {remoteTop, std::nullopt, std::nullopt},
             {Foreground{"top", true, std::nullopt}, std::nullopt, CloseQuestion{CloseQuestion::CloseTab{"top"}}},
             // A connected remote tab always asks.
             {std::nullopt, "mini", CloseQuestion{CloseQuestion::CloseRemoteTab{std::nullopt, "mini"}}},
             {remoteTop, "mini", CloseQuestion{CloseQuestion::CloseRemoteTab{"top", "mini"}}},
         }) {
        EXPECT_EQ(CloseQuestion::makeCloseTab(foreground, host), expected);
    }
}

TEST(CloseQuestion, SeveralTabsCountRunningProgramsNotTabs)
{
    // Only vim and nameless run a program, so the count is 2. The nameless one adds to the count
    // but not to the names, which is why the list holds just "vim".
    CloseQuestion::Foregrounds list{atPrompt, vim, std::nullopt, nameless};
    EXPECT_EQ(CloseQuestion::makeCloseTabs(list, 1), (CloseQuestion{CloseQuestion::CloseTabs{2, {"vim"}, 1}}));
    EXPECT_EQ(CloseQuestion::makeCloseWindow(list, 0), (CloseQuestion{CloseQuestion::CloseWindow{2, {"vim"}, 0}}));
    EXPECT_FALSE(CloseQuestion::makeCloseTabs({atPrompt, std::nullopt}, 0));
    EXPECT_EQ(CloseQuestion::makeCloseWindow({atPrompt}, 1), (CloseQuestion{CloseQuestion::CloseWindow{0, {}, 1}}));
    EXPECT_FALSE(CloseQuestion::makeQuit({atPrompt}, 0, 0));
    // No program runs here, yet the last number alone is enough to raise the question.
    EXPECT_EQ(CloseQuestion::makeQuit({atPrompt}, 0, 2), (CloseQuestion{CloseQuestion::Quit{0, {}, 0, 2}}));
    // Names are not merged: two tabs running vim give two entries, in step with the count.
    EXPECT_EQ(CloseQuestion::makeQuit({vim, vim}, 0, 0), (CloseQuestion{CloseQuestion::Quit{2, {"vim", "vim"}, 0, 0}}));
}

} // namespace
} // namespace korvel
