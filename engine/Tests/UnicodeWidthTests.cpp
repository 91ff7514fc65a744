#include "engine/Unicode/Width.h"

#include <gtest/gtest.h>
#include <utf8proc.h>

#include <random>
#include <string>
#include <vector>

namespace {

std::string utf8(std::u32string_view text)
{
    std::string out;
    for (char32_t cp : text) {
        utf8proc_uint8_t buffer[4];
        const auto length = utf8proc_encode_char(static_cast<utf8proc_int32_t>(cp), buffer);
        out.append(reinterpret_cast<const char*>(buffer), static_cast<std::size_t>(length));
    }
    return out;
}

std::string hex(std::u32string_view text)
{
    std::string out;
    char buffer[16];
    for (char32_t cp : text) {
        std::snprintf(buffer, sizeof buffer, "%s%04X", out.empty() ? "" : " ", unsigned(cp));
        out += buffer;
    }
    return out;
}

TEST(UnicodeWidth, CodepointWidths)
{
    struct Case {
        char32_t codepoint;
        int width;
    };
    const Case cases[] = {
        {U'A', 1},      {U' ', 1},      {0x00, 0},       {0x1B, 0},      {0x7F, 0},
        {0x85, 0},      {0x9F, 0},      {0xA0, 1},       {0xAD, 1},      {0xE9, 1},
        {0x300, 0},     {0x20D3, 0},    {0x200B, 0},     {0x200D, 0},    {0xFE0F, 0},
        {0xFE0E, 0},    {0x2028, 0},    {0xFEFF, 0},     {0x4E00, 2},    {0x3000, 2},
        {0xFF21, 2},    {0xAC00, 2},    {0x1100, 2},     {0x1161, 0},    {0x11A8, 0},
        {0xD7B0, 0},    {0xA960, 2},    {0x1F600, 2},    {0x231A, 2},    {0x263A, 1},
        {0x2764, 1},    {0x1F1E6, 1},   {0x1F3FB, 2},    {0x2A6E0, 2},   {0x20000, 2},
        {0x3FFFD, 2},   {0x2FFFE, 1},   {0xE0001, 0},    {0xE0100, 0},   {0xE0FFF, 0},
        {0xE000, 1},    {0xF0000, 1},   {0x10FFFF, 1},   {0xD800, 1},    {0x110000, 1},
        {0xFFFFFFFF, 1}, {0x2500, 1},   {0x25B6, 1},     {0x1F336, 1},
    };
    for (const auto& c : cases)
        EXPECT_EQ(vt::codepointWidth(c.codepoint), c.width) << hex({&c.codepoint, 1});
}

// The lookup table must agree with utf8proc everywhere except where the rule deliberately departs
// from it; a packing or block-sharing fault shows up as a stray code point.
TEST(UnicodeWidth, TableAgreesWithUtf8procOutsideTheDocumentedOverrides)
{
    int mismatches = 0;
    for (char32_t cp = 0; cp <= 0x10FFFF; ++cp) {
        int expected = utf8proc_charwidth(static_cast<utf8proc_int32_t>(cp));
        if (cp < 0x20 || (cp >= 0x7F && cp < 0xA0))
            expected = 0;
        else if (cp >= 0xD800 && cp <= 0xDFFF)
            expected = 1;
        else if ((cp >= 0x1160 && cp <= 0x11FF) || (cp >= 0xD7B0 && cp <= 0xD7FF))
            expected = 0;
        else if (cp >= 0x20000 && cp <= 0x3FFFD && (cp & 0xFFFE) != 0xFFFE)
            expected = 2;
        else if (cp >= 0xE0000 && cp <= 0xE0FFF)
            expected = 0;
        const int actual = vt::codepointWidth(cp);
        if (actual != expected && ++mismatches <= 10)
            ADD_FAILURE() << "U+" << hex({&cp, 1}) << " width " << actual << ", expected " << expected;
    }
    EXPECT_EQ(mismatches, 0);
}

struct ClusterCase {
    std::u32string cluster;
    int width;
    const char* what;
};

const std::vector<ClusterCase>& clusterCases()
{
    static const std::vector<ClusterCase> cases = {
        {U"", 0, "empty"},
        {U"a", 1, "ASCII"},
        {U"e\u0301", 1, "letter with combining acute"},
        {U"\u0301", 0, "lone combining mark"},
        {U"\u200D", 0, "lone ZWJ"},
        {U"\x1B", 0, "C0 control"},
        {U"\u0085", 0, "C1 control"},
        {U"\u4E00", 2, "CJK ideograph"},
        {U"\u4E00\uFE0E", 2, "VS15 does not narrow a non-emoji"},
        {U"A\uFE0F", 1, "VS16 does not widen a non-emoji"},
        {U"\U0001F600", 2, "emoji presentation"},
        {U"\U0001F600\uFE0E", 1, "emoji presentation with VS15"},
        {U"\u231A\uFE0E", 1, "watch with VS15"},
        {U"\u263A", 1, "text presentation"},
        {U"\u263A\uFE0F", 2, "text presentation with VS16"},
        {U"\u2764\uFE0F", 2, "heart with VS16"},
        {U"#\uFE0F\u20E3", 2, "keycap sequence"},
        {U"1\u20E3", 1, "keycap without VS16"},
        {U"\U0001F44D\U0001F3FD", 2, "skin tone modifier"},
        {U"\u261D\U0001F3FD", 2, "skin tone on a text-presentation base"},
        {U"\U0001F468\u200D\U0001F469\u200D\U0001F467", 2, "family ZWJ sequence"},
        {U"\U0001F469\U0001F3FD\u200D\U0001F4BB", 2, "ZWJ sequence with skin tone"},
        {U"\u2764\uFE0F\u200D\U0001F525", 2, "ZWJ sequence on a VS16 base"},
        {U"\u2764\u200D\U0001F525", 1, "ZWJ sequence takes its first base's width"},
        {U"\U0001F3F3\uFE0F\u200D\U0001F308", 2, "rainbow flag"},
        {U"\U0001F3F4\U000E0067\U000E0062\U000E0065\U000E006E\U000E0067\U000E007F", 2, "tag flag"},
        {U"\U0001F1E9\U0001F1EA", 2, "flag pair"},
        {U"\U0001F1E9", 1, "lone regional indicator"},
        {U"\u1100\u1161", 2, "Hangul L+V"},
        {U"\u1100\u1161\u11A8", 2, "Hangul L+V+T"},
        {U"\uAC00\u11A8", 2, "Hangul LV syllable + T"},
        {U"\u1161", 0, "lone Hangul vowel"},
        {U"\u0915\u093E", 1, "Devanagari with spacing vowel sign"},
        {U"\u0600\u0661", 1, "Prepend before a digit"},
    };
    return cases;
}

TEST(UnicodeWidth, GraphemeWidths)
{
    for (const auto& c : clusterCases()) {
        EXPECT_EQ(vt::graphemeWidth(std::u32string_view(c.cluster)), c.width) << c.what << " " << hex(c.cluster);
        EXPECT_EQ(vt::graphemeWidth(std::string_view(utf8(c.cluster))), c.width) << "UTF-8 " << c.what;
    }
}

// The two-code-point overload against the general one, over bases and followers that take every
// branch: presentation selectors, skin tones, regional indicators, joiners, zero-width firsts.
TEST(UnicodeWidth, PairOverloadAgreesWithClusters)
{
    const char32_t points[] = {U'a', U'#', U'5', 0x0301, 0x200D, 0x200B, 0x1B, 0x4E00, 0x231A, 0x263A, 0x261D, 0x2764,
        0x1F600, 0x1F44D, 0x1F3FD, 0x1F1E9, 0x1F1EA, 0x1100, 0x1161, 0xAC00, 0x11A8, 0xFE0E, 0xFE0F, 0x20E3, 0xE0067,
        0x2FFFF, 0x110000};
    for (char32_t first : points) {
        for (char32_t second : points) {
            const char32_t both[] = {first, second};
            EXPECT_EQ(vt::graphemeWidth(first, second), vt::graphemeWidth(std::u32string_view(both, 2)))
                << hex(std::u32string(both, 2));
        }
    }
}

TEST(UnicodeWidth, Utf8OverloadHandlesMalformedAndLongInput)
{
    EXPECT_EQ(vt::graphemeWidth(std::string_view("\xFF")), 1);         // U+FFFD
    EXPECT_EQ(vt::graphemeWidth(std::string_view("\xE4\xB8")), 1);     // truncated U+4E00
    EXPECT_EQ(vt::graphemeWidth(std::string_view("\xED\xA0\x80")), 1); // encoded surrogate
    EXPECT_EQ(vt::graphemeWidth(std::string_view("\xC0\x80")), 1);     // overlong NUL
    std::u32string long_cluster = U"\U0001F600";
    for (int i = 0; i < 100; ++i)
        long_cluster += U"\u0301";
    EXPECT_EQ(vt::graphemeWidth(std::string_view(utf8(long_cluster))), 2);
}

std::vector<std::u32string> segment(std::u32string_view text)
{
    std::vector<std::u32string> clusters;
    vt::GraphemeBreaker breaker;
    for (char32_t cp : text) {
        if (breaker.startsCluster(cp) || clusters.empty())
            clusters.emplace_back();
        clusters.back() += cp;
    }
    return clusters;
}

TEST(UnicodeWidth, SegmentationThenWidth)
{
    struct Case {
        std::u32string text;
        std::vector<std::u32string> clusters;
        std::vector<int> widths;
    };
    const Case cases[] = {
        {U"e\u0301x", {U"e\u0301", U"x"}, {1, 1}},
        {U"\U0001F1E9\U0001F1EA\U0001F1EB\U0001F1F7", {U"\U0001F1E9\U0001F1EA", U"\U0001F1EB\U0001F1F7"}, {2, 2}},
        {U"\U0001F1E9\U0001F1EA\U0001F1EB", {U"\U0001F1E9\U0001F1EA", U"\U0001F1EB"}, {2, 1}},
        {U"\U0001F468\u200D\U0001F469\u200D\U0001F467!", {U"\U0001F468\u200D\U0001F469\u200D\U0001F467", U"!"}, {2, 1}},
        {U"a\u200Db", {U"a\u200D", U"b"}, {1, 1}},
        {U"\u1100\u1161\u11A8\u1100", {U"\u1100\u1161\u11A8", U"\u1100"}, {2, 2}},
        {U"\u263A\uFE0Fx", {U"\u263A\uFE0F", U"x"}, {2, 1}},
        {U"\r\n", {U"\r\n"}, {0}},
        {U"\u4E00\u4E8C", {U"\u4E00", U"\u4E8C"}, {2, 2}},
    };
    for (const auto& c : cases) {
        const auto clusters = segment(c.text);
        ASSERT_EQ(clusters, c.clusters) << hex(c.text);
        for (std::size_t i = 0; i < clusters.size(); ++i)
            EXPECT_EQ(vt::graphemeWidth(std::u32string_view(clusters[i])), c.widths[i]) << hex(clusters[i]);
    }
}

TEST(UnicodeWidth, BreakerResetStartsAFreshCluster)
{
    vt::GraphemeBreaker breaker;
    EXPECT_TRUE(breaker.startsCluster(0x1F1E9));
    breaker.reset();
    // Without the reset this indicator would pair with the one before.
    EXPECT_TRUE(breaker.startsCluster(0x1F1EA));
    EXPECT_FALSE(breaker.startsCluster(0x1F1EB));
}

TEST(UnicodeWidth, AccentsAfterRunCharactersExtendAsTheBreakerSays)
{
    // The print loop's runs take a combining diacritical mark after printable ASCII, CJK, kana, a
    // Hangul syllable or another such mark as joining, never pulling the next code point, and
    // restart the breaker at the last mark: it must go on as if it had been asked about each.
    std::vector<char32_t> bases = {0x4E00, 0x9FFF, 0x3400, 0x4DBF, 0xAC00, 0xAC01, 0xD7A3, 0x3041, 0x3096, 0x30A1, 0x30FA};
    for (char32_t c = 0x20; c < 0x7F; ++c)
        bases.push_back(c);
    const char32_t followers[] = {U'a', U' ', 0x0301, 0x094D, 0x200D, 0xFE0F, 0x1F3FB, 0x1F1E6, 0x1F600, 0x1160, 0x11A8, 0xAC00,
        0x1100, 0x0600, U'\r', 0x85, 0xE0020};
    const vt::CodepointTable& table = vt::codepointTable();
    for (char32_t mark = 0x300; mark <= 0x36F; ++mark) {
        const std::uint8_t info = table.info(mark);
        ASSERT_EQ(info & (vt::codepointInfo::widthMask | vt::codepointInfo::joinsBefore | vt::codepointInfo::pullsAfter),
            vt::codepointInfo::joinsBefore) << hex({&mark, 1});
        const char32_t second = 0x300 + (mark * 7) % 0x70;
        for (const char32_t base : bases) {
            vt::GraphemeBreaker general;
            vt::GraphemeBreaker shortcut;
            general.restart(base);
            shortcut.restart(base);
            ASSERT_FALSE(general.startsCluster(mark)) << hex({&base, 1}) << hex({&mark, 1});
            shortcut.restart(mark);
            for (const char32_t next : followers) {
                // And the state carried on: a pictograph after a joiner, the second of a pair.
                for (const char32_t after : {char32_t{0x1F600}, char32_t{0x1F1E6}, char32_t{0x0301}, char32_t{U'a'}}) {
                    vt::GraphemeBreaker a = general;
                    vt::GraphemeBreaker b = shortcut;
                    ASSERT_EQ(a.startsCluster(next), b.startsCluster(next)) << hex({&base, 1}) << hex({&mark, 1}) << hex({&next, 1});
                    ASSERT_EQ(a.startsCluster(after), b.startsCluster(after)) << hex({&base, 1}) << hex({&mark, 1}) << hex({&next, 1});
                }
            }
            // A second mark on top of the first.
            ASSERT_FALSE(general.startsCluster(second));
            shortcut.restart(second);
            for (const char32_t next : followers) {
                vt::GraphemeBreaker a = general;
                vt::GraphemeBreaker b = shortcut;
                ASSERT_EQ(a.startsCluster(next), b.startsCluster(next)) << hex({&base, 1}) << hex({&second, 1}) << hex({&next, 1});
            }
        }
    }
}

TEST(UnicodeWidth, BreakerDecidesAsTheLibraryDoes)
{
    // Code points of every boundary class, so that random streams meet each rule and the state
    // carried across emoji ZWJ sequences and regional-indicator pairs.
    const std::vector<char32_t> pool = {
        U'a', U' ', U'#', U'\r', U'\n', 0x01, 0x85, 0xAD, 0x200B, 0x2028, 0xFEFF, 0xE0001, // other, controls
        0x0301, 0x0903, 0x093E, 0x094D, 0x0E31, 0x200C, 0x200D, 0xFE0E, 0xFE0F, 0x1F3FB, 0xE0020, 0xE0100,
        0x0600, 0x0605, 0x110BD, 0x0D4E, // prepend
        0x1100, 0x115F, 0xA960, 0x1160, 0xD7B0, 0x11A8, 0xD7CB, 0xAC00, 0xAC01, // Hangul
        0x1F1E6, 0x1F1E9, 0x1F1FF, // regional indicators
        0x1F600, 0x1F468, 0x2764, 0x263A, 0x00A9, 0x1F308, 0x1F9D1, // pictographs
        0x4E00, 0x3042, 0xFFFD, 0x10FFFF, 0x3FFFD, 0xE0FFF, 0x0378, // wide, unassigned, plane ends
    };
    std::mt19937 random(2027);
    std::uniform_int_distribution<std::size_t> pick(0, pool.size() - 1);
    std::uniform_int_distribution<char32_t> any(0, 0x10FFFF);
    std::uniform_int_distribution<int> percent(0, 99);
    vt::GraphemeBreaker breaker;
    char32_t previous = 0;
    std::int32_t state = 0;
    bool started = false;
    for (int i = 0; i < 200000; ++i) {
        const char32_t cp = percent(random) < 5 ? any(random) : pool[pick(random)];
        if (percent(random) < 3) {
            breaker.restart(cp); // as the print path does for a code point that surely starts a cluster
            previous = cp;
            state = 0;
            started = true;
            continue;
        }
        const bool expected = !started || utf8proc_grapheme_break_stateful(static_cast<utf8proc_int32_t>(previous), static_cast<utf8proc_int32_t>(cp), &state);
        if (!started)
            state = 0;
        ASSERT_EQ(breaker.startsCluster(cp), expected) << "before " << hex({&cp, 1}) << " after " << hex({&previous, 1}) << " at " << i;
        previous = cp;
        started = true;
    }
}

TEST(UnicodeWidth, MayExtendClusterIsAConservativePrecheck)
{
    for (char32_t cp : {U'a', U' ', U'\u4E00', U'\U0001F600'})
        EXPECT_FALSE(vt::mayExtendCluster(cp)) << hex({&cp, 1});
    for (char32_t cp : {U'\u0301', U'\u200D', U'\uFE0F', U'\U0001F3FD', U'\U0001F1E6', U'\u1161', U'\u11A8', U'\u093E'})
        EXPECT_TRUE(vt::mayExtendCluster(cp)) << hex({&cp, 1});
    // Whatever the segmenter joins to a preceding printable, non-Prepend, non-ZWJ code point must be
    // flagged by the pre-check.
    for (char32_t cp = 0x20; cp <= 0x10FFFF; ++cp) {
        if (cp == 0x7F || (cp >= 0x80 && cp < 0xA0))
            continue;
        std::int32_t state = 0;
        if (!vt::isGraphemeBreak(U'a', cp, state) && !vt::mayExtendCluster(cp)) {
            ADD_FAILURE() << "U+" << hex({&cp, 1}) << " joins but is not flagged";
            break;
        }
    }
}

} // namespace
