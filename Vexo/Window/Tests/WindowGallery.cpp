// Draws the window screen in every look and appearance into PNG files for a person to look over:
// korvel_window_gallery <folder>. Two tabs (one renaming, one with a failed command), both side
// panels, the find bar with a count, the debug overlay and a configuration warning; and the same
// window under the history search panel, a question and the remote tab dialog.
#include "Vexo/Window/WindowScreen.h"

#include "Vexo/Controls/Tests/ControlsTestSupport.h"
#include "Vexo/Workspace/Tests/WorkspaceTestSupport.h"

#include <filesystem>
#include <iostream>

// Builds the window state by state and saves what it draws: for each theme and each of five
// variants it fills a fresh Navigation and Workspace with three tabs, hands them to a new
// WindowScreen and renders that at one or two widths. Because these objects are made anew per
// variant, a panel or question opened for one picture can't show up in the next; the main loop and
// the defaults are shared by the whole run. It exits with 2 for a wrong argument count and with 1
// at the first picture that can't be saved.
int main(int argc, char** argv)
{
    using namespace korvel;
    if (argc != 2) {
        std::cerr << "usage: korvel_window_gallery <folder>\n";
        return 2;
    }
    std::filesystem::path folder = argv[1];
    std::error_code error;
    // The error_code overload keeps this from throwing. A folder that could not be made shows up
    // below, as the first picture that fails to save.
    std::filesystem::create_directories(folder, error);
    controlstest::ensureApplication();
    korvel::testing::MainLoop loop;
    // The defaults live in a temporary folder, so values stored on this machine can't change the
    // pictures.
    test::TempFolder state;
    UserDefaults defaults(state.path / "defaults.json");
    int written = 0;
    for (const auto& [name, theme] : controlstest::allThemes()) {
        for (std::string variant : {"", "renaming", "history", "question", "remote"}) {
            const bool renaming = variant == "renaming";
            auto navigation = std::make_shared<Navigation>();
            auto workspace = Workspace::make(theme, navigation);
            workspace->home = "/home/ann";
            std::vector<UUID> ids;
            for (auto [title, failed] : {std::pair{"zsh", false}, std::pair{"build", true}, std::pair{"notes", false}}) {
                Tab tab;
                tab.name = title;
                tab.directory = "/home/ann/src";
                tab.hasFailedCommand = failed;
                tab.sidebar.isOpen = true;
                tab.gitPanel.isOpen = true;
                navigation->append(tab);
                auto view = std::make_shared<korvel::testing::HeadlessTerminalView>();
                FrameStatistics stats;
                auto now = FrameStatistics::Clock::now();
                // Twenty samples, oldest first, 20 ms apart: i = 0 lies 400 ms back and i = 19
                // lies 20 ms back. The cost runs from 3000 to 8400 µs, except for one spike at i =
                // 12: 3000 + 900 * 5 + 20000 = 27500 µs.
                for (int i = 0; i < 20; ++i)
                    stats.append({now - std::chrono::milliseconds(20 * (20 - i)), std::chrono::microseconds(3000 + 900 * (i % 7) + (i == 12 ? 20000 : 0)), 3, 512});
                view->stats = stats;
                workspace->terminalViews[tab.id] = view;
                ids.push_back(tab.id);
            }
            navigation->setSelectedTabID(ids[1]);
            navigation->setDebugOverlayShown(true);
            navigation->showSearch();
            // Set by hand, so that the find bar has a count to show without a search being run.
            workspace->searchResult = SearchResult{12, 3};
            workspace->warnings = {Configuration::BadValue{4, "theme", "blue"}, Configuration::MalformedLine{9}};
            if (renaming) navigation->beginRenaming(ids[0]);
            if (variant == "history") {
                HistorySearch search;
                std::vector<HistoryCommand> commands;
                // The second command holds literal tags, so the picture tells whether the panel
                // draws command text as it is or reads it as markup.
                for (const char* text : {"git status", "make test <b>not bold</b>", "ssh ann@studio", "cd ~/src/korvel && ninja -C build"})
                    commands.emplace_back(text, std::nullopt);
                search.commands = std::move(commands);
                search.status = HistorySearch::Read{};
                search.query = "s";
                search.matchedQuery = "s";
                // Matches against search.commands, so it has to come after the move above. It uses
                // the same "s" as query and matchedQuery, which keeps the three in step.
                search.matches = HistoryMatch::search("s", search.commands);
                workspace->set(workspace->historySearch, std::optional(search));
            } else if (variant == "question") {
                navigation->ask(Question{.title = "Allow \"studio\" to pair?", .message = "The code 123 456 shows on studio.",
                                         .confirmTitle = "Allow", .cancelTitle = "Don't Allow", .confirmIsDefault = false});
            } else if (variant == "remote") {
                navigation->setRemoteTabDialogShown(true);
            }
            WindowScreen::Hosting hosting;
            // Hands out a blank handle whatever the tab and insets, so the terminal's place is
            // laid out with no real terminal view behind it.
            hosting.terminalHandle = [](const UUID&, const WindowScreen::Insets&) { return std::make_shared<ui::PlatformViewHandle>(); };
            WindowScreen screen(navigation, workspace, defaults, hosting);
            screen.setSearchText("needle");
            for (double width : {1000.0, 700.0}) {
                // The renaming variant is drawn at 1000 alone and the other four at both widths,
                // which makes nine pictures per theme.
                if (renaming && width != 1000) continue;
                screen.setWindowWidth(width);
                // Twice: the history panel sits over the terminal, whose frame the first layout reports.
                controlstest::render(screen.view(), theme, {width, 640}, controlstest::qcolor(theme.windowBackground));
                auto image = controlstest::render(screen.view(), theme, {width, 640}, controlstest::qcolor(theme.windowBackground));
                // For a theme named x, the history variant at 700 becomes
                // window-x-history-700.png; the unnamed variant leaves its part out and becomes
                // window-x-700.png.
                auto path = folder / ("window-" + name + (variant.empty() ? "" : "-" + variant) + "-" + std::to_string(int(width)) + ".png");
                if (!image.save(QString::fromStdString(path.string()), "PNG")) {
                    std::cerr << "Could not write " << path << "\n";
                    return 1;
                }
                ++written;
            }
        }
    }
    std::cout << "Wrote " << written << " window pictures to " << folder.string() << "\n";
    return 0;
}
