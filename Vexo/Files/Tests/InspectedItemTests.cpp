#include "Vexo/Files/InspectedItem.h"
#include "Vexo/Files/Inspection.h"

#include <gtest/gtest.h>

using namespace korvel;

namespace {

std::string lines(int count, const std::string& ending, bool trailing) {
    std::string text;
    for (int i = 1; i <= count; ++i) {
        text += "line" + std::to_string(i);
        if (i < count || trailing) text += ending;
    }
    return text;
}

TEST(TextPreview, Cases) {
    struct Case {
        const char* name;
        std::string bytes;
        std::optional<std::string> preview;
    };
    std::string cut(4094, 'a');
    cut += "\xE2\x82"; // the first two bytes of a three-byte character
    const std::vector<Case> cases{
        {"zero byte", std::string("ab\0c", 4), std::nullopt},
        {"cut character at the end", cut, std::string(4094, 'a')},
        {"invalid in the middle", "ab\xFF" "cdefgh", std::nullopt},
        {"twenty lines", lines(20, "\n", false), lines(12, "\n", false)},
        {"twelve lines and a final line feed", lines(12, "\n", true), lines(12, "\n", false)},
        {"CR LF lines stay whole", lines(20, "\r\n", true), lines(20, "\r\n", true)},
        {"empty", "", std::string()},
        {"fewer bytes than dropped", "\xE2", std::string()},
    };
    for (const auto& c : cases) EXPECT_EQ(textPreview(c.bytes), c.preview) << c.name;
}

TEST(Permissions, ShowsNineBits) {
    EXPECT_EQ(permissionsText(0644), "rw-r--r--");
    EXPECT_EQ(permissionsText(0755), "rwxr-xr-x");
    EXPECT_EQ(permissionsText(04755), "rwxr-xr-x");
    EXPECT_EQ(permissionsText(0), "---------");
}

InspectedItem folder(std::optional<int64_t> size) {
    InspectedItem item;
    item.path = "/p";
    item.isFolder = true;
    item.size = size;
    return item;
}

TEST(InspectedItem, CarriesSlowFactsOverForTheSamePath) {
    auto old = folder(5000);
    old.preview = InspectedItem::Preview::makeImage("png");
    old.git = ItemGit{"main", ItemGit::Change::modified, 2, std::nullopt};
    const auto fresh = folder(std::nullopt).carryingOver(Inspection::found(old));
    EXPECT_EQ(fresh.size, 5000);
    EXPECT_EQ(fresh.preview, old.preview);
    EXPECT_EQ(fresh.git, old.git);

    auto withPreview = folder(7);
    withPreview.preview = InspectedItem::Preview::makeItems({"a"});
    const auto kept = withPreview.carryingOver(Inspection::found(old));
    EXPECT_EQ(kept.size, 7);
    EXPECT_EQ(kept.preview, withPreview.preview);
}

TEST(InspectedItem, LeavesOtherReadingsUnchanged) {
    const auto fresh = folder(std::nullopt);
    EXPECT_EQ(fresh.carryingOver(Inspection::missing("/p")), fresh);
    EXPECT_EQ(fresh.carryingOver(std::nullopt), fresh);
    auto other = folder(5);
    other.path = "/q";
    EXPECT_EQ(fresh.carryingOver(Inspection::found(other)), fresh);
}

TEST(Inspection, DisplayPath) {
    struct Case {
        std::optional<std::string> root;
        std::string path;
        std::string shown;
    };
    const std::vector<Case> cases{{"/work/proj", "/work/proj/src/a", "src/a"}, {"/work/proj", "/Users/me", "~"},
        {"/work/proj", "/Users/meg/x", "/Users/meg/x"}, {std::nullopt, "/Users/me/x", "~/x"},
        {"/Users/me/proj", "/Users/me/proj", "~/proj"}, {"/a/b", "/a/bc", "/a/bc"}};
    for (const auto& c : cases) {
        EXPECT_EQ(Inspection::missing(c.path).displayPath(c.root, "/Users/me"), c.shown) << c.path;
    }
}

} // namespace

namespace {

using namespace std::string_literals;

// The item's git facts are read by Vexo/Git's ItemGit; these are the inspector's cases.
TEST(ItemGit, ReadsChangeCountAndCommit) {
    const std::string status = "# branch.oid 0123456789012345678901234567890123456789\n# branch.head main\n"
                               "1 .M N... 100644 100644 100644 abc abc src/a.c\n? new1\n? new2\n";
    const auto facts = ItemGit::parse(status, "abc1234\0"s "1700000000\0"s "Subject line\n");
    ASSERT_TRUE(facts);
    EXPECT_EQ(facts->branch, "main");
    EXPECT_EQ(facts->change, ItemGit::Change::modified);
    EXPECT_EQ(facts->changedCount, 3);
    ASSERT_TRUE(facts->commit);
    EXPECT_EQ(facts->commit->subject, "Subject line");
    EXPECT_EQ(facts->commit->hash, "abc1234");
    EXPECT_EQ(facts->commit->date, std::chrono::system_clock::time_point(std::chrono::seconds(1700000000)));

    EXPECT_EQ(ItemGit::parse("1 .M N... 100644 100644 100644 abc abc a\n", ""), std::nullopt);
    EXPECT_EQ(ItemGit::parse(status, "")->commit, std::nullopt);
    EXPECT_EQ(ItemGit::Commit::parse("abc\0"s "12\0"s)->subject, "");
    EXPECT_EQ(ItemGit::Commit::parse("abc\0\0subject"s), std::nullopt);
}

} // namespace
