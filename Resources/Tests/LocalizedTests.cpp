#include "Platform/Log/LogCapture.h"
#include "Resources/Localized.h"
#include "Resources/StringCatalog.h"

#include <gtest/gtest.h>

using namespace korvel;

namespace {

class LocalizedTest : public testing::Test {
protected:
    void SetUp() override {
        StringCatalog::setShared(StringCatalog({
            {"sidebar.files", "Files"},
            {"sidebar.count %lld", "%lld items"},
            {"environment.skippedLine %lld %@", "Skipped line %lld of %@"},
            {"pairing.ask.title %@", "Pair with %@?"},
            {"swap %@ %@", "%2$@ before %1$@"},
            {"progress %lld", "%lld%% done"},
            {"files.empty.title", "Nothing here"},
            {"files.empty.title.classic", "No files"},
            {"files.empty.title.minimal", "empty"},
        }, {
            {"fileTab.lines %lld", {{"one", "%lld line"}, {"other", "%lld lines"}}},
            {"closeTabs.message %lld %@", {{"one", "%lld tab runs %@"}, {"other", "%lld tabs run %@"}}},
            {"findBar.matches %@ %lld", {{"one", "%@: %lld match"}, {"other", "%@: %lld matches"}}},
        }));
    }
};

} // namespace

TEST_F(LocalizedTest, LooksUpKeysAndFallsBackToTheKeyLoggingOnce) {
    EXPECT_EQ(localized("sidebar.files"), "Files");
    LogCapture capture;
    EXPECT_EQ(localized("sidebar.nowhere"), "sidebar.nowhere");
    EXPECT_EQ(localized("sidebar.nowhere"), "sidebar.nowhere");
    EXPECT_EQ(capture.matching("StringCatalog", "sidebar.nowhere").size(), 1u);
}

TEST_F(LocalizedTest, FormatKeys) {
    struct Case {
        const char* name;
        std::string got, expected;
    };
    const Case cases[] = {
        {"integer", localizedFormat("fileTab.lines %lld", 42), "42 lines"},
        {"integer and string in order", localizedFormat("environment.skippedLine %lld %@", 7, std::string("~/.zshrc")),
         "Skipped line 7 of ~/.zshrc"},
        {"key written as its literal part", localizedFormat("pairing.ask.title ", "MacBook"), "Pair with MacBook?"},
        {"literal part without the blank", localizedFormat("environment.skippedLine", 3, "profile"),
         "Skipped line 3 of profile"},
        {"positional", localizedFormat("swap %@ %@", "one", "two"), "two before one"},
        {"percent sign", localizedFormat("progress %lld", 50), "50% done"},
        {"negative and large integers", localizedFormat("fileTab.lines %lld", -9000000000LL), "-9000000000 lines"},
        {"missing key still shows its arguments", localizedFormat("tab.unknown %@ %lld", "x", 2), "tab.unknown x 2"},
        {"argument text is never parsed", localizedFormat("pairing.ask.title %@", "%@ %lld %%"), "Pair with %@ %lld %%?"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(c.got, c.expected) << c.name;
}

TEST_F(LocalizedTest, CountedTextsTakeTheFormOfTheirNumber) {
    struct Case {
        std::string got, expected;
    };
    const Case cases[] = {
        {localizedFormat("fileTab.lines %lld", 1), "1 line"},
        {localizedFormat("fileTab.lines %lld", 0), "0 lines"},
        {localizedFormat("fileTab.lines %lld", 2), "2 lines"},
        {localizedFormat("fileTab.lines %lld", 21), "21 lines"},
        {localizedFormat("fileTab.lines %lld", -1), "-1 line"},
        {localizedFormat("fileTab.lines %lld", 9000000001LL), "9000000001 lines"},
        {localizedFormat("closeTabs.message ", 1, "vim"), "1 tab runs vim"},
        {localizedFormat("closeTabs.message ", 3, "vim"), "3 tabs run vim"},
        // The first whole number chooses, wherever it stands.
        {localizedFormat("findBar.matches ", "main", 1), "main: 1 match"},
        // Without a number, the "other" form.
        {localized("fileTab.lines %lld"), "%lld lines"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(c.got, c.expected);
}

TEST(FormatCatalogText, MissingArgumentsAndStrayPercents) {
    EXPECT_EQ(formatCatalogText("%@ and %@", {std::string("a")}), "a and %@");
    EXPECT_EQ(formatCatalogText("100% sure %x", {}), "100% sure %x");
    EXPECT_EQ(formatCatalogText("%3$@", {std::string("a")}), "%3$@");
    EXPECT_EQ(formatCatalogText("trailing %", {}), "trailing %");
}

TEST_F(LocalizedTest, ThemeVariants) {
    EXPECT_EQ(localizedVariant("files.empty.title", "classic"), "No files");
    EXPECT_EQ(localizedVariant("files.empty.title", ".minimal"), "empty");
    LogCapture capture;
    EXPECT_EQ(localizedVariant("files.empty.title", "crt"), "Nothing here") << "no variant: the plain key";
    EXPECT_EQ(localizedVariant("sidebar.nothing", "classic"), "sidebar.nothing");
    EXPECT_EQ(capture.matching("StringCatalog", "sidebar.nothing").size(), 1u);
    EXPECT_TRUE(capture.matching("StringCatalog", "files.empty.title").empty());
}
