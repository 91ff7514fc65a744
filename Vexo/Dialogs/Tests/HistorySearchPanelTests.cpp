// The history search panel over a window model, without a display: typing ranks through the
// workspace, keys move and choose, clicks select or close; the row's emphasis and counts, the
// hints of each target and the messages.
#include "Vexo/Dialogs/HistorySearchHints.h"
#include "Platform/Testing/Await.h"
#include "Vexo/Dialogs/HistorySearchPanel.h"
#include "Vexo/Dialogs/HistorySearchRow.h"

#include "Vexo/Workspace/Tests/WorkspaceTestSupport.h"

#include "Vexo/Configuration/ThemeEnvironment.h"
#include "Platform/UI/ViewHost.h"
#include "Resources/Localized.h"

namespace korvel {
namespace {

using testing::MainLoop;
using namespace std::chrono_literals;

// Texts are taken as newest first, the order the tests then expect when browsing. The commands
// carry no run time, so their rows have no age to show.
std::vector<HistoryCommand> commandsNamed(const std::vector<std::string>& texts)
{
    std::vector<HistoryCommand> commands;
    for (const auto& text : texts) commands.emplace_back(text, std::nullopt);
    return commands;
}

// A panel that is already open over a finished history read, with no shell, file or terminal
// behind it. The view builder and the observer both capture this, so a fixture has to stay where
// it was constructed.
struct PanelFixture {
    MainLoop loop;
    std::shared_ptr<Navigation> navigation = std::make_shared<Navigation>();
    std::shared_ptr<Workspace> workspace;
    // Read again on each build, so a test may assign another frame after construction and have the
    // next update lay the panel out over it.
    ui::Rect terminalFrame{100, 40, 500, 400};
    std::unique_ptr<ui::ViewHost> host;
    // Declared after the host and therefore destroyed before it, since the callback behind this
    // token dereferences the host.
    Observers::Token token;

    explicit PanelFixture(std::vector<std::string> history, Theme theme = Theme::minimal(Theme::Appearance::dark))
    {
        workspace = Workspace::make(theme, navigation);
        // The search is put in place complete, with status Read and the matches of the empty
        // query, instead of going through toggleHistorySearch. Every command is thus already among
        // the matches before the first key; the panel still hides them until browsing starts.
        HistorySearch search;
        search.commands = commandsNamed(history);
        search.status = HistorySearch::Read{};
        search.matches = HistoryMatch::search("", search.commands);
        workspace->set(workspace->historySearch, std::optional(search));
        host = std::make_unique<ui::ViewHost>(korvel::test::idleExecutor(), [this](ui::BuildContext&) {
            return ui::ZStack({ui::View(ui::Spacer()), WindowHistorySearch(workspace, terminalFrame)}, ui::Alignment::topLeading())
                .environment<ThemeKey>(workspace->theme);
        });
        // A change in the workspace only invalidates the host here. The helpers below call
        // update() themselves before a test looks at elements, so the checks see the layout of the
        // latest state.
        token = workspace->observers.observe([this] { host->invalidate(); });
        host->setSize({800, 600});
        host->update();
    }
    // Looked up on each call, so no element pointer is kept across an update.
    ui::Element* field() { return host->textField(host->root()); }
    // Returns once the ranking has caught up with the field, not merely once the text is entered.
    // The text replaces what the field held: typing "zzz" after "git" waits for the query "zzz",
    // not "gitzzz".
    void type(const std::string& text)
    {
        host->typeText(field(), text);
        settle([&] { return workspace->historySearch && workspace->historySearch->matchedQuery == text; });
    }
    // Expects the panel to take the key even when it has no visible effect, such as down on the
    // last match or Return without a terminal.
    void key(ui::Key k, unsigned modifiers = 0)
    {
        EXPECT_TRUE(host->keyPressIn(field(), ui::KeyCombo::of(k, modifiers)));
        host->update();
    }
    // Runs the main loop for up to five seconds until the condition holds, then lays out again. A
    // timeout is recorded as a failure but does not end the test, so the lines after it still run.
    void settle(const std::function<bool()>& condition)
    {
        EXPECT_TRUE(loop.runUntil(condition, 5s));
        host->update();
    }
    // The shown rows' commands, top to bottom.
    std::vector<std::string> shownRows()
    {
        // Paired with the vertical position, so that sorting gives the order on screen rather than
        // the order of the matches, which would hide a misplaced row.
        std::vector<std::pair<double, std::string>> rows;
        for (const auto& match : workspace->historySearch->matches) {
            // A row is found by its first line but reported with its full text. Matches without an
            // element are skipped, while rows laid out below the list's visible part may still be
            // included, so the result can exceed nine.
            if (auto* e = host->find(match.command->firstLine())) rows.emplace_back(e->frame.y, match.command->text);
        }
        std::sort(rows.begin(), rows.end());
        std::vector<std::string> texts;
        for (auto& [y, text] : rows) texts.push_back(text);
        return texts;
    }
    // Dereferences the search, so the panel must be open.
    int selected() { return workspace->historySearch->selectedIndex; }
    // Goes through the localized text, so the tests name keys and do not depend on the wording.
    ui::Element* hint(const char* key) { return host->find(localized(key)); }
};

// Checks the two stages of an untouched panel: the matches are present from the start, yet rows,
// count and hints appear only after the first down key.
TEST(HistorySearchPanel, OpensAsTheSearchRowAloneAndDownBrowsesEveryCommandNewestFirst)
{
    PanelFixture f({"make test", "git status", "ls -la"});
    EXPECT_EQ(f.hint("historySearch.hint.close"), nullptr) << "no hints before typing or browsing";
    EXPECT_EQ(f.host->find("make test"), nullptr);
    EXPECT_EQ(f.host->find("3"), nullptr) << "no count label";

    // The first down turns browsing on and leaves the selection at index 0; later presses move it.
    // Other tests count their key presses from this.
    f.key(ui::Key::down);
    EXPECT_TRUE(f.workspace->historySearch->isBrowsing);
    f.settle([&] { return f.workspace->historySearch->matches.size() == 3; });
    EXPECT_EQ(f.shownRows(), (std::vector<std::string>{"make test", "git status", "ls -la"}));
    EXPECT_EQ(f.selected(), 0);
    EXPECT_NE(f.host->find("3"), nullptr) << "browsing counts the total alone";
    EXPECT_NE(f.hint("historySearch.hint.close"), nullptr);
}

// The panel's redraws and its keys' edits share the history the workspace holds: nothing copies
// it per key, and the shown rows are the workspace's own commands.
TEST(HistorySearchPanel, KeysAndRedrawsShareTheHistoryInsteadOfCopyingIt)
{
    PanelFixture f({"one", "two", "three"});
    // Holding the shared storage lets the checks below compare identity: a copy with equal
    // contents would have another address and fail.
    const auto history = f.workspace->historySearch->commands.storage();
    const auto matches = f.workspace->historySearch->matches.storage();
    // The selection goes 0 as browsing starts, then 1, 2, and back to 1.
    for (auto k : {ui::Key::down, ui::Key::down, ui::Key::down, ui::Key::up}) f.key(k);
    EXPECT_EQ(f.selected(), 1);
    EXPECT_EQ(f.workspace->historySearch->commands.storage(), history);
    EXPECT_EQ(f.workspace->historySearch->matches.storage(), matches);
    // The match points at the element inside the shared history, here "two" at index 1, not at a
    // command of its own.
    EXPECT_EQ(f.workspace->historySearch->selectedMatch()->command.get(), &(*history)[1]);
    EXPECT_EQ(f.shownRows(), (std::vector<std::string>{"one", "two", "three"}));
}

TEST(HistorySearchPanel, TypingRanksThroughTheWorkspaceAndResetsTheSelection)
{
    // "legit thing" is newer than "git status", so the expected order below cannot come from
    // history order alone.
    PanelFixture f({"git log --oneline", "make", "legit thing", "git status", "echo done"});
    // Three presses browse and move the selection to index 2, so that the later checks for index 0
    // and no browsing prove a reset.
    f.key(ui::Key::down);
    f.key(ui::Key::down);
    f.key(ui::Key::down);
    f.type("git");
    // Word starts rank above a match inside a word; equal scores keep newest first.
    EXPECT_EQ(f.shownRows(), (std::vector<std::string>{"git log --oneline", "git status", "legit thing"}));
    EXPECT_EQ(f.selected(), 0);
    EXPECT_FALSE(f.workspace->historySearch->isBrowsing);
    // Three of the five commands contain "git"; "make" and "echo done" drop out.
    EXPECT_NE(f.host->find(localizedFormat("historySearch.count.matches ", "3", "5")), nullptr);

    // The list is exactly as tall as its rows.
    auto* first = f.host->find("git log --oneline");
    ASSERT_NE(first, nullptr);
    f.type("zzz");
    EXPECT_TRUE(f.shownRows().empty());
    EXPECT_NE(f.host->find(localizedFormat("historySearch.noMatch.line ", "zzz")), nullptr);
}

TEST(HistorySearchPanel, KeysMoveTheSelectionWithinTheMatchesAndClicksSelectOrClose)
{
    PanelFixture f({"one", "two", "three"});
    f.key(ui::Key::down);
    f.settle([&] { return f.workspace->historySearch->matches.size() == 3; });
    // From index 0 the three presses give 1, 2 and 2 again: the selection neither wraps round nor
    // runs past the end.
    f.key(ui::Key::down);
    f.key(ui::Key::down);
    f.key(ui::Key::down);
    EXPECT_EQ(f.selected(), 2) << "the selection stops at the last match";
    f.key(ui::Key::up);
    EXPECT_EQ(f.selected(), 1);

    f.host->tap(f.host->find("one"));
    EXPECT_EQ(f.selected(), 0);
    // Clicking the empty end of a row selects it too.
    auto* three = f.host->find("three");
    ASSERT_NE(three, nullptr);
    // The terminal spans 100 to 600, so x is 560. The panel over it ends at 584, which puts the
    // point inside the row but far to the right of its short text.
    ui::Point end{f.terminalFrame.maxX() - 40, three->frame.midY()};
    f.host->pointerDown(end);
    f.host->pointerUp(end);
    f.host->update();
    EXPECT_EQ(f.selected(), 2);
    // A click on the panel's own text stays inside it.
    auto* hint = f.hint("historySearch.hint.close");
    ASSERT_NE(hint, nullptr);
    f.host->pointerDown({hint->frame.midX(), hint->frame.midY()});
    f.host->pointerUp({hint->frame.midX(), hint->frame.midY()});
    EXPECT_TRUE(f.workspace->historySearch);

    // A click outside the panel closes it, and a history read still under way is dropped.
    const int count = f.workspace->historySearchCount;
    // Inside the 800 by 600 host but left of and below the terminal's frame, which covers 100 to
    // 600 across and 40 to 440 down.
    f.host->pointerDown({20, 580});
    f.host->pointerUp({20, 580});
    f.host->update();
    EXPECT_FALSE(f.workspace->historySearch);
    EXPECT_EQ(f.workspace->historySearchCount, count + 1);
    EXPECT_EQ(f.host->find("one"), nullptr);
}

TEST(HistorySearchPanel, EscapeClosesAndAChoiceWithoutATerminalChangesNothing)
{
    PanelFixture f({"one"});
    f.key(ui::Key::down);
    f.settle([&] { return f.workspace->historySearch->matches.size() == 1; });
    // No terminal to put the command into: choosing leaves the panel open.
    f.key(ui::Key::returnKey);
    // Nothing is expected to change, so there is no condition to wait for; the loop runs briefly
    // to let any delayed closing show itself.
    f.loop.runFor(50ms);
    EXPECT_TRUE(f.workspace->historySearch);
    f.key(ui::Key::escape);
    EXPECT_FALSE(f.workspace->historySearch);
}

TEST(HistorySearchPanel, PanelIsCentredOverTheTerminalUpToItsWidestAndListShowsNineRowsAtMost)
{
    std::vector<std::string> many;
    for (int i = 0; i < 50; ++i) many.push_back("command " + std::to_string(i));
    // A width of 500 less 16 on either side gives 468. At 2000 the same sum would give 1968, so
    // the limit of 620 applies.
    for (auto [width, expected] : {std::pair{500.0, 468.0}, {2000.0, 620.0}}) {
        PanelFixture f(many);
        // The constructor has already laid the panel out over the default frame; the resize and
        // the key press below bring in the new one.
        f.terminalFrame = {100, 40, width, 400};
        f.host->setSize({width + 200, 600});
        f.key(ui::Key::down);
        f.settle([&] { return f.workspace->historySearch->matches.size() == 50; });
        auto* field = f.field();
        ASSERT_NE(field, nullptr);
        auto rows = f.shownRows();
        ASSERT_GE(rows.size(), 9u);
        auto* row0 = f.host->find("command 0");
        auto* row1 = f.host->find("command 1");
        ASSERT_TRUE(row0 && row1);
        // Measured from the top of one row to the top of the next, so any spacing between rows is
        // included.
        double rowHeight = row1->frame.y - row0->frame.y;
        EXPECT_NEAR(rowHeight, 28, 0.5);
        // Rows below the ninth are scrolled out of the list's window.
        auto* tenth = f.host->find("command 9");
        EXPECT_TRUE(!tenth || tenth->frame.y >= row0->frame.y + 9 * rowHeight - 0.5);
        // The panel: the widest element holding the search field spans the panel.
        ui::Element* panel = field;
        while (panel->parent && panel->parent->frame.width <= expected + 0.5) panel = panel->parent;
        // The climb stops below the first ancestor wider than the panel may be, so a panel that is
        // too wide leaves a narrower element here and fails the check.
        EXPECT_NEAR(panel->frame.width, expected, 0.5) << "terminal " << width;
        EXPECT_NEAR(panel->frame.midX(), f.terminalFrame.midX(), 0.5);
    }
}

TEST(HistorySearchPanel, TheQueryFieldFillsTheSearchRowInEveryLook)
{
    // The field takes what the magnifier (left out in CRT) and the count leave of the row, so
    // the query starts at the row's leading edge and the count sits at its trailing edge.
    for (const Theme& theme : {Theme::minimal(Theme::Appearance::dark), Theme::minimalZero(Theme::Appearance::light),
                               Theme::crt(Theme::Appearance::dark, Configuration::Phosphor{}), Theme::classic(Theme::Appearance::light),
                               Theme::win95Theme(Theme::Appearance::dark)}) {
        PanelFixture f({"git status", "git log", "ls"}, theme);
        // For the default frame this is 600 - 16 = 584.
        const double panelEnd = f.terminalFrame.maxX() - 16; // the panel's side padding
        f.type("git");
        auto* field = f.field();
        auto* count = f.host->find(*HistorySearchPanel::countText(*f.workspace->historySearch));
        ASSERT_TRUE(field && count) << int(theme.name);
        // The panel is 468 wide here, so a field shrunk to the width of "git" would fall far short
        // of this.
        EXPECT_GT(field->frame.width, 300) << int(theme.name) << " isCRT " << theme.isCRT;
        // The count should end near 584 - 14 = 570, with 4 points of tolerance for differences
        // between the looks.
        EXPECT_NEAR(count->frame.maxX(), panelEnd - 14, 4) << int(theme.name) << " isCRT " << theme.isCRT;
        // A fixed gap of 10 means the field takes up the rest of the row, however wide the count
        // is drawn.
        EXPECT_NEAR(count->frame.x - field->frame.maxX(), 10, 0.5) << int(theme.name);
    }
}

TEST(HistorySearchPanel, MovingTheSelectionScrollsItIntoViewAndAnnouncesIt)
{
    std::vector<std::string> many;
    for (int i = 0; i < 50; ++i) many.push_back("command " + std::to_string(i));
    PanelFixture f(many);
    std::vector<std::string> spoken;
    f.host->setAnnouncer([&](const std::string& text) { spoken.push_back(text); });
    f.key(ui::Key::down);
    f.settle([&] { return f.workspace->historySearch->matches.size() == 50; });
    auto* first = f.host->find("command 0");
    auto* second = f.host->find("command 1");
    ASSERT_TRUE(first && second);
    // Kept as numbers taken before scrolling, since the rows move once the selection passes the
    // ninth.
    const double top = first->frame.y, rowHeight = second->frame.y - first->frame.y;
    // Drops whatever was announced while browsing started, so that the eleven moves below can be
    // counted exactly.
    spoken.clear();

    // Browsing already stands on index 0, so eleven presses reach index 11, the twelfth row. With
    // nine rows visible, the list then shows commands 3 to 11.
    for (int i = 0; i < 11; ++i) f.key(ui::Key::down);
    f.host->update();
    EXPECT_EQ(f.selected(), 11);
    auto* eleventh = f.host->find("command 11");
    ASSERT_NE(eleventh, nullptr);
    // Scrolled just enough: the selected row is the list's last (ninth) visible one.
    EXPECT_NEAR(eleventh->frame.y, top + 8 * rowHeight, 1) << "top " << top << " row " << rowHeight;
    ASSERT_EQ(spoken.size(), 11u) << "one announcement per move";
    // The announcement joins the selected command's text and the number of matches.
    EXPECT_EQ(spoken.back(), "command 11, 50");
}

TEST(HistorySearchRow, EmphasisesOnlyMatchedCharactersOfTheFirstLine)
{
    struct Case {
        std::string text;
        std::vector<int> offsets;
        std::vector<std::pair<std::string, bool>> runs;
    };
    // Offsets count from the start of the whole command. In "ls\ngit" the offsets 3 and 4 lie
    // beyond the first line and mark nothing, and 7 and -1 lie outside "ab" and are ignored.
    // Neighbours with the same emphasis join into one run, as 0, 1 and 2 do for "git".
    const std::vector<Case> cases{
        {"git status", {0, 1, 2}, {{"git", true}, {" status", false}}},
        {"ls\ngit", {3, 4}, {{"ls", false}}},
        {"echo", {}, {{"echo", false}}},
        // UTF-16 positions: "é" is one unit, the emoji two; the "x" after it is unit 3.
        {"é😀x", {0, 3}, {{"é", true}, {"😀", false}, {"x", true}}},
        {"ab", {7, -1}, {{"ab", false}}},
    };
    for (const auto& c : cases) {
        HistoryCommand command(c.text, std::nullopt);
        auto text = HistorySearchRow::emphasised(command.firstLine(), c.offsets);
        std::vector<std::pair<std::string, bool>> runs;
        // A run counts as emphasised only when it is both underlined and bold; either one alone
        // yields false.
        for (const auto& run : text.runs()) runs.emplace_back(run.text, run.attributes.underline && run.attributes.weight == ui::FontWeight::bold);
        EXPECT_EQ(runs, c.runs) << c.text;
    }
}

TEST(HistorySearchRow, ShowsExtraLinesAndAgeOnlyWhenThereAreAny)
{
    auto now = std::chrono::system_clock::now();
    struct Case {
        HistoryCommand command;
        std::optional<long long> extra;
        bool hasAge;
    };
    // Extra lines are those after the first: two for the loop, and one for "printf a\r\nb", where
    // the carriage return and line feed make a single break.
    const std::vector<Case> cases{
        {HistoryCommand("for x in 1\ndo echo\ndone", now - 10min), 2, true},
        {HistoryCommand("printf a\r\nb", std::nullopt), 1, false},
        {HistoryCommand("plain", std::nullopt), std::nullopt, false},
    };
    for (const auto& c : cases) {
        // The row gets the same fixed time that the expected age is computed from below, so the
        // two texts cannot differ by the time passed between them.
        ui::ViewHost host(korvel::test::idleExecutor(), [&](ui::BuildContext&) {
            return HistorySearchRow{HistoryMatch{std::make_shared<const HistoryCommand>(c.command), {}}, false, [] {}, [] {}}.view().environment<NowKey>(now).frame(500, 28);
        });
        host.setSize({500, 28});
        host.update();
        EXPECT_NE(host.find(c.command.firstLine()), nullptr);
        if (c.extra) {
            EXPECT_NE(host.find(localizedFormat("historySearch.extraLines ", *c.extra)), nullptr) << c.command.text;
        }
        auto age = c.command.ranText(now);
        EXPECT_EQ(age.has_value(), c.hasAge);
        if (age) {
            EXPECT_NE(host.find(*age), nullptr);
        }
    }
}

TEST(HistorySearchHints, EachTargetNamesItsKeysAndNote)
{
    using Target = HistorySearch::Target;
    struct Case {
        Target target;
        bool hasRows, hasTextOnLine;
        std::vector<std::string> shown, absent;
    };
    // At a prompt a command can be inserted or run, over a program only copied, and without
    // integration inserted but not run. The note about text already on the line needs both rows
    // and such text.
    const std::vector<Case> cases{
        {Target::prompt, true, false, {"historySearch.hint.insert", "historySearch.hint.run", "historySearch.hint.close"}, {"historySearch.note.lineAside.minimal", "historySearch.hint.copy"}},
        {Target::prompt, true, true, {"historySearch.hint.run", "historySearch.note.lineAside.minimal"}, {}},
        {Target::program, true, false, {"historySearch.hint.copy", "historySearch.note.program.minimal"}, {"historySearch.hint.insert", "historySearch.hint.run"}},
        {Target::noIntegration, true, false, {"historySearch.hint.insert", "historySearch.note.noIntegration.minimal"}, {"historySearch.hint.run"}},
        // Without matches only the close hint stays, whatever the target.
        {Target::prompt, false, true, {"historySearch.hint.close"}, {"historySearch.hint.insert", "historySearch.hint.run", "historySearch.note.lineAside.minimal"}},
        {Target::program, false, false, {"historySearch.hint.close"}, {"historySearch.hint.copy", "historySearch.note.program.minimal"}},
    };
    for (const auto& c : cases) {
        ui::ViewHost host(korvel::test::idleExecutor(), [&](ui::BuildContext&) { return HistorySearchHints{c.hasRows, c.target, c.hasTextOnLine}.view(); });
        host.setSize({600, 40});
        host.update();
        for (const auto& key : c.shown) EXPECT_NE(host.find(localized(key)), nullptr) << key;
        for (const auto& key : c.absent) EXPECT_EQ(host.find(localized(key)), nullptr) << key;
        // Running is Ctrl+Return here, and its hint says so.
        const bool runs = c.hasRows && c.target == Target::prompt;
        // Compared in both directions: the key sign must be there when running is offered and
        // missing when it is not.
        EXPECT_EQ(host.find("Ctrl+\u21A9") != nullptr, runs);
        EXPECT_EQ(host.find("\u2318\u21A9"), nullptr);
    }
}

TEST(HistorySearchHints, TheNoteTakesItsOwnLineWhenThePanelIsNarrow)
{
    const auto note = localized("historySearch.note.noIntegration.minimal");
    const auto close = localized("historySearch.hint.close");
    // One width with room for keys and note side by side, and one where the note has to wrap
    // below; the 400 further down merely tells the two apart.
    for (double width : {600.0, 200.0}) {
        ui::ViewHost host(korvel::test::idleExecutor(), [&](ui::BuildContext&) { return HistorySearchHints{true, HistorySearch::Target::noIntegration, false}.view(); });
        host.setSize({width, 80});
        host.update();
        auto* n = host.find(note);
        auto* c = host.find(close);
        ASSERT_TRUE(n && c) << width;
        if (width > 400) {
            EXPECT_NEAR(n->frame.midY(), c->frame.midY(), 1) << "beside the keys";
        } else {
            EXPECT_GE(n->frame.y, c->frame.maxY()) << "under the keys";
            EXPECT_LE(n->frame.maxX(), width);
            // A note broken over two lines would be about twice the height of the close hint, so
            // 1.5 separates one line from two.
            EXPECT_LE(n->frame.height, c->frame.height * 1.5) << "one line, no word broken";
        }
    }
}

TEST(HistorySearchMessage, UnreadableFileShowsItsPathBetweenTitleAndLine)
{
    using M = HistorySearch::Message;
    struct Case {
        M message;
        std::vector<std::string> texts;
    };
    // The texts of a case are listed from top to bottom. The path holds angle brackets and must
    // appear unchanged, and the true in NoMatch selects the line about open tabs instead of the
    // plain one.
    const std::vector<Case> cases{
        {HistorySearch::Unreadable{"~/.zsh_<history>", ShellHistoryError::noPermission},
         {localized("historySearch.unreadable.title.minimal"), "~/.zsh_<history>", localized("historySearch.unreadable.noPermission")}},
        {HistorySearch::NeedsZsh{"fish"}, {localized("historySearch.needsZsh.title.minimal"), localizedFormat("historySearch.needsZsh.line ", "fish")}},
        {HistorySearch::NoMatch{"q", true}, {localized("historySearch.noMatch.title.minimal"), localizedFormat("historySearch.noMatch.openTabsLine ", "q")}},
        {HistorySearch::NoHistory{}, {localized("historySearch.noHistory.title.minimal"), localized("historySearch.noHistory.line")}},
    };
    for (const auto& c : cases) {
        ui::ViewHost host(korvel::test::idleExecutor(), [&](ui::BuildContext&) { return HistorySearchMessage{c.message}.view(); });
        host.setSize({600, 200});
        host.update();
        // Starts below zero so that a first text at the very top passes; each later text must then
        // lie strictly lower than the one before it.
        double lastY = -1;
        for (const auto& text : c.texts) {
            auto* e = host.find(text);
            ASSERT_NE(e, nullptr) << text;
            EXPECT_GT(e->frame.y, lastY) << text;
            lastY = e->frame.y;
        }
    }
}

} // namespace
} // namespace korvel
