// Hostile and random output fed to the engine under AddressSanitizer and UndefinedBehaviorSanitizer.
// Every loop is bounded by a count and uses a fixed seed, so a failure reproduces exactly.

#include "engine/Limits.h"
#include "engine/RenderState.h"
#include "engine/Terminal.h"
#include "engine/TerminalCore.h"
#include "engine/Tests/ScreenIntegrity.h"

#include <gtest/gtest.h>

#include <cstddef>

#if defined(__has_feature)
#if __has_feature(address_sanitizer)
// Generates terminal output from seeded random engines and fixed tables of awkward input, feeds it
// to the engine, and checks that the grid, tables, replies and memory stay in bounds. Small
// generators build numbers, parameter lists and whole sequences out of one shared random engine,
// so adding or removing a draw changes what follows for the same seed. The harness owns a
// terminal, cuts input into chunks, and gathers faulty replies in a callback to report after the
// write. Tests alternate writes, resizes and full reads, then measure heap growth against a count
// taken beforehand.
#define VT_FUZZ_HAS_ASAN 1
#endif
#endif
#if !defined(__SANITIZE_ADDRESS__) && !defined(VT_FUZZ_HAS_ASAN)
#error "vt_fuzz_tests is built with AddressSanitizer (see engine/Tests/Fuzz/CMakeLists.txt)"
#endif
// The sanitizer runtime's allocator statistics (GCC does not install the header that declares it).
extern "C" std::size_t __sanitizer_get_current_allocated_bytes();

#include <cstdint>
#include <cstdlib>
#include <initializer_list>
#include <optional>
#include <random>
#include <string>
#include <vector>

namespace {

using Random = std::mt19937_64;

// Heap bytes allocated since `before` (0 when less is in use now).
std::size_t growthSince(std::size_t before)
{
    const std::size_t now = __sanitizer_get_current_allocated_bytes();
    // Both counts are unsigned, so a plain subtraction would wrap to a huge number when memory was
    // freed in between.
    return now > before ? now - before : 0;
}

// The fixed seeds of a test, plus VT_FUZZ_EXTRA_SEEDS=N more (from 1000 on) for a longer hunt by hand.
std::vector<std::uint64_t> seeds(std::initializer_list<std::uint64_t> fixed)
{
    // With VT_FUZZ_EXTRA_SEEDS=2 and fixed seeds 1, 2, 3 the result is 1, 2, 3, 1000, 1001.
    std::vector<std::uint64_t> all(fixed);
    if (const char* extra = std::getenv("VT_FUZZ_EXTRA_SEEDS")) {
        // Text that does not start with a number parses as 0 and adds no seeds.
        const auto count = std::strtoull(extra, nullptr, 10);
        for (std::uint64_t i = 0; i < count; ++i)
            all.push_back(1000 + i);
    }
    return all;
}

// A uniform index from 0 to below - 1. The caller must pass at least 1: with 0 the upper bound
// would wrap to the largest size_t.
std::size_t pick(Random& random, std::size_t below)
{
    // The standard leaves the distribution's algorithm to the library, so a seed replays the same
    // input only with the same standard library.
    return std::uniform_int_distribution<std::size_t>(0, below - 1)(random);
}

// A decimal number from one of four equally likely size classes, so that small, grid-sized, large
// and overflowing values all turn up often.
std::string number(Random& random)
{
    switch (pick(random, 4)) {
    case 0: return std::to_string(pick(random, 10));
    case 1: return std::to_string(pick(random, 300));
    case 2: return std::to_string(random() % 100000);
    // One digit repeated 1 to 40 times; 25 sevens, for example, do not fit in 64 bits.
    default: return std::string(1 + pick(random, 40), char('0' + pick(random, 10))); // far past any integer
    }
}

// Builds 0 to `most` parameters. A separator goes before each one except the first, and one field
// in six stays empty, so three parameters can come out as "12;;7".
std::string params(Random& random, std::size_t most)
{
    std::string out;
    const std::size_t count = pick(random, most + 1);
    for (std::size_t i = 0; i < count; ++i) {
        // One separator in five is a colon, which mixes sub-parameters into lists whose sequence
        // may not expect them.
        if (i)
            out += pick(random, 5) == 0 ? ':' : ';';
        if (pick(random, 6))
            out += number(random);
    }
    return out;
}

// Encodes one code point by its range and does not reject surrogates: U+D800 becomes ED A0 80,
// which a UTF-8 decoder has to treat as invalid. The caller keeps cp below 0x110000.
std::string utf8(char32_t cp)
{
    std::string out;
    if (cp < 0x80) {
        out += char(cp);
    } else if (cp < 0x800) {
        out += char(0xC0 | (cp >> 6));
        out += char(0x80 | (cp & 0x3F));
    } else if (cp < 0x10000) {
        // U+4E00 gives E4 here, then B8 from the middle six bits and 80 from the low six.
        out += char(0xE0 | (cp >> 12));
        out += char(0x80 | ((cp >> 6) & 0x3F));
        out += char(0x80 | (cp & 0x3F));
    } else {
        // U+1F600 gives F0, then 9F, 98 and 80.
        out += char(0xF0 | (cp >> 18));
        out += char(0x80 | ((cp >> 12) & 0x3F));
        out += char(0x80 | ((cp >> 6) & 0x3F));
        out += char(0x80 | (cp & 0x3F));
    }
    return out;
}

// Text where width or clustering is hard: wide characters, combining marks, joined emoji, flags,
// jamo and conjuncts. The lone joiner, variation selector and regional indicator can attach to
// whatever the previous piece left in the grid.
const char* const interestingText[] = {
    "hello", "\t", "\r\n", "\n", "\b", "\x7F", "\u4E00\u4E8C", "e\u0301\u0302\u0303", "\U0001F600",
    "\u263A\uFE0F", "\U0001F468\u200D\U0001F469\u200D\U0001F467", "\U0001F1E9\U0001F1EA", "\U0001F1E9",
    "\u1100\u1161\u11A8", "\u200D", "\uFE0F", "\U0001F44D\U0001F3FD", "\u0915\u094D\u0937",
};

// Stray continuation bytes, overlong forms, surrogates, values past U+10FFFF, bytes UTF-8 does not
// use, and characters cut short. The cut ones end at the string's end, or run into an ASCII letter
// or an escape sequence, which must not be swallowed blindly.
const char* const invalidUtf8[] = {
    "\x80", "\xBF", "\xC0\x80", "\xC1\xBF", "\xE0\x80\x80", "\xED\xA0\x80", "\xED\xBF\xBF",
    "\xF0\x80\x80\x80", "\xF4\x90\x80\x80", "\xF5\x80\x80\x80", "\xFF", "\xFE", "\xE4\xB8", "\xF0\x9F\x98",
    "\xC3", "\xE4\xB8\x41", "\xF0\x9F\x1B[m",
};

const char csiFinals[] = "@ABCDEFGHIJKLMPSTXZ`abcdefghilmnpqrstuxz{|}~";
// Real private markers mixed with intermediate bytes such as "$" and a space. The latter normally
// follow the parameters; here they come first, which makes the sequence malformed.
const char* const csiPrivate[] = {"", "?", ">", "<", "=", "!", " ", "$", "'", "\"", "*"};

// One random piece of program output: text, a control, or a sequence of any family, valid or not.
std::string randomSequence(Random& random)
{
    // Twenty equally likely draws; plain text and general CSI sequences take two each, so they are
    // twice as common as the other kinds.
    switch (pick(random, 20)) {
    case 0:
    case 1: {
        std::string out;
        // The length is drawn once, as the loop's start value. The 95 characters run from 0x20 to
        // 0x7E.
        for (std::size_t i = pick(random, 40); i > 0; --i)
            out += char(0x20 + pick(random, 95));
        return out;
    }
    case 2: return interestingText[pick(random, std::size(interestingText))];
    case 3: return invalidUtf8[pick(random, std::size(invalidUtf8))];
    // The range includes the surrogates, so this now and then yields invalid UTF-8 as well.
    case 4: return utf8(static_cast<char32_t>(pick(random, 0x110000)));
    case 5: return std::string(1, char(pick(random, 0x20))); // C0
    // The byte after ESC runs from 0x20 to 0x7E and so can be "[", "]", "P" or "_". Those leave a
    // sequence open, and the next piece written becomes its content.
    case 6: return "\x1B" + std::string(1, char(0x20 + pick(random, 0x5F))); // ESC x
    case 7:
    case 8: {
        // CSI with any private marker, parameters (some huge) and intermediates.
        std::string out = "\x1B[";
        out += csiPrivate[pick(random, std::size(csiPrivate))];
        out += params(random, 8);
        if (pick(random, 6) == 0)
            out += char(0x20 + pick(random, 16));
        // The size is reduced by one so that the array's closing NUL is not picked as a final
        // byte.
        out += csiFinals[pick(random, sizeof csiFinals - 1)];
        return out;
    }
    case 9: {
        // SGR with colours in every form.
        static const char* const forms[] = {"38;5;", "48;5;", "58;5;", "38;2;", "48:2::", "38:2:0:", "4:", "58:2::"};
        std::string out = "\x1B[";
        out += forms[pick(random, std::size(forms))];
        // Random parameters follow a fixed start, so a colour can have too few components, too
        // many, or values past 255.
        out += params(random, 6);
        return out + "m";
    }
    case 10: {
        // DEC private modes, alternate screens included.
        static const int modes[] = {1, 3, 5, 6, 7, 12, 25, 45, 47, 66, 69, 1000, 1002, 1003, 1004, 1005,
            1006, 1015, 1016, 1047, 1048, 1049, 2004, 2026, 2027, 9001, 0, 65535};
        return "\x1B[?" + std::to_string(modes[pick(random, std::size(modes))]) + (pick(random, 2) ? "h" : "l");
    }
    case 11: {
        // Margins and scrolling inside them.
        std::string out = "\x1B[" + number(random) + ";" + number(random) + "r";
        // By xterm's convention this form sets left and right margins only while mode 69 is on,
        // which the mode case above can switch. The two numbers are drawn independently, so a
        // range may be reversed or lie outside the grid.
        if (pick(random, 2))
            out += "\x1B[" + number(random) + ";" + number(random) + "s";
        // ESC D is spelled with \x44 because a hex escape takes in all the hex digits after it:
        // "\x1BD" would be read as one oversized character.
        static const char* const moves[] = {"\x1B\x44", "\x1BM", "\x1B[S", "\x1B[T", "\x1B[L", "\x1B[M", "\n\n\n"};
        return out + moves[pick(random, std::size(moves))];
    }
    case 12: {
        // OSC of the families the engine acts on, sometimes unterminated, sometimes long.
        static const char* const heads[] = {"0;", "2;", "4;", "4;1;?", "7;file://host/tmp", "8;;", "8;id=x;http://e/",
            "9;", "10;?", "11;?", "12;?", "52;c;", "104;", "110", "112", "133;A", "133;B", "133;C;cmdline=ls",
            "133;D;1", "777;notify;t;b", "22;pointer", "1337;"};
        std::string out = "\x1B]";
        out += heads[pick(random, std::size(heads))];
        // The body is one letter repeated, up to 4999 times in a third of the cases and up to 19
        // times otherwise.
        out += std::string(pick(random, 3) == 0 ? pick(random, 5000) : pick(random, 20), char('a' + pick(random, 26)));
        // BEL, ST, nothing, the single-byte ST, and CAN. With no ending the string stays open and
        // takes in the following pieces until something ends it.
        static const char* const ends[] = {"\x07", "\x1B\\", "", "\x9C", "\x18"};
        return out + ends[pick(random, std::size(ends))];
    }
    case 13: {
        // DCS, APC, PM, SOS strings, nested in one another.
        static const char* const opens[] = {"\x1BP", "\x1B_", "\x1B^", "\x1BX", "\x1BP$q", "\x1BP+q", "\x1B_G"};
        std::string out;
        // Opens one to four strings without closing any in between; half of the results also lack
        // the final terminator.
        for (std::size_t i = 1 + pick(random, 4); i > 0; --i) {
            out += opens[pick(random, std::size(opens))];
            out += params(random, 3);
            out += std::string(pick(random, 50), char('0' + pick(random, 70)));
        }
        return pick(random, 2) ? out + "\x1B\\" : out;
    }
    case 14: {
        // Repeat and insert/delete/erase with counts far beyond the grid.
        static const char* const finals[] = {"b", "@", "P", "X", "L", "M", "K", "J", "?J", "?K", "G", "d", "I", "Z"};
        const std::string final = finals[pick(random, std::size(finals))];
        const std::string prefix = final[0] == '?' ? "\x1B[?" : "\x1B[";
        // The leading "x" gives the repeat sequence a character to repeat. A "?" has to stand
        // before the number, so "?J" with 7 becomes ESC [ ? 7 J.
        return "x" + prefix + number(random) + (final[0] == '?' ? final.substr(1) : final);
    }
    case 15: {
        // Charsets and shifts.
        static const char* const pieces[] = {"\x1B(0", "\x1B(B", "\x1B)0", "\x1B*A", "\x1B+0", "\x0E", "\x0F",
            "\x1Bn", "\x1Bo", "\x1BN", "\x1BO", "lqqk", "\x1B%G", "\x1B%@"};
        return pieces[pick(random, std::size(pieces))];
    }
    case 16: {
        // Kitty keyboard flag stack, pushed and popped past its depth.
        static const char* const pieces[] = {"\x1B[>1u", "\x1B[>31u", "\x1B[<u", "\x1B[<99u", "\x1B[=5;2u", "\x1B[?u",
            "\x1B[>4;2m", "\x1B[>4m"};
        return pieces[pick(random, std::size(pieces))];
    }
    case 17: {
        // Queries, plain or with bodies full of control bytes and capability names.
        static const char* const pieces[] = {"\x1B[c", "\x1B[>c", "\x1B[=c", "\x1B[5n", "\x1B[6n", "\x1B[?6n",
            "\x1B[?2004$p", "\x1B[4$p", "\x1B[>q", "\x1B[18t", "\x1B[14t", "\x1B[16t", "\x1B[?996n", "\x1B[?u",
            "\x1BP$qm\x1B\\", "\x1BP$q q\x1B\\", "\x1BP$qr\x1B\\", "\x1BP+q544E;436F\x1B\\", "\x1B]4;1;?\x07",
            "\x1B]11;?\x1B\\", "\x1B_Gi=3,a=q;AAAA\x1B\\"};
        // Half of the draws send a complete query; the rest assemble one from an opening, names
        // and stray bytes.
        if (pick(random, 2))
            return pieces[pick(random, std::size(pieces))];
        static const char* const opens[] = {"\x1BP+q", "\x1BP$q", "\x1B]4;", "\x1B]10;", "\x1B_Gi=1,a=q,", "\x1B[?"};
        static const char* const names[] = {"544E", "436f", "636F6C6F7273", "6E616D65", "kcuu1", ";", "?", "=", "\r", "\n"};
        std::string out = opens[pick(random, std::size(opens))];
        // About one part in three is a random byte, control bytes included. A reply that echoed
        // such a byte back would be caught by replyFault.
        for (std::size_t i = pick(random, 12); i > 0; --i)
            out += pick(random, 3) ? std::string(names[pick(random, std::size(names))]) : std::string(1, char(random() & 0xFF));
        return out + (pick(random, 4) ? "\x1B\\" : "\x07");
    }
    case 18: {
        // Cursor save/restore, tabs, reset.
        static const char* const pieces[] = {"\x1B" "7", "\x1B" "8", "\x1B[s", "\x1B[u", "\x1BH", "\x1B[3g", "\x1B[0g",
            "\x1B[!p", "\x1B" "c", "\x1B#8", "\x1B[?1049h\x1B[2J", "\x1B[?1049l"};
        return pieces[pick(random, std::size(pieces))];
    }
    default: {
        // Raw random bytes.
        std::string out;
        for (std::size_t i = pick(random, 16); i > 0; --i)
            out += char(random() & 0xFF);
        return out;
    }
    }
}

// What is wrong with one reply, if anything: each is one CSI, DCS, OSC or APC sequence, with no C0
// or C1 byte between its introducer and its terminator.
std::optional<std::string> replyFault(std::string_view reply)
{
    // C0, DEL and the C1 range 0x80 to 0x9F. Bytes are tested singly, so a UTF-8 continuation byte
    // in that range counts as a control too.
    const auto control = [](unsigned char c) { return c < 0x20 || c == 0x7F || (c >= 0x80 && c <= 0x9F); };
    // The shortest reply accepted is ESC, a kind byte and one more byte, so reading index 1 below
    // is within bounds.
    if (reply.size() < 3 || reply[0] != '\x1B')
        return "no introducer";
    const char kind = reply[1];
    std::string_view body = reply.substr(2);
    if (kind == '[') {
        std::size_t i = 0;
        // Steps over parameter bytes, then intermediates, which must come in that order. In ESC [
        // ? 2 0 0 4 ; 2 $ y the first loop stops at "$" and the second at "y".
        while (i < body.size() && body[i] >= 0x30 && body[i] <= 0x3F)
            ++i;
        while (i < body.size() && body[i] >= 0x20 && body[i] <= 0x2F)
            ++i;
        // The length test comes first: if no final byte is left, i equals body.size() and body[i]
        // must not be read. It also rejects two sequences joined in one reply, because the first
        // final byte is then not the last byte.
        if (i + 1 != body.size() || body[i] < 0x40 || body[i] > 0x7E)
            return "a CSI sequence that does not end at its final byte";
        return std::nullopt;
    }
    if (kind != 'P' && kind != ']' && kind != '_')
        return "an unknown introducer";
    // The terminator is removed before the body is scanned, as its own ESC or BEL would count as a
    // control byte. BEL is accepted for OSC alone.
    if (body.ends_with("\x1B\\"))
        body.remove_suffix(2);
    else if (kind == ']' && body.ends_with('\x07'))
        body.remove_suffix(1);
    else
        return "no terminator";
    for (const char c : body) {
        if (control(static_cast<unsigned char>(c)))
            return "control byte " + std::to_string(static_cast<unsigned char>(c)) + " inside";
    }
    return std::nullopt;
}

// One terminal with the listeners and readers a real program would attach. Its methods use fatal
// assertions, which leave only the method they are in, so callers wrap them in
// ASSERT_NO_FATAL_FAILURE to stop the test. The callbacks hold `this`, so a harness must stay
// where it was constructed.
class Harness {
public:
    Harness(std::uint16_t columns, std::uint16_t rows, std::uint64_t scrollback) : terminal(columns, rows)
    {
        terminal.set(vt::Option::scrollbackLimit, scrollback);
        // A fatal assertion in here would leave just the lambda, so the first fault is stored and
        // write() asserts on it later. Each call has to deliver one whole reply, since the bytes
        // are judged on their own.
        terminal.callbacks.writeBack = [this](vt::Terminal&, std::span<const std::uint8_t> bytes) {
            replyBytes += bytes.size();
            const std::string_view reply(reinterpret_cast<const char*>(bytes.data()), bytes.size());
            if (auto fault = replyFault(reply); fault && badReply.empty())
                badReply = *fault + ": " + testing::PrintToString(std::string(reply));
        };
        terminal.callbacks.titleChanged = [this](vt::Terminal& t) { titleBytes = std::max(titleBytes, t.title().size()); };
        // The sizes are read and dropped; what matters is that the objects can still be read while
        // the callback runs.
        terminal.callbacks.workingDirectoryChanged = [](vt::Terminal& t) { (void)t.workingDirectory().size(); };
        terminal.callbacks.bell = [](vt::Terminal&) {};
        terminal.callbacks.desktopNotification = [](vt::Terminal&, const vt::Notification& n) {
            (void)(n.title.size() + n.body.size());
        };
        terminal.callbacks.semanticPrompt = [](vt::Terminal&, const vt::SemanticPrompt& p) { (void)p.command.size(); };
    }

    // Writes in chunks cut at random places, so sequences are split everywhere; the screen must be
    // sound after every step.
    void write(Random& random, std::string_view bytes)
    {
        // Keeps the whole input for failure messages, because `bytes` shrinks to nothing in the
        // loop.
        const std::string_view all = bytes;
        while (!bytes.empty()) {
            // 1 to 97 bytes, or what is left. A cut can fall inside an escape sequence or a
            // multi-byte character, so parser state has to survive between writes.
            const std::size_t chunk = std::min(bytes.size(), 1 + pick(random, 97));
            terminal.write(bytes.substr(0, chunk));
            bytes.remove_prefix(chunk);
        }
        // The checks run once per call, after the last chunk, when the input may have left a
        // sequence unfinished.
        ASSERT_TRUE(vt::test::screenIsSound(terminal));
        ASSERT_TRUE(vt::test::styleCountsAreExact(terminal)) << "after " << testing::PrintToString(std::string(all));
        ASSERT_TRUE(vt::test::linkAndClusterTablesAreExact(terminal)) << "after " << testing::PrintToString(std::string(all));
        ASSERT_EQ(badReply, "") << "after " << testing::PrintToString(std::string(all));
    }

    void resize(Random& random)
    {
        // One draw in five gives a width of 1 to 3, where a wide character barely fits or does not
        // fit at all. Other widths reach 240; rows are drawn the same way up to 80.
        const auto columns = static_cast<std::uint16_t>(pick(random, 5) == 0 ? 1 + pick(random, 3) : 1 + pick(random, 240));
        const auto rows = static_cast<std::uint16_t>(pick(random, 5) == 0 ? 1 + pick(random, 3) : 1 + pick(random, 80));
        terminal.resize(vt::ColumnCount(columns), vt::RowCount(rows), 8, 16);
        // The exact size is expected back, so the ranges above must stay within the engine's own
        // limits, past which it clamps.
        EXPECT_EQ(terminal.columns(), columns);
        EXPECT_EQ(terminal.rows(), rows);
        ASSERT_TRUE(vt::test::screenIsSound(terminal));
        ASSERT_TRUE(vt::test::styleCountsAreExact(terminal));
        ASSERT_TRUE(vt::test::linkAndClusterTablesAreExact(terminal));
    }

    // Reads everything a renderer and the grid callers read, so stale state shows up under ASan.
    void check(Random& random)
    {
        const auto columns = terminal.columns();
        const auto rows = terminal.rows();
        const vt::Point cursor = terminal.cursor();
        ASSERT_LT(cursor.column, columns);
        ASSERT_LT(cursor.row, rows);
        const vt::Scrollbar bar = terminal.scrollbar();
        ASSERT_EQ(bar.length, rows);
        // The viewport must lie inside the rows that exist. With 24 rows and a limit of 500, the
        // total may be at most 524.
        ASSERT_LE(bar.offset + bar.length, bar.total);
        ASSERT_LE(bar.total, rows + terminal.scrollbackLimit());
        ASSERT_LE(terminal.title().size(), vt::limits::maxTitleBytes);
        ASSERT_TRUE(vt::test::screenIsSound(terminal, true));

        // The same render state is updated at every check, so it has to follow the resizes and
        // screen switches made since the last one.
        ASSERT_TRUE(render.update(terminal));
        ASSERT_EQ(render.rows(), rows);
        for (std::uint16_t row = 0; row < render.rows(); ++row) {
            const vt::RenderRow& r = render.row(row);
            ASSERT_EQ(r.cells().size(), columns);
            for (std::size_t column = 0; column < columns; ++column) {
                // One base character plus the most extra code points a cluster may keep.
                ASSERT_LE(r.graphemes(column).size(), 1 + vt::limits::maxGraphemeExtra);
                (void)r.foreground(column);
                (void)r.background(column);
            }
        }
        render.clean();
        (void)terminal.viewportText();

        // The assertions above guarantee at least one column and one row, so neither pick gets 0.
        const vt::Point point{vt::PointSpace::screen, vt::Column(static_cast<std::uint16_t>(pick(random, columns))),
            vt::Row(static_cast<std::uint32_t>(pick(random, static_cast<std::size_t>(bar.total))))};
        if (auto ref = terminal.gridRef(point)) {
            (void)terminal.graphemes(*ref);
            (void)terminal.hyperlinkUri(*ref);
            (void)terminal.cellStyle(*ref);
            // Turning the cell reference back into a point must give the point it came from.
            const auto back = terminal.pointFromGridRef(*ref, vt::PointSpace::screen);
            ASSERT_TRUE(back.has_value());
            EXPECT_EQ(*back, point);
            // At most 16 cells are tracked, and they are kept for the harness's lifetime, so later
            // output, pruning and resizes happen while they are held.
            if (tracked.size() < 16)
                tracked.push_back({terminal.track(*ref), terminal.isAlternateScreen()});
        }
        // A tracked cell's point is in its own screen's space; only the active screen's can be
        // checked against the scrollbar.
        for (const auto& [ref, onAlternate] : tracked) {
            if (onAlternate != terminal.isAlternateScreen())
                continue;
            // A tracked cell may have no point any more, and that is accepted; a point that is
            // given must lie in the current grid.
            if (auto at = ref.point(vt::PointSpace::screen)) {
                EXPECT_LT(at->column, columns);
                EXPECT_LT(at->row, terminal.scrollbar().total);
            }
        }
        // Sometimes moves the viewport by -20 to 20 rows or back to the bottom, so that later
        // writes also happen while it is scrolled away.
        if (pick(random, 4) == 0)
            terminal.scrollViewport(vt::ScrollRequest::delta, static_cast<std::int64_t>(pick(random, 41)) - 20);
        else if (pick(random, 4) == 0)
            terminal.scrollViewport(vt::ScrollRequest::bottom);
    }

    // Declared before the render state and the tracked cells, so it is destroyed after them.
    vt::Terminal terminal;
    vt::RenderState render;
    std::vector<std::pair<vt::TrackedRef, bool>> tracked; // with: made on the alternate screen
    // Adds up over the harness's whole life, so a limit on it covers all the writes made so far.
    std::size_t replyBytes = 0;
    std::string badReply; // the first reply that is not a well-formed sequence
    std::size_t titleBytes = 0;
};

// Pure noise, mostly invalid UTF-8 with chance control bytes. Round 0 already checks and resizes,
// so a fresh terminal is covered too.
TEST(Fuzz, RandomBytes)
{
    for (std::uint64_t seed : seeds({1, 2, 3})) {
        SCOPED_TRACE(testing::Message() << "seed " << seed);
        Random random(seed);
        Harness harness(80, 24, 500);
        for (int round = 0; round < 150; ++round) {
            std::string bytes(1 + pick(random, 4096), '\0');
            for (auto& byte : bytes)
                byte = char(random() & 0xFF);
            ASSERT_NO_FATAL_FAILURE(harness.write(random, bytes));
            if (round % 10 == 0) {
                ASSERT_NO_FATAL_FAILURE(harness.check(random));
            }
            if (round % 25 == 0) {
                ASSERT_NO_FATAL_FAILURE(harness.resize(random));
            }
        }
        ASSERT_NO_FATAL_FAILURE(harness.check(random));
    }
}

TEST(Fuzz, RandomSequencesWithResizes)
{
    // Taken before any harness exists. Each one is destroyed at the end of its seed's pass, so the
    // comparison after the loop sees just what outlived them.
    const std::size_t before = __sanitizer_get_current_allocated_bytes();
    const std::size_t mappedBefore = vt::mappedPageBytes();
    for (std::uint64_t seed : seeds({11, 12, 13, 14})) {
        SCOPED_TRACE(testing::Message() << "seed " << seed);
        Random random(seed);
        Harness harness(80, 24, 1000);
        for (int round = 0; round < 4000; ++round) {
            ASSERT_NO_FATAL_FAILURE(harness.write(random, randomSequence(random)));
            if (round % 200 == 0) {
                ASSERT_NO_FATAL_FAILURE(harness.check(random));
            }
            // Resizes fall on rounds 250, 750 and so on, which are not multiples of 200, so
            // several writes separate them from the checks.
            if (round % 500 == 250) {
                ASSERT_NO_FATAL_FAILURE(harness.resize(random));
            }
        }
        ASSERT_NO_FATAL_FAILURE(harness.check(random));
        // Replies can only be as many as the queries sent; a reply loop would show here.
        EXPECT_LT(harness.replyBytes, std::size_t{4000} * 256);
    }
    EXPECT_LT(growthSince(before), std::size_t{16} << 20)
        << "memory kept after the terminals are gone";
    // Page memory has its own counter and must return exactly to its starting value, while the
    // heap is allowed 16 MiB of slack.
    EXPECT_EQ(vt::mappedPageBytes(), mappedBefore) << "page memory kept after the terminals are gone";
}

// Once the scrollback is full, more output must not take more memory.
TEST(Fuzz, ScrollbackStaysWithinItsLimit)
{
    Random random(21);
    Harness harness(120, 40, 2000);
    std::string line;
    const auto feed = [&](int from, int to) {
        for (int i = from; i < to; ++i) {
            line = "\x1B[3" + std::to_string(i % 8) + "m" + std::to_string(i) + " \u4E00 e\u0301 \U0001F600 ";
            line += "\x1B]8;;http://example.org/" + std::to_string(i % 50) + "\x1B\\link\x1B]8;;\x1B\\\r\n";
            harness.terminal.write(line);
        }
    };
    // Taken after the harness is built, so only what the output adds is counted.
    const std::size_t before = __sanitizer_get_current_allocated_bytes();
    feed(0, 6000); // three times the limit: the scrollback is full and pruning
    const std::size_t full = growthSince(before);
    feed(6000, 12000);
    // Runs before the last measurement, so the memory the render state takes must fit in the 2 MiB
    // allowance too.
    ASSERT_NO_FATAL_FAILURE(harness.check(random));
    const vt::Scrollbar bar = harness.terminal.scrollbar();
    // 12000 lines overfill the scrollback, so the total is exactly the 40 visible rows plus the
    // full limit.
    EXPECT_EQ(bar.total, 40u + 2000u);
    EXPECT_LT(growthSince(before), full + (std::size_t{2} << 20)) << "kept " << full << " bytes after 6000 lines";
    EXPECT_LT(full, std::size_t{32} << 20);
}

// Every cell with its own style, hyperlink and long cluster, so pages run out of each kind of room.
TEST(Fuzz, PageCapacityPressure)
{
    Random random(81);
    Harness harness(200, 50, 400);
    const std::size_t before = __sanitizer_get_current_allocated_bytes();
    std::string out;
    for (int cell = 0; cell < 5000; ++cell) {
        out.clear();
        // The first two components count the cell in base 256, so no two of the 5000 colours
        // match: cell 300 gives 44 and 1. The third is random.
        out += "\x1B[38;2;" + std::to_string(cell % 256) + ";" + std::to_string((cell / 256) % 256) + ";" +
            std::to_string(random() % 256) + "m";
        // Both the id and the address contain the cell number, so no two links can share an entry.
        if (cell % 3 == 0)
            out += "\x1B]8;id=" + std::to_string(cell) + ";http://example.org/" + std::to_string(cell) + "\x1B\\";
        out += cell % 5 == 0 ? "\u4E00" : "e";
        for (std::size_t marks = pick(random, 40); marks > 0; --marks)
            out += "\u0301";
        if (cell % 3 == 0)
            out += "\x1B]8;;\x1B\\";
        harness.terminal.write(out);
        // After 1250, 2500, 3750 and 5000 cells. The check comes first, to read the crowded pages
        // before the resize rearranges them.
        if (cell % 1250 == 1249) {
            ASSERT_NO_FATAL_FAILURE(harness.check(random));
            ASSERT_NO_FATAL_FAILURE(harness.resize(random));
        }
    }
    ASSERT_NO_FATAL_FAILURE(harness.check(random));
    EXPECT_LT(growthSince(before), std::size_t{64} << 20);
}

// Strings that never end are cut off at their bound; the terminal keeps working afterwards.
TEST(Fuzz, EndlessStringsAreCutOff)
{
    static const char* const openers[] = {"\x1B]2;", "\x1B]8;;http://", "\x1B]52;c;", "\x1BPq", "\x1B_Ga=T;",
        "\x1B^", "\x1BX", "\x1B]133;C;cmdline="};
    Random random(31);
    for (const char* opener : openers) {
        SCOPED_TRACE(testing::PrintToString(std::string(opener)));
        Harness harness(80, 24, 100);
        // Allocated before the count is taken, so the test's own buffer is not mistaken for
        // growth.
        const std::string chunk(64 * 1024, 'A');
        const std::size_t before = __sanitizer_get_current_allocated_bytes();
        harness.terminal.write(opener);
        for (int i = 0; i < 48; ++i) // 3 MiB, far past every bound
            harness.terminal.write(chunk);
        // The limit is a third of what was sent, so keeping the whole string would fail.
        EXPECT_LT(growthSince(before), std::size_t{1} << 20);
        // ST closes the string if it is still open; without it, the clear and the text could be
        // taken as more of its content.
        harness.terminal.write("\x1B\\\x1B[H\x1B[2Jok");
        EXPECT_EQ(harness.terminal.rowText(vt::PointSpace::active, vt::Row(0)), "ok");
        EXPECT_LE(harness.terminal.title().size(), vt::limits::maxTitleBytes);
        ASSERT_NO_FATAL_FAILURE(harness.check(random));
    }
}

TEST(Fuzz, HugeParameters)
{
    // Values at and past the 32-bit edge matter most: 4294967296 and 4294967297 would wrap to 0
    // and 1, and look like ordinary parameters.
    static const char* const inputs[] = {
        "\x1B[99999999999999999999999999999;99999999999999999999999999H",
        "\x1B[4294967296;4294967297r\n\n\n",
        "\x1B[?69h\x1B[4294967295;4294967295s\x1B[99999@",
        "x\x1B[999999999b",
        "\x1B[999999999@\x1B[999999999P\x1B[999999999X",
        "\x1B[999999999L\x1B[999999999M\x1B[999999999S\x1B[999999999T",
        "\x1B[999999999I\x1B[999999999Z\x1B[999999999E\x1B[999999999F",
        "\x1B[99999999 q\x1B[99999999t\x1B[?99999999h\x1B[99999999h",
        "\x1B[38;5;99999999m\x1B[48;2;999;999;999m\x1B[58:2::99999:1:1m\x1B[4:99999m",
        "\x1B[=99999999;99999999u\x1B[>99999999u\x1B[<99999999u",
        "\x1B[99999999;99999999;99999999;99999999;99999999$r",
        "\x1B[99999999;99999999;99999999;99999999$v",
        "\x1B]4;99999999;rgb:ff/ff/ff\x07\x1B]4;-1;?\x07",
    };
    Random random(41);
    for (const char* input : inputs) {
        SCOPED_TRACE(testing::PrintToString(std::string(input)));
        Harness harness(80, 24, 100);
        harness.terminal.write("before\r\n");
        harness.terminal.write(input);
        ASSERT_NO_FATAL_FAILURE(harness.check(random));
        // Margins, mode 69 and style are reset before the cursor goes home, because the input may
        // have changed them and the text has to land in row 0.
        harness.terminal.write("\x1B[r\x1B[?69l\x1B[0m\x1B[H\x1B[2Jafter");
        EXPECT_EQ(harness.terminal.rowText(vt::PointSpace::active, vt::Row(0)), "after");
    }
    // A parameter list far longer than the parser keeps.
    Harness harness(80, 24, 100);
    std::string many = "\x1B[";
    for (int i = 0; i < 100000; ++i)
        many += "1;";
    harness.terminal.write(many + "m");
    // The same length as sub-parameters of a single parameter, which a limit on semicolons alone
    // would not stop.
    std::string colons = "\x1B[38";
    for (int i = 0; i < 100000; ++i)
        colons += ":2";
    harness.terminal.write(colons + "m");
    ASSERT_NO_FATAL_FAILURE(harness.check(random));
}

TEST(Fuzz, DeepNesting)
{
    // The last unit holds the single-byte forms of the DCS, OSC and APC introducers.
    static const char* const units[] = {"\x1BP", "\x1B_", "\x1B]", "\x1B[", "\x1B^", "\x1BP\x1B]\x1B_\x1B^\x1BX",
        "\x1B[?", "\x1BP1;2|\x1B[", "\x90\x9D\x9F"};
    Random random(51);
    for (const char* unit : units) {
        SCOPED_TRACE(testing::PrintToString(std::string(unit)));
        Harness harness(80, 24, 100);
        std::string nested;
        for (int i = 0; i < 100000; ++i)
            nested += unit;
        const std::size_t before = __sanitizer_get_current_allocated_bytes();
        ASSERT_NO_FATAL_FAILURE(harness.write(random, nested));
        // The unit with five openers makes 500000 of them, so keeping even three bytes for each
        // would pass this limit.
        EXPECT_LT(growthSince(before), std::size_t{1} << 20);
        // CAN ends any sequence (and any unfinished UTF-8 character).
        harness.terminal.write("\x18");
        EXPECT_TRUE(harness.terminal.atBoundary());
        harness.terminal.write("\x1B\\\x1B[H\x1B[2Jok");
        EXPECT_EQ(harness.terminal.rowText(vt::PointSpace::active, vt::Row(0)), "ok");
        ASSERT_NO_FATAL_FAILURE(harness.check(random));
    }
}

TEST(Fuzz, InvalidUtf8EverywhereKeepsTheGridSound)
{
    Random random(61);
    // One small terminal serves all the rounds, so row ends and scrolling come often, and a
    // character cut short meets the piece written after it.
    Harness harness(40, 10, 200);
    for (int round = 0; round < 20000; ++round) {
        std::string piece = invalidUtf8[pick(random, std::size(invalidUtf8))];
        if (pick(random, 3) == 0)
            piece += interestingText[pick(random, std::size(interestingText))];
        ASSERT_NO_FATAL_FAILURE(harness.write(random, piece));
        if (round % 1000 == 0) {
            ASSERT_NO_FATAL_FAILURE(harness.check(random));
        }
        if (round % 3000 == 1500) {
            ASSERT_NO_FATAL_FAILURE(harness.resize(random));
        }
    }
    // The last piece may have left a character unfinished; CAN drops it, so the parser must then
    // be between sequences.
    harness.terminal.write("\x18");
    EXPECT_TRUE(harness.terminal.atBoundary());
    ASSERT_NO_FATAL_FAILURE(harness.check(random));
}

// Random kitty graphics commands: transmissions (chunked or not, valid or not), placements,
// deletions, queries, with the screens switched and resized between. The storage stays within
// its bounds and placements keep pointing into their page list.
std::string randomKittyCommand(Random& random)
{
    // Extra keys are drawn from here and may repeat one already written, such as "i" or "s", which
    // gives commands that contradict themselves.
    static const char keys[] = "aqftsvSOiIpomxywhXYcrCUzPQHVd";
    static const char* const actions[] = {"t", "T", "p", "d", "q", "f", "x"};
    static const char* const targets[] = {"a", "A", "i", "I", "n", "N", "c", "C", "p", "P", "q", "Q", "x", "X", "y", "Y", "z", "Z", "r", "R", "f"};
    std::string control = "a=" + std::string(actions[pick(random, std::size(actions))]);
    if (pick(random, 10) < 7)
        control += ",i=" + std::to_string(1 + pick(random, 6)); // ids that meet again
    // Picks the pixel format: 24 with three bytes a pixel, or 32 with four.
    const bool raw = pick(random, 2) == 0;
    std::size_t exact = 0; // payload length of a complete image, in base64
    if (pick(random, 3)) {
        const auto w = 1 + pick(random, 12);
        const auto h = 1 + pick(random, 12);
        control += ",f=" + std::string(raw ? "24" : "32") + ",s=" + std::to_string(w) + ",v=" + std::to_string(h);
        // Base64 turns each started group of 3 bytes into 4 characters. A 5 by 1 image in format
        // 32 has 20 bytes, so (20 + 2) / 3 = 7 groups, or 28 characters.
        exact = (w * h * (raw ? 3 : 4) + 2) / 3 * 4;
    }
    for (std::size_t i = pick(random, 6); i > 0; --i) {
        const char key = keys[pick(random, sizeof keys - 1)];
        std::string value;
        switch (pick(random, 4)) {
        case 0: value = std::to_string(pick(random, 4)); break;
        case 1: value = std::to_string(pick(random, 40)); break;
        case 2: value = number(random); break;
        // Key "d" gets a deletion target; other keys get a letter, which is the wrong kind of
        // value wherever a number is expected.
        default: value = key == 'd' ? targets[pick(random, std::size(targets))] : std::string(1, char('a' + pick(random, 26)));
        }
        control += std::string(",") + key + "=" + value;
    }
    std::string payload;
    static const char alphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
    // Half of the sized images get the exact length; the others are usually too short or too long
    // for the size they declare.
    const std::size_t length = exact && pick(random, 2) ? exact : (pick(random, 3) == 0 ? pick(random, 3000) : pick(random, 800));
    // About one character in 200 comes from 0x21 to 0x7A and may be outside the base64 alphabet.
    // None is a control byte, so the payload cannot end the sequence early.
    for (std::size_t i = length; i > 0; --i)
        payload += pick(random, 200) == 0 ? char(0x21 + pick(random, 90)) : alphabet[pick(random, 64)];
    return "\x1B_G" + control + (payload.empty() ? "" : ";" + payload) + "\x1B\\";
}

// Checks the image storage of both screens, including the one not shown, since commands may have
// filled either before a switch.
void checkImages(vt::Terminal& terminal)
{
    for (vt::Screen* screen : {&terminal.core().primary, &terminal.core().alternate}) {
        const vt::ImageStorage& images = *screen->images;
        ASSERT_LE(images.totalBytes(), images.byteLimit());
        ASSERT_LE(images.images().size(), vt::limits::kittyMaxImages);
        ASSERT_LE(images.placements().size(), vt::limits::kittyMaxPlacements);
        // An unfinished transmission is not among the stored images yet, so its buffer is held to
        // a limit of its own.
        if (images.loading) {
            ASSERT_LE(images.loading->image.data.size(), vt::limits::kittyMaxImageBytes);
        }
        // Recounts the bytes and compares them with the storage's own total, so an image added,
        // replaced or deleted without updating the total shows up.
        std::size_t total = 0;
        for (const auto& [id, image] : images.images())
            total += image.data.size();
        ASSERT_EQ(total, images.totalBytes());
        for (const auto& [key, placement] : images.placements()) {
            // Deleting an image must take its placements with it; none may name an image that is
            // gone.
            ASSERT_NE(images.image(key.imageId), nullptr);
            // A valid pin must point to a node still in this screen's page list, even after
            // pruning or a resize. Other pins are not looked up.
            if (placement.pin && placement.pin->valid && placement.pin->node) {
                ASSERT_TRUE(screen->pages->screenRowOf(placement.pin->node, placement.pin->y).has_value());
            }
        }
    }
}

TEST(Fuzz, KittyGraphicsStayBounded)
{
    for (const auto seed : seeds({81, 82})) {
        SCOPED_TRACE(seed);
        Random random(seed);
        // A small grid with 50 lines of scrollback, so rows that hold placements soon scroll out
        // and are pruned.
        Harness harness(40, 12, 50);
        std::size_t maxPlacements = 0;
        harness.terminal.resize(vt::ColumnCount(40), vt::RowCount(12), 7, 15);
        for (int round = 0; round < 400; ++round) {
            ASSERT_NO_FATAL_FAILURE(harness.write(random, randomKittyCommand(random)));
            // The highest count is kept because a later deletion can leave none by the end.
            maxPlacements = std::max(maxPlacements, harness.terminal.core().screen().images->placements().size());
            if (pick(random, 4) == 0) {
                ASSERT_NO_FATAL_FAILURE(harness.write(random, randomSequence(random)));
            }
            if (pick(random, 40) == 0) {
                ASSERT_NO_FATAL_FAILURE(harness.write(random, pick(random, 2) ? "\x1B[?1049h" : "\x1B[?1049l"));
            }
            if (pick(random, 60) == 0) {
                ASSERT_NO_FATAL_FAILURE(harness.resize(random));
            }
            if (round % 25 == 0) {
                ASSERT_NO_FATAL_FAILURE(checkImages(harness.terminal));
                ASSERT_NO_FATAL_FAILURE(harness.check(random));
            }
        }
        ASSERT_NO_FATAL_FAILURE(checkImages(harness.terminal));
        EXPECT_GT(maxPlacements, 0u); // the commands did reach the storage
    }
}

// A transmission that never ends, placements by the thousand and images by the thousand meet
// their bounds.
TEST(Fuzz, KittyGraphicsFloodsAreCutOff)
{
    Random random(91);
    Harness harness(80, 24, 100);
    // Lowered to 1 MiB so that the limit is reached with little data. The image announced below
    // needs 1000 x 1000 x 4 bytes, nearly four times that.
    harness.terminal.core().primary.images->setByteLimit(std::size_t{1} << 20);
    const std::string chunk = "\x1B_Gm=1;" + std::string(4096, 'A') + "\x1B\\";
    const std::size_t before = __sanitizer_get_current_allocated_bytes();
    harness.terminal.write("\x1B_Ga=t,f=32,s=1000,v=1000,i=1,m=1;AAAA\x1B\\");
    for (int i = 0; i < 1000; ++i) // 4 MiB of base64, past the 1 MiB storage
        harness.terminal.write(chunk);
    EXPECT_LT(growthSince(before), std::size_t{3} << 20);
    // Going over the limit must drop the transmission completely, leaving neither an open buffer
    // nor a partial image.
    EXPECT_FALSE(harness.terminal.core().primary.images->loading.has_value());
    EXPECT_TRUE(harness.terminal.core().primary.images->images().empty());

    // One pixel of three bytes, which is exactly the four base64 characters "AAAA". The placements
    // below all refer to it.
    harness.terminal.write("\x1B_Ga=t,f=24,s=1,v=1,i=7;AAAA\x1B\\");
    // No placement id is given, so each command asks for a new one. C=1 keeps the cursor still and
    // q=2 suppresses replies.
    for (std::size_t i = 0; i < vt::limits::kittyMaxPlacements + 100; ++i)
        harness.terminal.write("\x1B_Ga=p,i=7,C=1,q=2\x1B\\");
    for (std::size_t i = 0; i < vt::limits::kittyMaxImages + 100; ++i)
        harness.terminal.write("\x1B_Ga=t,f=24,s=1,v=1,q=2;AAAA\x1B\\");
    ASSERT_NO_FATAL_FAILURE(checkImages(harness.terminal));
    // At three bytes an image, the count limit is reached well inside the byte limit, and the
    // storage must stay full at exactly that number.
    EXPECT_EQ(harness.terminal.core().primary.images->images().size(), vt::limits::kittyMaxImages);
    ASSERT_NO_FATAL_FAILURE(harness.check(random));
}

// Wide characters, graphemes and tracked cells through resizes of every size, both screens.
TEST(Fuzz, ResizeStorm)
{
    Random random(71);
    Harness harness(80, 24, 300);
    for (int round = 0; round < 200; ++round) {
        for (int i = 0; i < 8; ++i)
            ASSERT_NO_FATAL_FAILURE(harness.write(random, randomSequence(random)));
        // Ends each round's output with difficult text, so the resize that follows often has to
        // move wide characters and clusters.
        ASSERT_NO_FATAL_FAILURE(harness.write(random, interestingText[pick(random, std::size(interestingText))]));
        ASSERT_NO_FATAL_FAILURE(harness.resize(random));
        if (round % 20 == 0) {
            ASSERT_NO_FATAL_FAILURE(harness.check(random));
        }
    }
    // Sizes beyond the limits are clamped, never trusted.
    harness.terminal.resize(vt::ColumnCount(0), vt::RowCount(0));
    EXPECT_GE(harness.terminal.columns(), 1);
    EXPECT_GE(harness.terminal.rows(), 1);
    // The grid may now be a single column, where a character two columns wide cannot fit.
    harness.terminal.write("\U0001F600\u4E00ab");
    ASSERT_NO_FATAL_FAILURE(harness.check(random));
    harness.terminal.resize(vt::ColumnCount(65535), vt::RowCount(3));
    EXPECT_EQ(harness.terminal.columns(), vt::limits::maxColumns);
    // 65535 / 16 is 4095 rows, which may or may not exceed the limit, so only the upper bound is
    // checked.
    harness.terminal.resize(vt::ColumnCount(3), vt::RowCount(65535 / 16));
    EXPECT_LE(harness.terminal.rows(), vt::limits::maxRows);
    // Returns to a usual size, so the last check reads what survived both extremes.
    harness.terminal.resize(vt::ColumnCount(80), vt::RowCount(24));
    ASSERT_NO_FATAL_FAILURE(harness.check(random));
}

} // namespace
