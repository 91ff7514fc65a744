// Draws the git panel in every look and appearance into PNG files, one per pane and state, for a
// person to look over: korvel_gitpanel_gallery <folder>. The second row of each pane is hovered.
#include "Vexo/GitPanel/GitPanelContent.h"
#include "Platform/Testing/Await.h"

#include "Vexo/Configuration/ThemeEnvironment.h"
#include "Vexo/Controls/Tests/ControlsTestSupport.h"

#include "Platform/Qt/QtPainter.h"
#include "Platform/Qt/QtTextMeasurer.h"

#include <QImage>

#include <filesystem>
#include <iostream>

namespace {

using namespace korvel;
using namespace std::chrono_literals;

// Serves both as the present given to the views and as the base of the sample dates, so a commit
// made at now - 3min is three minutes old whenever the program runs.
const auto now = ThemeEnvironment::referenceDate() + 24h * 9000 + 12h;

// Fills in the data of all five panes whichever one is asked for; only the pane, the contents
// state and the subtitle vary. Apart from shownPath no callback is set, so the pictures show rows
// without working actions.
GitPanelContent sample(GitPane pane, GitPanel::Contents contents)
{
    GitPanelContent content;
    content.pane = pane;
    content.contents = contents;
    content.subtitle = pane == GitPane::status ? "~/src/korvel" : "main";
    auto status = std::make_shared<GitStatusPane::Content>();
    status->repository.root = "/home/ann/src/korvel";
    status->repository.branch = "feature/git-panel";
    status->repository.upstream = "origin/feature/git-panel";
    // Two staged, three unstaged and two untracked changes make the changes label count 7. The
    // long path is there to show shortening in the middle.
    status->repository.staged = {{"Vexo/GitPanel/GitStatusPane.cpp", "A"}, {"README.md", "R"}};
    status->repository.unstaged = {{"Vexo/Window/WindowScreen.cpp", "M"}, {"old/notes.txt", "D"},
                                   {"Vexo/GitPanel/a/very/long/path/that/does/not/fit/in/the/panel/Row.cpp", "M"}};
    status->repository.untracked = {{"build/", "?"}, {"scratch.txt", "?"}};
    status->collapsedGroups = {};
    content.status = status;
    auto commits = std::make_shared<GitCommitsPane::Content>();
    // The ages run from minutes to more than a year, to bring out different wordings.
    commits->commits = {{"a1b2c3d", "Git panel: the status pane", "Ann Lee", now - 3min},
                        {"b2c3d4e", "Window: the column in its slot", "Ann Lee", now - 5h},
                        {"c3d4e5f", "Engine: faster printable runs with a long subject line", "Bo Chen", now - 24h * 3},
                        {"d4e5f6a", "Initial commit", "Bo Chen", now - 24h * 500}};
    content.commits = commits;
    content.branches.branches.local = {"main", "feature/git-panel", "fix/a-rather-long-branch-name-for-testing"};
    content.branches.branches.remote = {"origin/main", "origin/feature/git-panel"};
    content.branches.branches.current = "main";
    content.worktrees.worktrees = {{"/home/ann/src/korvel", "main"}, {"/home/ann/src/korvel-fix", "fix/layout"}, {"/srv/build/korvel", "1a2b3c4"}};
    // Has to equal a worktree's path character for character, or no row is marked as current.
    content.worktrees.currentPath = "/home/ann/src/korvel";
    // The prefix "/home/ann" is 9 characters long, so "/home/ann/src/korvel-fix" becomes
    // "~/src/korvel-fix", while "/srv/build/korvel" stays as it is.
    content.worktrees.shownPath = [](const std::string& path) { return path.starts_with("/home/ann") ? "~" + path.substr(9) : path; };
    // The second stash has no branch, so its byline is the age alone.
    content.stashes.stashes = {{"stash@{0}", "WIP on main: tidy the rows", "main", now - 40min},
                               {"stash@{1}", "experiment", std::nullopt, now - 24h * 20}};
    return content;
}

} // namespace

// Returns 2 for a wrong argument count, 1 as soon as a picture cannot be saved, and 0 when all are
// written. Pictures saved before a failure stay in the folder.
int main(int argc, char** argv)
{
    if (argc != 2) {
        std::cerr << "usage: korvel_gitpanel_gallery <folder>\n";
        return 2;
    }
    std::filesystem::path folder = argv[1];
    std::filesystem::create_directories(folder);
    // Qt needs its application object before fonts are measured or drawn, so this precedes the
    // first host.
    controlstest::ensureApplication();
    struct Shot {
        std::string name;
        GitPane pane;
        GitPanel::Contents contents;
        // The text to look up for hovering, as the row displays it: the worktree is named by its
        // shortened path. Null draws the picture without hover.
        const char* hovered;
    };
    std::vector<Shot> shots{{"status", GitPane::status, GitPanel::Contents::repository, "README.md"},
                            {"commits", GitPane::commits, GitPanel::Contents::repository, "Window: the column in its slot"},
                            {"branches", GitPane::branches, GitPanel::Contents::repository, "feature/git-panel"},
                            {"worktrees", GitPane::worktrees, GitPanel::Contents::repository, "~/src/korvel-fix"},
                            {"stashes", GitPane::stashes, GitPanel::Contents::repository, "experiment"},
                            {"not-repository", GitPane::status, GitPanel::Contents::notRepository, nullptr},
                            {"remote", GitPane::commits, GitPanel::Contents::remoteTab, nullptr}};
    int written = 0;
    for (const auto& [themeName, theme] : controlstest::allThemes()) {
        for (const auto& shot : shots) {
            auto content = sample(shot.pane, shot.contents);
            // A new host for each picture keeps hover state from carrying over to the next.
            ui::ViewHost host(korvel::test::idleExecutor(), [content](ui::BuildContext&) { return content.view(); }, qt::qtTextMeasurer());
            // Theme, time and size are set before the first update, because the views read them
            // while being built.
            host.setEnvironmentValue<ThemeKey>(theme);
            host.setEnvironmentValue<NowKey>(now);
            host.setSize({300, 520});
            host.update();
            if (shot.hovered) {
                // The lookup needs the views built by the update above. If the text is not found,
                // the picture is still drawn, without a highlight.
                if (auto* row = host.find(shot.hovered)) host.hover(row, true);
                // Brings the changed hover state into the views before drawing.
                host.update();
            }
            QImage image = qt::renderToImage(host, {300, 520}, 2, controlstest::qcolor(theme.windowBackground));
            // The look's name is part of the file name, so the looks do not overwrite one another;
            // a second run into the same folder replaces the pictures.
            auto path = folder / (shot.name + "-" + themeName + ".png");
            if (!image.save(QString::fromStdString(path.string()), "PNG")) {
                std::cerr << "Could not write " << path << "\n";
                return 1;
            }
            ++written;
        }
    }
    std::cout << "Wrote " << written << " pictures to " << folder.string() << "\n";
    return 0;
}
