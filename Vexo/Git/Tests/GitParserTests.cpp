/*
 * Pins how git's machine-readable output turns into the Git module's values, and how some of those
 * values are shown, compared and hashed. The input is written out as literals, so no git process
 * runs here. The item and status parsers read newline-separated status text; the repository, path,
 * commit, stash and worktree parsers get NUL-terminated text joined by one helper. Table tests
 * loop over their rows and print a row's name or input when a check fails, so a new case usually
 * needs only a new row.
 */
#include "Vexo/Git/GitBranches.h"
#include "Vexo/Git/GitCommit.h"
#include "Vexo/Git/GitHashing.h"
#include "Vexo/Git/GitPane.h"
#include "Vexo/Git/GitPaths.h"
#include "Vexo/Git/GitRepository.h"
#include "Vexo/Git/GitStash.h"
#include "Vexo/Git/GitStatus.h"
#include "Vexo/Git/GitWorktree.h"
#include "Vexo/Git/ItemGit.h"
#include "Vexo/Git/NativePrompt.h"
#include "Vexo/Git/RelativeAge.h"

#include <gtest/gtest.h>

#include <unicode/gregocal.h>
#include <unicode/timezone.h>

#include <unordered_set>

using namespace korvel;
using namespace std::string_literals;
using State = GitPaths::State;

namespace {

// Forty hex digits, the full length of a SHA-1 object name. Tests with a detached head expect the
// first seven, "0123456", in place of a branch name, so changing the start breaks those
// expectations.
const std::string oid = "0123456789abcdef0123456789abcdef01234567";

// Ends each part with NUL instead of putting NUL between parts, as git does with -z. The parts "a"
// and "b" give four bytes: a, NUL, b, NUL. An empty part leaves a lone NUL, which GitWorktreeParse
// uses to close a block.
std::string records(std::initializer_list<std::string> parts)
{
    std::string text;
    // The separator is added as a char. The literal "\0" would be read as an empty C string and
    // the NUL would be lost.
    for (const auto& part : parts)
        text += part + '\0';
    return text;
}

// The three flags are neighbouring bools and the counts neighbouring ints, so swapped arguments
// still compile; the order is modified, staged, untracked, ahead, behind.
GitStatus status(std::string branch, bool modified, bool staged, bool untracked, int ahead, int behind)
{
    return {std::move(branch), modified, staged, untracked, ahead, behind};
}

} // namespace

TEST(GitStatusParse, Cases)
{
    struct Case {
        const char* name;
        std::string output;
        // nullopt means that parse must give no status at all, which is not the same as a status
        // with an empty branch name.
        std::optional<GitStatus> expected;
    };
    // Of the two letters after the record type, the first is the staged side and the second the
    // working tree, with a dot for unchanged: MM sets both flags, A. only staged, .M only
    // modified. The unmerged UU record counts as modified and not as staged. "+3 -1" gives ahead 3
    // and behind 1, without the sign, and a count that is missing or not a number becomes 0. A
    // changed file without a branch header gives no status.
    const std::vector<Case> cases{
        {"clean, even", "# branch.oid " + oid + "\n# branch.head main\n# branch.upstream origin/main\n# branch.ab +0 -0\n",
            status("main", false, false, false, 0, 0)},
        {"MM ahead and behind", "# branch.head main\n# branch.ab +3 -1\n1 MM N... 100644 100644 100644 a b f.txt\n",
            status("main", true, true, false, 3, 1)},
        {"ahead without behind field", "# branch.head main\n# branch.ab +2\n", status("main", false, false, false, 2, 0)},
        {"not numbers", "# branch.head main\n# branch.ab +x -y\n", status("main", false, false, false, 0, 0)},
        {"detached", "# branch.oid " + oid + "\n# branch.head (detached)\n", status("0123456", false, false, false, 0, 0)},
        {"detached without oid", "# branch.head (detached)\n", status("", false, false, false, 0, 0)},
        {"staged only", "# branch.head dev\n1 A. N... 0 100644 100644 0 b new.txt\n", status("dev", false, true, false, 0, 0)},
        {"unstaged only", "# branch.head dev\n1 .M N... 1 1 1 a a f\n", status("dev", true, false, false, 0, 0)},
        {"rename", "# branch.head dev\n2 R. N... 1 1 1 a a R100 new\told\n", status("dev", false, true, false, 0, 0)},
        {"unmerged", "# branch.head dev\nu UU N... 1 1 1 1 a b c f\n", status("dev", true, false, false, 0, 0)},
        {"untracked and ignored", "# branch.head dev\n? new.txt\n! build/\n", status("dev", false, false, true, 0, 0)},
        {"two-field header ignored", "# branch.head\n# branch.head main\n", status("main", false, false, false, 0, 0)},
        {"no branch header", "1 .M N... 1 1 1 a a f\n", std::nullopt},
        {"empty", "", std::nullopt},
    };
    for (const auto& c : cases)
        EXPECT_EQ(GitStatus::parse(c.output), c.expected) << c.name;
}

// The marks come in a fixed order: ! for modified, + for staged, ? for untracked, then the ahead
// and behind arrows with their counts. A count of 0 leaves its arrow out, so a clean, even branch
// gives an empty text.
TEST(GitStatusMarks, Cases)
{
    EXPECT_EQ(status("main", false, false, false, 0, 0).marks(), "");
    EXPECT_EQ(status("main", true, true, false, 3, 1).marks(), "!+\u21E13\u21E31");
    EXPECT_EQ(status("main", true, false, true, 2, 0).marks(), "!?\u21E12");
    EXPECT_EQ(status("main", false, false, false, 0, 1).marks(), "\u21E31");
}

TEST(GitRepositoryParse, EntriesAndHeaders)
{
    // The rename takes two records, and original.txt must be consumed with the one before it
    // instead of being read as an entry. Splitting paths at runs of spaces would lose the double
    // space in "with  two spaces.txt".
    auto output = records({
        "# branch.oid " + oid,
        "# branch.head main",
        "# branch.upstream origin/main",
        "# branch.ab +1 -0",
        "1 MM N... 100644 100644 100644 a b both.txt",
        "1 A. N... 000000 100644 100644 0 b added.txt",
        "1 .M N... 100644 100644 100644 a a with  two spaces.txt",
        "2 R. N... 100644 100644 100644 a a R100 renamed.txt",
        "original.txt",
        "u UU N... 100644 100644 100644 100644 a b c conflict file.txt",
        "? untracked folder/",
        "! ignored/",
    });
    // Status output does not name the repository's folder, so the root is handed in and must come
    // back unchanged.
    auto repository = GitRepository::parse("/work/proj", output);
    ASSERT_TRUE(repository);
    EXPECT_EQ(repository->root, "/work/proj");
    EXPECT_EQ(repository->branch, "main");
    EXPECT_EQ(repository->upstream, "origin/main");
    EXPECT_TRUE(repository->hasCommits);
    // both.txt has changes on both sides and so appears here and in the unstaged list. Each list
    // keeps the order of the output.
    EXPECT_EQ(repository->staged,
        (std::vector<GitChange>{{"both.txt", "M"}, {"added.txt", "A"}, {"renamed.txt", "R"}}));
    // The unmerged file is listed once, as unstaged with U, although both of its letters are set.
    EXPECT_EQ(repository->unstaged, (std::vector<GitChange>{
                                        {"both.txt", "M"}, {"with  two spaces.txt", "M"}, {"conflict file.txt", "U"}}));
    // The trailing slash of an untracked folder stays here, while GitPaths drops it from its keys.
    // The ignored folder leaves no entry.
    EXPECT_EQ(repository->untracked, (std::vector<GitChange>{{"untracked folder/", "?"}}));
}

TEST(GitRepositoryParse, HeaderCases)
{
    // Git writes "(initial)" in place of an object name while a branch has no commit yet; the
    // branch name is known all the same.
    auto initial = GitRepository::parse("/r", records({"# branch.oid (initial)", "# branch.head main"}));
    ASSERT_TRUE(initial);
    EXPECT_FALSE(initial->hasCommits);
    EXPECT_EQ(initial->branch, "main");
    EXPECT_EQ(initial->upstream, std::nullopt);

    auto detached = GitRepository::parse("/r", records({"# branch.oid " + oid, "# branch.head (detached)"}));
    ASSERT_TRUE(detached);
    EXPECT_EQ(detached->branch, "0123456");

    auto noOid = GitRepository::parse("/r", records({"# branch.head (detached)"}));
    ASSERT_TRUE(noOid);
    EXPECT_EQ(noOid->branch, "");
    // A missing oid line is not taken as a sign that there are no commits.
    EXPECT_TRUE(noOid->hasCommits);

    EXPECT_FALSE(GitRepository::parse("/r", records({"1 .M N... 1 1 1 a a f"})));
    // A rename as the last record skips nothing beyond the end; a short record is left out.
    auto last = GitRepository::parse("/r", records({"# branch.head x", "1 M", "2 R. N... 1 1 1 a a R100 n"}));
    ASSERT_TRUE(last);
    EXPECT_EQ(last->staged, (std::vector<GitChange>{{"n", "R"}}));
}

TEST(GitPathsParse, StatesAndFolders)
{
    auto output = records({
        "# branch.head main",
        "1 MM N... 1 1 1 a b src/both.txt",
        "1 A. N... 0 1 1 0 b src/lib/added.txt",
        "1 .M N... 1 1 1 a a docs/a  b.txt",
        "2 R. N... 1 1 1 a a R100 moved/new.txt",
        "old/place.txt",
        "u UU N... 1 1 1 1 a b c merge/conflict.txt",
        "? notes/",
        "? docs/new.txt",
        "! build/",
    });
    auto paths = GitPaths::parse(output);
    // Eight entries: five changed files, the untracked notes and docs/new.txt, and the ignored
    // build. The old name of the rename adds none.
    EXPECT_EQ(paths.states.size(), 8u);
    // A path has a single state here, so for a file changed on both sides modified wins over
    // staged.
    EXPECT_EQ(paths.states.at("src/both.txt"), State::modified);
    EXPECT_EQ(paths.states.at("src/lib/added.txt"), State::staged);
    EXPECT_EQ(paths.states.at("docs/a  b.txt"), State::modified);
    EXPECT_EQ(paths.states.at("moved/new.txt"), State::staged);
    EXPECT_FALSE(paths.states.contains("old/place.txt"));
    EXPECT_EQ(paths.states.at("merge/conflict.txt"), State::modified);
    // Keys of folder entries carry no trailing slash, so a lookup of "notes" or "build" matches
    // them.
    EXPECT_EQ(paths.states.at("notes"), State::untracked);
    EXPECT_EQ(paths.states.at("build"), State::ignored);

    struct Case {
        std::string path;
        std::optional<State> state;
    };
    // Two directions meet in these lookups. A folder takes the strongest state found below it, and
    // a path below an untracked or ignored folder takes that folder's state: notes/deep/inside.txt
    // has no entry of its own and gets untracked from notes. Marks gathered from below are not
    // handed down again, so docs/clean.txt has no state although docs is modified.
    const std::vector<Case> cases{
        {"src", State::modified},           // modified wins over the staged file below src/lib
        {"src/lib", State::staged},
        {"docs", State::modified},          // one modified and one untracked file
        {"docs/clean.txt", std::nullopt},
        {"notes/deep/inside.txt", State::untracked},
        {"build", State::ignored},
        {"build/out/x.o", State::ignored},
        {"moved", State::staged},
        {"elsewhere", std::nullopt},
    };
    for (const auto& c : cases)
        EXPECT_EQ(paths.state(c.path), c.state) << c.path;
    // The ignored answer for "build" in the table must therefore come from states and not from
    // folders.
    EXPECT_FALSE(paths.folders.contains("build")) << "ignored paths mark no folder";
}

TEST(GitCommitParse, Cases)
{
    // Every field ends with NUL; separators that names and subjects may hold stay in place.
    auto output = records({
        "abc1234", "Ann\x1fLee", "1700000000", "Subject with \x1f and\nbreak",
        "bad1234", "Ann", "soon", "Not a time",
        "def5678", "", "1600000000.5", "",
        "short", "record",
    });
    // Fourteen fields make three groups of four with two left over. The group with "soon" as its
    // time is dropped as a whole, so the next one still lines up, and the leftover pair makes no
    // commit: two remain.
    auto commits = GitCommit::parse(output);
    ASSERT_EQ(commits.size(), 2u);
    EXPECT_EQ(commits[0].hash, "abc1234");
    // A \x escape runs on through all hex digits that follow it. The L ends it here; a name
    // starting with A to F in that place would be swallowed by the escape.
    EXPECT_EQ(commits[0].author, "Ann\x1fLee");
    EXPECT_EQ(commits[0].subject, "Subject with \x1f and\nbreak");
    EXPECT_EQ(commits[0].date, std::chrono::system_clock::time_point(std::chrono::seconds(1700000000)));
    EXPECT_EQ(commits[1].author, "");
    EXPECT_EQ(commits[1].subject, "");
    // The fraction of a second is kept: 1600000000.5 s is 1600000000500 ms.
    EXPECT_EQ(commits[1].date, std::chrono::system_clock::time_point(std::chrono::milliseconds(1600000000500)));
    EXPECT_TRUE(GitCommit::parse("").empty());
}

TEST(GitBranchesParse, CurrentMovesToTheFront)
{
    // Four fields per branch with NUL between them and a newline at the end: the current mark, the
    // full ref, the short name and the target of a symbolic ref.
    auto line = [](std::string head, std::string ref, std::string name, std::string symref) {
        return head + '\0' + ref + '\0' + name + '\0' + symref + '\n';
    };
    // origin/HEAD, which carries a target in its fourth field, must leave no entry, and neither
    // must the tag or the line without separators. main stands behind feature in the input and
    // moves ahead of it because of its asterisk.
    auto output = line(" ", "refs/heads/feature", "feature", "") + line(" ", "refs/remotes/origin/HEAD", "origin", "refs/remotes/origin/main")
        + line("*", "refs/heads/main", "main", "") + line(" ", "refs/remotes/origin/main", "origin/main", "")
        + line(" ", "refs/tags/v1", "v1", "") + "odd line\n";
    auto branches = GitBranches::parse(output);
    EXPECT_EQ(branches.local, (std::vector<std::string>{"main", "feature"}));
    EXPECT_EQ(branches.remote, (std::vector<std::string>{"origin/main"}));
    EXPECT_EQ(branches.current, "main");

    // Without an asterisk there is no current branch, and b stays before a: the parser keeps the
    // input order and does not sort.
    auto detached = GitBranches::parse(line(" ", "refs/heads/b", "b", "") + line(" ", "refs/heads/a", "a", ""));
    EXPECT_EQ(detached.local, (std::vector<std::string>{"b", "a"}));
    EXPECT_EQ(detached.current, std::nullopt);
}

TEST(GitStashParse, SubjectCases)
{
    struct Case {
        std::string subject;
        std::optional<std::string> branch;
        std::string message;
    };
    // Git writes "On main: text" for a stash with a message and "WIP on main: hash subject" for
    // one without. The first form loses its prefix up to the first colon, so "On main: a: b"
    // leaves "a: b". The second gives the branch but keeps the whole subject as its message. A
    // subject of neither form, or without the colon, gives no branch and stays whole.
    const std::vector<Case> cases{
        {"On main: my message", "main", "my message"},
        {"On main: a: b", "main", "a: b"},
        {"WIP on main: abc1234 Last subject", "main", "WIP on main: abc1234 Last subject"},
        {"On main without colon", std::nullopt, "On main without colon"},
        {"Something else", std::nullopt, "Something else"},
    };
    for (const auto& c : cases) {
        auto stashes = GitStash::parse(records({"stash@{0}", "1700000000", c.subject}));
        ASSERT_EQ(stashes.size(), 1u) << c.subject;
        EXPECT_EQ(stashes[0].ref, "stash@{0}");
        EXPECT_EQ(stashes[0].branch, c.branch) << c.subject;
        EXPECT_EQ(stashes[0].message, c.message) << c.subject;
    }
    // Three fields make one stash. The first group has no readable time and the last two fields
    // are no full group, so nothing is left.
    EXPECT_TRUE(GitStash::parse(records({"stash@{0}", "nope", "On a: b", "two", "parts"})).empty());
}

TEST(GitWorktreeParse, Blocks)
{
    // An empty part closes a block, and the last block ends with the text instead. The bare
    // repository is left out, and so is the last block, which has no worktree line. Newlines are
    // ordinary characters: "worktree /etc" belongs to the path before it, and "bare" inside the
    // lock reason must not make /work/odd a bare one.
    auto output = records({"worktree /repos/bare.git", "bare", "",
        "worktree /work/main", "HEAD " + oid, "branch refs/heads/main", "",
        "worktree /work/line\nworktree /etc", "HEAD " + oid, "detached", "",
        "worktree /work/odd", "locked reason\nbare", "",
        "HEAD " + oid, "branch refs/heads/x"});
    auto worktrees = GitWorktree::parse(output);
    // A detached worktree shows the short hash in place of a branch, and one with neither branch
    // nor HEAD shows an empty text.
    EXPECT_EQ(worktrees, (std::vector<GitWorktree>{{"/work/main", "main"}, {"/work/line\nworktree /etc", "0123456"},
                             {"/work/odd", ""}}));
}

TEST(GitPane, RawTexts)
{
    EXPECT_EQ(gitPane("commits"), GitPane::commits);
    EXPECT_EQ(gitPane("worktrees"), GitPane::worktrees);
    // Text that is no pane's raw text gives no value instead of falling back to some pane.
    EXPECT_EQ(gitPane("Status"), std::nullopt);
    EXPECT_EQ(gitPane(""), std::nullopt);
    // The round trip over the whole list catches a listed pane whose raw text gitPane does not
    // read back.
    for (auto pane : allGitPanes)
        EXPECT_EQ(gitPane(rawText(pane)), pane);
}

TEST(RelativeAge, Cases)
{
    UErrorCode error = U_ZERO_ERROR;
    // The calendar takes ownership of the time zone passed to it. Naming the zone keeps the
    // results independent of the machine's own.
    icu::GregorianCalendar calendar(icu::TimeZone::createTimeZone("Europe/Berlin"), error);
    ASSERT_TRUE(U_SUCCESS(error));
    auto at = [&](int year, int month, int day, int hour, int minute, int second = 0) {
        icu::GregorianCalendar c(icu::TimeZone::createTimeZone("Europe/Berlin"), error);
        // ICU counts months from 0, so June, 6 in the table, is passed as 5.
        c.set(year, month - 1, day, hour, minute, second);
        // A new calendar holds the current time, and the call above leaves its milliseconds alone.
        // Without this line ages at an exact border, such as 7 days, would depend on when the test
        // runs.
        c.set(UCAL_MILLISECOND, 0);
        return GitDate(std::chrono::milliseconds(static_cast<long long>(c.getTime(error))));
    };
    using K = RelativeAge::Kind;
    auto now = at(2024, 6, 20, 12, 0);
    struct Case {
        const char* name;
        GitDate date;
        GitDate now;
        RelativeAge expected;
    };
    // From yesterday on, calendar days count and not hours: 23:59 to 00:01 is two minutes but
    // yesterday, and June 14 18:00 to June 20 12:00 is 5 days and 18 hours but 6 days. Larger
    // units round down: 20 days are 2 weeks, as 20 / 7 = 2 with 6 left over, and 25 months are 2
    // years. A date in the future counts as now.
    const std::vector<Case> cases{
        {"30 seconds", at(2024, 6, 20, 11, 59, 30), now, {K::now, 0}},
        {"future", at(2024, 6, 20, 12, 2), now, {K::now, 0}},
        {"59 minutes", at(2024, 6, 20, 11, 1), now, {K::minutes, 59}},
        {"3:59 hours", at(2024, 6, 20, 8, 1), now, {K::hours, 3}},
        {"23:59 yesterday at 00:01", at(2024, 6, 19, 23, 59), at(2024, 6, 20, 0, 1), {K::yesterday, 0}},
        {"6 days", at(2024, 6, 14, 18, 0), now, {K::days, 6}},
        {"7 days", at(2024, 6, 13, 12, 0), now, {K::lastWeek, 0}},
        {"13 days", at(2024, 6, 7, 12, 0), now, {K::lastWeek, 0}},
        {"15 days", at(2024, 6, 5, 12, 0), now, {K::weeks, 2}},
        {"20 days", at(2024, 5, 31, 12, 0), now, {K::weeks, 2}},
        {"one month", at(2024, 5, 20, 12, 0), now, {K::lastMonth, 0}},
        {"three months", at(2024, 3, 20, 11, 0), now, {K::months, 3}},
        {"14 months", at(2023, 4, 20, 12, 0), now, {K::lastYear, 0}},
        {"25 months", at(2022, 5, 20, 12, 0), now, {K::years, 2}},
        {"across a daylight saving change", at(2024, 3, 30, 23, 30), at(2024, 3, 31, 0, 30), {K::yesterday, 0}},
    };
    for (const auto& c : cases)
        EXPECT_EQ(relativeAge(c.date, c.now, calendar), c.expected) << c.name;
}

TEST(ItemGitParse, Cases)
{
    auto status = "# branch.oid " + oid + "\n# branch.head main\n1 .M N... 1 1 1 a a f\n? a\n? b\n";
    // The literal is split because "\01" would be read as one octal escape; escapes are resolved
    // before neighbouring literals are joined. The s suffix covers the joined text and keeps the
    // NULs, where a plain C string would end at the first.
    auto commit = "abc1234\0" "1700000000\0" "Fix it\n"s;
    auto item = ItemGit::parse(status, commit);
    ASSERT_TRUE(item);
    EXPECT_EQ(item->branch, "main");
    EXPECT_EQ(item->change, ItemGit::Change::modified);
    // One modified file and two untracked ones make 3, while the change shown is modified and not
    // untracked.
    EXPECT_EQ(item->changedCount, 3);
    ASSERT_TRUE(item->commit);
    EXPECT_EQ(item->commit->hash, "abc1234");
    EXPECT_EQ(item->commit->subject, "Fix it");

    auto clean = ItemGit::parse("# branch.head main\n", "");
    ASSERT_TRUE(clean);
    EXPECT_EQ(clean->change, std::nullopt);
    EXPECT_EQ(clean->changedCount, 0);
    EXPECT_EQ(clean->commit, std::nullopt);
    // No branch header means no item, even though the commit text is good.
    EXPECT_FALSE(ItemGit::parse("? a\n", commit));

    // An empty subject is accepted, but an empty time is not, and neither is a further NUL inside
    // the subject. In the last check a line separator (U+2028) before the hash must not end up in
    // it.
    EXPECT_EQ(ItemGit::Commit::parse("abc\0" "12\0"s)->subject, "");
    EXPECT_FALSE(ItemGit::Commit::parse("abc\0\0subject"s));
    EXPECT_FALSE(ItemGit::Commit::parse("abc\0" "12\0a\0b"s));
    EXPECT_EQ(ItemGit::Commit::parse("\u2028abc\0" "12\0s\r\n"s)->hash, "abc");
}

TEST(NativePromptText, Cases)
{
    auto withStatus = [](GitStatus s) { return std::optional<GitWidget>(GitWidget::of(std::move(s))); };
    struct Case {
        std::string folder;
        std::optional<GitWidget> git;
        std::string line;
    };
    // Home is shortened only at a path border, so /Users/ann2 stays whole. A trailing slash goes,
    // except for the root itself. Brackets appear only around marks that exist, and a widget
    // without a status adds nothing to the line. Control characters and invalid UTF-8 bytes become
    // U+FFFD in folder names, as control characters do in branch names: ESC and BEL are replaced
    // while the printable text between them stays.
    const std::vector<Case> cases{
        {"/Users/ann/src/app", withStatus(status("main", true, false, true, 2, 0)), "~/src/app on main [!?\u21E12]"},
        {"/Users/ann/src/app", withStatus(status("main", false, false, false, 0, 0)), "~/src/app on main"},
        {"/Users/ann/src/app", GitWidget::loading(), "~/src/app"},
        {"/Users/ann/src/app", GitWidget::placeholder(), "~/src/app"},
        {"/Users/ann/src/app", GitWidget::gaveUp(), "~/src/app"},
        {"/Users/ann", withStatus(status("main", false, false, false, 0, 1)), "~ on main [\u21E31]"},
        {"/Users/ann/", std::nullopt, "~"},
        {"/Users/ann2", std::nullopt, "/Users/ann2"},
        {"/tmp", std::nullopt, "/tmp"},
        {"/", withStatus(status("main", false, false, false, 0, 0)), "/ on main"},
        {"/tmp/x/", std::nullopt, "/tmp/x"},
        {"/tmp/evil\x1b]0;title\x07", std::nullopt, "/tmp/evil\uFFFD]0;title\uFFFD"},
        {"/tmp/c1\u009b2J", withStatus(status("b\u0085r", false, false, false, 0, 0)), "/tmp/c1\uFFFD2J on b\uFFFDr"},
        {"/tmp/bad\xff", std::nullopt, "/tmp/bad\uFFFD"},
    };
    // The home folder is an argument, so the real home of the machine plays no part.
    for (const auto& c : cases)
        EXPECT_EQ((NativePrompt{c.folder, c.git}.text("/Users/ann")), c.line) << c.folder;
    EXPECT_EQ((NativePrompt{"/Users/ann/src", std::nullopt}.displayDirectory("/Users/ann")), "~/src");
}

TEST(NativePromptEquality, ComparesFolderAndWidget)
{
    auto s = GitWidget::of(status("main", true, false, false, 0, 0));
    EXPECT_EQ((NativePrompt{"/a", s}), (NativePrompt{"/a", s}));
    // Both prompts show the same line, yet they must differ: equality looks at the widget and not
    // at the text.
    EXPECT_NE((NativePrompt{"/a", GitWidget::loading()}), (NativePrompt{"/a", GitWidget::gaveUp()}));
    EXPECT_NE((NativePrompt{"/a", std::nullopt}), (NativePrompt{"/a", GitWidget::placeholder()}));
    EXPECT_EQ((NativePrompt{"/a", std::nullopt}), (NativePrompt{"/a", std::nullopt}));
    EXPECT_NE((NativePrompt{"/a", s}), (NativePrompt{"/a", GitWidget::of(status("main", false, false, false, 0, 0))}));
    EXPECT_NE((NativePrompt{"/a", s}), (NativePrompt{"/b", s}));
}

TEST(GitHashing, EqualValuesHashEqually)
{
    GitRepository a{"/r", "main", std::nullopt, true, {{"a", "M"}}, {}, {}};
    auto b = a;
    // Unordered containers find a value only if equal values hash equally, so this must hold for
    // each field that takes part in equality.
    EXPECT_EQ(std::hash<GitRepository>{}(a), std::hash<GitRepository>{}(b));
    b.staged.push_back({"b", "A"});
    // Unequal values may share a hash in principle; this check shows that the staged list takes
    // part in it.
    EXPECT_NE(std::hash<GitRepository>{}(a), std::hash<GitRepository>{}(b));
    std::unordered_set<GitCommit> commits{{"abc", "s", "a", GitDate{}}, {"abc", "s", "a", GitDate{}}};
    EXPECT_EQ(commits.size(), 1u);
    std::unordered_set<ItemGit> items{ItemGit{"main", ItemGit::Change::staged, 1, std::nullopt}};
    EXPECT_EQ(items.count(ItemGit{"main", ItemGit::Change::staged, 1, std::nullopt}), 1u);
}
