// The parser on its own: boundaries, byte outcomes, bounds on hostile input.

#include "engine/Parser.h"
#include "engine/Tests/ScreenIntegrity.h"
#include "engine/Tests/TerminalTestSupport.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <random>

namespace {

struct Events {
    std::vector<std::string> log;
    void printAscii(const std::uint8_t* p, std::size_t n) { log.push_back("print:" + std::string(reinterpret_cast<const char*>(p), n)); }
    void printCodepoint(char32_t cp) { log.push_back("cp:" + std::to_string(cp)); }
    void printCodepoints(const char32_t* cps, std::size_t n)
    {
        for (std::size_t i = 0; i < n;) {
            if (cps[i] >= 0x80) {
                printCodepoint(cps[i++]);
                continue;
            }
            std::string run;
            for (; i < n && cps[i] < 0x80; ++i)
                run += static_cast<char>(cps[i]);
            log.push_back("print:" + run);
        }
    }
    void execute(std::uint8_t c) { log.push_back("exec:" + std::to_string(c)); }
    void escDispatch(const vt::Sequence& s) { log.push_back(std::string("esc:") + static_cast<char>(s.final)); }
    void csiDispatch(const vt::Sequence& s)
    {
        std::string e = "csi:";
        if (s.marker())
            e += static_cast<char>(s.marker());
        for (std::size_t i = 0; i < s.paramCount; ++i)
            e += (i ? (s.isSub(i) ? ":" : ";") : "") + std::to_string(s.params[i]);
        e += static_cast<char>(s.final);
        log.push_back(e);
    }
    void oscDispatch(std::string_view s, bool bel) { log.push_back("osc:" + std::string(s) + (bel ? "/bel" : "/st")); }
    void dcsDispatch(const vt::Sequence& s, std::string_view d) { log.push_back(std::string("dcs:") + static_cast<char>(s.final) + std::string(d)); }
    void apcDispatch(std::string_view d) { log.push_back("apc:" + std::string(d)); }
};

// The events with each CSI sequence's empty and sub-parameter bits and its parameter count.
struct ExactParams : Events {
    void csiDispatch(const vt::Sequence& s)
    {
        Events::csiDispatch(s);
        log.back() += " empty=" + std::to_string(s.emptyMask) + " colon=" + std::to_string(s.colonMask)
            + " n=" + std::to_string(s.paramCount);
    }
};

std::vector<std::string> parse(std::string_view bytes, vt::Parser& parser)
{
    Events e;
    parser.feed(std::span(reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size()), e);
    return e.log;
}

std::vector<std::string> parse(std::string_view bytes)
{
    vt::Parser parser;
    return parse(bytes, parser);
}

// Print runs may arrive in pieces: join neighbouring ones.
std::vector<std::string> mergedPrints(const std::vector<std::string>& log)
{
    std::vector<std::string> out;
    for (const auto& e : log) {
        if (!out.empty() && e.starts_with("print:") && out.back().starts_with("print:"))
            out.back() += e.substr(6);
        else
            out.push_back(e);
    }
    return out;
}

// feed() with its fast ways and step() one byte at a time must see the same events.
template<class Handler>
void expectFeedAgreesWithStep(const std::string& bytes)
{
    vt::Parser fast;
    Handler a;
    fast.feed(std::span(reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size()), a);
    vt::Parser slow;
    Handler b;
    for (unsigned char c : bytes)
        slow.step(c, b);
    ASSERT_EQ(mergedPrints(a.log), mergedPrints(b.log)) << testing::PrintToString(bytes);
    EXPECT_EQ(fast.state(), slow.state());
}

TEST(Parser, Events)
{
    using V = std::vector<std::string>;
    EXPECT_EQ(parse("ab\r"), (V{"print:ab", "exec:13"}));
    EXPECT_EQ(parse("\x1b[1;22;333m"), (V{"csi:1;22;333m"}));
    EXPECT_EQ(parse("\x1b[38:2::1:2:3m"), (V{"csi:38:2:0:1:2:3m"}));
    EXPECT_EQ(parse("\x1b[?25h"), (V{"csi:?25h"}));
    EXPECT_EQ(parse("\x1b[99999999H"), (V{"csi:65535H"}));
    EXPECT_EQ(parse("\x1b[1\r2H"), (V{"exec:13", "csi:12H"}));
    EXPECT_EQ(parse("\x1b]0;t\xc3\xa9\x07"), (V{"osc:0;t\xc3\xa9/bel"}));
    EXPECT_EQ(parse("\x1b]2;x\x1b\\"), (V{"osc:2;x/st", "esc:\\"}));
    EXPECT_EQ(parse("\x1b]2;x\x18y"), (V{"exec:24", "print:y"}));
    EXPECT_EQ(parse("\x1bP$qm\x1b\\"), (V{"dcs:qm", "esc:\\"}));
    EXPECT_EQ(parse("\x1b_Gi=1\x1b\\"), (V{"apc:Gi=1", "esc:\\"}));
    EXPECT_EQ(parse("\x1b^pm\x1b\\x"), (V{"esc:\\", "print:x"}));
    EXPECT_EQ(parse("\x1b(0"), (V{"esc:0"}));
    EXPECT_EQ(parse("\xe2\x82"), (V{}));
    EXPECT_EQ(parse("\xe2\x82x"), (V{"cp:65533", "print:x"}));
    EXPECT_EQ(parse("\xed\xa0\x80"), (V{"cp:65533"})); // a surrogate
    EXPECT_EQ(parse("\xf0\x9f\x98\x80"), (V{"cp:128512"}));
}

TEST(Parser, ParametersAsEveryPathReadsThem)
{
    // One accumulator reads parameters for the whole-sequence fast path, the sixteen-byte windows
    // and the state machine; each case goes through all three and must give the same sequence.
    auto ones = [](int count) {
        std::string list;
        for (int i = 0; i < count; ++i)
            list += i ? ";1" : "1";
        return list;
    };
    const std::vector<std::pair<std::string, std::string>> cases = {
        {"m", "csi:m empty=0 colon=0 n=0"},
        {";m", "csi:0;0m empty=3 colon=0 n=2"},
        {"5;m", "csi:5;0m empty=2 colon=0 n=2"},
        {"?25h", "csi:?25h empty=0 colon=0 n=1"},
        {"38:2::10:20:30m", "csi:38:2:0:10:20:30m empty=4 colon=62 n=6"},
        {"4:3;1m", "csi:4:3;1m empty=0 colon=2 n=3"},
        {"99999;0123m", "csi:65535;123m empty=0 colon=0 n=2"},
        {ones(32) + "m", "csi:" + ones(32) + "m empty=0 colon=0 n=32"},
        {ones(33) + "m", ""},       // one parameter too many: ignored
        {ones(32) + ";m", ""},      // the empty 33rd counts
    };
    const std::string padding(40, '.');
    for (const auto& [params, expected] : cases) {
        const std::string bytes = "\x1b[" + params;
        std::vector<std::string> paths[3];
        {
            vt::Parser parser; // whole in one buffer
            ExactParams e;
            const std::string all = bytes + padding;
            parser.feed(std::span(reinterpret_cast<const std::uint8_t*>(all.data()), all.size()), e);
            paths[0] = e.log;
        }
        {
            vt::Parser parser; // the introducer alone first: the windows read the rest
            ExactParams e;
            const std::string rest = params + padding;
            parser.feed(std::span(reinterpret_cast<const std::uint8_t*>("\x1b["), 2), e);
            parser.feed(std::span(reinterpret_cast<const std::uint8_t*>(rest.data()), rest.size()), e);
            paths[1] = e.log;
        }
        {
            vt::Parser parser; // byte by byte through the table
            ExactParams e;
            for (const unsigned char c : bytes + padding)
                parser.step(c, e);
            paths[2] = e.log;
        }
        for (auto& log : paths) {
            const auto sequence = std::find_if(log.begin(), log.end(), [](const std::string& l) { return l.starts_with("csi:"); });
            EXPECT_EQ(sequence == log.end() ? "" : *sequence, expected) << params << ", path " << (&log - paths);
        }
    }
}

TEST(Parser, SplitAnywhereGivesTheSameEvents)
{
    const std::string bytes = "x\x1b[1;31mred\xe4\xb8\xad\x1b]0;title\x07\x1b[?1049h\x1bP$qm\x1b\\\xf0\x9f\x98\x80" "end";
    const auto whole = parse(bytes);
    for (std::size_t cut = 0; cut <= bytes.size(); ++cut) {
        vt::Parser parser;
        auto log = parse(std::string_view(bytes).substr(0, cut), parser);
        auto rest = parse(std::string_view(bytes).substr(cut), parser);
        log.insert(log.end(), rest.begin(), rest.end());
        EXPECT_EQ(mergedPrints(log), mergedPrints(whole)) << "cut at " << cut;
    }
}

TEST(Parser, FastPathsAgreeWithTheStateMachine)
{
    // feed() reads parameters sixteen bytes at a time and runs of text in blocks; step() takes one
    // byte at a time through the table. Both must see the same sequences, empty and sub-parameters,
    // long numbers, overflowing lists and separators at every offset included.
    std::mt19937 rng(77);
    const char* pieces[] = {"1", "12", "123", "1234", "99999", "0", ";", ";", ":", "38;2;1;2;3", "48:5:200", "?", ">",
        " ", "m", "H", "x", "abc", "\x1b[", "\x1b[", "\x1b[", "\r", "\xe4\xb8\xad", "\x1b"};
    for (int round = 0; round < 3000; ++round) {
        std::string bytes;
        const int length = 1 + static_cast<int>(rng() % 60);
        for (int i = 0; i < length; ++i)
            bytes += pieces[rng() % std::size(pieces)];
        expectFeedAgreesWithStep<ExactParams>(bytes);
        if (HasFatalFailure())
            return;
    }
}

TEST(Parser, Utf8RunsAgreeWithTheStateMachine)
{
    // feed() decodes runs of characters several bytes at a time; step() a byte at a time. Valid
    // characters of every length, overlong and surrogate forms, values past U+10FFFF, cut and stray
    // bytes, at every offset and next to ASCII, must come out the same.
    const char* pieces[] = {"\xc3\xa9", "\xc2\x80", "\xdf\xbf", "\xe4\xb8\xad", "\xe0\xa0\x80", "\xef\xbf\xbd",
        "\xed\x9f\xbf", "\xee\x80\x80", "\xf0\x9f\x98\x80", "\xf0\x90\x80\x80", "\xf4\x8f\xbf\xbf", "\xcc\x81",
        "\xc0\xaf", "\xe0\x80\xaf", "\xed\xa0\x80", "\xf0\x80\x80\x80", "\xf4\x90\x80\x80", "\xf5\x80", "\xe4\xb8",
        "\xf0\x9f", "\x80", "\xbf", " ", "a", "ab c", "\r\n", "\x1b[m"};
    auto repeated = [](std::string_view piece, int times) {
        std::string out;
        for (int i = 0; i < times; ++i)
            out += piece;
        return out;
    };
    // Runs of continuation bytes longer than the sixteen bytes looked at together.
    const std::string fixed[] = {
        "\xe4\xb8\xad\xe4\xb8\xad\xe4\xb8\xad\xe4\xb8\xad\xf0\x9f\x98\x80" + std::string(40, '\x80') + "x",
        "\xc3\xa9" + std::string(20, '\xbf') + "\xc3\xa9" "abc\xc3\xa9",
        // Runs longer than the decoder's buffer of 64, and bad characters at its edge.
        repeated("\xc3\xa9\xe4\xb8\xad\xf0\x9f\x98\x80", 30) + "a\xc3\xa9",
        repeated("\xc3\xa9\xe4\xb8\xad\xf0\x9f\x98\x80", 21) + "\xed\xa0\x80" + repeated("\xc3\xa9", 5),
        repeated("\xe4\xb8\xad", 63) + "\xc3\xa9\xf4\x90\x80\x80" + repeated("\xc3\xa9", 5),
    };
    std::mt19937 rng(2024);
    for (std::size_t round = 0; round < 3000 + std::size(fixed); ++round) {
        std::string bytes;
        const int length = 1 + static_cast<int>(rng() % 40);
        for (int i = 0; i < length; ++i)
            bytes += pieces[rng() % std::size(pieces)];
        if (round >= 3000)
            bytes = fixed[round - 3000];
        expectFeedAgreesWithStep<Events>(bytes);
        if (HasFatalFailure())
            return;
    }
}

TEST(Parser, ReportsBoundaries)
{
    vt::Parser parser;
    Events e;
    auto step = [&](std::uint8_t b) { return parser.step(b, e); };
    EXPECT_TRUE(parser.atBoundary());
    EXPECT_EQ(step(0x1b).outcome, vt::ByteOutcome::pending);
    EXPECT_EQ(step('[').outcome, vt::ByteOutcome::pending);
    EXPECT_EQ(step('3').outcome, vt::ByteOutcome::pending);
    EXPECT_FALSE(parser.atBoundary());
    EXPECT_EQ(step('\n').outcome, vt::ByteOutcome::ignored); // executed inside the sequence
    EXPECT_EQ(step('m').outcome, vt::ByteOutcome::committing);
    EXPECT_TRUE(parser.atBoundary());
    EXPECT_EQ(step(0xe4).outcome, vt::ByteOutcome::pending);
    EXPECT_FALSE(parser.atBoundary());
    EXPECT_EQ(parser.utf8Remaining(), 2);
    step(0xb8);
    EXPECT_EQ(step(0xad).outcome, vt::ByteOutcome::committing);
    EXPECT_TRUE(parser.atBoundary());
    const auto c1 = step(0x9b);
    EXPECT_EQ(c1.outcome, vt::ByteOutcome::pending);
    EXPECT_EQ(c1.c1Final, '[');
    EXPECT_EQ(parser.state(), vt::ParserState::csiEntry);

    vt::Terminal t(10, 2);
    t.write("\x1b]0;ti");
    EXPECT_FALSE(t.atBoundary());
    EXPECT_FALSE(std::get<bool>(t.get(vt::Data::atBoundary)));
    t.write("tle\x07");
    EXPECT_TRUE(t.atBoundary());
}

TEST(Parser, HostileInputIsBounded)
{
    vt::Terminal t(80, 24);
    // Endless OSC: dropped whole, nothing kept beyond the bound, the terminal goes on.
    t.write("\x1b]2;");
    t.write(std::string(4 * vt::limits::maxOscBytes, 'A'));
    t.write("\x07ok");
    EXPECT_EQ(t.title(), "");
    EXPECT_EQ(t.rowText(vt::PointSpace::active, vt::Row(0)), "ok");
    // Huge parameters are clamped, endless parameter lists ignored.
    t.write("\x1b[999999999999;999999999999H!");
    EXPECT_EQ(t.cursor().row, 23u);
    std::string many = "\x1b[";
    for (int i = 0; i < 10000; ++i)
        many += "1;";
    t.write(many + "2J");
    EXPECT_EQ(t.rowText(vt::PointSpace::active, vt::Row(23)), std::string(79, ' ') + "!");
    // Deep nesting of unterminated sequences and strings.
    std::string nest;
    for (int i = 0; i < 5000; ++i)
        nest += "\x1bP\x1b]\x1b[\x1b_";
    t.write(nest + "\x1b\\x");
    EXPECT_TRUE(t.atBoundary());
    // Giant repeat counts are bounded by the screen.
    t.write("\x1b[HZ\x1b[65535b");
    EXPECT_EQ(t.rowText(vt::PointSpace::active, vt::Row(0)), std::string(80, 'Z'));
    // Endless combining marks stay on one cell.
    std::string marks = "\x1b[2;1He";
    for (int i = 0; i < 10000; ++i)
        marks += "\xcc\x81";
    t.write(marks);
    EXPECT_EQ(t.graphemes(*t.gridRef({vt::PointSpace::active, vt::Column(0), vt::Row(1)})).size(), 1 + vt::limits::maxGraphemeExtra);
}

TEST(Parser, RandomBytesNeverBreakTheTerminal)
{
    std::mt19937 rng(1234);
    vt::Terminal t(40, 10);
    t.callbacks.writeBack = [](vt::Terminal&, std::span<const std::uint8_t>) {};
    const char* pieces[] = {"\x1b[", "\x1b]", "\x1bP", ";", "?", "1049h", "2004h", "m", "\x07", "\x1b\\", "\xe4\xb8\xad",
        "\xf0\x9f\x98\x80", "\xcc\x81", "\r\n", "\x1b[?69h", "\x1b[2;5s", "\x1b[3;7r", "\x1b[L", "\x1b[M", "\x1b[P", "\x1b[@",
        "8;;http://x", "\x1b[4:3m", "\x1b#8", "\x1b" "c", "133;A", "\x9b", "\xff"};
    for (int round = 0; round < 2000; ++round) {
        std::string bytes;
        for (int i = 0; i < 64; ++i) {
            if (rng() % 3 == 0)
                bytes += static_cast<char>(rng() % 256);
            else
                bytes += pieces[rng() % std::size(pieces)];
        }
        t.write(bytes);
        if (round % 500 == 0)
            t.resize(vt::ColumnCount(static_cast<std::uint16_t>(10 + rng() % 60)), vt::RowCount(static_cast<std::uint16_t>(3 + rng() % 20)));
        ASSERT_TRUE(vt::test::screenIsSound(t)) << "round " << round;
    }
}

} // namespace
