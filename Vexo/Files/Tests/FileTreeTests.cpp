#include "Vexo/Files/FileTree.h"
#include "Vexo/Files/LocalizedOrder.h"

#include <gtest/gtest.h>
#include <unicode/locid.h>

using namespace korvel;
using namespace std::string_literals;
using State = GitPaths::State;

namespace {

std::vector<std::string> names(const std::vector<FileItem>& items) {
    std::vector<std::string> out;
    for (const auto& item : items) out.emplace_back(fileName(item.path));
    return out;
}

struct RowText {
    std::string name;
    int depth;
    bool isExpanded;
    std::optional<State> git;
    bool isHidden;
    bool operator==(const RowText&) const = default;
};

std::vector<RowText> texts(const std::vector<FileTree::Row>& rows) {
    std::vector<RowText> out;
    for (const auto& row : rows) {
        out.push_back({std::string(fileName(row.item.path)), row.depth, row.isExpanded, row.git, row.isHidden});
    }
    return out;
}

void PrintTo(const RowText& row, std::ostream* os) {
    *os << row.name << "@" << row.depth << (row.isExpanded ? " open" : "") << (row.isHidden ? " hidden" : "")
        << (row.git ? " git" + std::to_string(static_cast<int>(*row.git)) : "");
}

TEST(FileName, TakesTheLastNonEmptyName) {
    EXPECT_EQ(fileName("/"), "");
    EXPECT_EQ(fileName(""), "");
    EXPECT_EQ(fileName("/a/b/"), "b");
    EXPECT_EQ(fileName("/a//b"), "b");
    EXPECT_EQ(fileName("name"), "name");
}

TEST(LocalizedOrder, IgnoresCaseAndComparesNumbers) {
    std::vector<std::string> list{"file10", "File9", "b", "A", "file9a", "x02", "x1", "\xC3\xA9t\xC3\xA9", "Zeta",
        "e\xCC\x81" "a"};
    sortLocalized(list);
    // Accented letters sort with their base letters, not after "Z".
    EXPECT_EQ(list, (std::vector<std::string>{"A", "b", "e\xCC\x81" "a", "\xC3\xA9t\xC3\xA9", "File9", "file9a", "file10",
                        "x1", "x02", "Zeta"}));
    // Canonically equivalent spellings compare equal.
    EXPECT_EQ(LocalizedOrderKey("\xC3\xA9").compare(LocalizedOrderKey("E\xCC\x81")), 0);
    // Accents count after the letters: "e" before "é" before "f".
    EXPECT_LT(LocalizedOrderKey("cote").compare(LocalizedOrderKey("c\u00F4te")), 0);
    EXPECT_LT(LocalizedOrderKey("c\u00F4te").compare(LocalizedOrderKey("cotf")), 0);
}

// Sets ICU's default locale for one test and puts the previous one back.
struct LocaleScope {
    icu::Locale previous = icu::Locale::getDefault();
    explicit LocaleScope(const char* name) {
        UErrorCode status = U_ZERO_ERROR;
        icu::Locale::setDefault(icu::Locale(name), status);
    }
    ~LocaleScope() {
        UErrorCode status = U_ZERO_ERROR;
        icu::Locale::setDefault(previous, status);
    }
};

TEST(LocalizedOrder, FollowsTheUsersLocale) {
    struct Case {
        const char* locale;
        std::vector<std::string> names, sorted;
    };
    const Case cases[] = {
        // The C locale sorts like the root locale, not capitals first.
        {"en_US_POSIX", {"Zebra", "\u00C9mile", "apple", "\u00C9cole"}, {"apple", "\u00C9cole", "\u00C9mile", "Zebra"}},
        {"fr_FR", {"Zebra", "\u00C9mile", "apple", "\u00C9cole"}, {"apple", "\u00C9cole", "\u00C9mile", "Zebra"}},
        // Swedish puts Å, Ä and Ö after Z; German sorts Ä with A.
        {"sv_SE", {"\u00C4rlig", "Zebra", "Anna"}, {"Anna", "Zebra", "\u00C4rlig"}},
        {"de_DE", {"\u00C4rlig", "Zebra", "Anna"}, {"Anna", "\u00C4rlig", "Zebra"}},
    };
    for (const auto& c : cases) {
        LocaleScope scope(c.locale);
        auto names = c.names;
        sortLocalized(names);
        EXPECT_EQ(names, c.sorted) << c.locale;
    }
}

TEST(FileTree, SortsAccentedNamesWithTheirLetters) {
    FileTree tree("/r");
    tree.setItems(std::vector<FileItem>{{"/r/Zebra", false}, {"/r/\u00C9mile", false}, {"/r/\u00C9cole", false},
                      {"/r/eagle", false}},
        "/r");
    EXPECT_EQ(names(tree.items.at("/r")), (std::vector<std::string>{"eagle", "\u00C9cole", "\u00C9mile", "Zebra"}));
}

TEST(FileTree, StoresListingsFoldersFirstInNaturalOrderWithoutGit) {
    FileTree tree("/r");
    tree.setItems(std::vector<FileItem>{{"/r/b.txt", false}, {"/r/A", true}, {"/r/a.txt", false}, {"/r/.git", true},
                      {"/r/src", true}, {"/r/file10", false}, {"/r/file9", false}, {"/r/.gitignore", false},
                      {"/r/.github", true}},
        "/r");
    EXPECT_EQ(names(tree.items.at("/r")),
        (std::vector<std::string>{".github", "A", "src", ".gitignore", "a.txt", "b.txt", "file9", "file10"}));
}

TEST(FileTree, EqualNamesKeepListingOrder) {
    FileTree tree("/r");
    tree.setItems(std::vector<FileItem>{{"/r/readme", false}, {"/r/README", false}, {"/r/Readme", false}}, "/r");
    EXPECT_EQ(names(tree.items.at("/r")), (std::vector<std::string>{"readme", "README", "Readme"}));
}

TEST(FileTree, OnlyGitGivesAnEmptyListing) {
    FileTree tree("/r");
    tree.setItems(std::vector<FileItem>{{"/r/.git", false}}, "/r");
    ASSERT_TRUE(tree.items.contains("/r"));
    EXPECT_TRUE(tree.items.at("/r").empty());
}

TEST(FileTree, NoListingClosesTheFolderAndKeepsListingsBelow) {
    FileTree tree("/r");
    tree.setItems(std::vector<FileItem>{{"/r/a", true}}, "/r");
    tree.setItems(std::vector<FileItem>{{"/r/a/b", true}}, "/r/a");
    tree.setItems(std::vector<FileItem>{{"/r/a/b/c", false}}, "/r/a/b");
    tree.expandedFolders = {"/r/a", "/r/a/b"};
    tree.setItems(std::nullopt, "/r/a");
    EXPECT_FALSE(tree.expandedFolders.contains("/r/a"));
    EXPECT_FALSE(tree.items.contains("/r/a"));
    EXPECT_TRUE(tree.items.contains("/r/a/b"));
    EXPECT_TRUE(tree.rows("/r/a", 0, true).empty());
}

FileTree hiddenSample() {
    FileTree tree("/r");
    tree.repositoryRoot = "/r";
    tree.gitPaths = GitPaths::parse("! build/\0"s);
    tree.setItems(std::vector<FileItem>{{"/r/.env", false}, {"/r/build", true}, {"/r/src", true}}, "/r");
    tree.setItems(std::vector<FileItem>{{"/r/build/out.o", false}}, "/r/build");
    tree.expandedFolders = {"/r/build"};
    return tree;
}

TEST(FileTree, HiddenAndIgnoredEntriesAreLeftOutWithEverythingBelow) {
    EXPECT_EQ(texts(hiddenSample().rows("/r", 0, false)), (std::vector<RowText>{{"src", 0, false, std::nullopt, false}}));
}

TEST(FileTree, ShownHiddenEntriesAreMarked) {
    EXPECT_EQ(texts(hiddenSample().rows("/r", 0, true)),
        (std::vector<RowText>{{"build", 0, true, State::ignored, true}, {"out.o", 1, false, State::ignored, true},
            {"src", 0, false, std::nullopt, false}, {".env", 0, false, std::nullopt, true}}));
}

TEST(FileTree, OpenFolderWithoutListingHasNoRowsBelow) {
    FileTree tree("/r");
    tree.setItems(std::vector<FileItem>{{"/r/a", true}, {"/r/z", false}}, "/r");
    tree.expandedFolders = {"/r/a"};
    EXPECT_EQ(texts(tree.rows("/r", 0, false)),
        (std::vector<RowText>{{"a", 0, true, std::nullopt, false}, {"z", 0, false, std::nullopt, false}}));
}

TEST(FileTree, GitStatesOnlyInsideTheRepository) {
    FileTree tree("/");
    tree.repositoryRoot = "/r";
    tree.gitPaths = GitPaths::parse("? x\0"s);
    tree.setItems(std::vector<FileItem>{{"/r2/x", false}, {"/r/x", false}}, "/");
    for (const auto& row : tree.rows("/", 0, true)) {
        EXPECT_EQ(row.git, row.item.path == "/r/x" ? std::optional(State::untracked) : std::nullopt) << row.item.path;
    }
}

TEST(FileTree, FoldersTakeTheStateDerivedFromBelow) {
    FileTree tree("/r");
    tree.repositoryRoot = "/r";
    tree.gitPaths = GitPaths::parse("1 .M N... 100644 100644 100644 abc abc deep/er/file.txt\0"s);
    tree.setItems(std::vector<FileItem>{{"/r/deep", true}, {"/r/clean", false}}, "/r");
    const auto rows = tree.rows("/r", 0, false);
    ASSERT_EQ(rows.size(), 2u);
    EXPECT_EQ(rows[0].git, State::modified);
    EXPECT_EQ(rows[1].git, std::nullopt);
}

} // namespace
