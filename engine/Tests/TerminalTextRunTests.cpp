// Text arrives from the parser in decoded runs; fed a byte at a time, every character outside ASCII
// takes the single-character ways instead. Both must leave the same grid behind.

#include "engine/Terminal.h"
#include "engine/TerminalCore.h"
#include "engine/Tests/ScreenIntegrity.h"

#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

namespace {

// Every kept row: cell words (content, width, style id, flags), clusters, styles; the pages'
// reference counts; the cursor.
std::string grid(const vt::Terminal& t)
{
    std::string out;
    const auto total = t.scrollbar().total;
    for (std::uint32_t y = 0; y < total; ++y) {
        for (std::uint16_t x = 0; x < t.columns(); ++x) {
            const auto ref = t.gridRef({vt::PointSpace::screen, vt::Column(x), vt::Row(y)});
            if (!ref)
                return out + "no cell";
            out += std::to_string(t.cellWord(*ref).value_or(0));
            for (char32_t cp : t.graphemes(*ref))
                out += "+" + std::to_string(cp);
            const auto style = t.cellStyle(*ref).value_or(vt::Style{});
            out += style.isDefault() ? " " : " s" + std::to_string(style.foreground.a) + " ";
        }
        out += "| " + t.rowText(vt::PointSpace::screen, vt::Row(y)) + "\n";
    }
    // What the pages count: style and hyperlink references, clusters stored.
    for (const vt::PageNode* node = t.core().primary.pages->first(); node; node = node->next) {
        const vt::Page& page = node->page();
        out += "page";
        for (std::uint16_t id = 1; id < page.styleBound(); ++id)
            out += " s" + std::to_string(page.styleRefCount(id));
        for (std::uint16_t id = 1; id < page.hyperlinkBound(); ++id)
            out += " h" + std::to_string(page.hyperlinkRefCount(id));
        out += " g" + std::to_string(page.graphemeCount()) + "\n";
    }
    const auto cursor = t.cursor();
    return out + "cursor " + std::to_string(cursor.column) + "," + std::to_string(cursor.row);
}

std::string repeated(std::string_view piece, int times)
{
    std::string out;
    for (int i = 0; i < times; ++i)
        out += piece;
    return out;
}

TEST(TextRuns, LeaveTheGridThatSingleCharactersDo)
{
    const std::vector<std::string> pieces = {
        "\u4E00", "\u9FA5", "\uAC00", "\uD7A3", "\u30A2", "\u3042", "\u3400",       // CJK, Hangul syllables, kana
        "\u1100", "\u1161", "\u11A8", "\uA960", "\uD7B0",                           // Hangul jamo
        "e", "ab", " ", "the fox ", "0123456789",                                   // ASCII
        "\u0301", "\u0308\u0323", "\u093F", "\u094D", "\u0915", "\u0E31", "\u0600",   // marks, virama, Prepend
        "\U0001F600", "\U0001F44D", "\U0001F3FD", "\u200D", "\uFE0F", "\uFE0E",     // emoji, tone, ZWJ, VS16/15
        "\u2764", "\u263A", "#", "\U0001F1E9", "\U0001F1EA", "\u00E9", "\u00A0",     // text-default, flags
        "\u00AD", "\u200B", "\u0085", "\U000E0041", "\U00020000",                   // format, C1, tag, plane 2
        "\u03B1\u0436", "\u0E01", "\uFF21", "\U0001D400", "\U0001F680\U0001F30D",    // letters, fullwidth, emoji runs
        "\xC3", "\xED\xA0\x80", "\xE0\x80\xAF", "\xF0\x9F", "\xFF",                // bad and cut UTF-8
        "\r\n", "\r", "\b", "\t", "\x1b[5G", "\x1b[2;17H", "\x1b[A", "\x1b[3D",     // controls, cursor moves
        "\x1b[4h", "\x1b[4l", "\x1b[?2027l", "\x1b[?2027h", "\x1b[?7l", "\x1b[?7h",  // insert, clustering, wrap
        "\x1b(0", "\x1b(B", "\x1bN", "\x1b)0\x0e", "\x0f",                          // charsets, single shift
        "\x1b[31m", "\x1b[1;44m", "\x1b[0m", "\x1b[1\"q", "\x1b[0\"q",              // styles, protection
        "\x1b]8;;http://a.example\x1b\\", "\x1b]8;;\x1b\\", "\x1b]133;A\x07",       // hyperlink, prompt
        "\x1b[2K", "\x1b[3@", "\x1b[2P", "\x1b[b",                                  // erase and edit
    };
    // Cases the random mix meets too rarely: wrapping between the characters of one run.
    const std::vector<std::string> fixed = {
        "\u4E00\u4E00\u4E00\u4E00\u4E00\u4E00 \u4E00",               // a space wraps
        "\u4E00\u4E00\u4E00\u4E00\u4E00 \u4E00\u00E9",               // a wide one wraps, spacer head
        "\x1b[?7l\u4E00\u4E00\u4E00\u4E00\u4E00\u00E9\u4E00 \u00E9", // no wrapping: the last column
        "\u00E9\u00E9\u00E9\u00E9\u00E9\u00E9\u00E9\u00E9\u00E9\u00E9\u00E9\u00E9\u0301\u00E9\u0301",
        "\U0001F600\U0001F600\U0001F600\U0001F600\U0001F600\U0001F600 ",            // an emoji at the last column
        "\x1b[?7l\u03B1\U0001F600\U0001F600\U0001F600\U0001F600\U0001F600\U0001F600\u03B2", // and without wrapping
        "\u0436\u0436\U0001F600\U0001F3FD\U0001F600\u200D\U0001F680\u263A\uFE0F\u2764\uFE0E", // joins after a run
        "\u0436\u0436\xC3\u0436\xED\xA0\x80\u0436\u0E01\u0E31\u0436",          // bad UTF-8 and a mark inside a run
        // Accents stacked inside a run (the first accent gives the page room for clusters): past
        // a chunk, past the cluster's bound, on wide characters, at the edge, before a repeat,
        // followed by other joiners, and dropped without clustering.
        "e\u0301 \u00E9ab\u0301\u0302\u0303\u0304\u0305c\u0306 d\u0307",
        "e\u0301 \u00E9a" + repeated("\u0301", 40) + "b",
        "e\u0301 \u4E00\u0300\uAC00\u0301\u0302\u30A2\u0303x\u036F",
        "e\u0301 \u00E9e\u0301\x1b[3b\u4E00\u0300\u0E31\u4E00\u0301\uFE0F",
        "e\u0301 \u00E9bcdefghij\u0301k\u0302l\u0303",
        "e\u0301\x1b[?2027l \u00E9e\u0301e\u0301\u0302\u4E00\u0300\x1b[?2027h\u00E9e\u0301",
        // An accent after a character the run looked up rather than knew by its range: not every
        // such character takes one (a soft hyphen is a control to the segmenter, though it takes
        // a column), inside a run and at the start of one.
        "\u0937\uFE0F\u0F40\u00AD\u0301",
        "\u0E01\u094D\U0001F1F8\u00AD\u0300\u0370",
    };
    std::mt19937 random(20272);
    for (std::size_t round = 0; round < 300 + fixed.size(); ++round) {
        std::string bytes;
        const int length = 20 + static_cast<int>(random() % 200);
        for (int i = 0; i < length; ++i)
            bytes += pieces[random() % pieces.size()];
        if (round >= 300)
            bytes = fixed[round - 300];

        vt::Terminal runs(12, 5);
        vt::Terminal chunked(12, 5);
        vt::Terminal single(12, 5);
        for (auto* t : {&runs, &chunked, &single})
            t->set(vt::Option::scrollbackLimit, std::uint64_t{20});
        runs.write(bytes);
        for (std::size_t at = 0; at < bytes.size();) {
            const std::size_t n = std::min<std::size_t>(1 + random() % 16, bytes.size() - at);
            chunked.write(std::string_view(bytes).substr(at, n));
            at += n;
        }
        for (std::size_t at = 0; at < bytes.size(); ++at)
            single.write(std::string_view(bytes).substr(at, 1));
        ASSERT_TRUE(vt::test::screenIsSound(single, true)) << testing::PrintToString(bytes);
        const std::string expected = grid(single);
        ASSERT_EQ(grid(runs), expected) << testing::PrintToString(bytes);
        ASSERT_EQ(grid(chunked), expected) << testing::PrintToString(bytes);
    }
}

} // namespace
