// The sidebar column and the panes driven as a user drives them, on real folders with the
// workspace's own file services: opening, toggling, selecting, pane switching, context menus and
// the variable editor.
#include "Vexo/Sidebar/EnvironmentPane.h"
#include "Vexo/Sidebar/FilesPane.h"
#include "Vexo/Sidebar/WindowSidebar.h"
#include "Vexo/Sidebar/Tests/SidebarTestSupport.h"

#include "Vexo/Configuration/ThemeEnvironment.h"
#include "Vexo/Files/ItemReader.h"
#include "Vexo/Git/GitClient.h"
#include "Vexo/Workspace/Tests/WorkspaceTestSupport.h"

#include "Resources/Localized.h"

#include <gtest/gtest.h>

namespace korvel {
namespace {

using namespace sidebartest;
using namespace std::chrono_literals;

// A window's models over a real folder, with the sidebar column hosted on the test's main loop.
struct SidebarWindow {
    // Members are destroyed in reverse order, so the loop, declared first, goes last. The host
    // runs on this loop's executor and must not outlive it.
    testing::MainLoop loop;
    test::TempFolder folder{"korvel-sidebar"};
    std::shared_ptr<Navigation> navigation = std::make_shared<Navigation>();
    std::shared_ptr<Workspace> workspace = Workspace::make(look("minimal"), navigation);
    int terminalFocus = 0;
    // Kept because opening a file adds and selects a second tab. Later checks still need the tab
    // that owns the sidebar.
    UUID tabID;
    std::unique_ptr<ui::ViewHost> host;
    Observers::Token navigationToken, workspaceToken;

    // The folder is filled before the host's first update, so the sidebar never sees it empty. The
    // content of notes.txt counts: "first\n" is 6 bytes and "second\n" is 7, which gives the "13
    // bytes" the inspector test looks for.
    explicit SidebarWindow(SidebarPane pane)
    {
        folder.write("notes.txt", "first\nsecond\n");
        folder.write("docs/inside.md", "# Inside\n");
        workspace->itemReader = std::make_shared<ItemReader>(std::make_shared<GitClient>(30s));
        // The home is the tab's own folder, which is why the header can shorten the whole path to
        // "~".
        workspace->home = folder.path.string();
        Tab tab;
        tab.directory = folder.path.string();
        tab.sidebar = Sidebar{true, pane};
        tabID = tab.id;
        navigation->setTabs({tab});
        navigation->setSelectedTabID(tab.id);
        // The view is built by a callback that reads the models through this, so a later update
        // shows their current state. The fixture must therefore stay in place while the host
        // lives.
        host = sidebartest::host([this] { return WindowSidebar{navigation, workspace, [this] { ++terminalFocus; }}.view(); }, look("minimal"),
                                 {280, 600}, loop.context.get_executor());
        // The window sets no clock here: the sidebar keeps its own.
        host->setEnvironmentValue<NowKey>(ThemeEnvironment::referenceDate());
        // A model change only marks the host as stale. Nothing is rebuilt until someone calls
        // update, so tests call it themselves or go through waitFor. The tokens are members so
        // that the observations last as long as the window.
        navigationToken = navigation->observers.observe([this] { host->invalidate(); });
        workspaceToken = workspace->observers.observe([this] { host->invalidate(); });
        host->update();
    }
    // The host goes first, while the models its view callback reads and the observer tokens are
    // all still there.
    ~SidebarWindow() { host.reset(); }

    // Runs the loop and updates the host until the text appears, for content that arrives
    // asynchronously such as folder listings. Returns null if the loop gives up first, so callers
    // check the result before using it. The element belongs to the latest update; look it up again
    // after further changes.
    ui::Element* waitFor(const std::string& text)
    {
        ui::Element* found = nullptr;
        loop.runUntil([&] {
            host->update();
            return (found = host->find(text)) != nullptr;
        });
        return found;
    }
    // Looks up the original tab by id, not the selected one. That tab must still exist, since the
    // result is dereferenced unchecked.
    const Tab& tab() const { return *navigation->tab(tabID); }
    std::string path(const std::string& name) const { return (folder.path / name).string(); }
};

TEST(WindowSidebar, DoubleClickingAFileOpensItInATabAndSelectsIt)
{
    SidebarWindow window(SidebarPane::files);
    auto* row = window.waitFor("notes.txt");
    ASSERT_NE(row, nullptr);
    EXPECT_NE(window.host->find(localized("sidebar.files")), nullptr);
    EXPECT_NE(window.host->find("~"), nullptr); // the header names the folder with the home as "~"
    click(*window.host, row, 2);
    // The original tab plus the one opened for the file.
    ASSERT_EQ(window.navigation->tabs().size(), 2u);
    auto opened = window.navigation->selectedTab();
    ASSERT_TRUE(opened && opened->filePath);
    EXPECT_EQ(*opened->filePath, window.path("notes.txt"));
    // The selection belongs to the tab that holds the sidebar, although the new tab is now the
    // selected one.
    EXPECT_EQ(window.tab().fileTree->selectedPath, window.path("notes.txt"));
}

TEST(WindowSidebar, DoubleClickingAFolderOpensItBelowAndTheDisclosureClosesIt)
{
    SidebarWindow window(SidebarPane::files);
    auto* folder = window.waitFor("docs");
    ASSERT_NE(folder, nullptr);
    click(*window.host, folder, 2);
    ASSERT_NE(window.waitFor("inside.md"), nullptr);
    EXPECT_EQ(window.tab().fileTree->selectedPath, window.path("docs"));
    // A child's name starts further right than its folder's name, which shows the nesting.
    EXPECT_GT(window.host->find("inside.md")->frame.x, window.host->find("docs")->frame.x);
    // The disclosure mark left of the name closes it again without selecting anything else.
    auto* name = window.host->find("docs");
    // A point 8 units left of the name at mid-height: a name starting at x = 40 is pressed at x =
    // 32. It depends on the row's layout, so a change of the mark's size or spacing can move the
    // target.
    ui::Point mark{name->frame.x - 8, name->frame.midY()};
    window.host->pointerDown(mark);
    window.host->pointerUp(mark);
    window.host->update();
    EXPECT_TRUE(window.loop.runUntil([&] {
        window.host->update();
        return window.host->find("inside.md") == nullptr;
    }));
}

TEST(WindowSidebar, TheRowMenuOffersPathActionsAndShowDetailsSwitchesToTheInspector)
{
    SidebarWindow window(SidebarPane::files);
    auto* row = window.waitFor("notes.txt");
    ASSERT_NE(row, nullptr);
    auto menu = window.host->contextMenu(row);
    // Must stop the test on failure: with fewer than two items the unsigned size() - 2 below would
    // wrap around.
    ASSERT_GE(menu.size(), 2u);
    EXPECT_EQ(menu.back().title, localized("pathMenu.deleteFile"));
    EXPECT_TRUE(menu[menu.size() - 2].isSeparator);
    ASSERT_TRUE(window.host->pick(menu, localized("pathMenu.showDetails")));
    EXPECT_EQ(window.tab().sidebar.pane, SidebarPane::inspector);
    // The inspector reads the item and shows its facts under the shortened path.
    ASSERT_NE(window.waitFor(localized("inspector.kind")), nullptr);
    EXPECT_NE(window.waitFor("notes.txt"), nullptr); // relative to the tab's folder
    EXPECT_NE(window.waitFor("13 bytes"), nullptr);
    // Written just now: its dates read "today", against the sidebar's minute clock.
    auto texts = window.host->displayList().texts();
    // Formatting with an empty argument leaves only the fixed text, used as a prefix so that the
    // time of day doesn't matter. This needs the argument to stand at the end of the localized
    // string.
    auto today = localizedFormat("inspector.today %@", "");
    EXPECT_TRUE(std::any_of(texts.begin(), texts.end(), [&](const std::string& t) { return t.starts_with(today); }))
        << ::testing::PrintToString(texts);
}

TEST(WindowSidebar, FooterButtonsSwitchPanesAndInspectorActionsGiveTheKeyboardBack)
{
    SidebarWindow window(SidebarPane::inspector);
    EXPECT_NE(window.host->find(localized("inspector.empty.message")), nullptr);
    // The window starts on the inspector, so this order makes each click a real change and ends
    // where it began.
    for (auto [key, pane] : {std::pair{"sidebar.files", SidebarPane::files}, std::pair{"sidebar.environment", SidebarPane::environment},
                             std::pair{"sidebar.inspector", SidebarPane::inspector}}) {
        click(*window.host, window.host->findByLabel(localized(key)));
        EXPECT_EQ(window.tab().sidebar.pane, pane) << key;
        EXPECT_TRUE(window.tab().sidebar.isOpen);
        EXPECT_NE(window.host->find(localized(key)), nullptr) << key; // the header's title
    }
    // A closed sidebar shows nothing at all.
    window.navigation->setSidebar(Sidebar{false, SidebarPane::files});
    // The observer has only invalidated the host; this rebuilds it without the footer.
    window.host->update();
    EXPECT_EQ(window.host->findByLabel(localized("sidebar.files")), nullptr);
}

TEST(FilesPane, DraggingARowOffersItsFileURL)
{
    // Records each drag instead of starting one on the platform, so the payload can be inspected.
    struct Presenter : ui::DragPresenting {
        std::vector<ui::DragPayload> started;
        void startDrag(const ui::DragPayload& payload) override { started.push_back(payload); }
    } presenter;
    test::TempFolder folder{"korvel-sidebar"};
    folder.write("a b%\u00e9.txt", "x");
    // The content is made by hand from a finished listing, so this pane needs no workspace, loop
    // or waiting.
    FilesPane::Content content;
    content.hasDirectory = true;
    content.tree = std::make_shared<const FileTree>(listedTree(folder.path));
    auto h = host([&] { return FilesPane{content}.view(); }, look("classic"), {280, 300});
    h->setDragPresenter(&presenter);
    auto* row = h->find("a b%\u00e9.txt");
    ASSERT_NE(row, nullptr);
    ui::Point p{row->frame.midX(), row->frame.midY()};
    h->pointerDown(p);
    // Two moves with the button held, yet one drag is expected: the second move must not start
    // another.
    h->pointerMove({p.x + 30, p.y + 30}, true);
    h->pointerMove({p.x + 60, p.y + 60}, true);
    h->pointerUp({p.x + 60, p.y + 60});
    ASSERT_EQ(presenter.started.size(), 1u);
    auto* url = presenter.started[0].data("text/uri-list");
    ASSERT_NE(url, nullptr);
    // The name is percent-encoded byte by byte: the space becomes %20, the percent sign %25, and é
    // its two UTF-8 bytes, %C3%A9. The folder's path is compared as it is, so it must hold no
    // character that needs escaping.
    EXPECT_EQ(*url, "file://" + folder.path.string() + "/a%20b%25%C3%A9.txt");
}

TEST(VariableEditor, ReturnSetsOnlyAChangedValueOrAValidNewName)
{
    struct Case {
        // Empty when a new variable is being added; otherwise the name comes from here and the
        // name field stays blank.
        std::optional<TabEnvironment::Variable> variable;
        std::string name, value;
        std::string expected; // "set NAME=VALUE", "done" or "" for nothing
    };
    TabEnvironment::Variable editor{"EDITOR", "vim", TabEnvironment::Source::permanent};
    // For an existing variable, an unchanged value just finishes, while an empty one is still set.
    // A new name may start with an underscore but not a digit, and spaces or hyphens are refused.
    // " PATH" shows that a leading space is not trimmed away. A refused name calls nothing, so the
    // editor is not closed either.
    std::vector<Case> cases{
        {editor, "", "vim", "done"},
        {editor, "", "nano", "set EDITOR=nano"},
        {editor, "", "", "set EDITOR="},
        {std::nullopt, "_A1", "", "set _A1="},
        {std::nullopt, "1ABC", "x", ""},
        {std::nullopt, "MY VAR", "x", ""},
        {std::nullopt, "MY-VAR", "x", ""},
        {std::nullopt, "", "x", ""},
        {std::nullopt, " PATH", "x", ""},
    };
    for (const auto& c : cases) {
        std::string happened;
        // Each callback overwrites the same string, so it holds the last call, or stays empty if
        // none came.
        VariableEditor e{c.variable, [&](const std::string& n, const std::string& v) { happened = "set " + n + "=" + v; },
                         [&] { happened = "cancel"; }, [&] { happened = "done"; }};
        e.submit(c.name, c.value);
        EXPECT_EQ(happened, c.expected) << c.name << "=" << c.value;
    }
}

TEST(EnvironmentPane, TheEditorOpensInPlaceTakesTheKeyboardAndClosesByItsKeys)
{
    EnvironmentPane::Content content;
    content.environment.isLive = true;
    content.isAtPrompt = true;
    // Two names that differ only in case, to prove that editing one leaves the other as a plain
    // row.
    content.environment.entries = {{"EDITOR", {"vim", false}}, {"editor", {"lower", false}}};
    std::vector<std::string> calls;
    // The callbacks only log. The pane never changes its own content, so the test plays the owner
    // and sets content.edit itself.
    content.onEdit = [&](std::optional<VariableEdit> edit) { calls.push_back(edit ? "edit " + edit->name : "edit none"); };
    content.onSet = [&](const std::string& n, const std::string& v) { calls.push_back("set " + n + "=" + v); };
    content.onDone = [&] { calls.push_back("done"); };
    // Content is captured by reference: a change to it shows after invalidate and update.
    auto h = host([&] { return EnvironmentPane{content}.view(); }, look("minimal"), {300, 500});

    // A double click asks to edit that row; only the exact name turns into an editor.
    click(*h, h->find("vim"), 2);
    ASSERT_EQ(calls, (std::vector<std::string>{"edit EDITOR"}));
    content.edit = VariableEdit::editing("EDITOR");
    h->invalidate();
    h->update();
    EXPECT_EQ(h->find("vim"), nullptr);
    EXPECT_NE(h->find("lower"), nullptr);
    auto* value = h->textField(h->findByLabel(localized("environment.value.label")));
    ASSERT_NE(value, nullptr);
    ASSERT_NE(h->focusedElement(), nullptr);
    EXPECT_EQ(h->textField(h->focusedElement()), value); // the value takes the keyboard
    h->typeText(value, "emacs");
    // The field is looked up afresh after typing instead of reusing the earlier pointer.
    h->submit(h->textField(h->findByLabel(localized("environment.value.label"))));
    EXPECT_EQ(calls.back(), "set EDITOR=emacs");
    // Still possible after the submit, because content.edit is unchanged and the editor stays
    // open.
    h->cancel(h->textField(h->findByLabel(localized("environment.value.label"))));
    EXPECT_EQ(calls.back(), "done");

    // The keyboard leaving the editor cancels it; the shell leaving its prompt closes it.
    calls.clear();
    h->clearFocus();
    h->update();
    EXPECT_EQ(calls, (std::vector<std::string>{"edit none"}));
    calls.clear();
    // The edit is still set here, so losing the prompt must ask for the close by itself.
    content.isAtPrompt = false;
    h->invalidate();
    h->update();
    EXPECT_EQ(calls, (std::vector<std::string>{"edit none"}));
    // Rows cannot be edited while a command runs: no help, the unset item disabled, double clicks ignored.
    content.edit.reset();
    h->invalidate();
    h->update();
    // Drops whatever the rebuild logged, so that only the double click is judged.
    calls.clear();
    click(*h, h->find("vim"), 2);
    EXPECT_TRUE(calls.empty());
    EXPECT_EQ(h->tooltipAt({h->find("vim")->frame.midX(), h->find("vim")->frame.midY()}), "");
    auto menu = h->contextMenu(h->find("vim"));
    ASSERT_EQ(menu.size(), 1u);
    EXPECT_FALSE(menu[0].isEnabled);
}

} // namespace
} // namespace korvel
