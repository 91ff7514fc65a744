// The window screen over a real zsh tab, laid out without a display: the find bar drives the
// workspace's search of the terminal.
#include "Vexo/Window/WindowScreen.h"
#include "Platform/Testing/Await.h"

#include "Vexo/Configuration/ThemeEnvironment.h"
#include "Vexo/Workspace/Tests/ShellWorkspace.h"

#include "Resources/Localized.h"

#include "Platform/Runtime/Task.h"
#include "Platform/UI/ViewHost.h"

#include <gtest/gtest.h>

namespace korvel {
namespace {

using namespace testing;

struct ShellScreen : ShellWorkspace {
    UserDefaults defaults{home.path / "defaults.json"};
    std::vector<UUID> focused;
    std::unique_ptr<WindowScreen> screen;
    std::unique_ptr<ui::ViewHost> host;
    Observers::Token navigationToken, workspaceToken;

    ShellScreen()
    {
        setenv("KORVEL_SHARE_DIR", KORVEL_SHARE_DIR, 1);
        WindowScreen::Hosting hosting;
        hosting.focus = [this](const UUID& id) { focused.push_back(id); };
        hosting.terminalHandle = [](const UUID&, const WindowScreen::Insets&) { return std::make_shared<ui::PlatformViewHandle>(); };
        hosting.spawn = [](asio::awaitable<void> search) { spawnTask(mainExecutor(), std::move(search), "Window search"); };
        hosting.invalidate = [this] {
            if (host) host->invalidate();
        };
        screen = std::make_unique<WindowScreen>(navigation, workspace, defaults, hosting);
        auto changed = [this] {
            screen->modelsChanged();
            if (host) host->invalidate();
        };
        navigationToken = navigation->observers.observe(changed);
        workspaceToken = workspace->observers.observe(changed);
        screen->modelsChanged();
        host = std::make_unique<ui::ViewHost>(korvel::test::idleExecutor(), [this](ui::BuildContext&) { return screen->view(); });
        host->setSize({1000, 600});
        host->update();
    }

    // Runs the loop, laying the screen out again as the models change.
    bool runUntil(const std::function<bool()>& done)
    {
        return loop.runUntil([&] {
            host->update();
            return done();
        });
    }
};

TEST_F(ShellScreen, TheFindBarSearchesTheTerminalAndStepsThroughItsMatches)
{
    screen->tabBar().onNewTab();
    ASSERT_FALSE(screen->failedToOpenTab());
    auto id = selected();
    waitForPrompt(id);
    // The command line itself does not hold the word; its output holds it three times.
    type(id, "printf '%s\\n' nee{d,d,d}le; touch printed");
    ASSERT_TRUE(loop.runUntil([&] { return std::filesystem::exists(home.path / "printed"); }));

    navigation->showSearch();
    host->update();
    auto* field = host->textField(host->root());
    ASSERT_NE(field, nullptr);
    host->typeText(field, "needle");
    // The output may still be on its way from the pty: the field searches again on each edit.
    int attempts = 0;
    ASSERT_TRUE(runUntil([&] {
        if (workspace->searchResult && workspace->searchResult->matchCount == 3) return true;
        if (++attempts % 50 == 0) {
            screen->setSearchText("needl");
            screen->setSearchText("needle");
        }
        return false;
    }));
    auto result = *workspace->searchResult;
    auto count = result.selectedMatch ? localizedFormat("findBar.matches ", *result.selectedMatch, 3) : localizedFormat("findBar.count ", 3);
    EXPECT_NE(host->find(count), nullptr);

    // On a terminal tab the up arrow is "next"; each press is one step.
    auto step = [&](const char* key) {
        auto before = workspace->searchResult;
        host->tap(host->findByLabel(localized(key)));
        EXPECT_TRUE(runUntil([&] { return workspace->searchResult != before; }));
        return workspace->searchResult->selectedMatch;
    };
    auto first = step("findBar.next");
    ASSERT_TRUE(first);
    EXPECT_NE(host->find(localizedFormat("findBar.matches ", *first, 3)), nullptr);
    auto second = step("findBar.next");
    EXPECT_NE(first, second);
    EXPECT_EQ(step("findBar.previous"), first);

    // Done hides the bar, clears the text and gives the keyboard back to the terminal.
    focused.clear();
    host->tap(host->find(localized("findBar.done")));
    host->update();
    EXPECT_FALSE(navigation->isSearchShown());
    EXPECT_EQ(screen->searchText(), "");
    EXPECT_EQ(host->textField(host->root()), nullptr);
    EXPECT_EQ(focused, std::vector<UUID>{id});
}

} // namespace
} // namespace korvel
