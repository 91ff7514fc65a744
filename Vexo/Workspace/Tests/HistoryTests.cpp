/*
 * Follows shell history from the bytes of a zsh history file to the action the search panel takes.
 * The bytes are parsed into commands, newest first, and merged with blocks; HistoryMatch then
 * ranks them against a query, and HistorySearch holds the outcome together with selection, status
 * and messages. The order matters: matches refer to the commands they were ranked from, so the
 * commands have to be in place before a search runs. The reader tests touch real files in a
 * temporary folder, while the others work on values in memory.
 */
#include "Vexo/Workspace/HistoryMatch.h"
#include "Vexo/Workspace/HistorySearch.h"
#include "Vexo/Workspace/ShellHistory.h"

#include "Platform/Testing/TestSupport.h"

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <fstream>

namespace korvel {
namespace {

using namespace std::chrono_literals;
using Date = HistoryCommand::Date;

std::vector<std::string> texts(const std::vector<HistoryCommand>& commands) {
    std::vector<std::string> result;
    for (const auto& command : commands) result.push_back(command.text);
    return result;
}

// The commands carry no run time, and their order is kept as given, so tests list them newest
// first.
std::vector<HistoryCommand> commandsOf(std::initializer_list<const char*> list) {
    std::vector<HistoryCommand> result;
    for (const char* text : list) result.emplace_back(text, std::nullopt);
    return result;
}

Date at(double seconds) { return Date(std::chrono::duration_cast<Date::duration>(std::chrono::duration<double>(seconds))); }

TEST(ShellHistoryParse, EntriesHeadersAndMetafiedBytes) {
    struct Case {
        std::string bytes;
        std::vector<std::string> texts;
    };
    // A 0x83 byte announces that the next byte was stored XOR 0x20: 0xA3 becomes 0x83, and 0x89
    // becomes 0xA9. This has to be undone before UTF-8 is checked, because the stored bytes C6 83
    // A3 are not valid UTF-8 while the decoded C6 83 is one character.
    const std::vector<Case> cases = {
        {"ls\npwd\nls\n", {"ls", "pwd"}},                        // newest first, older repeat dropped
        {"echo a\\\nb\n", {"echo a\nb"}},                          // continuation
        {": 100:0;make\n", {"make"}},
        {": 100;make\n", {": 100;make"}},                          // one piece: no header
        {": x:0;make\n", {": x:0;make"}},                          // not a number
        {": 100::0;make\n", {"make"}},                             // empty piece dropped
        {": 100: 0;make\n", {": 100: 0;make"}},                    // a piece starting with a blank
        {": 100:0;\n   \n", {}},                                  // empty and blank commands
        {"\xc6\x83\xa3\n", {"\xc6\x83"}},                          // 0x83 0xA3 is the byte 0x83 (U+0183)
        {"ok\n\xff\xfe\nfine\n", {"fine", "ok"}},                 // invalid UTF-8 skipped
        {"last", {"last"}},                                        // no final line feed
        {"kept\nlost\\", {"kept"}},                                // unfinished continuation
        {"", {}},
        {"tail\x83", {"tail"}},                                    // 0x83 at the very end
    };
    for (const auto& c : cases) {
        EXPECT_EQ(texts(ShellHistory::parse(c.bytes)), c.texts) << c.bytes;
    }
    // zsh metafies "é" (0xC3 0xA9) as 0xC3 0x83 0x89.
    EXPECT_EQ(texts(ShellHistory::parse("caf\xc3\x83\x89\n")), std::vector<std::string>{"caf\xc3\xa9"});
}

TEST(ShellHistoryParse, RunTimesAndRepeatsKeepTheNewest) {
    // Both runs of make collapse into the one at 300, which puts make ahead of ls at 200. Had the
    // first run been kept, ls would lead.
    const auto commands = ShellHistory::parse(": 100:0;make\n: 200:3;ls\n: 300:0;make\n");
    ASSERT_EQ(commands.size(), 2u);
    EXPECT_EQ(commands[0].text, "make");
    EXPECT_EQ(commands[0].ran, at(300));
    EXPECT_EQ(commands[1].ran, at(200));
    EXPECT_FALSE(ShellHistory::parse("plain\n")[0].ran.has_value());
    // The folded text is UTF-16, the same unit the match offsets are counted in.
    EXPECT_EQ(commands[0].foldedText, u"make");
}

// With the integration on, only KORVEL_ZDOTDIR is consulted. A lone ZDOTDIR is then ignored and
// the home folder is used, as the third check shows. The last check makes sure a home path ending
// in a slash does not produce a double one.
TEST(ShellHistoryDefaultFile, FolderVariableFollowsIntegration) {
    const std::map<std::string, std::string> both{{"KORVEL_ZDOTDIR", "/k"}, {"ZDOTDIR", "/z"}};
    EXPECT_EQ(ShellHistory::defaultFile(both, true, "/home/u"), "/k/.zsh_history");
    EXPECT_EQ(ShellHistory::defaultFile(both, false, "/home/u"), "/z/.zsh_history");
    EXPECT_EQ(ShellHistory::defaultFile({{"ZDOTDIR", "/z"}}, true, "/home/u"), "/home/u/.zsh_history");
    EXPECT_EQ(ShellHistory::defaultFile({}, false, "/home/u/"), "/home/u/.zsh_history");
}

TEST(ShellHistoryMerge, InterleavesBlocksByTime) {
    // The block starts exactly between the two file commands, five minutes after "early" and five
    // before "late", so only a merge by time puts it in the middle.
    const auto ten = at(36'000);
    std::vector<HistoryCommand> file{{"late", ten + 5min}, {"early", ten - 5min}};
    Block block;
    block.command = "block";
    block.started = ten;
    EXPECT_EQ(texts(ShellHistory::merge(file, {block})), (std::vector<std::string>{"late", "block", "early"}));

    // A block repeating a newer file command disappears behind it.
    block.command = "late";
    EXPECT_EQ(texts(ShellHistory::merge(file, {block})), (std::vector<std::string>{"late", "early"}));

    // File commands without run times come after every block, newest block first; blank blocks skipped.
    Block older = block, newer = block, blank = block;
    older.command = "older";
    older.started = ten - 1h;
    newer.command = "newer";
    blank.command = "  ";
    // Blocks are passed oldest first and file commands newest first, so the merge has to reverse
    // the blocks but leave x and y in their order.
    EXPECT_EQ(texts(ShellHistory::merge(commandsOf({"x", "y"}), {older, blank, newer})),
              (std::vector<std::string>{"newer", "older", "x", "y"}));
}

TEST(ShellHistoryReader, MissingDeniedAndReadableFiles) {
    test::TempFolder folder;
    // A missing file counts as an empty history, not as an error.
    EXPECT_TRUE(ShellHistoryReader::readNow((folder.path / "missing").string()).empty());

    const auto path = (folder.path / ".zsh_history").string();
    // The temporary stream is destroyed at the end of the statement, which flushes and closes the
    // file before it is read.
    std::ofstream(path) << ": 1:0;one\ntwo\n";
    EXPECT_EQ(texts(ShellHistoryReader::readNow(path)), (std::vector<std::string>{"two", "one"}));

    // An error of another type is not caught here and fails the test by escaping, so both the type
    // and the code are checked.
    const auto expectError = [](const std::string& path, ShellHistoryError expected) {
        try {
            ShellHistoryReader::readNow(path);
            ADD_FAILURE() << "no error for " << path;
        } catch (const TypedError<ShellHistoryError>& error) {
            EXPECT_EQ(error.code(), expected);
        }
    };
    expectError(folder.path.string(), ShellHistoryError::unreadable);
    // Opening a FIFO for reading normally waits until a writer appears, and none ever does here. A
    // reader that opened it that way would hang the test instead of failing it.
    const auto fifo = (folder.path / "fifo").string();
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    expectError(fifo, ShellHistoryError::unreadable); // never blocks
    // Root may read a file whatever its mode says, so the permission check would fail when the
    // tests run as root.
    if (::geteuid() != 0) {
        ::chmod(path.c_str(), 0);
        expectError(path, ShellHistoryError::noPermission);
    }
}

TEST(HistoryMatchSearch, ScoresAndOffsets) {
    struct Case {
        const char* query;
        const char* text;
        int matched; // -1: no match
        std::vector<int> offsets;
    };
    // Query words are matched one by one and may land on the same characters: in "git g" the lone
    // g adds no offset of its own. A whole word beats an earlier prefix, so "foo" picks 7 to 9 in
    // "foobar foo", and on equal terms the first place wins, as in "xfoo yfoo". An emoji takes two
    // UTF-16 units, which puts the x after it at 2.
    const std::vector<Case> cases = {
        {"git", "git status", 1, {0, 1, 2}},
        {"git", "go into tree", 1, {0, 3, 5}},
        {"git", "ls", -1, {}},
        {"log gr", "git log --graph", 1, {4, 5, 6, 10, 11}},
        {"foo", "foobar foo", 1, {7, 8, 9}},
        {"foo", "xfoo yfoo", 1, {1, 2, 3}},
        {"git g", "git status", 1, {0, 1, 2}},
        {"GIT", "Git Status", 1, {0, 1, 2}},
        {"\xc3\xa9", "\xc3\x89t\xc3\xa9", 1, {2}},           // é matches é, not É
        {"x", "\xf0\x9f\x98\x80x", 1, {2}},                     // offsets in UTF-16 units
    };
    for (const auto& c : cases) {
        const auto matches = HistoryMatch::search(c.query, {HistoryCommand(c.text, std::nullopt)});
        if (c.matched < 0) {
            EXPECT_TRUE(matches.empty()) << c.query << " / " << c.text;
            continue;
        }
        ASSERT_EQ(matches.size(), 1u) << c.query << " / " << c.text;
        EXPECT_EQ(matches[0].offsets, c.offsets) << c.query << " / " << c.text;
    }
}

TEST(HistoryMatchSearch, RankingOrder) {
    const auto order = [](const char* query, std::initializer_list<const char*> list) {
        std::vector<std::string> result;
        for (const auto& match : HistoryMatch::search(query, commandsOf(list))) result.push_back(match.command->text);
        return result;
    };
    // The expected order goes from a whole word through the start of a word and the inside of a
    // word to scattered letters; "ls" lacks the letters and drops out. The input is shuffled so
    // that keeping its order would fail.
    EXPECT_EQ(order("git", {"go into tree", "legit", "gitk", "git status", "ls"}),
              (std::vector<std::string>{"git status", "gitk", "legit", "go into tree"}));
    EXPECT_EQ(order("make", {"cmake", "make", "make test"}), (std::vector<std::string>{"make", "make test", "cmake"}));
    // "my_var" wins although it is listed second and its hit starts later, at 3 against 2, so
    // neither list order nor offset decides here.
    EXPECT_EQ(order("var", {"x var2", "my_var"}), (std::vector<std::string>{"my_var", "x var2"}));
    // An emoji's surrogates are word characters: "ab" right after one starts inside a word.
    EXPECT_EQ(order("ab", {"\xf0\x9f\x98\x80" "ab", "ab"}), (std::vector<std::string>{"ab", "\xf0\x9f\x98\x80" "ab"}));
    // A blank query filters nothing and keeps the given order, with no characters to highlight.
    EXPECT_EQ(order("  ", {"b", "a"}), (std::vector<std::string>{"b", "a"}));
    EXPECT_TRUE(HistoryMatch::search("", commandsOf({"a"}))[0].offsets.empty());
    EXPECT_TRUE(order("zzz", {"a", "b"}).empty());
}

// Types queries key by key and checks that searching only the previous matches gives the same
// result as searching the whole history. A shortcut that drops a command, or ranks it differently,
// shows up as a difference from the full search.
TEST(HistoryMatchSearch, NarrowingToThePreviousMatchesGivesTheFullResult) {
    const auto commands = commandsOf({"git status", "git commit -m x", "make test", "gitk", "cd src", "go into tree",
                                      "legit commit", "make", "cmake ..", "git  co"});
    const std::vector<std::string> typed = {"g", "gi", "git", "git ", "git c", "git co", "git com", "m", "ma", "mak", "make t"};
    std::vector<uint32_t> previous, matched;
    std::string last;
    for (const auto& query : typed) {
        // When the typing jumps from "git com" to "m", the old matches are no basis for the new
        // query, so a null pointer asks for a full search.
        const bool narrow = HistoryMatch::narrows(last, query);
        const auto result = HistoryMatch::search(query, commands, narrow ? &previous : nullptr, &matched);
        EXPECT_EQ(result, HistoryMatch::search(query, commands)) << query;
        previous = matched;
        last = query;
    }
    // The earlier query has to be non-empty and the new one has to extend it. Going from "ab" back
    // to "a" can bring back commands that "ab" had ruled out.
    EXPECT_FALSE(HistoryMatch::narrows("", "a"));
    EXPECT_FALSE(HistoryMatch::narrows("ab", "a"));
    EXPECT_TRUE(HistoryMatch::narrows("a", "a b"));
}

TEST(HistoryCommandText, LinesAndAges) {
    EXPECT_EQ(HistoryCommand("a\nb\nc", std::nullopt).extraLineCount(), 2);
    // A carriage return followed by a line feed is one break, not two.
    EXPECT_EQ(HistoryCommand("a\r\nb", std::nullopt).extraLineCount(), 1);
    // These bytes are U+2028, the line separator, which ends a line too. The literal is split
    // because b is a hex digit and would otherwise be read as part of the escape.
    EXPECT_EQ(HistoryCommand("a\xe2\x80\xa8" "b", std::nullopt).firstLine(), "a");
    EXPECT_EQ(HistoryCommand("one line", std::nullopt).firstLine(), "one line");

    const auto now = at(1'700'000'000);
    EXPECT_FALSE(HistoryCommand("x", std::nullopt).ranText(now));
    // A run time ahead of the clock reads the same as one right now, so no negative age appears.
    const auto future = HistoryCommand("x", now + 1h).ranText(now);
    const auto present = HistoryCommand("x", now).ranText(now);
    ASSERT_TRUE(future && present);
    EXPECT_EQ(*future, *present);
    EXPECT_NE(*HistoryCommand("x", now - 5min).ranText(now), *present);
}

// Builds a search as it stands once reading and ranking are done. The query goes into matchedQuery
// as well, because a query that differs from the ranked one selects nothing. Ranking uses
// search.commands rather than a separate list, so that the matches refer to the commands the
// search itself holds.
HistorySearch searchWith(std::initializer_list<const char*> list, std::string query = {}) {
    HistorySearch search;
    search.commands = commandsOf(list);
    search.query = query;
    search.matchedQuery = query;
    search.matches = HistoryMatch::search(query, search.commands);
    search.status = HistorySearch::Read{};
    return search;
}

TEST(HistorySearchModel, BrowsingAndSelection) {
    auto search = searchWith({"newest", "middle", "oldest"});
    EXPECT_FALSE(search.selectedMatch());
    search.moveDown(); // starts browsing at the newest
    EXPECT_TRUE(search.isBrowsing);
    EXPECT_EQ(search.selectedMatch()->command->text, "newest");
    // Three more moves from row 0 of three rows: the first two reach row 2 and the third has
    // nowhere to go.
    search.moveDown();
    search.moveDown();
    search.moveDown();
    EXPECT_EQ(search.selectedMatch()->command->text, "oldest"); // stays at the last row
    EXPECT_EQ(search.count(), (HistorySearch::Count{HistorySearch::CountTotal{3}}));
    // Moving up from the first row leaves browsing altogether, and the count goes with it.
    search.selectedIndex = 0;
    search.moveUp();
    EXPECT_FALSE(search.isBrowsing);
    EXPECT_FALSE(search.count());

    // A query that is not ranked yet selects nothing.
    search.query = "mid";
    EXPECT_FALSE(search.selectedMatch());
}

// The panel copies and compares its state on every key: the copies share the history and the
// matches point into it, while equality still goes by value.
TEST(HistorySearchModel, CopiesShareTheHistoryAndMatchesReferToItsCommands) {
    auto search = searchWith({"git status", "make", "git log"});
    // The empty query gives a match for each command in order, and the addresses show that a match
    // points at the stored command instead of a copy.
    for (size_t i = 0; i < search.matches.size(); ++i) EXPECT_EQ(search.matches[i].command.get(), &search.commands[i]);
    auto ranked = HistoryMatch::search("git", search.commands);
    ASSERT_EQ(ranked.size(), 2u);
    EXPECT_EQ(ranked[1].command.get(), &search.commands[2]);

    const HistorySearch copy = search;
    EXPECT_EQ(copy.commands.storage(), search.commands.storage());
    EXPECT_EQ(copy.matches.storage(), search.matches.storage());
    // Moving changes only the browsing state, so the two searches differ while their histories
    // still compare equal.
    search.moveDown();
    EXPECT_NE(search, copy);
    EXPECT_EQ(search.commands, copy.commands);

    // Equal histories built apart are equal; a different command or offset is not.
    EXPECT_EQ(searchWith({"git status", "make", "git log"}), copy);
    EXPECT_NE(searchWith({"git status", "make", "git lag"}), copy);
    EXPECT_EQ(HistoryMatch::search("git", commandsOf({"git status"})), HistoryMatch::search("git", commandsOf({"git status"})));
    // The command is the same but the offsets are not: 0 to 2 for "git", 4 to 9 for "status".
    EXPECT_NE(HistoryMatch::search("git", commandsOf({"git status"})), HistoryMatch::search("status", commandsOf({"git status"})));

    // A match keeps its command after the history it came from is gone (a choice closes the panel
    // before it uses the chosen text).
    std::optional<HistoryMatch> kept;
    {
        auto gone = searchWith({"echo kept"});
        gone.moveDown();
        kept = gone.selectedMatch();
    }
    ASSERT_TRUE(kept);
    EXPECT_EQ(kept->command->text, "echo kept");
}

TEST(HistorySearchModel, MessagesAndCounts) {
    using S = HistorySearch;
    auto search = searchWith({}, "q");
    EXPECT_EQ(search.message(), S::Message{S::NoHistory{}});

    // The flag decides whether reading is shown: with false there is neither message nor count,
    // with true there are both.
    search.status = S::Reading{false};
    EXPECT_FALSE(search.message());
    EXPECT_FALSE(search.count());
    search.status = S::Reading{true};
    EXPECT_EQ(search.message(), S::Message{S::Reading{true}});
    EXPECT_EQ(search.count(), S::Count{S::CountReading{}});

    // With no commands at all, the read error is the message itself, and a separate notice path
    // would only repeat it.
    search.status = S::Unreadable{"~/.zsh_history", ShellHistoryError::noPermission};
    EXPECT_EQ(search.message(), (S::Message{S::Unreadable{"~/.zsh_history", ShellHistoryError::noPermission}}));
    EXPECT_FALSE(search.noticePath());

    // Here there are commands to search despite the unreadable file. The message is then about the
    // query, and the file's path moves to the notice.
    auto withTabs = searchWith({"ls", "pwd"}, "zzz");
    withTabs.status = S::Unreadable{"~/.zsh_history", ShellHistoryError::unreadable};
    EXPECT_EQ(withTabs.message(), (S::Message{S::NoMatch{"zzz", true}}));
    EXPECT_EQ(withTabs.noticePath(), "~/.zsh_history");
    EXPECT_EQ(withTabs.count(), (S::Count{S::CountMatches{0, 2}}));

    // Another shell outranks both the read error and the missing match, but only while there is a
    // query; clearing it silences the message.
    withTabs.otherShell = "bash";
    EXPECT_EQ(withTabs.message(), S::Message{S::NeedsZsh{"bash"}});
    EXPECT_FALSE(withTabs.count());
    withTabs.query.clear();
    EXPECT_FALSE(withTabs.message());
}

TEST(HistorySearchModel, Actions) {
    using S = HistorySearch;
    using A = S::Action;
    auto one = searchWith({"ls -l"}, "ls");
    // The line feed makes this command depend on bracketed paste: without it, pasting would run
    // the first line, so the text is copied instead.
    auto two = searchWith({"echo a\necho b"}, "echo");
    struct Case {
        const S* search;
        bool run;
        S::Target target;
        bool bracketed;
        A expected;
    };
    // Running needs a prompt. A running program gets nothing typed into it, only a copy, and
    // without integration the text may be pasted but not run. Neither search was browsed first: a
    // ranked query with a match is enough to act on.
    const std::vector<Case> cases = {
        {&one, false, S::Target::prompt, false, A::paste},
        {&one, true, S::Target::prompt, false, A::run},
        {&two, false, S::Target::prompt, false, A::copy},
        {&two, false, S::Target::prompt, true, A::paste},
        {&two, true, S::Target::prompt, true, A::run},
        {&one, false, S::Target::program, true, A::copy},
        {&one, true, S::Target::program, true, A::nothing},
        {&one, false, S::Target::noIntegration, false, A::paste},
        {&one, true, S::Target::noIntegration, false, A::nothing},
    };
    for (const auto& c : cases) EXPECT_EQ(c.search->action(c.run, c.target, c.bracketed), c.expected);
    auto none = searchWith({"ls"}, "zzz");
    EXPECT_EQ(none.action(false, S::Target::prompt, true), A::nothing);
}

} // namespace
} // namespace korvel
