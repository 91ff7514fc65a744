// The git panel's panes and rows laid out without a display, in every look: rows, group labels,

#include "Platform/Text/Text.h"
// empty texts, measures that follow the terminal font, hover highlights, menus and accessibility.
#include "Vexo/GitPanel/GitChangeRow.h"
#include "Vexo/GitPanel/GitPanelContent.h"
#include "Vexo/GitPanel/GitRowStyle.h"
#include "Vexo/GitPanel/RelativeAgeText.h"
#include "Vexo/GitPanel/Tests/GitPanelTestSupport.h"
#include "Vexo/Controls/Tests/ControlsTestSupport.h"

#include "Resources/Localized.h"

#include <gtest/gtest.h>

namespace korvel {
namespace {

using namespace gitpaneltest;
using namespace std::chrono_literals;

// Noon, so that a few hours back is still the same day in any time zone near UTC.
const auto referenceNow = ThemeEnvironment::referenceDate() + 24h * 400 + 12h;

// Several tests rely on its shape: 1 staged, 2 unstaged and 1 untracked give the count "4",
// src/app.cpp is in two lists, and the upstream is left unset so that "none" is shown for it.
GitRepository sampleRepository()
{
    GitRepository repository;
    repository.root = "/work/app";
    repository.branch = "main";
    repository.staged = {{"src/app.cpp", "R"}};
    repository.unstaged = {{"src/app.cpp", "M"}, {"gone.txt", "D"}};
    repository.untracked = {{"build/", "?"}};
    return repository;
}

// Builds a status pane's content whose callbacks write what was asked for into `calls`. The
// pointer is captured as it is, so the vector must outlive the content; without one the callbacks
// do nothing.
std::shared_ptr<GitStatusPane::Content> statusContent(GitRepository repository, std::vector<std::string>* calls = nullptr)
{
    auto content = std::make_shared<GitStatusPane::Content>();
    content->repository = std::move(repository);
    content->onToggle = [calls](GitGroup group) {
        // Any group other than the branch is recorded as "toggle changes"; the status pane's tests
        // use just these two.
        if (calls) calls->push_back(group == GitGroup::branch ? "toggle branch" : "toggle changes");
    };
    content->onOpen = [calls](const GitChange& change) {
        if (calls) calls->push_back("open " + change.path);
    };
    content->menuItems = [calls](const GitChange& change) {
        // The action holds its own copy of the change, so it still names the right path when it
        // runs after this function has returned.
        PathMenuItem copy{"Copy Path", false, true, [calls, change] {
                              if (calls) calls->push_back("copy " + change.path);
                          }};
        // Disabled, yet with an action that leaves a trace: if picking a disabled item ran it,
        // "insert" would turn up in the recorded calls.
        PathMenuItem insert{"Insert Path", false, false, [calls] {
                                if (calls) calls->push_back("insert");
                            }};
        return std::vector<PathMenuItem>{copy, insert};
    };
    return content;
}

TEST(GitStatusPane, RowsAndMeasuresInEveryLook)
{
    struct Expected {
        std::string look;
        double rowHeight;     // a change row
        double highlightInset; // from the pane's edges
        bool upperCaseGroups;
        std::vector<std::string> marks; // as drawn: staged R, unstaged M
    };
    // Two families: classic and win95 have 20-point rows highlighted from edge to edge, the others
    // 22-point rows with the highlight set 8 points in. The crt look alone puts the unstaged
    // letter in brackets.
    for (const auto& expected : std::vector<Expected>{{"classic", 20, 0, true, {"R", "M"}},
                                                     {"crt", 22, 8, true, {"R", "[M]"}},
                                                     {"minimal", 22, 8, false, {"R", "M"}},
                                                     {"minimal-zero", 22, 8, false, {"R", "M"}},
                                                     {"win95", 20, 0, true, {"R", "M"}}}) {
        SCOPED_TRACE(expected.look);
        Theme theme;
        // Finds the theme by its name, so the names in the table must match those looks() gives.
        for (const auto& look : looks())
            if (look.name == expected.look) theme = look.theme;
        auto content = statusContent(sampleRepository());
        Shown shown([content] { return GitStatusPane{content}.view(); }, theme);

        // Group labels, the key rows and one sub-group per list.
        auto branchTitle = localized("gitPanel.status.branch");
        std::string upper;
        // std::toupper is undefined for negative values, which a plain char can hold, hence the
        // cast. It works byte by byte, which suits a title in plain ASCII letters.
        for (char c : branchTitle) upper += char(std::toupper(static_cast<unsigned char>(c)));
        // Compares the text as painted, because the case of the letters is a matter of the look
        // and not of the localized title.
        EXPECT_TRUE(shown.draws(expected.upperCaseGroups ? upper : branchTitle));
        EXPECT_TRUE(shown.shows("4")); // the changes count
        for (auto key : {"gitPanel.status.staged", "gitPanel.status.unstaged", "gitPanel.status.untracked"})
            EXPECT_TRUE(shown.shows(localized(key))) << key;
        // The key column is 64 points at the look's own font, the value 8 after it.
        // Under crt the branch is a chip padded 4 points.
        EXPECT_DOUBLE_EQ(shown.frame("main").x - shown.frame(localized("gitPanel.status.branchKey")).x, theme.isCRT ? 76 : 72);
        // The upstream is missing: "none" stands in its place.
        EXPECT_TRUE(shown.shows(localized("gitPanel.none")));
        for (const auto& mark : expected.marks) EXPECT_TRUE(shown.draws(mark)) << mark;

        // The same file staged and changed again is listed twice.
        EXPECT_EQ(shown.host.findAll("src/app.cpp").size(), 2u);
        // The crt branch chip is filled with the hover colour too.
        EXPECT_EQ(shown.fills(theme.listHover).size(), theme.isCRT ? 1u : 0u);
        // Hovering gone.txt adds one fill to those counted above: from 0 to 1, or under crt from 1
        // to 2.
        shown.host.hover(shown.find("gone.txt"), true);
        shown.settle();
        auto highlights = shown.fills(theme.listHover);
        // Must stop the test on a mismatch: the next line takes end() - 1, which an empty list
        // does not have.
        ASSERT_EQ(highlights.size(), theme.isCRT ? 2u : 1u);
        // Keeps the last fill. The branch chip belongs to the group above the changes and is drawn
        // earlier, so the last one is the hovered row's.
        highlights.erase(highlights.begin(), highlights.end() - 1);
        EXPECT_DOUBLE_EQ(highlights[0].x, expected.highlightInset);
        // With an inset of 8 the band is 320 - 16 = 304 points wide; with none it fills all 320.
        EXPECT_DOUBLE_EQ(highlights[0].width, 320 - 2 * expected.highlightInset);
        EXPECT_DOUBLE_EQ(highlights[0].height, expected.rowHeight);
        // The path starts 28 points in, from the edge (classic) or from the 8-point margin plus 20.
        EXPECT_NEAR(shown.frame("gone.txt").x, 28, 1e-6);
    }
}

TEST(GitStatusPane, KeyColumnAndDisclosureFollowTheTerminalFont)
{
    // At 13 points the value starts 64 + 8 = 72 after its key and the title at 12 + 10 + 6 = 28.
    // At 26 the columns double but the gaps and padding do not: 128 + 8 = 136 and 12 + 20 + 6 =
    // 38.
    for (double size : {13.0, 26.0}) {
        auto theme = Theme::minimal(Theme::Appearance::light).withTerminalFont(std::nullopt, size);
        auto content = statusContent(sampleRepository());
        Shown shown([content] { return GitStatusPane{content}.view(); }, theme);
        EXPECT_DOUBLE_EQ(shown.frame("main").x - shown.frame(localized("gitPanel.status.branchKey")).x, size / 13 * 64 + 8);
        // The title follows the disclosure column and 6 points of spacing, after 12 of padding.
        EXPECT_DOUBLE_EQ(shown.frame(localized("gitPanel.status.changes")).x, 12 + size / 13 * 10 + 6);
    }
}

TEST(GitStatusPane, GroupsFoldByTheTabsSetAndAskToToggle)
{
    std::vector<std::string> calls;
    auto content = statusContent(sampleRepository(), &calls);
    // Captures the pointer by reference, so that a later build picks up the content swapped in
    // below. A copy would keep showing the first one.
    Shown shown([&content] { return GitStatusPane{content}.view(); }, Theme::classic(Theme::Appearance::light));
    // Reads a header's spoken value and whether it is marked as a header. The tree is fetched anew
    // on each call, since folding changes it, and is kept in a local because the node points into
    // it. A header that is not found gives "missing" instead of a null access.
    auto header = [&](std::string_view key) {
        auto tree = shown.host.accessibilityTree();
        auto* node = Shown::node(tree, localized(key));
        return node ? std::make_pair(node->value, bool(node->traits & ui::Trait::header)) : std::make_pair(std::string("missing"), false);
    };
    EXPECT_EQ(header("gitPanel.status.branch"), std::make_pair(localized("gitPanel.group.expanded"), true));

    shown.host.tap(shown.find(localized("gitPanel.status.branch")));
    shown.host.tap(shown.find(localized("gitPanel.status.changes")));
    // The taps have just reported which group was meant. Folding is decided by the content's set,
    // so the test has to supply a folded content itself.
    EXPECT_EQ(calls, (std::vector<std::string>{"toggle branch", "toggle changes"}));

    // A copy with the same repository and callbacks, so the set of folded groups is the one
    // difference between the two builds.
    auto folded = std::make_shared<GitStatusPane::Content>(*content);
    folded->collapsedGroups = {GitGroup::branch, GitGroup::changes};
    content = folded;
    // The host cannot see that the captured pointer changed, so it has to be told to build again.
    shown.host.invalidate();
    shown.settle();
    // Folding the branch group hides its rows, and folding the changes hides both the files and
    // the headings of the lists inside.
    EXPECT_FALSE(shown.shows("main"));
    EXPECT_FALSE(shown.shows("src/app.cpp"));
    EXPECT_FALSE(shown.shows(localized("gitPanel.status.staged")));
    EXPECT_TRUE(shown.shows("4")); // the count stays on the folded header
    EXPECT_EQ(header("gitPanel.status.changes"), std::make_pair(localized("gitPanel.group.collapsed"), true));
}

TEST(GitStatusPane, EmptyListsAndMissingUpstream)
{
    struct Case {
        std::string name;
        GitRepository repository;
        std::vector<std::string> subgroups;
        std::string count;
        size_t noneTexts; // the upstream's and, without changes, the changes group's
    };
    GitRepository clean;
    clean.root = "/r";
    clean.branch = "main";
    clean.upstream = "origin/main";
    GitRepository untracked = clean;
    // Without the upstream its row says "none", while the three untracked entries keep the changes
    // group from saying it as well.
    untracked.upstream.reset();
    untracked.untracked = {{"a", "?"}, {"b", "?"}, {"c/", "?"}};
    // Both cases expect one "none", for opposite reasons: the clean repository has an upstream but
    // no changes, the other has changes but no upstream.
    for (const auto& c : std::vector<Case>{{"clean", clean, {}, "0", 1}, {"only untracked", untracked, {"gitPanel.status.untracked"}, "3", 1}}) {
        SCOPED_TRACE(c.name);
        auto content = statusContent(c.repository);
        Shown shown([content] { return GitStatusPane{content}.view(); }, Theme::minimal(Theme::Appearance::dark));
        EXPECT_TRUE(shown.shows(c.count));
        EXPECT_EQ(shown.host.findAll(localized("gitPanel.none")).size(), c.noneTexts);
        // Goes through all three headings and not just the expected ones, so a heading drawn over
        // an empty list fails too.
        for (auto key : {"gitPanel.status.staged", "gitPanel.status.unstaged", "gitPanel.status.untracked"}) {
            bool expected = std::find(c.subgroups.begin(), c.subgroups.end(), key) != c.subgroups.end();
            EXPECT_EQ(shown.shows(localized(key)), expected) << key;
        }
    }
}

TEST(GitStatusPane, TensOfThousandsOfChangesBuildOnlyTheRowsInView)
{
    GitRepository repository;
    repository.root = "/big";
    repository.branch = "main";
    for (int i = 0; i < 10000; ++i) repository.unstaged.push_back({"file" + std::to_string(i) + ".txt", "M"});
    auto content = statusContent(std::move(repository));
    // The locale is process-wide. It is set before the view is built and before the expected count
    // is formatted, so both are made under the same one.
    std::setlocale(LC_ALL, "C");
    Shown shown([content] { return GitStatusPane{content}.view(); }, Theme::minimal(Theme::Appearance::dark), {300, 600});
    EXPECT_TRUE(shown.shows(text::integerText(10000)));
    // Counts drawn texts that start with "file", which leaves out the group headings and the
    // total.
    auto built = [&] {
        size_t n = 0;
        for (const auto& text : shown.drawnTexts()) n += text.starts_with("file");
        return n;
    };
    EXPECT_GT(built(), 10u);
    // Rows are 22 points high in this look, so about 600 / 22 = 27 fit. The bounds of 10 and 60
    // allow for the header rows and for some rows built outside the view.
    EXPECT_LT(built(), 60u);
    EXPECT_TRUE(shown.shows("file0.txt"));
    // Scrolled far down, the rows there are built and the first ones are gone.
    for (int i = 0; i < 100; ++i) shown.host.scroll({150, 300}, 0, 5000);
    shown.settle();
    EXPECT_FALSE(shown.shows("file0.txt"));
    EXPECT_LT(built(), 60u);
    // The last file is built once it comes into view, so the list was not simply cut off after the
    // first rows.
    EXPECT_TRUE(shown.shows("file9999.txt"));
}

TEST(GitChangeRow, MarksReadOutAndOnlyOpenableRowsAreButtons)
{
    // A change, the list it is in, and what is expected of its row: the mark's spoken text and
    // whether it can be opened.
    struct Case {
        GitChange change;
        GitChangeRow::Kind kind;
        std::string labelKey;
        bool isButton;
    };
    // Two rows cannot be opened: the deleted file, and "f/", whose path ends in a slash. "g.txt"
    // has the same "?" mark as that folder and can be opened, so the mark alone does not decide.
    // "T" is read out as modified.
    std::vector<Case> cases{{{"a.txt", "A"}, GitChangeRow::Kind::staged, "gitPanel.mark.added", true},
                            {{"b.txt", "D"}, GitChangeRow::Kind::unstaged, "gitPanel.mark.deleted", false},
                            {{"c.txt", "R"}, GitChangeRow::Kind::staged, "gitPanel.mark.renamed", true},
                            {{"d.txt", "C"}, GitChangeRow::Kind::staged, "gitPanel.mark.copied", true},
                            {{"e.txt", "U"}, GitChangeRow::Kind::unstaged, "gitPanel.mark.conflicted", true},
                            {{"f/", "?"}, GitChangeRow::Kind::untracked, "gitPanel.mark.untracked", false},
                            {{"g.txt", "?"}, GitChangeRow::Kind::untracked, "gitPanel.mark.untracked", true},
                            {{"h.txt", "T"}, GitChangeRow::Kind::unstaged, "gitPanel.mark.modified", true}};
    for (const auto& look : looks()) {
        SCOPED_TRACE(look.name);
        std::vector<std::string> opened;
        Shown shown(
            [&] {
                // All rows are stacked in one view, so a press on one row that reached another
                // would show in `opened`.
                std::vector<ui::View> rows;
                for (const auto& c : cases)
                    rows.push_back(GitChangeRow{c.change, c.kind, [&opened, c] { opened.push_back(c.change.path); }, {}}.view(look.theme));
                return ui::VStack(ui::HorizontalAlignment::leading(), 0, rows);
            },
            look.theme);
        // One tree serves both the checks and the presses below, which address rows by the
        // identities it holds.
        auto tree = shown.host.accessibilityTree();
        for (const auto& c : cases) {
            auto* node = Shown::node(tree, c.change.path);
            ASSERT_NE(node, nullptr) << c.change.path;
            // Looks for the mark's text inside the label, since the label says more than the mark
            // alone.
            EXPECT_NE(node->label.find(localized(c.labelKey)), std::string::npos) << node->label;
            EXPECT_EQ(bool(node->traits & ui::Trait::button), c.isButton) << c.change.path;
            // The trait and the action have to agree: a row announced as a button without an
            // action would do nothing when pressed, and an action without the trait would go
            // unannounced.
            EXPECT_EQ(node->hasDefaultAction, c.isButton) << c.change.path;
        }
        // An assistive press opens what can be opened; elsewhere it is a click, which does nothing.
        std::vector<std::string> openable;
        // Presses every row but collects just the openable paths, in the same order. The
        // comparison below thus checks which rows opened, how often and in what order.
        for (const auto& c : cases) {
            shown.host.accessibilityPress(Shown::node(tree, c.change.path)->identity);
            if (c.isButton) openable.push_back(c.change.path);
        }
        EXPECT_EQ(opened, openable);
        // Cleared so that the mouse clicks below are judged on their own.
        opened.clear();
        // A double click asks to open even a deleted file (the column ignores it); one click does nothing.
        shown.host.tap(shown.find("a.txt"));
        // The tap on a.txt comes first and the double click on b.txt second. The single entry
        // "b.txt" shows both that one click opened nothing and that two clicks did.
        shown.host.doubleTap(shown.find("b.txt"));
        EXPECT_EQ(opened, std::vector<std::string>{"b.txt"});
    }
}

// Both rows have the letter M but are in different lists. If the letter chose the colour, both
// would be drawn in the colour for modified files.
TEST(GitChangeRow, MarkColourFollowsTheListNotTheLetter)
{
    for (const auto& look : looks()) {
        SCOPED_TRACE(look.name);
        const Theme& theme = look.theme;
        Shown shown(
            [&] {
                return ui::VStack(ui::HorizontalAlignment::leading(), 0,
                                  {GitChangeRow{{"x", "M"}, GitChangeRow::Kind::staged, {}, {}}.view(theme),
                                   GitChangeRow{{"y", "M"}, GitChangeRow::Kind::untracked, {}, {}}.view(theme)});
            },
            theme);
        // Badges and chips are filled with the list's colour; plain letters are drawn in it.
        bool filled = isClassicNamed(theme);
        // Tells whether a colour is used at all, either as a fill or as the paint of a text,
        // because the looks differ in which of the two they use for a mark.
        auto colour = [&](const ThemeColor& c) {
            if (!shown.fills(c).empty()) return true;
            for (const auto& item : shown.host.displayList().items()) {
                // Gives null when the paint is not a plain colour; such an item is passed over.
                auto* drawn = std::get_if<ui::Color>(&item.text.paint.value);
                if (item.kind == ui::DisplayList::Kind::text && drawn && *drawn == uiColor(c)) return true;
            }
            return false;
        };
        EXPECT_TRUE(colour(theme.gitStaged));
        EXPECT_TRUE(colour(theme.gitUntracked));
        // (The crt look draws every list in its phosphor.)
        if (theme.gitModified != theme.gitStaged && theme.gitModified != theme.gitUntracked) EXPECT_FALSE(colour(theme.gitModified));
        // The condition reads as (filled or crt) ? 1 : 0. One row is staged, so a look that fills
        // marks has one fill. Under crt both rows share a colour, but the chip is for the staged
        // row alone, so it is still 1.
        EXPECT_EQ(shown.fills(theme.gitStaged).size(), filled || theme.isCRT ? 1u : 0u);
    }
}

TEST(GitChangeRow, LongPathsLoseTheirMiddleAndTheMarkStays)
{
    // 6 + 200 + 10 = 216 characters, far more than a row of 240 points can hold.
    std::string path = "alpha/" + std::string(200, 'x') + "/omega.txt";
    auto theme = Theme::minimal(Theme::Appearance::dark);
    Shown shown([&] { return GitChangeRow{{path, "M"}, GitChangeRow::Kind::unstaged, {}, {}}.view(theme); }, theme, {240, 40});
    std::string drawn;
    for (const auto& text : shown.drawnTexts())
        if (text.starts_with("alpha")) drawn = text;
    // The end of the path must survive together with its beginning, so that the file's name and
    // type stay readable. The ellipsis character stands where the middle was.
    EXPECT_TRUE(drawn.ends_with(".txt")) << drawn;
    EXPECT_NE(drawn.find("\u2026"), std::string::npos) << drawn;
    EXPECT_TRUE(shown.draws("M"));
    // The mark ends at 232 or before, which keeps the 8-point margin on the right even when the
    // path would want the room.
    EXPECT_LE(shown.frame("M").maxX(), 240 - 8);
    // The path takes the room up to the mark, not half of the row.
    EXPECT_NEAR(shown.frame(path).maxX() + 8, shown.frame("M").x, 12); // up to a character short
}

TEST(GitChangeRow, ContextMenuHoldsTheWorkspaceItemsInOrder)
{
    std::vector<std::string> calls;
    auto content = statusContent(sampleRepository(), &calls);
    // Goes through the whole pane and not a single row, so it also checks that the pane passes the
    // content's menu items on to the row that was clicked.
    Shown shown([content] { return GitStatusPane{content}.view(); }, Theme::crt(Theme::Appearance::dark, Configuration::Phosphor::green));
    auto menu = shown.host.contextMenu(shown.find("gone.txt"));
    ASSERT_EQ(menu.size(), 2u);
    EXPECT_EQ(menu[0].title, "Copy Path");
    EXPECT_FALSE(menu[1].isEnabled);
    EXPECT_TRUE(shown.host.pick(menu, "Copy Path"));
    // Picking a disabled item reports failure, and the recorded calls below show that its action
    // did not run.
    EXPECT_FALSE(shown.host.pick(menu, "Insert Path"));
    EXPECT_EQ(calls, std::vector<std::string>{"copy gone.txt"});
}

TEST(RelativeAgeText, EveryCaseHasItsTextAndCount)
{
    using Kind = RelativeAge::Kind;
    // These kinds have a fixed wording without a number, so each must equal its catalog text.
    struct Case {
        RelativeAge age;
        std::string key;
    };
    for (const auto& c : std::vector<Case>{{{Kind::now, 0}, "gitPanel.age.now"},
                                           {{Kind::yesterday, 0}, "gitPanel.age.yesterday"},
                                           {{Kind::lastWeek, 0}, "gitPanel.age.lastWeek"},
                                           {{Kind::lastMonth, 0}, "gitPanel.age.lastMonth"},
                                           {{Kind::lastYear, 0}, "gitPanel.age.lastYear"}})
        EXPECT_EQ(relativeAgeText(c.age), localized(c.key));
    // A set, so that two units with the same wording would leave fewer than six texts. This
    // catches a kind mapped to another kind's key.
    std::set<std::string> texts;
    for (auto kind : {Kind::minutes, Kind::hours, Kind::days, Kind::weeks, Kind::months, Kind::years}) {
        // An uncommon count: "37" can be in the text only if it was put there, and it is past the
        // singular forms.
        auto text = relativeAgeText({kind, 37});
        EXPECT_NE(text.find("37"), std::string::npos) << text;
        EXPECT_EQ(text.find("gitPanel"), std::string::npos) << text; // found in the catalog
        texts.insert(text);
    }
    EXPECT_EQ(texts.size(), 6u);
}

// A commit by a fixed author, by default five minutes before the reference time, so that its
// byline has a known age.
GitCommit commit(std::string hash, std::string subject, std::chrono::system_clock::time_point date = referenceNow - 5min)
{
    return {std::move(hash), std::move(subject), "Ann Lee", date};
}

TEST(GitCommitsPane, ColumnsBylineAndCopy)
{
    for (double size : {13.0, 16.0}) {
        auto theme = Theme::minimal(Theme::Appearance::dark).withTerminalFont(std::nullopt, size);
        auto content = std::make_shared<GitCommitsPane::Content>();
        std::vector<std::string> copied;
        // The second commit has another age and is the one copied below, so a pane that used the
        // first row's data throughout would fail.
        content->commits = {commit("a1b2c3d", "Fix the parser"), commit("e4f5a6b", "Add tests", referenceNow - 24h * 3)};
        content->onCopy = [&](const GitCommit& c) { copied.push_back(c.hash); };
        // The view is given the reference time as its present, so the ages do not depend on when
        // the test runs.
        Shown shown([content] { return GitCommitsPane{content}.view(); }, theme, {360, 400}, referenceNow);
        auto byline = localizedFormat("gitPanel.commit.byline ", "Ann Lee", relativeAgeText({RelativeAge::Kind::minutes, 5}));
        // The hash column grows with the font: 52 at 13 points, and 52 * 16 / 13 = 64 at 16. The
        // gap of 8 after it stays.
        double column = size == 13 ? 52 : 64;
        EXPECT_DOUBLE_EQ(shown.frame("Fix the parser").x - shown.frame("a1b2c3d").x, column + 8);
        // The byline starts at the same place as the subject, in line with it and not under the
        // hash.
        EXPECT_DOUBLE_EQ(shown.frame(byline).x - shown.frame("a1b2c3d").x, column + 8);
        EXPECT_TRUE(shown.shows(localizedFormat("gitPanel.commit.byline ", "Ann Lee", relativeAgeText({RelativeAge::Kind::days, 3}))));
        EXPECT_TRUE(shown.host.pick(shown.host.contextMenu(shown.find("Add tests")), localized("gitPanel.copy")));
        EXPECT_EQ(copied, std::vector<std::string>{"e4f5a6b"});
    }
}

TEST(GitCommitsPane, RowFramesInEveryLook)
{
    struct Expected {
        std::string look;
        double hashX, minHeight, highlightX;
        bool lineUnder;
    };
    // Rows are at least 39 points high with a rule under them in classic and win95, and at least
    // 36 without one elsewhere. The hash starts at 16 in all five looks, although the highlight
    // starts at 0 in one group and at 8 in the other.
    for (const auto& expected : std::vector<Expected>{{"classic", 16, 39, 0, true},
                                                     {"crt", 16, 36, 8, false},
                                                     {"minimal", 16, 36, 8, false},
                                                     {"minimal-zero", 16, 36, 8, false},
                                                     {"win95", 16, 39, 0, true}}) {
        SCOPED_TRACE(expected.look);
        Theme theme;
        for (const auto& look : looks())
            if (look.name == expected.look) theme = look.theme;
        auto content = std::make_shared<GitCommitsPane::Content>();
        content->commits = {commit("a1b2c3d", "One"), commit("b2c3d4e", "Two")};
        Shown shown([content] { return GitCommitsPane{content}.view(); }, theme, {300, 300}, referenceNow);
        // Two steps of 8 under the minimal-named looks (outside and inside the highlight), 16 under classic.
        EXPECT_DOUBLE_EQ(shown.frame("a1b2c3d").x, expected.hashX);
        shown.host.hover(shown.find("Two"), true);
        shown.settle();
        auto highlight = shown.fills(theme.listHover);
        ASSERT_EQ(highlight.size(), 1u);
        EXPECT_DOUBLE_EQ(highlight[0].x, expected.highlightX);
        // A lower bound, as the two lines of text may make a row higher than its minimum.
        EXPECT_GE(highlight[0].height, expected.minHeight);
        // Two commits give two rules, so the last row has one under it as well.
        EXPECT_EQ(shown.fills(theme.sectionRule).size(), expected.lineUnder ? 2u : 0u);
        // Moving on to the other row moves the highlight: one row at a time.
        shown.host.hover(shown.find("One"), true);
        shown.settle();
        auto moved = shown.fills(theme.listHover);
        // Still a single band: the row left behind has to lose its highlight when the next one
        // gains it.
        ASSERT_EQ(moved.size(), 1u);
        // "One" is listed above "Two", so the band has to move up.
        EXPECT_LT(moved[0].y, highlight[0].y);
    }
}

TEST(GitCommitsPane, OnlyTheLastLoadedRowAsksForMoreAndOnlyWhileMoreMayExist)
{
    struct Case {
        bool hasMore;
        int commits;
        int expectedRequests;
    };
    // Classic rows are at least 39 points high. Five of them take about 195 of the 500 points, so
    // the last row is in view and asks, unless there is nothing more to load. A hundred take 3900
    // or more, so the last one is out of view and stays silent.
    for (const auto& c : std::vector<Case>{{true, 5, 1}, {false, 5, 0}, {true, 100, 0}}) {
        SCOPED_TRACE(std::to_string(c.commits) + (c.hasMore ? " with more" : ""));
        int requests = 0;
        auto content = std::make_shared<GitCommitsPane::Content>();
        // Distinct hashes and subjects, so that no two rows can be taken for the same one.
        for (int i = 0; i < c.commits; ++i) content->commits.push_back(commit("c" + std::to_string(i), "Commit " + std::to_string(i)));
        content->hasMore = c.hasMore;
        content->onReachEnd = [&] { ++requests; };
        // 100 rows do not fit: the last one is not in view, and the rows in view never ask.
        Shown shown([content] { return GitCommitsPane{content}.view(); }, Theme::classic(Theme::Appearance::dark), {300, 500}, referenceNow);
        // Settles once more before counting, so that a request repeated by a later update would be
        // noticed.
        shown.settle();
        EXPECT_EQ(requests, c.expectedRequests);
    }
    // Scrolling the 100th row into view asks once.
    int requests = 0;
    auto content = std::make_shared<GitCommitsPane::Content>();
    for (int i = 0; i < 100; ++i) content->commits.push_back(commit("c" + std::to_string(i), "Commit " + std::to_string(i)));
    content->hasMore = true;
    content->onReachEnd = [&] { ++requests; };
    Shown shown([content] { return GitCommitsPane{content}.view(); }, Theme::classic(Theme::Appearance::dark), {300, 500}, referenceNow);
    // 20 * 400 = 8000 points, well past the 3900 that a hundred rows take at their minimum height.
    // Settling after each step builds the rows passed on the way, and the steps left over at the
    // end must not ask again.
    for (int i = 0; i < 20; ++i) {
        shown.host.scroll({150, 250}, 0, 400);
        shown.settle();
    }
    // Makes sure that the end was reached; without this a count of requests would say little about
    // the last row.
    EXPECT_TRUE(shown.shows("Commit 99"));
    EXPECT_EQ(requests, 1);
}

TEST(GitCommitsAndStashes, EmptyListsShowNone)
{
    for (const auto& look : looks()) {
        SCOPED_TRACE(look.name);
        Shown commits([] { return GitCommitsPane{std::make_shared<GitCommitsPane::Content>()}.view(); }, look.theme);
        EXPECT_TRUE(commits.shows(localized("gitPanel.none")));
        // The "none" text starts at 16, where a commit's hash would, so the pane's left edge is
        // the same with and without commits.
        EXPECT_DOUBLE_EQ(commits.frame(localized("gitPanel.none")).x, 16);
        Shown stashes([] { return GitStashesPane{}.view(); }, look.theme);
        EXPECT_TRUE(stashes.shows(localized("gitPanel.none")));
    }
}

TEST(GitStashesPane, BylineWithAndWithoutBranchRefColumnAndCopy)
{
    auto theme = Theme::win95Theme(Theme::Appearance::light).withTerminalFont(std::nullopt, 16);
    std::vector<std::string> copied;
    GitStashesPane pane;
    // One stash has a branch and the other has none, with different ages, so that either byline
    // can be found by its text.
    pane.content.stashes = {{"stash@{0}", "WIP on main: tidy", "main", referenceNow - 2h}, {"stash@{1}", "experiment", std::nullopt, referenceNow - 24h * 3}};
    pane.content.onCopy = [&](const GitStash& stash) { copied.push_back(stash.ref); };
    Shown shown([&] { return pane.view(); }, theme, {360, 300}, referenceNow);
    auto age = relativeAgeText({RelativeAge::Kind::hours, 2});
    auto withBranch = localizedFormat("gitPanel.stash.byline ", "main", age);
    EXPECT_TRUE(shown.shows(withBranch));
    // Without a branch the byline is the age alone.
    EXPECT_TRUE(shown.shows(relativeAgeText({RelativeAge::Kind::days, 3})));
    // 66 points at 13 becomes 81 at 16; the byline starts 8 further.
    EXPECT_DOUBLE_EQ(shown.frame("WIP on main: tidy").x - shown.frame("stash@{0}").x, 89);
    EXPECT_DOUBLE_EQ(shown.frame(withBranch).x - shown.frame("stash@{0}").x, 89);
    EXPECT_TRUE(shown.host.pick(shown.host.contextMenu(shown.find("experiment")), localized("gitPanel.copy")));
    // What is copied is the stash's reference, not the message that was clicked.
    EXPECT_EQ(copied, std::vector<std::string>{"stash@{1}"});
}

TEST(GitBranchesPane, GroupsCurrentBranchAndCopy)
{
    for (const auto& look : looks()) {
        SCOPED_TRACE(look.name);
        std::vector<std::string> calls;
        GitBranchesPane pane;
        // The second name has 8 + 120 + 4 = 132 characters, too long for a pane of 300 points,
        // while its beginning and its end stay easy to recognise.
        pane.content.branches.local = {"main", "feature/" + std::string(120, 'x') + "-end"};
        // A remote entry named just "main" equals the current local branch letter for letter, so
        // comparing names without regard to the group would mark two rows.
        pane.content.branches.remote = {"origin/main", "main"};
        pane.content.branches.current = "main";
        pane.content.onToggle = [&](GitGroup group) { calls.push_back(group == GitGroup::local ? "toggle local" : "toggle remote"); };
        pane.content.onCopy = [&](const std::string& name) { calls.push_back("copy " + name); };
        Shown shown([&] { return pane.view(); }, look.theme, {300, 400});
        EXPECT_TRUE(shown.shows("2")); // both counts
        // Only the local current branch is marked, even though a remote one has the same short name.
        auto tree = shown.host.accessibilityTree();
        size_t current = 0;
        // Walks the whole accessibility tree. It is a std::function because a lambda cannot call
        // itself by name, and it is captured by reference for that reason.
        std::function<void(const ui::AccessibilityNode&)> count = [&](const ui::AccessibilityNode& n) {
            // Adds 1 for a node whose spoken value is the "current" text and 0 otherwise.
            current += n.value == localized("gitPanel.branches.current");
            for (const auto& c : n.children) count(c);
        };
        count(tree);
        EXPECT_EQ(current, 1u);
        // The marker is visible too, and not just spoken: one tinted background, for the one
        // current row.
        EXPECT_EQ(shown.fills(look.theme.tintFill).size(), 1u);
        // Both rows named "main" are there, so the single marker is not the result of one of them
        // missing.
        EXPECT_EQ(shown.host.findAll("main").size(), 2u);
        // A long name keeps its beginning and end.
        bool shortened = false;
        for (const auto& text : shown.drawnTexts()) shortened |= text.starts_with("fea") && text.ends_with("end") && text.find("\u2026") != std::string::npos;
        EXPECT_TRUE(shortened);
        EXPECT_TRUE(shown.host.pick(shown.host.contextMenu(shown.find("origin/main")), localized("gitPanel.copy")));
        shown.host.tap(shown.find(localized("gitPanel.branches.remote")));
        // The copied name is the full one with its remote. The tap on the header is reported and
        // leaves the folding to the content.
        EXPECT_EQ(calls, (std::vector<std::string>{"copy origin/main", "toggle remote"}));
    }
}

TEST(GitBranchesPane, FoldedAndEmptyGroups)
{
    GitBranchesPane pane;
    pane.content.branches.local = {"main"};
    pane.content.collapsedGroups = {GitGroup::local};
    // A detached head: no current branch, no marker.
    Shown shown([&] { return pane.view(); }, Theme::minimal(Theme::Appearance::light));
    EXPECT_FALSE(shown.shows("main"));
    EXPECT_TRUE(shown.shows("1"));
    EXPECT_TRUE(shown.shows("0"));
    // The folded local group shows its count of 1 but neither its rows nor a "none". The remote
    // group is open with a count of 0, so the one "none" is its own.
    EXPECT_EQ(shown.host.findAll(localized("gitPanel.none")).size(), 1u); // the empty remote group
    EXPECT_TRUE(shown.fills(Theme::minimal(Theme::Appearance::light).tintFill).empty());
}

TEST(GitWorktreesPane, CurrentByPlainEqualityShownPathsAndFolderMenu)
{
    for (const auto& look : looks()) {
        SCOPED_TRACE(look.name);
        std::vector<std::string> calls;
        GitWorktreesPane pane;
        // The second path ends in a slash while the current path set below does not. The third
        // entry has a short hash in place of a branch name, and it must be shown as it is.
        pane.content.worktrees = {{"/home/ann/app", "main"}, {"/home/ann/app-fix/", "fix"}, {"/srv/detached", "1a2b3c4"}};
        pane.content.currentPath = "/home/ann/app-fix";
        // "/home/ann" has 9 characters, so cutting them off turns "/home/ann/app" into "~/app".
        // Other paths are shown in full.
        pane.content.shownPath = [](const std::string& path) { return path.starts_with("/home/ann") ? "~" + path.substr(9) : path; };
        pane.content.menuItems = [&](const GitWorktree& worktree) {
            // The first item is disabled and the second enabled. The second keeps its own copy of
            // the worktree, as the reference passed in need not last until the item is picked.
            return std::vector<PathMenuItem>{{"Go to Folder", false, false, [&] { calls.push_back("go"); }},
                                             {"New Tab Here", false, true, [&, worktree] { calls.push_back("new tab " + worktree.path); }}};
        };
        Shown shown([&] { return pane.view(); }, look.theme);
        EXPECT_TRUE(shown.shows("~/app"));
        EXPECT_TRUE(shown.shows("/srv/detached"));
        EXPECT_TRUE(shown.shows("1a2b3c4"));
        // "/home/ann/app-fix/" is not "/home/ann/app-fix": nothing is marked.
        EXPECT_TRUE(shown.fills(look.theme.tintFill).empty());
        auto menu = shown.host.contextMenu(shown.find("/srv/detached"));
        ASSERT_EQ(menu.size(), 2u);
        EXPECT_FALSE(shown.host.pick(menu, "Go to Folder"));
        EXPECT_TRUE(shown.host.pick(menu, "New Tab Here"));
        // The action gets the worktree's real path, and the disabled item has left no entry.
        EXPECT_EQ(calls, std::vector<std::string>{"new tab /srv/detached"});

        // The builder captures the pane by reference, so changing it here and invalidating is
        // enough to see the new current path.
        pane.content.currentPath = "/home/ann/app";
        shown.host.invalidate();
        shown.settle();
        EXPECT_EQ(shown.fills(look.theme.tintFill).size(), 1u);
        auto tree = shown.host.accessibilityTree();
        // The row is found by its shown path, "~/app", although the match with the current path
        // was made on the full one.
        auto* node = Shown::node(tree, "~/app");
        ASSERT_NE(node, nullptr);
        EXPECT_EQ(node->value, localized("gitPanel.worktrees.current"));
    }
}

// A panel with a filled status pane and an empty list of commits; the other panes keep their
// defaults. `selected`, when given, receives the panes chosen and must outlive the content.
GitPanelContent panelContent(GitPanel::Contents contents, GitPane pane, std::vector<GitPane>* selected = nullptr)
{
    GitPanelContent content;
    content.pane = pane;
    content.contents = contents;
    // The 80 letters in the middle make the subtitle too long for the panel's width, so that the
    // tests can see it shortened between "~/w" and "app".
    content.subtitle = "~/work/" + std::string(80, 'm') + "/app";
    content.status = statusContent(sampleRepository());
    content.commits = std::make_shared<GitCommitsPane::Content>();
    content.onSelect = [selected](GitPane chosen) {
        if (selected) selected->push_back(chosen);
    };
    return content;
}

TEST(GitPanelContent, WhatTheAreaShowsByContentsAndLook)
{
    for (const auto& look : looks()) {
        SCOPED_TRACE(look.name);
        bool classic = isClassicNamed(look.theme);
        struct Case {
            GitPanel::Contents contents;
            std::vector<std::string> shown;
            std::vector<std::string> notShown;
        };
        // Classic-named looks have their own wording for this title. The other wording is expected
        // to be absent, so a look that mixed the two up or showed both would fail.
        auto notRepository = classic ? "gitPanel.notRepository.classic" : "gitPanel.notRepository";
        auto otherNotRepository = classic ? "gitPanel.notRepository" : "gitPanel.notRepository.classic";
        for (const auto& c : std::vector<Case>{
                 {GitPanel::Contents::notRepository, {notRepository, "gitPanel.notRepository.message"}, {otherNotRepository, "gitPanel.status.branch"}},
                 {GitPanel::Contents::reading, {}, {"gitPanel.notRepository.message", "gitPanel.remoteTab", "gitPanel.status.branch"}},
                 {GitPanel::Contents::remoteTab, {"gitPanel.remoteTab"}, {"gitPanel.status.branch"}},
                 {GitPanel::Contents::repository, {"gitPanel.none"}, {"gitPanel.remoteTab"}}}) {
            // The commits pane is chosen because its list is empty here: "none" then shows that
            // the pane itself was drawn, and any status heading would be out of place.
            Shown shown([&] { return panelContent(c.contents, GitPane::commits).view(); }, look.theme, {300, 500});
            for (const auto& key : c.shown) EXPECT_TRUE(shown.shows(localized(key))) << key;
            for (const auto& key : c.notShown) EXPECT_FALSE(shown.shows(localized(key))) << key;
            // The header always holds the pane's title; a remote tab shows it as the message title too.
            size_t titles = c.contents == GitPanel::Contents::remoteTab ? 2 : 1;
            if (c.contents == GitPanel::Contents::repository) titles = 1;
            // A remote tab has 2 + 1 = 3 of them: header, message and button. The other contents
            // have 1 + 1 = 2.
            EXPECT_EQ(shown.host.findAll(localized("gitPanel.commits")).size(), titles + 1) // and the pane button's label
                << int(c.contents);
            // The bar is 40 points high at the bottom, and the long subtitle loses its middle.
            auto* bar = shown.host.findByLabel(localized("gitPanel.stashes"));
            ASSERT_NE(bar, nullptr);
            // The panel is 500 high, so a button in the bar starts at 460 or lower, whatever the
            // area above it shows.
            EXPECT_GE(bar->frame.y, 500 - 40);
            bool shortened = false;
            for (const auto& text : shown.drawnTexts()) shortened |= text.starts_with("~/w") && text.ends_with("app") && text.find("\u2026") != std::string::npos;
            EXPECT_TRUE(shortened);
        }
    }
}

TEST(GitPanelContent, PaneBarSelectsAndMarksTheShownPane)
{
    std::vector<GitPane> selected;
    // Captured by reference below, so assigning to it and invalidating shows another pane in the
    // same host.
    GitPane pane = GitPane::branches;
    Shown shown([&] { return panelContent(GitPanel::Contents::repository, pane, &selected).view(); }, Theme::crt(Theme::Appearance::dark, Configuration::Phosphor::green));
    // Collects the labels of all selected nodes, so the comparisons fail both when the wrong
    // button is marked and when more than one is.
    auto selectedLabels = [&] {
        std::vector<std::string> labels;
        std::function<void(const ui::AccessibilityNode&)> walk = [&](const ui::AccessibilityNode& n) {
            if (n.traits & ui::Trait::selected) labels.push_back(n.label);
            for (const auto& c : n.children) walk(c);
        };
        walk(shown.host.accessibilityTree());
        return labels;
    };
    EXPECT_EQ(selectedLabels(), std::vector<std::string>{localized("gitPanel.branches")});
    // Buttons in their fixed order, leading; the title upper-cased under crt.
    double x = -1;
    for (auto key : {"gitPanel.status", "gitPanel.commits", "gitPanel.branches", "gitPanel.worktrees", "gitPanel.stashes"}) {
        auto* button = shown.host.findByLabel(localized(key));
        ASSERT_NE(button, nullptr) << key;
        // Each button starts to the right of the one before it, which fixes the order of the five
        // without tying the test to exact positions.
        EXPECT_GT(button->frame.x, x);
        x = button->frame.x;
    }
    std::string upper;
    for (char c : localized("gitPanel.branches")) upper += char(std::toupper(static_cast<unsigned char>(c)));
    EXPECT_TRUE(shown.draws(upper));
    // Points at the middle of the button. The tooltip is a help text of its own and not the
    // button's label again.
    EXPECT_EQ(shown.host.tooltipAt({shown.host.findByLabel(localized("gitPanel.stashes"))->frame.midX(),
                                    shown.host.findByLabel(localized("gitPanel.stashes"))->frame.midY()}),
              localized("gitPanel.stashes.help"));

    shown.host.tap(shown.host.findByLabel(localized("gitPanel.stashes")));
    shown.host.tap(shown.host.findByLabel(localized("gitPanel.branches")));
    // Tapping the pane that is already shown is reported as well. The selection itself has not
    // moved, as the content still says branches.
    EXPECT_EQ(selected, (std::vector<GitPane>{GitPane::stashes, GitPane::branches}));
    pane = GitPane::stashes;
    shown.host.invalidate();
    shown.settle();
    // The mark follows the content's pane once it has changed, and the earlier button has lost it.
    EXPECT_EQ(selectedLabels(), std::vector<std::string>{localized("gitPanel.stashes")});
}

TEST(GitPanelContent, OutsideTextIsDrawnAsItStands)
{
    auto content = panelContent(GitPanel::Contents::repository, GitPane::status);
    auto repository = sampleRepository();
    repository.branch = "<b>%@ %lld</b>";
    // The first path is spelled like a catalog key and would turn into "none" if paths were
    // localized. The second starts with an escape character, as in a terminal colour sequence.
    repository.unstaged = {{"gitPanel.none", "M"}, {"\x1b[31mred", "M"}};
    content.status = statusContent(repository);
    // Holds a positional format specifier and a catalog key together, so a subtitle passed through
    // formatting or localization would come out changed.
    content.subtitle = "%1$@ gitPanel.status";
    Shown shown([&] { return content.view(); }, Theme::minimal(Theme::Appearance::dark));
    // Markup, format specifiers and catalog keys stand as they are; an escape shows as its picture.
    for (auto text : {"<b>%@ %lld</b>", "gitPanel.none", "\u241B[31mred", "%1$@ gitPanel.status"}) EXPECT_TRUE(shown.draws(text)) << text;
}

TEST(GitPanelContent, TextsReadInEveryLookAndAppearanceAlsoOnAHoveredRow)
{
    // Win95's light look once drew the panel's muted texts in its window's dark grey on its black
    // terminal, and a hovered row's light grey text on its window's light grey hover band.
    auto content = panelContent(GitPanel::Contents::repository, GitPane::status);
    auto commits = std::make_shared<GitCommitsPane::Content>();
    commits->commits = {commit("a1b2c3d", "Tidy the rows"), commit("b2c3d4e", "Initial commit")};
    content.commits = commits;
    content.branches.branches.local = {"main", "feature/panel"};
    content.branches.branches.remote = {"origin/main"};
    content.branches.branches.current = "main";
    content.worktrees.worktrees = {{"/work/app", "main"}, {"/work/app-fix", "fix/layout"}};
    content.worktrees.currentPath = "/work/app";
    // Leaves paths as they are, so the row to hover can be found by its full path.
    content.worktrees.shownPath = [](const std::string& path) { return path; };
    content.stashes.stashes = {{"stash@{0}", "WIP on main", "main", referenceNow - 40min}};
    // What to show and which row to hover. `hovered` is null for the two messages, which have no
    // rows.
    struct Case {
        GitPanel::Contents contents;
        GitPane pane;
        const char* hovered;
    };
    // The rows hovered under branches and worktrees are not the current ones, so their texts are
    // judged on the hover band and not on the current row's tint.
    for (auto c : {Case{GitPanel::Contents::repository, GitPane::status, "gone.txt"},
                   Case{GitPanel::Contents::repository, GitPane::commits, "Tidy the rows"},
                   Case{GitPanel::Contents::repository, GitPane::branches, "feature/panel"},
                   Case{GitPanel::Contents::repository, GitPane::worktrees, "/work/app-fix"},
                   Case{GitPanel::Contents::repository, GitPane::stashes, "WIP on main"},
                   Case{GitPanel::Contents::notRepository, GitPane::status, nullptr}, Case{GitPanel::Contents::remoteTab, GitPane::commits, nullptr}}) {
        // Set before the host is made, whose builder reads the content by reference.
        content.contents = c.contents;
        content.pane = c.pane;
        for (const auto& [name, theme] : controlstest::allThemes()) {
            Shown shown([&] { return content.view(); }, theme, {300, 520}, referenceNow);
            if (c.hovered) {
                auto* row = shown.find(c.hovered);
                if (!row) continue;
                shown.host.hover(row, true);
                shown.settle();
            }
            // Compared with an empty list instead of checking its size, so a failure prints the
            // texts that cannot be read; the message adds the theme, the pane and the hovered row.
            EXPECT_EQ(controlstest::unreadableTexts(shown.host.displayList(), theme.windowBackground), std::vector<std::string>{})
                << name << ", " << GitPanelContent::titleKey(c.pane) << (c.hovered ? ", hovering " : "") << (c.hovered ? c.hovered : "");
        }
    }
}

} // namespace
} // namespace korvel
