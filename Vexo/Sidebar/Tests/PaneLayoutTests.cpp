// The sidebar's panes laid out in each look without a display: rows, indents, group labels,
// empty messages, selection and hover, and a picture of each pane in each look.
#include "Vexo/Sidebar/EnvironmentPane.h"
#include "Vexo/Sidebar/FilesPane.h"
#include "Vexo/Sidebar/InspectorPane.h"
#include "Vexo/Sidebar/PaneMessage.h"
#include "Vexo/Sidebar/SidebarText.h"
#include "Vexo/Sidebar/WindowFileTab.h"
#include "Vexo/Sidebar/SidebarPanel.h"
#include "Vexo/Sidebar/Tests/SidebarTestSupport.h"

#include "Vexo/Configuration/ThemeEnvironment.h"
#include "Vexo/Controls/ThemeStyle.h"
#include "Vexo/Controls/Tests/ControlsTestSupport.h"

#include "Resources/Localized.h"

#include "Platform/Testing/TestSupport.h"

#include <gtest/gtest.h>

#include <QBuffer>
#include <QImage>

#include <unicode/locid.h>

#include <ctime>

namespace korvel {
namespace {

using namespace sidebartest;
namespace fs = std::filesystem;
using namespace std::chrono_literals;

// Compares the theme's name and not the look's, so a look such as win95 can count as classic too
// when its theme carries that name.
bool isClassic(const Theme& theme) { return theme.name == Theme::Name::classic; }

// A project folder: src/lib/core/main.cpp three levels down, a README, a dot-file.
struct Project {
    // Declared first because root and the paths after it are built from it, and members are
    // initialised in declaration order.
    test::TempFolder folder{"korvel-sidebar"};
    std::string root = folder.path.string();
    std::string src = root + "/src", lib = src + "/lib", core = lib + "/core";
    Project()
    {
        folder.write("src/lib/core/main.cpp", "int main() {}\n");
        folder.write("README.md", "# Project\n");
        folder.write(".env", "A=1\n");
    }
    // Lists the three nested folders along with the root, so main.cpp has a row at depth 3. The
    // tree is built anew per call, so a test can change its copy freely.
    FileTree tree() const { return listedTree(folder.path, {src, lib, core}); }
};

// Makes the content of a pane whose folder is known. Without a tree the pointer stays null, which
// is the state before anything is listed; the panel tests use that.
FilesPane::Content filesContent(std::optional<FileTree> tree, bool showsHidden = false)
{
    FilesPane::Content content;
    content.hasDirectory = true;
    if (tree) content.tree = std::make_shared<const FileTree>(std::move(*tree));
    content.showsHidden = showsHidden;
    return content;
}

TEST(PaneMessage, ALongMessageWrapsCentredInsideItsPadding)
{
    for (const auto& [name, theme] : looks()) {
        std::string message = "This folder has no items to show, and this sentence is long enough to wrap.";
        auto h = host([&] { return PaneMessage{"Empty", message}.view(); }, theme, {200, 400});
        auto* text = h->find(message);
        ASSERT_NE(text, nullptr) << name;
        // The host is 200 wide and the padding 24 on either side, so the text must lie between 24
        // and 176.
        EXPECT_GE(text->frame.x, 24) << name;
        EXPECT_LE(text->frame.maxX(), 176 + 0.5) << name;
        EXPECT_GT(text->frame.height, 20) << name; // several lines
        EXPECT_NEAR(text->frame.midX(), 100, 1) << name;
        // Title, a gap of 7 and message are centred together in a height of 400. The message's
        // middle therefore lies below 200 by half the title's height and half the gap, 3.5. With a
        // title 16 high that is 8 + 3.5 = 11.5.
        EXPECT_NEAR(text->frame.midY() - 200, h->find("Empty")->frame.height / 2 + 3.5, 1) << name;
        // find() goes by the text as it was given, while the display list holds what is drawn.
        // Only the latter shows the upper-casing of the CRT look.
        auto texts = h->displayList().texts();
        bool upper = std::find(texts.begin(), texts.end(), "EMPTY") != texts.end();
        EXPECT_EQ(upper, theme.isCRT) << name;
    }
}

// Measures the deepest row, main.cpp, in five looks: where its name starts and which indent guides
// cross it.
TEST(FilesPane, RowsIndentByDepthInEachLook)
{
    Project project;
    struct Case {
        std::string look;
        double nameX;                // where the name of main.cpp (depth 3) starts
        std::vector<double> guides;  // indent guides of that row
    };
    // classic: 3 × 16 + 12 = 60, then the disclosure column (14), the icon (16) and two gaps of 4.
    // minimal: 8 outside + 3 × 14 + 8 = 58, then the disclosure column (10) and a gap of 6.
    std::vector<Case> cases{
        {"classic", 98, {}},
        {"win95", 98, {}},
        {"minimal", 74, {21, 35, 49}},
        {"minimal-zero", 74, {21, 35, 49}},
        {"crt", 74, {}},
    };
    for (const auto& c : cases) {
        const Theme& theme = look(c.look);
        auto h = host([&] { return FilesPane{filesContent(project.tree())}.view(); }, theme, {280, 400});
        auto* name = h->find("main.cpp");
        ASSERT_NE(name, nullptr) << c.look;
        // The expected values are sums: 60 + 14 + 16 + 2 × 4 = 98 for the classic layout and 58 +
        // 10 + 6 = 74 for the minimal one, which the CRT look shares.
        EXPECT_NEAR(name->frame.x, c.nameX, 0.5) << c.look;
        std::vector<double> guides;
        for (auto* e : allElements(*h)) {
            // A guide is recognised by its shape: an element 1 wide that spans the middle of the
            // name's row. The expected guides stand 14 apart, one for each of the three levels.
            if (e->frame.width == 1 && e->frame.y <= name->frame.midY() && e->frame.maxY() >= name->frame.midY()) guides.push_back(e->frame.x);
        }
        std::sort(guides.begin(), guides.end());
        guides.erase(std::unique(guides.begin(), guides.end()), guides.end()); // a line and its frame
        EXPECT_EQ(guides, c.guides) << c.look;
        // Folders come first, and the dot-file stays out while hidden items are not shown.
        EXPECT_LT(h->find(theme.isCRT ? "src/" : "src")->frame.y, h->find("README.md")->frame.y) << c.look;
        EXPECT_EQ(h->find(".env"), nullptr) << c.look;
    }
}

// Selects one row, shows hidden items and hovers over another row, checking the colours in each
// look. README.md is the selected row, .env the hidden one and core the plain folder.
TEST(FilesPane, SelectionHiddenItemsAndHoverTakeTheLooksColours)
{
    Project project;
    for (const auto& [lookName, theme] : looks()) {
        auto tree = project.tree();
        tree.selectedPath = project.root + "/README.md";
        auto h = host([&] { return FilesPane{filesContent(tree, true)}.view(); }, theme, {280, 400});
        auto* selected = h->find("README.md");
        auto* hidden = h->find(".env");
        auto* folder = h->find(theme.isCRT ? "core/" : "core");
        ASSERT_TRUE(selected && hidden && folder) << lookName;
        bool plainMinimal = isPlainMinimal(theme);
        // The plain minimal look writes the selected name in its tab text colour, the others in
        // the colour meant for text on the tint.
        EXPECT_EQ(foregroundOf(selected), uiColor(plainMinimal ? theme.tabText : theme.onTint)) << lookName;
        // Muted, in the terminal's muted grey where the window's does not read on the black panel (Win95 light).
        EXPECT_EQ(foregroundOf(hidden), uiColor(lookName == "win95" ? theme.terminalTextMuted : theme.textMuted)) << lookName;
        EXPECT_EQ(foregroundOf(folder), uiColor(theme.terminalText)) << lookName;
        auto* file = h->find("main.cpp");
        // In the plain minimal look a file's name takes the output colour and so differs from a
        // folder's; elsewhere both use the terminal's text colour.
        EXPECT_EQ(foregroundOf(file), uiColor(plainMinimal ? theme.terminalOutput : theme.terminalText)) << lookName;
        // The hidden row does not glow in the CRT look.
        EXPECT_FALSE(hidden->environment.get<IsGlowingKey>()) << lookName;
        // The flag is expected on an ordinary row in each of the looks, so it tells rows apart,
        // not looks.
        EXPECT_TRUE(file->environment.get<IsGlowingKey>()) << lookName;

        // Hovering fills the row with the list's hover colour (the terminal's hover band where the
        // terminal's text does not read on that, Win95 light); leaving clears it.
        auto hoverFills = [&] {
            // Counts the fills of the hover colour instead of asking for one, since other parts of
            // the pane may use the same colour. The checks compare the count with the one taken
            // before hovering.
            size_t n = 0;
            for (const auto& item : h->displayList().items())
                if (item.kind == ui::DisplayList::Kind::fill && item.paint.color()
                    && *item.paint.color() == uiColor(lookName == "win95" ? theme.blockHoverBackground : theme.listHover))
                    ++n;
            return n;
        };
        size_t before = hoverFills();
        h->hover(h->find("main.cpp"), true);
        // The display list is read after an update, so the hover change has been taken in by then.
        h->update();
        EXPECT_EQ(hoverFills(), before + 1) << lookName;
        h->hover(h->find("main.cpp"), false);
        h->update();
        // Back to the first count and not to zero, because fills that were there before the hover
        // must stay.
        EXPECT_EQ(hoverFills(), before) << lookName;
    }
}

TEST(FilesPane, CrtFoldersShowMarksAndASlashAndBadgesFollowTheLook)
{
    Project project;
    auto tree = project.tree();
    tree.repositoryRoot = project.root;
    // The git states are keyed by paths relative to repositoryRoot, so the root has to be set
    // along with them. README.md gives a modified badge and .env an untracked one; the latter
    // needs hidden items shown.
    tree.gitPaths.states = {{"README.md", GitPaths::State::modified}, {".env", GitPaths::State::untracked}};
    // Folders have a map of their own, so src can carry the staged badge though no file in it is
    // listed as staged.
    tree.gitPaths.folders = {{"src", GitPaths::State::staged}};
    const Theme& crt = look("crt");
    auto h = host([&] { return FilesPane{filesContent(tree, true)}.view(); }, crt, {280, 400});
    EXPECT_NE(h->find("src/"), nullptr);
    EXPECT_EQ(h->findAll("v").size(), 3u); // src, lib and core are open
    EXPECT_NE(h->find("[M]"), nullptr);
    EXPECT_NE(h->find("[?]"), nullptr);
    EXPECT_NE(h->find("M"), nullptr);

    const Theme& minimal = look("minimal");
    h = host([&] { return FilesPane{filesContent(tree, true)}.view(); }, minimal, {280, 400});
    // The minimal look uses bare marks: "!" for modified, "?" for untracked and "+" for staged.
    // The CRT look above puts letters or marks in brackets.
    for (const char* badge : {"!", "?", "+"}) EXPECT_NE(h->find(badge), nullptr) << badge;
    EXPECT_EQ(foregroundOf(h->find("!")), uiColor(minimal.gitModified));
    // The badge can also be found by a spoken label, so the state is not told by its mark and
    // colour alone.
    EXPECT_NE(h->findByLabel(localized("widgetRow.modified")), nullptr);
}

TEST(FilesPane, NamesFromOutsideShowWholeOnOneLineInTheirOwnOrder)
{
    test::TempFolder folder{"korvel-sidebar"};
    // The names test width, a line break and U+202E, which turns the text after it from right to
    // left. Drawn as it is, the last name would look like "rtltxt.exe" and hide its real ending.
    for (const std::string name : {std::string("markup-name-length.md"), std::string("new\nline.txt"), std::string("rtl\u202Eexe.txt")})
        folder.write(name, "x\n");
    auto tree = listedTree(folder.path);
    tree.repositoryRoot = folder.path.string();
    // The long name gets a badge, so its row also holds something at the far end that competes for
    // the width.
    tree.gitPaths.states = {{"markup-name-length.md", GitPaths::State::modified}};
    for (const auto& [name, theme] : looks()) {
        auto h = host([&] { return FilesPane{filesContent(tree, true)}.view(); }, theme, {280, 400});
        std::vector<std::string> drawn;
        // Gathers the strings as drawn and compares them whole, so a name that was cut or left
        // unreplaced would not match.
        for (const auto& item : h->displayList().items())
            if (item.kind == ui::DisplayList::Kind::text) drawn.push_back(item.text.text);
        auto shows = [&](const std::string& text) { return std::find(drawn.begin(), drawn.end(), text) != drawn.end(); };
        // The name takes the row's room before the spacer beside it.
        EXPECT_TRUE(shows("markup-name-length.md")) << name;
        // A line break shows as one, and an override cannot turn "exe.txt" round.
        EXPECT_TRUE(shows("new\u240Aline.txt")) << name;
        EXPECT_TRUE(shows("rtl\uFFFDexe.txt")) << name;
    }
}

// Walks through the states a files pane can be in: no known folder, a folder not listed yet, a
// listed folder with nothing to show, and the same folder with hidden items shown.
TEST(FilesPane, UnknownFolderUnlistedRootAndEmptyFolderEachShowTheirOwnState)
{
    test::TempFolder dots{"korvel-sidebar"};
    // The dot-file is the folder's one entry, so the listing is not empty but the pane has nothing
    // to show until hidden items are switched on.
    dots.write(".hidden", "x");
    for (const auto& [lookName, theme] : looks()) {
        std::string suffix = theme.name == Theme::Name::minimal ? ".minimal" : ".classic";
        // Default content, in which no directory is set. filesContent() would set hasDirectory and
        // lead to another state.
        FilesPane::Content unknown;
        auto h = host([&] { return FilesPane{unknown}.view(); }, theme, {280, 300});
        EXPECT_NE(h->find(localized("files.unknown.title" + suffix)), nullptr) << lookName;
        EXPECT_NE(h->find(localized("files.unknown.message")), nullptr) << lookName;

        // The root's first listing is not read yet: a blank pane, not the empty-folder message.
        h = host([&] { return FilesPane{filesContent(FileTree(dots.path.string()))}.view(); }, theme, {280, 300});
        EXPECT_EQ(h->find(localized("files.empty.title" + suffix)), nullptr) << lookName;
        EXPECT_EQ(h->find(localized("files.unknown.message")), nullptr) << lookName;

        h = host([&] { return FilesPane{filesContent(listedTree(dots.path))}.view(); }, theme, {280, 300});
        EXPECT_NE(h->find(localized("files.empty.title" + suffix)), nullptr) << lookName;
        // The same listing as above; the changed flag alone brings the entry out.
        h = host([&] { return FilesPane{filesContent(listedTree(dots.path), true)}.view(); }, theme, {280, 300});
        EXPECT_NE(h->find(".hidden"), nullptr) << lookName;
    }
}

// Guards the lazy building of rows: with 10,000 entries the number of elements must follow the
// height of the pane and not the size of the folder.
TEST(FilesPane, ATenThousandEntryFolderBuildsOnlyTheRowsInView)
{
    test::TempFolder big{"korvel-sidebar"};
    for (int i = 0; i < 10000; ++i) {
        char name[32];
        // Padding to five digits makes the order by name the same as the order by number, so
        // entry-00000 comes first and entry-09999 last.
        std::snprintf(name, sizeof name, "entry-%05d.txt", i);
        test::writeFile(big.path / name, "");
    }
    // Listed once outside the loop, as reading the folder is slow beside building the pane.
    auto tree = listedTree(big.path);
    ASSERT_EQ(tree.items[big.path.string()].size(), 10000u);
    for (const auto& [lookName, theme] : looks()) {
        auto h = host([&] { return FilesPane{filesContent(tree)}.view(); }, theme, {280, 600});
        auto builtRows = [&] {
            size_t n = 0;
            // Counts built elements, not drawn ones, so rows made outside the view are included.
            // An element without text gives a null pointer, which is tested before it is read.
            for (auto* e : allElements(*h))
                if (auto* text = e->node->displayedText(*e); text && text->starts_with("entry-")) ++n;
            return n;
        };
        EXPECT_NE(h->find("entry-00000.txt"), nullptr) << lookName;
        EXPECT_EQ(h->find("entry-09999.txt"), nullptr) << lookName;
        // The pane is 600 high, so the bound of 60 allows for one row per 10 of height. That
        // leaves room for a few rows built beyond the edges in each look.
        EXPECT_LT(builtRows(), 60u) << lookName;
        // A page down builds the next rows and lets the first ones go.
        for (int i = 0; i < 10; ++i) {
            // Ten steps of 600 make 6,000, far past the first row. The update after each step
            // rebuilds the rows, as it would happen frame by frame.
            h->scroll({140, 300}, 0, 600);
            h->update();
        }
        EXPECT_EQ(h->find("entry-00000.txt"), nullptr) << lookName;
        EXPECT_LT(builtRows(), 60u) << lookName;
    }
}

// A plain file with no created date and no git state, so tests can check the dash for the missing
// date and the absence of the git section. Tests change their own copy.
InspectedItem fileItem()
{
    InspectedItem item;
    item.path = "/home/u/notes.txt";
    item.kind = "Plain text";
    item.size = 1234;
    // 400 days back lies outside today, whatever the time of day or the time zone.
    item.modified = std::chrono::system_clock::now() - 400 * 24h;
    item.permissions = "rw-r--r--";
    item.owner = "u";
    item.preview = InspectedItem::Preview::makeText("first line\nsecond line");
    return item;
}

// A folder whose size is left unset, which stands for a size still being worked out. The item
// count has five digits so that grouping shows, and the git state carries a count of 3 changes.
InspectedItem folderItem()
{
    InspectedItem item;
    item.path = "/home/u/project";
    item.isFolder = true;
    item.kind = "Folder";
    item.itemCount = 12345;
    item.permissions = "rwxr-xr-x";
    item.owner = "u";
    item.git = ItemGit{"main", ItemGit::Change::modified, 3, std::nullopt};
    return item;
}

TEST(InspectorPane, FactsRowsFollowTheItemKind)
{
    UErrorCode status = U_ZERO_ERROR;
    // The expected "12,345" depends on the locale's grouping mark, so the locale is fixed before
    // any text is made.
    icu::Locale::setDefault(icu::Locale::getUS(), status);
    auto now = std::chrono::system_clock::now();
    InspectorInfo file{fileItem()};
    auto facts = file.facts(now);
    std::vector<std::string> labels;
    for (auto& [label, value] : facts) labels.push_back(label);
    // Fixes the order of the rows as well as their names; the checks below rely on it when they
    // pick rows by index.
    EXPECT_EQ(labels, (std::vector<std::string>{localized("inspector.kind"), localized("inspector.size"), localized("inspector.created"),
                                                localized("inspector.modified"), localized("inspector.permissions"), localized("inspector.owner")}));
    EXPECT_EQ(facts[1].second, "1.23 KB");
    EXPECT_EQ(facts[2].second, "\u2013"); // no created date
    // The date's exact form depends on the day of the run, so it is enough that the text does not
    // start with the dash for a missing date.
    EXPECT_NE(facts[3].second.find("\u2013"), 0u);

    InspectorInfo folder{folderItem()};
    // A folder has its item count in the third row, where a file has its created date, and an
    // unset size reads as being calculated.
    facts = folder.facts(now);
    EXPECT_EQ(facts[1].second, localized("inspector.calculating"));
    EXPECT_EQ(facts[2].first, localized("inspector.items"));
    EXPECT_EQ(facts[2].second, "12,345");
    for (auto& [label, value] : facts) EXPECT_NE(label, localized("inspector.created"));

    // The minute clock decides "today".
    auto item = fileItem();
    item.modified = now - 1min;
    // Formats the today text with an empty time and takes its first five bytes, "Today" in
    // English. rfind with position 0 gives 0 just when the value starts with them.
    EXPECT_EQ(InspectorInfo{item}.facts(now)[3].second.rfind(localizedFormat("inspector.today %@", "").substr(0, 5), 0), 0u);
    // The same item is seen from two days later. 48 hours lead to another calendar day even when a
    // change of the clocks makes one day 25 hours long.
    EXPECT_EQ(InspectorInfo{item}.facts(now + 48h)[3].second.find("Today"), std::string::npos);
}

TEST(InspectorPane, TodaysTimesFollowTheLocalesHourCycle)
{
    // Five past two in the afternoon, today, on the machine's clock.
    const auto now = std::chrono::system_clock::now();
    std::time_t t = std::chrono::system_clock::to_time_t(now);
    std::tm local{};
    localtime_r(&t, &local);
    // Keeps today's date and replaces the time, and mktime turns it back into a time point. The
    // result may lie ahead of now, which does no harm: the date counts as today by year and day
    // alone.
    local.tm_hour = 14, local.tm_min = 5, local.tm_sec = 0;
    auto item = fileItem();
    item.modified = std::chrono::system_clock::from_time_t(std::mktime(&local));

    // The default locale belongs to the whole process, so it is saved here and put back at the end
    // for the tests that follow.
    const icu::Locale previous = icu::Locale::getDefault();
    struct Case {
        const char* locale;
        std::string time;
    };
    // American English keeps twelve hours with its marker (after a narrow no-break space).
    const Case cases[] = {{"de_DE", "14:05"}, {"en_GB", "14:05"}, {"en_US", "02:05\u202FPM"}};
    for (const auto& c : cases) {
        UErrorCode status = U_ZERO_ERROR;
        // Has to come before facts() is called, because the text is made with the locale that is
        // the default at that moment.
        icu::Locale::setDefault(icu::Locale(c.locale), status);
        EXPECT_EQ(InspectorInfo{item}.facts(now)[3].second, localizedFormat("inspector.today %@", c.time)) << c.locale;
    }
    UErrorCode status = U_ZERO_ERROR;
    icu::Locale::setDefault(previous, status);
}

// Crosses looks with item kinds and the prompt state: the look picks the wording, the kind adds
// the change-directory button, and the prompt decides whether actions that type into the shell
// work.
TEST(InspectorPane, ButtonsFollowTheItemAndThePrompt)
{
    struct Case {
        std::string look;
        bool isFolder, isAtPrompt;
        std::string openKey;
        bool hasChangeDirectory;
    };
    std::vector<Case> cases{
        {"minimal", false, true, "inspector.openInDefaultApp", false},
        {"crt", false, true, "inspector.open", false},
        {"classic", true, false, "inspector.open", true},
        {"win95", true, true, "inspector.open", true},
    };
    for (const auto& c : cases) {
        const Theme& theme = look(c.look);
        int inserted = 0;
        InspectorActions actions;
        // Counts calls, so the click below shows whether the button was enabled and not just
        // whether it was drawn.
        actions.insertPath = [&] { ++inserted; };
        auto item = c.isFolder ? folderItem() : fileItem();
        auto h = host([&] { return InspectorPane{Inspection::found(item), item.path, c.isAtPrompt, actions}.view(); }, theme, {280, 700});
        EXPECT_NE(h->find(localized(c.openKey)), nullptr) << c.look;
        EXPECT_EQ(h->find(localized(lookKey("inspector.changeDirectory", theme))) != nullptr, c.hasChangeDirectory) << c.look;
        // Away from the prompt the hint appears once for each action that needs it. A folder has
        // two, changing directory and inserting the path, and a file has one.
        EXPECT_EQ(h->findAll(localized("inspector.atPrompt")).size(), c.isAtPrompt ? 0u : (c.isFolder ? 2u : 1u)) << c.look;
        auto* insert = h->find(localized(lookKey("inspector.insertPath", theme)));
        ASSERT_NE(insert, nullptr);
        click(*h, insert);
        // The button stays in place when it is disabled; a click on it then has no effect.
        EXPECT_EQ(inserted, c.isAtPrompt ? 1 : 0) << c.look;
        // The buttons stay below the scrolled facts.
        EXPECT_GT(h->find(localized(lookKey("inspector.copyPath", theme)))->frame.y, h->find(item.permissions)->frame.y) << c.look;
    }
}

// Sets the two fields the tests vary and leaves the others at their defaults, so no actions are
// wired up.
InspectorPane inspecting(Inspection inspection, std::optional<std::string> shownPath)
{
    InspectorPane pane;
    pane.inspection = std::move(inspection);
    pane.shownPath = std::move(shownPath);
    return pane;
}

TEST(InspectorPane, EmptyMissingAndGitStatesShowTheirTexts)
{
    for (const auto& [lookName, theme] : looks()) {
        // A pane without an inspection shows the empty title, which differs from the message for
        // an item that was inspected but is missing.
        auto h = host([&] { return InspectorPane{}.view(); }, theme, {280, 500});
        EXPECT_NE(h->find(localized(lookKey("inspector.empty.title", theme))), nullptr) << lookName;
        // Without a shown path the message is formatted with an empty string; the inspection's own
        // path "/gone" does not step in for it.
        h = host([&] { return inspecting(Inspection::missing("/gone"), std::nullopt).view(); }, theme, {280, 500});
        EXPECT_NE(h->find(localizedFormat("inspector.missing.message %@", "")), nullptr) << lookName;
        h = host([&] { return inspecting(Inspection::missing("/gone"), "~/gone").view(); }, theme, {280, 500});
        EXPECT_NE(h->find(localizedFormat("inspector.missing.message %@", "~/gone")), nullptr) << lookName;
    }
    // The count is 4 in these states, so a 4 in the text shows that the count was used. The last
    // argument says whether the item is a folder.
    auto git = [](std::optional<ItemGit::Change> change, bool folder) { return InspectorGit{ItemGit{"main", change, 4, std::nullopt}, folder}; };
    const Theme& crt = look("crt");
    const Theme& minimal = look("minimal");
    EXPECT_EQ(git(std::nullopt, false).statusText(crt), upperCased(localized("inspector.git.clean")));
    EXPECT_EQ(git(std::nullopt, false).statusText(minimal), localized("inspector.git.clean"));
    // The CRT look brackets the mark and upper-cases the words. The count of 4 is left out because
    // this is a file.
    EXPECT_EQ(git(ItemGit::Change::modified, false).statusText(crt), "[!] " + upperCased(localized("inspector.git.modified")));
    // For a folder the status takes the counted form, so the expected text holds the 4 here.
    EXPECT_EQ(git(ItemGit::Change::staged, true).statusText(minimal), "+ " + localizedFormat("inspector.git.staged.count %lld", 4));
    // The label leaves out the mark that statusText() puts in front.
    EXPECT_EQ(git(ItemGit::Change::untracked, false).statusLabel(), localized("inspector.git.untracked"));

    // Outside a repository there is no git section; without a commit no commit lines.
    auto item = fileItem();
    auto h = host([&] { return inspecting(Inspection::found(item), item.path).view(); }, minimal, {280, 700});
    EXPECT_EQ(h->find("main"), nullptr);
    // The commit is a little more than two hours old by the time the pane is drawn, and relative
    // dates are rounded down, so it reads "2 hours ago" and not 3 or 1.
    item.git = ItemGit{"main", std::nullopt, 0, ItemGit::Commit{"Fix the build", "abc1234", std::chrono::system_clock::now() - 2h}};
    h = host([&] { return inspecting(Inspection::found(item), item.path).view(); }, minimal, {280, 700});
    EXPECT_NE(h->find("main"), nullptr);
    EXPECT_NE(h->find("Fix the build"), nullptr);
    // Hash and age are joined into a single drawn string, so the check looks for the whole line.
    // On failure the texts that were drawn are printed.
    auto texts = h->displayList().texts();
    EXPECT_NE(std::find(texts.begin(), texts.end(), "abc1234 \u00B7 2 hours ago"), texts.end()) << ::testing::PrintToString(texts);
}

TEST(InspectorPane, TextsOnTheWindowBackgroundStayReadable)
{
    // The classic-named inspector sits on the window's background: where the terminal's text
    // colour does not read there (Win95's light grey window), the controls' text colour is used.
    auto folder = folderItem();
    for (const auto& [lookName, theme] : looks()) {
        SidebarPanel panel;
        panel.pane = SidebarPane::inspector;
        panel.inspection = Inspection::found(folder);
        auto h = host([&] { return panel.view(); }, theme, {280, 700});
        // Taken from the theme's name, while win95 is told apart by the look's name below, since
        // its theme shares the classic name.
        bool classicNamed = theme.name == Theme::Name::classic;
        ThemeColor expected = classicNamed && lookName == "win95" ? theme.controlText
                              : classicNamed                       ? theme.terminalText
                                                                   : (theme.isCRT ? theme.terminalText : theme.terminalOutput);
        EXPECT_EQ(foregroundOf(h->find("Folder")), uiColor(expected)) << lookName;
        // The panel's header follows a simpler rule than the facts: the control colour in win95
        // and the terminal's text colour in the other looks.
        EXPECT_EQ(foregroundOf(h->find(localized("sidebar.inspector"))), uiColor(lookName == "win95" ? theme.controlText : theme.terminalText))
            << lookName;
    }
}

TEST(InspectorPane, ThePreviewBoxGrowsWithTheTerminalFontNotTheLooksScale)
{
    const Theme& minimal = look("minimal");
    InspectorPreview preview{InspectedItem::Preview::makeText(std::string(400, 'x') + "\nline")};
    // Doubling the font size from 13 to 26 doubles the box from 104 to 208. The CRT look still
    // gets 104 at size 13, so its own font scale does not come in.
    EXPECT_EQ(preview.boxHeight(minimal.withTerminalFont(std::nullopt, 13)), 104);
    EXPECT_EQ(preview.boxHeight(minimal.withTerminalFont(std::nullopt, 26)), 208);
    const Theme& crt = look("crt");
    EXPECT_EQ(preview.boxHeight(crt.withTerminalFont(std::nullopt, 13)), 104);
    // A long line is cut by the box, not wrapped.
    auto h = host([&] { return preview.body(minimal); }, minimal, {240, 300});
    // Measured on the text element, which is wider than the host's 240. A wrapped text would have
    // been narrowed to fit.
    EXPECT_GT(h->find(std::string(400, 'x') + "\nline")->frame.width, 240);
    // Data that is no image leaves the box empty.
    EXPECT_FALSE(previewImageFile("not a png"));
}

TEST(InspectorPane, AnImagePreviewIsKeptPrivatelyOnceAndDrawnInTheBox)
{
    test::TempFolder cache{"korvel-sidebar"};
    test::ScopedEnvironment environment;
    // Points the cache at the temporary folder before the first preview is written, so the test
    // reads its own files and leaves the user's cache alone.
    environment.set("XDG_CACHE_HOME", cache.path.string());
    QImage image(40, 20, QImage::Format_ARGB32);
    image.fill(Qt::red);
    QByteArray bytes;
    // The buffer writes into the byte array, which gives real PNG data in memory without a file on
    // disk.
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, "PNG");
    std::string png(bytes.constData(), size_t(bytes.size()));

    auto file = previewImageFile(png);
    ASSERT_TRUE(file);
    EXPECT_EQ(file->second.width, 40);
    EXPECT_EQ(file->second.height, 20);
    EXPECT_EQ(test::readFile(file->first), png);
    // A preview holds the contents of a user's file, so it may be read and written by its owner
    // alone. The folder around it is closed to others in the same way.
    EXPECT_EQ(fs::status(file->first).permissions() & fs::perms::all, fs::perms::owner_read | fs::perms::owner_write);
    EXPECT_EQ(fs::status(file->first.parent_path()).permissions() & fs::perms::all, fs::perms::owner_all);
    // The same data leads to the same path, so drawing the preview again does not pile up copies.
    EXPECT_EQ(previewImageFile(png)->first, file->first);

    const Theme& minimal = look("minimal");
    InspectorPreview preview{InspectedItem::Preview::makeImage(png)};
    auto h = host([&] { return preview.body(minimal); }, minimal, {240, 300});
    auto* thumbnail = h->findByLabel(localized("inspector.thumbnail"));
    ASSERT_NE(thumbnail, nullptr);
    bool drawn = false;
    for (const auto& item : h->displayList().items())
        if (item.kind == ui::DisplayList::Kind::image && item.source == file->first.string()) {
            drawn = true;
            EXPECT_NEAR(item.rect.height, 104 - 16, 0.5); // the box less its padding
            // The box is 104 high with 8 of padding above and below, which leaves 88. The picture
            // is 40 × 20, so at that height it is 2 × 88 = 176 wide.
            EXPECT_NEAR(item.rect.width, 2 * (104 - 16), 0.5);
        }
    EXPECT_TRUE(drawn);

    // A wide image is fitted into the box by its width, keeping its shape: the pane keeps its own.
    QImage wide(1200, 100, QImage::Format_ARGB32);
    wide.fill(Qt::blue);
    QByteArray wideBytes;
    QBuffer wideBuffer(&wideBytes);
    wideBuffer.open(QIODevice::WriteOnly);
    wide.save(&wideBuffer, "PNG");
    InspectorPreview widePreview{InspectedItem::Preview::makeImage(std::string(wideBytes.constData(), size_t(wideBytes.size())))};
    auto w = host([&] { return widePreview.body(minimal); }, minimal, {240, 300});
    // The width offered is 240 and the height is left open. Without a limit the picture's own 1200
    // could widen the whole pane.
    EXPECT_LE(w->fittingSize({240.0, std::nullopt}).width, 240);
    drawn = false;
    for (const auto& item : w->displayList().items())
        if (item.kind == ui::DisplayList::Kind::image) {
            drawn = true;
            // Here the width sets the size: 240 less 16 of padding is 224. At a shape of 1200 to
            // 100 the height comes to about 18.7, well inside the box.
            EXPECT_LE(item.rect.width, 240 - 16 + 0.5);
            EXPECT_NEAR(item.rect.width / item.rect.height, 12, 0.05);
        }
    EXPECT_TRUE(drawn);
}

EnvironmentPane::Content environment(bool live, bool atPrompt)
{
    EnvironmentPane::Content c;
    c.environment.isLive = live;
    c.isAtPrompt = atPrompt;
    c.environment.permanent = {{"EDITOR", "vim"}};
    c.environment.entries = {{"EDITOR", {"vim", false}}, {"HOME", {"/home/u", false}}, {"PAGER", {"less", true}}};
    c.environment.skippedLines = {{"env", 4}};
    return c;
}

// Runs three shell states through each look: starting, running a command, and at the prompt.
// Editing needs both a live environment and a prompt.
TEST(EnvironmentPane, StatusLinesButtonsAndGroupsFollowTheShell)
{
    struct Case {
        bool live, atPrompt;
        const char* status; // none at the prompt
        bool hasAdd, addEnabled;
    };
    std::vector<Case> cases{{false, false, "environment.starting", false, false},
                            {true, false, "environment.running", true, false},
                            {true, true, nullptr, true, true}};
    for (const auto& [lookName, theme] : looks()) {
        for (const auto& c : cases) {
            auto content = environment(c.live, c.atPrompt);
            auto h = host([&] { return EnvironmentPane{content}.view(); }, theme, {300, 600});
            for (const char* key : {"environment.starting", "environment.running"})
                EXPECT_EQ(h->find(localized(key)) != nullptr, c.status && std::string(key) == c.status) << lookName << key;
            EXPECT_NE(h->find(localizedFormat("environment.skippedLine %lld %@", 4, "env")), nullptr) << lookName;
            int edits = 0;
            // Adds the result of the comparison, so the count rises for a request to add a
            // variable and not for another kind of edit.
            content.onEdit = [&](std::optional<VariableEdit> edit) { edits += edit == VariableEdit::adding(); };
            // Hosted again because onEdit was set after the first host had been built.
            h = host([&] { return EnvironmentPane{content}.view(); }, theme, {300, 600});
            auto* add = h->findByLabel(localized("environment.add"));
            EXPECT_EQ(add != nullptr, c.hasAdd) << lookName;
            h->tap(add);
            EXPECT_EQ(edits, c.addEnabled ? 1 : 0) << lookName;
            // Temporary first, then permanent, then the shell's; a group label is a header.
            auto y = [&](const std::string& text) { return h->find(text) ? h->find(text)->frame.y : -1; };
            EXPECT_LT(y("PAGER"), y("EDITOR")) << lookName;
            EXPECT_LT(y("EDITOR"), y("HOME")) << lookName;
            EXPECT_LT(y(localized("environment.group.temporary")), y("PAGER")) << lookName;
        }
    }
}

TEST(EnvironmentPane, SaveNeedsTemporaryVariablesAtThePrompt)
{
    const Theme& minimal = look("minimal");
    auto content = environment(true, true);
    int saves = 0;
    content.onSave = [&] { ++saves; };
    auto h = host([&] { return EnvironmentPane{content}.view(); }, minimal, {300, 600});
    h->tap(h->findByLabel(localized("environment.save")));
    EXPECT_EQ(saves, 1);
    // PAGER is the one temporary variable, so without it there is nothing to save. The second tap
    // must leave the count at 1, though the shell is still at its prompt.
    content.environment.entries.erase("PAGER");
    h = host([&] { return EnvironmentPane{content}.view(); }, minimal, {300, 600});
    h->tap(h->findByLabel(localized("environment.save")));
    EXPECT_EQ(saves, 1);
}

TEST(EnvironmentPane, AQueryThatMatchesNothingShowsTheLooksText)
{
    for (const auto& [lookName, theme] : looks()) {
        auto content = environment(true, true);
        auto h = host([&] { return EnvironmentPane{content}.view(); }, theme, {300, 600});
        auto noMatches = localized(lookKey("environment.noMatches", theme));
        EXPECT_EQ(h->find(noMatches), nullptr);
        h->typeText(h->textField(h->findByLabel(localized("environment.search.label"))), "zzz");
        h->update();
        EXPECT_NE(h->find(noMatches), nullptr) << lookName;
        EXPECT_EQ(h->find("HOME"), nullptr) << lookName;
        // Typing replaces the earlier query: "zzzhome" would match nothing. EDITOR drops out
        // because neither its name nor its value "vim" contains "home".
        h->typeText(h->textField(h->findByLabel(localized("environment.search.label"))), "home");
        h->update();
        EXPECT_NE(h->find("HOME"), nullptr) << lookName; // name or value, any case
        EXPECT_EQ(h->find("EDITOR"), nullptr) << lookName;
    }
    // An empty environment with no query lists nothing and says nothing.
    auto h = host([&] { return EnvironmentPane{EnvironmentPane::Content::empty()}.view(); }, look("classic"), {300, 600});
    EXPECT_EQ(h->find(localized("environment.noMatches.classic")), nullptr);
}

TEST(EnvironmentPane, ClassicNameColumnGrowsWithTheFontUpToALimit)
{
    const Theme& classic = look("classic");
    EXPECT_EQ(VariableRow::nameWidth(classic.withTerminalFont(std::nullopt, 13)), 96);
    // Growth in step with the font would give 192 at size 26, so 140 is the upper limit at work.
    EXPECT_EQ(VariableRow::nameWidth(classic.withTerminalFont(std::nullopt, 26)), 140);
    auto content = environment(true, true);
    auto h = host([&] { return EnvironmentPane{content}.view(); }, classic, {300, 600});
    // The value starts after the name column of 96 and a gap of 8, however short the name is.
    EXPECT_NEAR(h->find("/home/u")->frame.x - h->find("HOME")->frame.x, 96 + 8, 0.5);
}

TEST(SidebarPanel, HeaderFooterAndBackgroundFollowThePaneAndLook)
{
    for (const auto& [lookName, theme] : looks()) {
        for (auto pane : {SidebarPane::inspector, SidebarPane::files, SidebarPane::environment}) {
            SidebarPanel panel;
            panel.pane = pane;
            // The files pane gets a known folder but no tree, so no rows depend on what a real
            // folder holds.
            panel.files = filesContent(std::nullopt);
            panel.filesPath = "~/project";
            auto h = host([&] { return panel.view(); }, theme, {280, 500});
            // The footer's order never changes.
            auto x = [&](const char* key) { return h->findByLabel(localized(key))->frame.x; };
            EXPECT_LT(x("sidebar.inspector"), x("sidebar.files")) << lookName;
            EXPECT_LT(x("sidebar.files"), x("sidebar.environment")) << lookName;
            EXPECT_TRUE(h->findByLabel(localized(SidebarPanel::titleKey(pane))) != nullptr);
            // The pane area's colour: the window's for the classic inspector, else the terminal's.
            auto image = controlstest::render(panel.view(), theme, {280, 500});
            bool window = isClassic(theme) && pane == SidebarPane::inspector;
            // The pixel lies 10 from the right edge and below the middle, away from header and
            // footer. A distance of 2 allows for slight differences in how colours are rendered.
            EXPECT_LE(controlstest::distance(image.pixelColor(270, 300), controlstest::qcolor(window ? theme.windowBackground : theme.terminalBackground)), 2)
                << lookName << int(pane);
        }
    }
}

// Changes one panel step by step, so each check depends on the fields set before it.
TEST(SidebarPanel, SubtitlesAndEnvironmentMessages)
{
    SidebarPanel panel;
    panel.pane = SidebarPane::environment;
    EXPECT_EQ(panel.subtitle(), localized("environment.noProfile"));
    panel.environment.environment.profile = TabEnvironment::Profile{"work", {}};
    EXPECT_EQ(panel.subtitle(), localizedFormat("environment.profile %@", "work"));
    panel.isRemote = true;
    // A remote tab has no subtitle here even though the profile "work" is still set.
    EXPECT_EQ(panel.subtitle(), std::nullopt);
    auto h = host([&] { return panel.view(); }, look("minimal"), {280, 500});
    EXPECT_NE(h->find(localized("sidebar.remoteTab")), nullptr);
    // isRemote is still true at this point, so the message for a missing shell shows on a remote
    // tab as well.
    panel.hasShell = false;
    h = host([&] { return panel.view(); }, look("minimal"), {280, 500});
    EXPECT_NE(h->find(localized("sidebar.noShell")), nullptr);

    panel.pane = SidebarPane::inspector;
    panel.shownPath = "~/gone";
    panel.inspection = Inspection::missing("/home/u/gone");
    // The shown path is set, but it is held back while the item is missing; once the item is found
    // the same path appears.
    EXPECT_EQ(panel.subtitle(), std::nullopt);
    panel.inspection = Inspection::found(fileItem());
    EXPECT_EQ(panel.subtitle(), "~/gone");
    panel.pane = SidebarPane::files;
    // filesPath was not set in this test, and the inspector's shown path must not turn up in its
    // place.
    EXPECT_EQ(panel.subtitle(), std::nullopt);
}

// One picture per pane and look, for a person to look over.
TEST(SidebarGallery, EachPaneInEachLook)
{
    Project project;
    auto tree = project.tree();
    tree.selectedPath = project.root + "/README.md";
    tree.repositoryRoot = project.root;
    tree.gitPaths.states = {{"README.md", GitPaths::State::modified}};
    auto folder = folderItem();
    folder.preview = InspectedItem::Preview::makeItems({"src", "README.md", ".env"});
    // Gives the folder a size, so the picture shows a figure and not the text for a size still
    // being calculated.
    folder.size = 52000;
    for (const auto& [lookName, theme] : looks()) {
        SidebarPanel panel;
        panel.files = filesContent(tree, true);
        panel.filesPath = "~/project";
        panel.inspection = Inspection::found(folder);
        panel.shownPath = "~/project";
        panel.isAtPrompt = true;
        panel.environment = environment(true, true);
        // Opens the editor on EDITOR, so the pictures of the environment pane take in the editing
        // row too.
        panel.environment.edit = VariableEdit::editing("EDITOR");
        for (auto pane : {SidebarPane::files, SidebarPane::inspector, SidebarPane::environment}) {
            // The panel is filled once for all three panes, and switching the pane is enough to
            // draw the next one.
            panel.pane = pane;
            // The file name joins the pane's title key and the look's name, which keeps the
            // pictures from overwriting one another.
            savePicture(panel.view(), theme, {280, 640}, std::string("sidebar-") + SidebarPanel::titleKey(pane) + "-" + lookName);
        }
        savePicture(PaneMessage{localized(lookKey("files.empty.title", theme)), localized("files.empty.message")}.view(), theme, {280, 200},
                    "pane-message-" + lookName);
        WindowFileTab fileTab;
        fileTab.tab = Tab::fileTab("/home/u/archive.bin", nullptr);
        fileTab.tab.contents = FileContents::unreadable(FileContents::Reason::notText, 52'000);
        fileTab.path = "~/archive.bin";
        savePicture(fileTab.view(), theme, {640, 240}, "file-tab-" + lookName);
    }
}

// Draws the panes and the file tab in each theme and asks for the texts that cannot be read on
// what lies behind them. Rows in the files and environment panes are hovered first, because the
// hover band changes the background.
TEST(SidebarReadability, EveryPaneReadsInEveryLookAndAppearanceAlsoOnAHoveredRow)
{
    // Win95's light look once drew the sidebar's muted texts in its window's dark grey on the black
    // panel, a hovered row's light grey text on its light grey hover band, and the edited
    // variable's name in that light grey on the light grey editor.
    Project project;
    auto tree = project.tree();
    tree.selectedPath = project.root + "/README.md";
    auto folder = folderItem();
    folder.preview = InspectedItem::Preview::makeItems({"src", ".env"});
    struct Case {
        SidebarPane pane;
        bool hasShell;
        // The text of the row to hover over, or null for a pane that is checked without hovering.
        const char* hovered;
    };
    // Goes through the themes themselves and not looks(), so the light and dark appearances of a
    // look are covered too.
    for (const auto& [name, theme] : controlstest::allThemes()) {
        for (auto c : {Case{SidebarPane::files, true, "main.cpp"}, Case{SidebarPane::inspector, true, nullptr},
                       Case{SidebarPane::environment, true, "HOME"}, Case{SidebarPane::environment, false, nullptr}}) {
            SidebarPanel panel;
            panel.pane = c.pane;
            panel.hasShell = c.hasShell;
            panel.files = filesContent(tree, true);
            panel.filesPath = "~/project";
            panel.inspection = Inspection::found(folder);
            panel.shownPath = "~/project";
            panel.isAtPrompt = true; // disabled actions are dim on purpose
            panel.environment = environment(true, true);
            panel.environment.edit = VariableEdit::editing("EDITOR");
            auto h = host([&] { return panel.view(); }, theme, {280, 640});
            if (c.hovered) {
                auto* row = h->find(c.hovered);
                // Stops here when the row is missing, as the hover below needs it.
                ASSERT_NE(row, nullptr) << c.hovered;
                h->hover(row, true);
                h->update();
            }
            // Compared with an empty list and not by its size, so a failure prints the texts that
            // cannot be read.
            EXPECT_EQ(controlstest::unreadableTexts(h->displayList(), theme.windowBackground), std::vector<std::string>{})
                << name << ", " << SidebarPanel::titleKey(c.pane) << (c.hasShell ? "" : " without a shell");
            // The filter field's placeholder (drawn by the platform field) on the field's fill.
            if (auto* field = c.pane == SidebarPane::environment && c.hasShell ? h->textField(h->root()) : nullptr) {
                // The platform draws the placeholder, so it is not among the display list's texts
                // and needs a check of its own, with its colour taken from the environment.
                auto placeholder = field->environment.get<ui::PlaceholderColorKey>();
                ASSERT_TRUE(placeholder.has_value());
                // Takes the colour behind the middle of the field, falling back on the window's
                // background, so the contrast is measured against the field's real fill.
                auto fill = controlstest::backdropAt(h->displayList(), {field->frame.midX(), field->frame.midY()}, theme.windowBackground);
                EXPECT_GE(contrastRatio({placeholder->red, placeholder->green, placeholder->blue, placeholder->opacity}, fill), readableContrast) << name;
            }
        }
        WindowFileTab fileTab;
        fileTab.tab = Tab::fileTab("/home/u/archive.bin", nullptr);
        fileTab.tab.contents = FileContents::unreadable(FileContents::Reason::notText, 52'000);
        fileTab.path = "~/archive.bin";
        auto h = host([&] { return fileTab.view(); }, theme, {640, 240});
        // The file tab is checked with contents that are not text, which brings up its title,
        // reason and size together.
        EXPECT_EQ(controlstest::unreadableTexts(h->displayList(), theme.windowBackground), std::vector<std::string>{}) << name << ", file tab";
    }
}

} // namespace
} // namespace korvel
