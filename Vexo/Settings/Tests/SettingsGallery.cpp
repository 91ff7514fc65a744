// Draws the settings screen, every pane in every look, into PNG files for a person to look over:
// korvel_settings_gallery <folder>.
#include "Vexo/Settings/SettingsScreen.h"

#include "Vexo/Controls/Tests/ControlsTestSupport.h"
#include "Vexo/Workspace/Tests/WorkspaceTestSupport.h"

#include "Platform/Qt/QtPainter.h"
#include "Platform/Qt/QtTextMeasurer.h"

#include <filesystem>
#include <iostream>

using namespace korvel;

// Loops over two appearances, five themes and the shown panes, and draws one image for each
// combination. Every round builds its own workspace from configuration text, puts a settings
// screen over it in a view host and renders that host straight to an image, so nothing set up for
// one picture carries over into the next.
int main(int argc, char** argv)
{
    std::filesystem::path folder = argc > 1 ? argv[1] : "settings-gallery";
    std::filesystem::create_directories(folder);
    // Comes before anything is measured or painted, since Qt needs its application object for
    // fonts.
    controlstest::ensureApplication();
    korvel::testing::MainLoop loop;
    const char* themes[] = {"classic", "win95", "minimal", "minimal-zero", "crt"};
    for (std::string appearance : {"dark", "light"}) {
        for (auto theme : themes) {
            for (auto pane : shownPanes) {
                auto workspace = Workspace::make(Theme::minimal(Theme::Appearance::dark), std::make_shared<Navigation>());
                workspace->home = "/home/ann";
                workspace->configurationFile = std::make_shared<ConfigurationFile>("/home/ann/.config/korvel/config");
                // Two lines are wrong on purpose: "maybe" is no value for restore-tabs and colour
                // is no known key, so the panes have a bad-value note and an unused line to draw.
                workspace->applyConfigurationText(std::string("theme = ") + theme + "\nappearance = " + appearance
                                                  + "\nfont-size = 14\nrestore-tabs = maybe\ncolour = red\nshell = /bin/sh\n");
                workspace->profiles = {{"home", 0}, {"work", 3}};
                workspace->pairedMacs = {{UUID::make(), "studio", 1700000000}};
                SettingsScreen::Hosting hosting;
                // The screen asks loadPane which pane to open on, so answering with this pane's
                // raw text selects it without a press. The lambda keeps its own copy.
                std::optional<std::string> stored = std::string(rawText(pane));
                hosting.loadPane = [stored] { return stored; };
                hosting.isExecutable = isExecutableFile;
                hosting.version = "0.1";
                hosting.displayName = "Korvel";
                auto screen = SettingsScreen::make(workspace, hosting);
                ui::ViewHost host(loop.context.get_executor(), [screen](ui::BuildContext&) { return screen->view(); }, qt::qtTextMeasurer());
                auto image = qt::renderToImage(host, {680, 900}, 1, Qt::black);
                // For example minimal-zero, dark and the advanced pane give
                // minimal-zero-dark-advanced.png.
                auto name = std::string(theme) + "-" + appearance + "-" + std::string(rawText(pane)) + ".png";
                image.save(QString::fromStdString((folder / name).string()));
                std::cout << name << "\n";
            }
        }
    }
}
