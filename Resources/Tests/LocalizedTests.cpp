/*
 * Tests how keys become shown texts: lookup, filling in arguments, the choice of plural form and
 * theme variants. Most tests read a small catalog that the fixture installs as the shared one,
 * while one drops it to read the built catalog under several locales. Others need no shared state,
 * since they pass a text or build a catalog directly. The shared catalog and ICU's default locale
 * belong to the whole process, so a test that depends on either sets it first.
 */
#include "Platform/Log/LogCapture.h"
#include "Resources/Localized.h"
#include "Resources/StringCatalog.h"

#include <gtest/gtest.h>
#include <unicode/locid.h>

using namespace korvel;

namespace {

// Installs its catalog anew before each test and leaves it in place afterwards, so a test that
// wants the built files has to call resetShared() itself.
class LocalizedTest : public testing::Test {
protected:
    void SetUp() override {
        // The first list holds plain texts, the second plural forms. No language is given, so the
        // catalog counts by English rules.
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
    // Capturing starts before the first lookup of the missing key, so the single record expected
    // below covers both lookups.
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
    // The texts are formatted while this array is built, under the fixture's catalog; the loop
    // only compares. In the swap case the arguments "one" and "two" meet "%2$@ before %1$@", which
    // gives "two before one". A missing key serves as its own format, so "tab.unknown %@ %lld"
    // with "x" and 2 reads "tab.unknown x 2". -9000000000 does not fit in 32 bits, so it shows
    // that the full width is kept.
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
    // English has a singular for 1 and, as the sign does not count, for -1. Ending in 1 is not
    // enough: 21 and 9000000001 take "other".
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

// A placeholder without an argument stays as written, and so does a percent sign that starts no
// placeholder, even as the last character. "%3$@" with one argument asks for the third and is
// therefore left alone.
TEST(FormatCatalogText, MissingArgumentsAndStrayPercents) {
    EXPECT_EQ(formatCatalogText("%@ and %@", {std::string("a")}), "a and %@");
    EXPECT_EQ(formatCatalogText("100% sure %x", {}), "100% sure %x");
    EXPECT_EQ(formatCatalogText("%3$@", {std::string("a")}), "%3$@");
    EXPECT_EQ(formatCatalogText("trailing %", {}), "trailing %");
}

// The variant may be named with or without its leading dot: "classic" and ".minimal" both lead to
// a key below "files.empty.title".
TEST_F(LocalizedTest, ThemeVariants) {
    EXPECT_EQ(localizedVariant("files.empty.title", "classic"), "No files");
    EXPECT_EQ(localizedVariant("files.empty.title", ".minimal"), "empty");
    // From here on, falling back from a variant to an existing plain key must log nothing, while a
    // key missing in both shapes leaves exactly one record.
    LogCapture capture;
    EXPECT_EQ(localizedVariant("files.empty.title", "crt"), "Nothing here") << "no variant: the plain key";
    EXPECT_EQ(localizedVariant("sidebar.nothing", "classic"), "sidebar.nothing");
    EXPECT_EQ(capture.matching("StringCatalog", "sidebar.nothing").size(), 1u);
    EXPECT_TRUE(capture.matching("StringCatalog", "files.empty.title").empty());
}

namespace {

// ICU's default locale, the user's locale to the catalog, for one test.
struct LocaleScope {
    // Initialized before the constructor's body runs, so it holds the locale from before the
    // change.
    icu::Locale previous = icu::Locale::getDefault();
    explicit LocaleScope(const char* name) { set(icu::Locale(name)); }
    ~LocaleScope() { set(previous); }
    static void set(const icu::Locale& locale) {
        UErrorCode status = U_ZERO_ERROR;
        icu::Locale::setDefault(locale, status);
    }
};

} // namespace

// The catalog as built, with its translations: a counted text takes the form its number asks for
// in the language of the text the user reads.
TEST(CountedTexts, TakeThePluralCategoryOfTheLocaleWhoseTextTheyShow) {
    // Without this, a fixture catalog left by an earlier test would answer, and it has no
    // translations.
    StringCatalog::resetShared();
    struct Case {
        const char* locale;
        long long count;
        const char* lines;
    };
    // Only locale and count are stored, because the formatting has to happen later, under each
    // case's locale. The languages part ways at 21: Polish takes "many" (21 wierszy), Russian
    // "one" (21 строка). Region does not matter for finding the table: fr_CA reads the French
    // texts.
    const Case cases[] = {
        {"en_US", 0, "0 lines"},    {"en_US", 1, "1 line"},       {"en_US", 2, "2 lines"},
        {"C", 1, "1 line"},         {"C", 0, "0 lines"},
        {"de_DE", 0, "0 Zeilen"},   {"de_DE", 1, "1 Zeile"},      {"de_DE", 2, "2 Zeilen"},
        // French counts 0 as singular, and whole millions take "de".
        {"fr_FR", 0, "0 ligne"},    {"fr_FR", 1, "1 ligne"},      {"fr_FR", 2, "2 lignes"},
        {"fr_CA", 1000000, "1000000 de lignes"},
        // Polish: one, few (2–4 but not 12–14), many.
        {"pl_PL", 1, "1 wiersz"},   {"pl_PL", 2, "2 wiersze"},    {"pl_PL", 5, "5 wierszy"},
        {"pl_PL", 12, "12 wierszy"}, {"pl_PL", 22, "22 wiersze"}, {"pl_PL", 0, "0 wierszy"},
        {"pl_PL", 21, "21 wierszy"},
        // Russian: 21 is singular, 11 is not.
        {"ru_RU", 21, "21 строка"}, {"ru_RU", 11, "11 строк"},    {"ru_RU", 3, "3 строки"},
        {"ru_RU", 0, "0 строк"},    {"ru_RU", 1, "1 строка"},
        // No translation: the English text with English rules.
        {"ja_JP", 1, "1 line"},     {"ja_JP", 0, "0 lines"},
    };
    for (const auto& c : cases) {
        // Lives for one round of the loop, so each case starts from the locale that was set before
        // the test.
        LocaleScope locale(c.locale);
        EXPECT_EQ(localizedFormat("fileTab.lines %lld", c.count), c.lines) << c.locale << " " << c.count;
    }

    // A key the locale's language leaves untranslated reads in English, with English rules: 0 is
    // no singular there even for a French reader.
    LocaleScope french("fr_FR");
    // Guards the next expectation: once French translates this key, it no longer shows the
    // fallback, and another untranslated key is needed.
    ASSERT_EQ(StringCatalog::shared().translation("fr")->contains("quit.confirm.messageUnnamed %lld"), false);
    EXPECT_EQ(localizedFormat("quit.confirm.messageUnnamed ", 0), "0 tabs have running programs. Quitting ends these programs.");
    EXPECT_EQ(localized("gitPanel.age.yesterday"), "hier");
    // The counterpart with a French text: the same 0 now takes the singular "onglet".
    EXPECT_EQ(localizedFormat("settings.profiles.openTabs ", 0), "ouvert dans 0 onglet");
}

// Uses catalogs of its own and text() directly, so placeholders come back unfilled and neither the
// locale nor the shared catalog plays a part.
TEST(CountedTexts, ATranslationOnlyOverridesTheKeysItHas) {
    StringCatalog catalog({{"a", "A"}, {"b %lld", "B %lld"}}, {{"n %lld", {{"one", "%lld item"}, {"other", "%lld items"}}}});
    // The last argument matters twice: it is the name the translation is found by and the language
    // whose plural rules its forms follow.
    catalog.addTranslation(StringCatalog({{"a", "A fr"}}, {{"n %lld", {{"one", "%lld élément"}, {"other", "%lld éléments"}}}}, "fr"));
    EXPECT_EQ(catalog.text("a", "fr"), "A fr");
    EXPECT_EQ(catalog.text("a", "de"), "A");
    // French lacks this key, so the catalog's plain text is returned and the count has no effect.
    EXPECT_EQ(catalog.text("b %lld", "fr", 0), "B %lld");
    EXPECT_EQ(catalog.text("n %lld", "fr", 0), "%lld élément");
    EXPECT_EQ(catalog.text("n %lld", "en", 0), "%lld items");
    EXPECT_EQ(catalog.text("missing", "fr"), std::nullopt);
    // A later translation of one language replaces the earlier.
    catalog.addTranslation(StringCatalog({{"a", "A fr 2"}}, {}, "fr"));
    EXPECT_EQ(catalog.text("a", "fr"), "A fr 2");
    // The second French table has no "n %lld". The forms of the first are gone with it, so 0 reads
    // as the English plural.
    EXPECT_EQ(catalog.text("n %lld", "fr", 0), "%lld items");
}
