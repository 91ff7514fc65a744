// The window screen with the sidebar column and a file tab in their places.
#include "Vexo/Sidebar/FileText.h"
#include "Vexo/Sidebar/SidebarText.h"
#include "Vexo/Sidebar/Tests/SidebarTestSupport.h"

#include "Vexo/Files/ItemReader.h"
#include "Vexo/Git/GitClient.h"
#include "Vexo/Window/UserDefaults.h"
#include "Vexo/Window/WindowScreen.h"
#include "Vexo/Workspace/Tests/WorkspaceTestSupport.h"

#include "Resources/Localized.h"

#include <gtest/gtest.h>

namespace korvel {
namespace {

using namespace std::chrono_literals;

// The window screen over a folder with one file, its terminal tab showing the files pane.
struct SidebarWindow {
    explicit SidebarWindow(const std::string& name, const std::string& contents)
    {
        setenv("KORVEL_SHARE_DIR", KORVEL_SHARE_DIR, 1);
        file = folder.write(name, contents);
        workspace->itemReader = std::make_shared<ItemReader>(std::make_shared<GitClient>(30s));
        workspace->home = folder.path.string();
        hosting.focus = [this](const UUID& id) { focused.push_back(id); };
        hosting.terminalHandle = [](const UUID&, const WindowScreen::Insets&) { return std::make_shared<ui::PlatformViewHandle>(); };
        hosting.invalidate = [this] {
            if (host) host->invalidate();
        };
        screen = std::make_unique<WindowScreen>(navigation, workspace, defaults, hosting);
        terminal.directory = folder.path.string();
        terminal.sidebar = Sidebar{true, SidebarPane::files};
        navigation->append(terminal);
        workspace->terminalViews[terminal.id] = std::make_shared<testing::HeadlessTerminalView>();
        host = std::make_unique<ui::ViewHost>(loop.context.get_executor(), [this](ui::BuildContext&) { return screen->view(); });
        host->setSize({1000, 600});
        tokens = {navigation->observers.observe([this] { host->invalidate(); }), workspace->observers.observe([this] { host->invalidate(); })};
        update();
    }
    void update()
    {
        screen->modelsChanged();
        host->update();
    }

    testing::MainLoop loop;
    test::TempFolder folder{"korvel-sidebar"};
    std::string file;
    UserDefaults defaults{folder.path / "defaults.json"};
    std::shared_ptr<Navigation> navigation = std::make_shared<Navigation>();
    std::shared_ptr<Workspace> workspace = Workspace::make(Theme::minimal(Theme::Appearance::dark), navigation);
    std::vector<UUID> focused;
    std::unique_ptr<ui::ViewHost> host;
    WindowScreen::Hosting hosting;
    std::unique_ptr<WindowScreen> screen;
    Tab terminal;
    std::pair<Observers::Token, Observers::Token> tokens;
};

TEST(WindowScreen, ShowsTheSidebarPanelBesideTheTerminalAndAFileTabInItsPlace)
{
    SidebarWindow w("notes.txt", "first\nsecond with a needle\n");
    auto [loop, navigation, workspace, host, terminal, focused] = std::tie(w.loop, w.navigation, w.workspace, w.host, w.terminal, w.focused);
    auto update = [&] { w.update(); };

    // The panel fills the sidebar column left of the terminal and lists the folder.
    ASSERT_TRUE(loop.runUntil([&] {
        update();
        return host->find("notes.txt") != nullptr;
    }));
    auto* title = host->find(localized("sidebar.files"));
    ASSERT_NE(title, nullptr);
    ASSERT_EQ(host->platformViews().size(), 1u);
    EXPECT_LT(title->frame.maxX(), host->platformViews()[0].frame.x);
    EXPECT_NEAR(host->platformViews()[0].frame.x, WindowScreen::defaultPanelWidth, 2);

    // Opening the row puts the file tab in the terminal's place: its strip, its text, the keyboard.
    sidebartest::click(*host, host->find("notes.txt"), 2);
    auto fileTab = *navigation->selectedTabID();
    ASSERT_NE(fileTab, terminal.id);
    ASSERT_TRUE(loop.runUntil([&] {
        update();
        return navigation->tab(fileTab)->contents.has_value() && !host->platformViews().empty();
    }));
    EXPECT_NE(host->find("~/notes.txt"), nullptr);
    auto text = fileText(*workspace, fileTab)->textView();
    EXPECT_EQ(host->platformViews()[0].handle, text);
    EXPECT_EQ(text->lineCount(), 2u);
    EXPECT_FALSE(focused.empty());
    EXPECT_EQ(focused.back(), fileTab);

    // The window's find bar floats over the file's text, and its matches are painted there.
    navigation->showSearch();
    update();
    auto* field = host->findByLabel(localized("findBar.placeholder"));
    ASSERT_NE(field, nullptr);
    EXPECT_GT(field->frame.y, host->find("~/notes.txt")->frame.y);
    loop.await(workspace->search("needle"));
    update();
    EXPECT_EQ(text->matchStarts(), (std::vector<int64_t>{20}));
}

// A text file whose first line is far wider than the sidebar: its preview is cut at the box, and
// the inspector, the header and the pane picker keep their places in the column.
TEST(WindowScreen, ALongPreviewLineKeepsTheSidebarInItsColumn)
{
    const std::string line(300, 'w');
    SidebarWindow w("long.txt", line + "\nsecond\n");
    auto [loop, navigation, workspace, host, terminal, file] = std::tie(w.loop, w.navigation, w.workspace, w.host, w.terminal, w.file);
    auto update = [&] { w.update(); };

    workspace->showDetails(file, terminal.id);
    // The preview's first line as drawn, once the file is read.
    std::optional<ui::TextRun> preview;
    ASSERT_TRUE(loop.runUntil([&] {
        update();
        for (const auto& item : host->displayList().items())
            if (item.kind == ui::DisplayList::Kind::text && item.text.text.starts_with(line)) preview = item.text;
        return preview.has_value();
    }));
    ASSERT_EQ(host->platformViews().size(), 1u);
    const double column = host->platformViews()[0].frame.x;
    for (const auto& text : {localized("sidebar.inspector"), std::string("long.txt"), localized("inspector.kind"),
                             localized(lookKey("inspector.copyPath", workspace->theme))}) {
        SCOPED_TRACE(text);
        auto* element = host->find(text);
        ASSERT_NE(element, nullptr);
        EXPECT_GE(element->frame.x, 0);
        EXPECT_LE(element->frame.maxX(), column);
    }
    auto* picker = host->findByLabel(localized("sidebar.files"));
    ASSERT_NE(picker, nullptr);
    EXPECT_GE(picker->frame.x, 0);
    // The line starts at the box's left edge; what is past the column is cut there.
    EXPECT_GE(preview->baseline.x, 0);
    EXPECT_LT(preview->baseline.x, 40);
}

} // namespace
} // namespace korvel
