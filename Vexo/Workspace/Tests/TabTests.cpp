/*
 * Checks the tab model and its helpers on plain values: a test fills Tab objects or word lists,
 * calls a function and compares the answer. Most cases sit in tables of input beside expected
 * result, so a new rule mostly means a new row. The title tests go from the default title over a
 * name given by the user to the title of the running program. The command tests cover the step
 * before that, where a typed line is split into words and the words become a title.
 */
#include <gtest/gtest.h>

#include "Vexo/Workspace/Tab.h"

namespace korvel {
namespace {

using Words = std::vector<std::string>;

Tab terminalTab(std::optional<std::string> directory, std::optional<std::string> root = std::nullopt)
{
    Tab tab;
    tab.directory = directory;
    tab.root = root;
    return tab;
}

TEST(TabTitles, DefaultTitles)
{
    const std::string home = "/home/ann";
    Tab remote;
    struct Case { Tab tab; std::string expected; };
    std::vector<Case> cases;
    cases.push_back({terminalTab(home), "~"});
    // Inside a root the title is the root's folder name, not the current folder's:
    // /home/ann/src/korvel/Vexo gives korvel. A root that doesn't contain the directory is
    // ignored, as the /srv/other row shows.
    cases.push_back({terminalTab("/home/ann/src/korvel/Vexo", "/home/ann/src/korvel"), "korvel"});
    cases.push_back({terminalTab("/home/ann/notes", home), "notes"}); // the home repository is no root
    cases.push_back({terminalTab("/srv/other", "/home/ann/src/korvel"), "other"});
    cases.push_back({terminalTab("/"), "/"});
    cases.push_back({terminalTab(std::nullopt), "zsh"});
    cases.push_back({Tab::fileTab("/home/ann/a/readme.md", nullptr), "readme.md"});
    // A remote tab is titled with what follows the last @, so a@b@c gives c. With nothing after
    // it, as in ann@, the whole destination stays, which keeps the title from being empty.
    for (auto [destination, expected] : std::vector<std::pair<std::string, std::string>>{
             {"ann@mini", "mini"}, {"ann@", "ann@"}, {"mini", "mini"}, {"a@b@c", "c"}}) {
        remote.host = RemoteHost{destination};
        cases.push_back({remote, expected});
    }
    for (const auto& [tab, expected] : cases) EXPECT_EQ(tab.defaultTitle("zsh", home), expected);
}

TEST(TabTitles, RenameClearsBlankOrDefaultNames)
{
    auto tab = terminalTab("/home/ann");
    tab.rename("  build  ", "zsh", "/home/ann");
    EXPECT_EQ(tab.name, "build");
    // Blanks are trimmed first, and the remaining ~ equals the default title at home. Storing it
    // would pin the title, so the name is cleared instead.
    tab.rename(" ~ ", "zsh", "/home/ann");
    EXPECT_FALSE(tab.name);
    // Set directly, so that the blank rename has a name to clear.
    tab.name = "x";
    tab.rename(" \n\t", "zsh", "/home/ann");
    EXPECT_FALSE(tab.name);
}

TEST(TabTitles, ProgramTitle)
{
    auto tab = terminalTab("/home/ann");
    EXPECT_FALSE(tab.programTitle("zsh"));
    // A program equal to the shell gives no title of its own. Further down, the arguments win over
    // the program name and the command line wins over the arguments; resetting both brings node
    // back.
    tab.program = "zsh";
    EXPECT_FALSE(tab.programTitle("zsh"));
    tab.program = "node";
    tab.arguments = Words{"node", "server.js"};
    EXPECT_EQ(tab.programTitle("zsh"), "server.js");
    tab.commandLine = "npm run dev";
    EXPECT_EQ(tab.programTitle("zsh"), "npm dev");
    tab.commandLine.reset();
    tab.arguments.reset();
    EXPECT_EQ(tab.programTitle("zsh"), "node");
    Tab remote;
    remote.host = RemoteHost{"mini"};
    remote.shellTitle = "";
    EXPECT_FALSE(remote.programTitle("zsh"));
    remote.shellTitle = "vim";
    EXPECT_EQ(remote.programTitle("zsh"), "vim");
}

TEST(CommandTitle, Table)
{
    struct Case { Words words; std::optional<std::string> expected; };
    // Assignments, wrappers such as sudo and uv run, options and redirections are dropped, and
    // paths are cut to their last part. A word is kept if dropping it would leave nothing, as with
    // sudo or FOO=1 alone. The option --port goes but its value stays, hence app.js 80. =x has no
    // name before the sign, so it isn't an assignment.
    std::vector<Case> cases{
        {{"npm", "run", "dev"}, "npm dev"},
        {{"sudo", "-E", "vim", "/etc/hosts"}, "vim hosts"},
        {{"FOO=1", "node", "--inspect", "server.js"}, "server.js"},
        {{"uv", "run", "pytest", "-x"}, "pytest"},
        {{"git", "commit", "-m", "msg"}, "git commit"},
        {{"make", "2>", "err.log", "all"}, "make all"},
        {{"node", "app.js", "--port", "80"}, "app.js 80"},
        {{"sh", "-c", "vim notes.txt"}, "vim notes.txt"},
        {{"sudo"}, "sudo"},
        {{"node"}, "node"},
        {{"FOO=1"}, "FOO=1"},
        {{"=x", "ls"}, "=x ls"},
        {{"uv"}, "uv"},
        {{"uv", "sync"}, "uv sync"},
        {{"npm", "install"}, "npm install"},
        {{"/usr/bin/python3", "-m", "http.server"}, "http.server"},
        {{"ÄB_1=x", "ls"}, "ls"},
        {{}, std::nullopt},
    };
    for (const auto& [words, expected] : cases) {
        EXPECT_EQ(commandTitle(words), expected) << ::testing::PrintToString(words);
    }
}

TEST(CommandTitle, SplittingAndArguments)
{
    struct Split { std::string line; Words expected; };
    // Splitting stops at the first unquoted |, && or ;, yet the & inside 2>&1 belongs to the word.
    // A backslash escapes outside quotes and before a double quote inside double quotes, but is an
    // ordinary character between single quotes.
    for (const auto& [line, expected] : std::vector<Split>{
             {"echo 'a b'|wc", {"echo", "a b"}},
             {"cmd 2>&1 && next", {"cmd", "2>&1"}},
             {"a\\ b c", {"a b", "c"}},
             {"say \"x\\\"y\"", {"say", "x\"y"}},
             {"'a\\b'", {"a\\b"}},
             {"   ", {}},
             {"ls; rm x", {"ls"}},
         }) {
        EXPECT_EQ(splitCommandLine(line), expected) << line;
    }
    struct Argument { Words words; std::optional<std::string> expected; };
    // A bare > takes the next word with it, so out.txt is skipped and file is found. 2>&1 carries
    // its own target and skips just itself. Digits alone, as in 12, are a plain argument.
    for (const auto& [words, expected] : std::vector<Argument>{
             {{">", "out.txt", "file"}, "file"}, {{"2>&1", "-v"}, std::nullopt}, {{"12"}, "12"}}) {
        EXPECT_EQ(firstPlainArgument(words), expected);
    }
}

TEST(TabModel, FileTabAndGitPanel)
{
    auto beside = terminalTab("/home/ann/src");
    beside.sidebar = Sidebar{true, SidebarPane::files};
    beside.gitPanel = GitPanel{true, GitPane::commits};
    // A file tab takes directory, sidebar and git panel from the tab beside it, but gets its own
    // id. Without such a tab it falls back to the file's folder and a default sidebar.
    auto file = Tab::fileTab("/home/ann/src/x/a.txt", &beside);
    EXPECT_EQ(file.directory, "/home/ann/src");
    EXPECT_EQ(file.sidebar, beside.sidebar);
    EXPECT_EQ(file.gitPanel, beside.gitPanel);
    EXPECT_NE(file.id, beside.id);
    auto alone = Tab::fileTab("/home/ann/src/x/a.txt", nullptr);
    EXPECT_EQ(alone.directory, "/home/ann/src/x");
    EXPECT_EQ(alone.sidebar, Sidebar{});

    EXPECT_EQ(file.gitPanelContents(), GitPanel::Contents::reading);
    // A folder with no repository means the read has finished and found none; before the folder is
    // set, the panel counts as still reading.
    file.gitPanelFolder = "/home/ann/src/x";
    EXPECT_EQ(file.gitPanelContents(), GitPanel::Contents::notRepository);
    EXPECT_EQ(file.gitPanelSubtitle("/home/ann"), "~/src/x");
    file.gitRepository = GitRepository{};
    file.gitRepository->root = "/home/ann/src";
    file.gitRepository->branch = "main";
    EXPECT_EQ(file.gitPanelContents(), GitPanel::Contents::repository);
    EXPECT_EQ(file.gitPanelSubtitle("/home/ann"), "main"); // commits pane
    file.gitPanel.pane = GitPane::status;
    EXPECT_EQ(file.gitPanelSubtitle("/home/ann"), "~/src");
    Tab remote;
    remote.host = RemoteHost{"mini"};
    EXPECT_EQ(remote.gitPanelContents(), GitPanel::Contents::remoteTab);
    EXPECT_FALSE(remote.gitPanelSubtitle("/home/ann"));
}

TEST(TabModel, HomeAbbreviationAndPanes)
{
    EXPECT_EQ(abbreviatingHome("/Users/ann", "/Users/ann"), "~");
    EXPECT_EQ(abbreviatingHome("/Users/ann/Documents", "/Users/ann"), "~/Documents");
    // The home path must match whole folder names: /Users/ann is a prefix of /Users/annette but
    // not its parent.
    EXPECT_EQ(abbreviatingHome("/Users/annette", "/Users/ann"), "/Users/annette");
    EXPECT_EQ(abbreviatingHome("/tmp", "/Users/ann"), "/tmp");
    EXPECT_FALSE(sidebarPane("Files"));
    EXPECT_EQ(sidebarPane("inspector"), SidebarPane::inspector);
    EXPECT_FALSE(settingsPane("Terminal"));
    EXPECT_EQ(settingsPane("profiles"), SettingsPane::profiles);
}

TEST(TabModel, SidePanelsFitTheWindow)
{
    using Widths = std::pair<std::optional<double>, std::optional<double>>;
    struct Case { std::optional<double> sidebar, git; double window; Widths expected; };
    // Where both panels are too wide, the git panel shrinks first, down to 200, and the sidebar
    // gets what is left after 320 for the middle: 900 - 200 - 320 = 380. At 600 both stand at 200
    // and the middle gets less than 320, so the minimum widths win. A lone git panel at 1000 is
    // cut to 1000 - 320 = 680.
    for (const auto& c : std::vector<Case>{
             {std::nullopt, std::nullopt, 1200, {std::nullopt, std::nullopt}},
             {300, 400, 1200, {300, 400}},
             {500, 400, 900, {380, 200}},
             {500, 500, 600, {200, 200}},
             {150, std::nullopt, 1200, {200, std::nullopt}},
             {std::nullopt, 2000, 1000, {std::nullopt, 680}},
         }) {
        EXPECT_EQ(fitSidePanels(c.sidebar, c.git, c.window), c.expected);
    }
}

TEST(TabModel, UUIDsRoundTrip)
{
    auto id = UUID::make();
    auto text = id.text();
    EXPECT_EQ(text.size(), 36u);
    // The text is 32 hex digits and 4 hyphens. Index 14 follows 8 + 1 + 4 + 1 characters and holds
    // the version digit, 4 for a random UUID.
    EXPECT_EQ(text[14], '4');
    EXPECT_EQ(UUID::parse(text), id);
    EXPECT_FALSE(UUID::parse("not-a-uuid"));
}

} // namespace
} // namespace korvel
