#include "Platform/Text/Text.h"

#include <gtest/gtest.h>

using namespace korvel;

TEST(Text, CanonicalEquivalence) {
    struct Case {
        const char* name;
        std::string a, b;
        bool equal;
    };
    const Case cases[] = {
        {"é precomposed and decomposed", "caf\u00e9", "cafe\u0301", true},
        {"Hangul syllable and its jamo", "\uD55C", "\u1112\u1161\u11AB", true},
        {"combining marks in either order (different classes)", "a\u0323\u0302", "a\u0302\u0323", true},
        {"Ångström sign and Å", "\u212B", "\u00C5", true},
        {"compatibility is not canonical", "\uFB01", "fi", false},
        {"different letters", "cafe", "caf\u00e9", false},
    };
    for (const auto& c : cases)
        EXPECT_EQ(text::canonicallyEqual(c.a, c.b), c.equal) << c.name;
    EXPECT_EQ(text::nfc("cafe\u0301"), "caf\u00e9");
    EXPECT_EQ(text::nfd("\uD55C"), "\u1112\u1161\u11AB");
}

TEST(Text, Graphemes) {
    struct Case {
        const char* name;
        std::string text;
        std::vector<std::string> expected;
    };
    const Case cases[] = {
        {"empty", "", {}},
        {"ascii", "ab", {"a", "b"}},
        {"combining marks stay with their base", "e\u0301x\u0323\u0302", {"e\u0301", "x\u0323\u0302"}},
        {"flags pair up", "\U0001F1E9\U0001F1EA\U0001F1EB\U0001F1F7", {"\U0001F1E9\U0001F1EA", "\U0001F1EB\U0001F1F7"}},
        {"ZWJ family is one", "\U0001F468\u200D\U0001F469\u200D\U0001F467!",
         {"\U0001F468\u200D\U0001F469\u200D\U0001F467", "!"}},
        {"CRLF is one, CR LF apart from others", "a\r\nb\n\r", {"a", "\r\n", "b", "\n", "\r"}},
        {"Hangul jamo form a syllable", "\u1112\u1161\u11AB", {"\u1112\u1161\u11AB"}},
        {"skin tone modifier", "\U0001F44B\U0001F3FD", {"\U0001F44B\U0001F3FD"}},
    };
    for (const auto& c : cases) {
        auto parts = text::graphemes(c.text);
        std::vector<std::string> got(parts.begin(), parts.end());
        EXPECT_EQ(got, c.expected) << c.name;
    }
    // Views point into the input.
    std::string s = "xe\u0301";
    auto parts = text::graphemes(s);
    ASSERT_EQ(parts.size(), 2u);
    EXPECT_EQ(parts[1].data(), s.data() + 1);
}

TEST(Text, Utf16Offsets) {
    // "a😀é" — a: 1 byte/1 unit, 😀: 4 bytes/2 units, é: 2 bytes/1 unit
    const std::string s = "a\U0001F600\u00e9";
    EXPECT_EQ(text::utf16Length(s), 4u);
    EXPECT_EQ(text::utf16Length(""), 0u);
    struct Case {
        size_t utf16, utf8;
    };
    for (auto [u16, u8] : {Case{0, 0}, Case{1, 1}, Case{3, 5}, Case{4, 7}})
        EXPECT_EQ(text::utf16ToUtf8Offset(s, u16), u8) << u16;
    for (auto [u16, u8] : {Case{0, 0}, Case{1, 1}, Case{3, 5}, Case{4, 7}})
        EXPECT_EQ(text::utf8ToUtf16Offset(s, u8), u16) << u8;
    // Inside a surrogate pair or a multi-byte sequence: the character's start.
    EXPECT_EQ(text::utf16ToUtf8Offset(s, 2), 1u);
    EXPECT_EQ(text::utf8ToUtf16Offset(s, 3), 1u);
    // Past the end clamps.
    EXPECT_EQ(text::utf16ToUtf8Offset(s, 99), s.size());
    EXPECT_EQ(text::utf8ToUtf16Offset(s, 99), 4u);
    // A bad byte counts as one unit (U+FFFD).
    EXPECT_EQ(text::utf16Length("a\xFF" "b"), 3u);
}

TEST(Text, Utf8ValidationAndRepair) {
    struct Case {
        const char* name;
        std::string input;
        bool valid;
        std::string repaired;
    };
    const std::string fffd = "\uFFFD";
    const Case cases[] = {
        {"plain", "hello", true, "hello"},
        {"multi-byte", "\u00e9\U0001F600", true, "\u00e9\U0001F600"},
        {"NUL is valid", std::string("a\0b", 3), true, std::string("a\0b", 3)},
        {"lone continuation", "a\x80" "b", false, "a" + fffd + "b"},
        {"truncated sequence at end", "a\xE2\x82", false, "a" + fffd},
        {"truncated sequence mid-text", "\xE2\x82" "x", false, fffd + "x"},
        {"overlong slash", "\xC0\xAF", false, fffd + fffd},
        {"encoded surrogate", "\xED\xA0\x80", false, fffd + fffd + fffd},
        {"beyond U+10FFFF", "\xF4\x90\x80\x80", false, fffd + fffd + fffd + fffd},
        {"invalid byte FF", "\xFF", false, fffd},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(text::isValidUtf8(c.input), c.valid) << c.name;
        EXPECT_EQ(text::repairingUtf8(c.input), c.repaired) << c.name;
        EXPECT_TRUE(text::isValidUtf8(text::repairingUtf8(c.input))) << c.name;
    }
}

TEST(Text, CaseMapping) {
    EXPECT_EQ(text::lowercased("ÄBC Straße İ"), "äbc straße i\u0307");
    EXPECT_EQ(text::uppercased("straße"), "STRASSE");
    EXPECT_EQ(text::caseFolded("Straße"), text::caseFolded("STRASSE"));
}

TEST(Text, PluralCategoriesFollowTheLanguage) {
    struct Case {
        const char* language;
        long long count;
        const char* category;
    };
    const Case cases[] = {
        {"en", 1, "one"},  {"en", 0, "other"}, {"en", 2, "other"}, {"fr", 0, "one"},   {"fr", 2, "other"},
        {"pl", 1, "one"},  {"pl", 3, "few"},   {"pl", 5, "many"},  {"pl", 22, "few"},  {"ar", 0, "zero"},
        {"ar", 2, "two"},  {"ja", 1, "other"}, {"xx-unknown", 1, "other"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(text::pluralCategory(c.count, c.language), c.category) << c.language << " " << c.count;
    // English is answered without the rules engine; a regional English still goes through it.
    for (long long count = -3; count <= 120; ++count)
        EXPECT_EQ(text::pluralCategory(count, "en"), text::pluralCategory(count, "en_US")) << count;
    for (long long count : {1000000LL, -1000000LL, 1LL << 53, (1LL << 53) + 1})
        EXPECT_EQ(text::pluralCategory(count, "en"), text::pluralCategory(count, "en_US")) << count;
}
