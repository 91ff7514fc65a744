// Scroll regions, alternate screens, modes, replies and OSC strings.

#include "engine/Page.h"
#include "engine/Tests/TerminalTestSupport.h"

#include <gtest/gtest.h>

using vt::test::Recorder;
using vt::test::ScreenCase;

namespace {

class RegionTable : public testing::TestWithParam<ScreenCase> {};

// Each case starts from the same full 6 by 5 screen, so a row's letter tells where it came from.
// The case's input is not written here; expectScreen gets the recorder and the whole case.
TEST_P(RegionTable, GivesScreenAndCursor)
{
    const auto& c = GetParam();
    Recorder r(6, 5);
    // There is no line break after the last row: one there would scroll the a row out before the
    // case begins.
    r << "aaaaaa\r\nbbbbbb\r\ncccccc\r\ndddddd\r\neeeeee";
    vt::test::expectScreen(r, c);
}

// Cursors are column then row, counted from 0, while the sequences count from 1, and rows are
// compared without trailing blanks. In the first case the region is rows 1 to 3: the line feed on
// row 3 drops the b row, moves c and d up and leaves row 3 blank for X, so the cursor ends at {1,
// 3} and the e row stays. In origin mode 1;1 means the region's top row, and 9;1 is held at its
// bottom row. The escape is split from a following 6 or 9, which would otherwise be read as part
// of the hex number.
const ScreenCase regions[] = {
    {"lf at region bottom scrolls region", "\x1b[2;4r\x1b[4;1H\nX", "aaaaaa\ncccccc\ndddddd\nX\neeeeee", {1, 3}},
    {"decstbm homes cursor", "\x1b[2;4r", "aaaaaa\nbbbbbb\ncccccc\ndddddd\neeeeee", {0, 0}},
    {"ri at region top", "\x1b[2;4r\x1b[2;1H\x1bM", "aaaaaa\n\nbbbbbb\ncccccc\neeeeee", {0, 1}},
    {"su in region", "\x1b[2;4r\x1b[2S", "aaaaaa\ndddddd\n\n\neeeeee", {0, 0}},
    {"sd in region", "\x1b[2;4r\x1b[T", "aaaaaa\n\nbbbbbb\ncccccc\neeeeee", {0, 0}},
    {"il inside region", "\x1b[2;4r\x1b[3;1H\x1b[L", "aaaaaa\nbbbbbb\n\ncccccc\neeeeee", {0, 2}},
    {"dl inside region", "\x1b[2;4r\x1b[2;1H\x1b[2M", "aaaaaa\ndddddd\n\n\neeeeee", {0, 1}},
    {"il outside region ignored", "\x1b[2;4r\x1b[5;1H\x1b[L", "aaaaaa\nbbbbbb\ncccccc\ndddddd\neeeeee", {0, 4}},
    {"origin mode", "\x1b[2;4r\x1b[?6h\x1b[1;1HX\x1b[9;1HY", "aaaaaa\nXbbbbb\ncccccc\nYddddd\neeeeee", {1, 3}},
    {"left right margins scroll", "\x1b[?69h\x1b[2;4s\x1b[1;4r\x1b[4;2H\n",
        "a" "bbb" "aa\nb" "ccc" "bb\nc" "ddd" "cc\nd" "   " "dd\neeeeee", {1, 3}},
    {"left right margins wrap", "\x1b[?69h\x1b[2;4s\x1b[1;2HXYZW", "aXYZaa\nbWbbbb\ncccccc\ndddddd\neeeeee", {2, 1}},
    {"wrap from right of the margins comes back inside them", "\x1b[?69h\x1b[2;4s\x1b[1;6HXYZWV",
        "aaaaaX\nbYZWbb\ncVcccc\ndddddd\neeeeee", {2, 2}},
    {"dch inside margins", "\x1b[?69h\x1b[2;4s\x1b[1;2H\x1b[P", "aaa aa\nbbbbbb\ncccccc\ndddddd\neeeeee", {1, 0}},
    {"ich inside margins", "\x1b[?69h\x1b[2;4s\x1b[1;2H\x1b[@", "a aaaa\nbbbbbb\ncccccc\ndddddd\neeeeee", {1, 0}},
    {"decstr resets region", "\x1b[2;4r\x1b[!p\x1b[5;1H\nX", "bbbbbb\ncccccc\ndddddd\neeeeee\nX", {1, 4}},
    // Column shifts move the region's rows and leave the cursor where it was.
    {"sl keeps the cursor", "\x1b[2;4r\x1b[3;5H\x1b[2 @", "aaaaaa\nbbbb\ncccc\ndddd\neeeeee", {4, 2}},
    {"sr keeps the cursor", "\x1b[3;5H\x1b[1 A", " aaaaa\n bbbbb\n ccccc\n ddddd\n eeeee", {4, 2}},
    {"decbi at the left margin keeps the cursor", "\x1b[2;4r\x1b[3;1H\x1b" "6",
        "aaaaaa\n bbbbb\n ccccc\n ddddd\neeeeee", {0, 2}},
    {"decfi at the right margin keeps the cursor", "\x1b[2;4r\x1b[2;6H\x1b" "9",
        "aaaaaa\nbbbbb\nccccc\nddddd\neeeeee", {5, 1}},
    {"decic keeps the cursor", "\x1b[2;4r\x1b[3;2H\x1b[2'}", "aaaaaa\nb  bbb\nc  ccc\nd  ddd\neeeeee", {1, 2}},
    {"decdc keeps the cursor", "\x1b[2;4r\x1b[3;2H\x1b[2'~", "aaaaaa\nbbbb\ncccc\ndddd\neeeeee", {1, 2}},
};

INSTANTIATE_TEST_SUITE_P(ScrollRegions, RegionTable, testing::ValuesIn(regions));

TEST(AlternateScreen, Mode1049SavesClearsAndRestores)
{
    Recorder r(10, 3);
    r << "shell$ ls\r\nfile";
    r << "\x1b[?1049h";
    EXPECT_TRUE(r.terminal.isAlternateScreen());
    EXPECT_EQ(r.screen(), "");
    // The home puts VIM on the top row. The second move leaves the cursor at column 2, row 1, away
    // from the {4, 1} it had after "file", so the cursor check below can tell a restore from a
    // cursor left alone.
    r << "\x1b[HVIM\x1b[2;3H";
    EXPECT_EQ(r.screen(), "VIM");
    r << "\x1b[?1049l";
    EXPECT_FALSE(r.terminal.isAlternateScreen());
    EXPECT_EQ(r.screen(), "shell$ ls\nfile");
    EXPECT_EQ(r.cursor(), (std::pair{4, 1}));
    // Again: the alternate screen starts empty each time.
    r << "\x1b[?1049h";
    EXPECT_EQ(r.screen(), "");
}

TEST(AlternateScreen, Mode1049ResetOnTheMainScreenRestoresTheCursor)
{
    Recorder r(20, 5);
    // The first 1049h saves column 0, row 1, just below A. The cursor then goes to row 3, and the
    // second 1049l arrives with the main screen already showing. It must still restore the saved
    // place, so B lands on row 1 and not on row 3.
    r << "A\r\n\x1b[?1049h\x1b[?1049l\x1b[4;1H\x1b[?1049lB";
    EXPECT_EQ(r.screen(), "A\nB");
    EXPECT_EQ(r.cursor(), (std::pair{1, 1}));
}

TEST(AlternateScreen, Mode47KeepsContentAndHasNoScrollback)
{
    Recorder r(10, 2);
    // Three lines on two rows push "one" off the top, and it is gone for good: the total stays at
    // 2 rows. Leaving and entering again by mode 47 does not clear, unlike 1049, so the other two
    // lines are still there.
    r << "\x1b[?47hone\r\ntwo\r\nthree\x1b[?47l\x1b[?47h";
    EXPECT_EQ(r.screen(), "two\nthree");
    EXPECT_EQ(r.terminal.scrollbar().total, 2u);
}

TEST(AlternateScreen, PrimaryScrollbackSurvives)
{
    Recorder r(10, 2);
    r << "1\r\n2\r\n3\r\n4";
    // Four lines on a two-row screen leave two in the scrollback, a total of 4. The alternate
    // screen scrolls once here as well; that row must not be added to the primary's history, nor
    // push "1" out of it.
    r << "\x1b[?1049hx\r\ny\r\nz\x1b[?1049l";
    EXPECT_EQ(r.terminal.scrollbar().total, 4u);
    EXPECT_EQ(r.terminal.rowText(vt::PointSpace::screen, vt::Row(0)), "1");
}

struct ModeCase {
    const char* name;
    std::string input;
    vt::Mode mode;
    bool value;
};
// GoogleTest finds this by argument-dependent lookup, so it has to stay in the namespace of
// ModeCase. Without it a case would be printed as raw bytes.
void PrintTo(const ModeCase& c, std::ostream* os) { *os << c.name; }
class ModeTable : public testing::TestWithParam<ModeCase> {};

TEST_P(ModeTable, SetsTheMode)
{
    const auto& c = GetParam();
    Recorder r;
    r << c.input;
    EXPECT_EQ(r.terminal.mode(c.mode), c.value) << c.name;
}

// Each case reads one mode after the whole input. "several at once" looks at the second number, so
// stopping after the first would fail. "mouse any replaces normal" looks at the mode that must go
// off when 1003 comes after 1000. The save and restore case turns the mode off in between, so only
// the restore can make it true again.
const ModeCase modeCases[] = {
    {"decckm", "\x1b[?1h", vt::Mode::cursorKeys, true},
    {"decckm off", "\x1b[?1h\x1b[?1l", vt::Mode::cursorKeys, false},
    {"wraparound default", "", vt::Mode::wraparound, true},
    {"cursor hidden", "\x1b[?25l", vt::Mode::cursorVisible, false},
    {"bracketed paste", "\x1b[?2004h", vt::Mode::bracketedPaste, true},
    {"several at once", "\x1b[?1000;1006h", vt::Mode::mouseSgr, true},
    {"mouse any replaces normal", "\x1b[?1000h\x1b[?1003h", vt::Mode::mouseNormal, false},
    {"insert ansi", "\x1b[4h", vt::Mode::insert, true},
    {"lnm", "\x1b[20h", vt::Mode::linefeed, true},
    {"keypad application", "\x1b=", vt::Mode::keypadKeys, true},
    {"keypad numeric", "\x1b=\x1b>", vt::Mode::keypadKeys, false},
    {"xtsave xtrestore", "\x1b[?2004h\x1b[?2004s\x1b[?2004l\x1b[?2004r", vt::Mode::bracketedPaste, true},
    {"focus events", "\x1b[?1004h", vt::Mode::focusEvents, true},
    {"synchronized output", "\x1b[?2026h", vt::Mode::synchronizedOutput, true},
    {"ris resets", "\x1b[?2004h\x1b" "c", vt::Mode::bracketedPaste, false},
};
INSTANTIATE_TEST_SUITE_P(Modes, ModeTable, testing::ValuesIn(modeCases));

TEST(Modes, InputModesForTheEncoders)
{
    Recorder r;
    // The settings are sent together because they must not disturb each other: 1002 picks which
    // mouse events are reported and 1006 only how they are written. The 5 is flags 1 and 4
    // combined.
    r << "\x1b[?1h\x1b=\x1b[?2004h\x1b[?1002h\x1b[?1006h\x1b[>4;2m\x1b[>5u";
    const auto in = r.terminal.inputModes();
    EXPECT_TRUE(in.cursorKeysApplication);
    EXPECT_TRUE(in.keypadApplication);
    EXPECT_TRUE(in.bracketedPaste);
    EXPECT_EQ(in.mouseEvents, vt::MouseEvents::button);
    EXPECT_EQ(in.mouseFormat, vt::MouseFormat::sgr);
    EXPECT_TRUE(in.modifyOtherKeys2);
    EXPECT_EQ(in.kittyFlags, 5);
    EXPECT_TRUE(r.terminal.mouseTracking());
    EXPECT_EQ(std::get<bool>(r.terminal.get(vt::Data::mouseTracking)), true);
    // The second field is true for ANSI modes and false for the private ones written with a
    // question mark, which are numbered separately. Private 2004 was set above; ANSI 4 is insert
    // mode, which nothing here turned on.
    EXPECT_EQ(std::get<bool>(r.terminal.get(vt::Data::modeState, {2004, false})), true);
    EXPECT_EQ(std::get<bool>(r.terminal.get(vt::Data::modeState, {4, true})), false);
}

TEST(Modes, KittyFlagStackPerScreen)
{
    Recorder r;
    r << "\x1b[>1u\x1b[>3u";
    EXPECT_EQ(r.terminal.kittyFlags().current(), 3);
    // The = form changes the top entry in place and pushes nothing: 3 with 4 added is 7, and 7
    // without 2 is 5. The single pop further down therefore uncovers the untouched 1 from the
    // first push.
    r << "\x1b[=4;2u"; // or
    EXPECT_EQ(r.terminal.kittyFlags().current(), 7);
    r << "\x1b[=2;3u"; // remove
    EXPECT_EQ(r.terminal.kittyFlags().current(), 5);
    r << "\x1b[<u";
    EXPECT_EQ(r.terminal.kittyFlags().current(), 1);
    r << "\x1b[?1049h";
    EXPECT_EQ(r.terminal.kittyFlags().current(), 0);
    // The alternate screen began with 0 while the primary still held its 1. Popping nine from this
    // shorter stack empties it and gives 0 and is not an error.
    r << "\x1b[?1049l\x1b[<9u";
    EXPECT_EQ(r.terminal.kittyFlags().current(), 0);
    // Nine pushes keep the newest eight.
    for (int i = 1; i <= 9; ++i)
        r << "\x1b[>" + std::to_string(i) + "u";
    // The stack holds 2 to 9 by now, as the ninth push dropped the 1. Seven pops take off 9 down
    // to 3 and uncover 2, the oldest one kept.
    r << "\x1b[<7u";
    EXPECT_EQ(r.terminal.kittyFlags().current(), 2);
}

struct ReplyCase {
    const char* name;
    std::string input;
    std::string reply;
};
void PrintTo(const ReplyCase& c, std::ostream* os) { *os << c.name; }
class ReplyTable : public testing::TestWithParam<ReplyCase> {};

TEST_P(ReplyTable, Replies)
{
    const auto& c = GetParam();
    Recorder r(20, 5);
    r << c.input;
    // All the answers gather in one string that is compared whole, so a missing, extra or
    // misplaced reply fails the case.
    EXPECT_EQ(r.replies, c.reply) << c.name;
}

// With origin mode on, the cursor is reported relative to the region: 2;3 is screen row 3 when the
// region starts at row 2. In the case above the region, the cursor is saved at the top with origin
// mode on and restored after the region has moved to row 3; the row would come out below 1, so it
// is held at 1. Mode queries answer 1 for set, 2 for reset and 0 for unknown. Colour replies
// double each 8-bit channel, 10 becoming 1010, and end with the terminator the query used.
const ReplyCase replies[] = {
    {"da1", "\x1b[c", "\x1b[?62;22c"},
    {"da1 with 0", "\x1b[0c", "\x1b[?62;22c"},
    {"da2", "\x1b[>c", "\x1b[>1;10;0c"},
    {"dsr status", "\x1b[5n", "\x1b[0n"},
    {"cpr", "\x1b[3;7H\x1b[6n", "\x1b[3;7R"},
    {"cpr origin mode", "\x1b[2;4r\x1b[?6h\x1b[2;3H\x1b[6n", "\x1b[2;3R"},
    {"decxcpr", "\x1b[2;2H\x1b[?6n", "\x1b[?2;2;1R"},
    {"cpr origin mode above the region", "\x1b[?6h\x1b" "7\x1b[?6l\x1b[3;5r\x1b" "8\x1b[6n\x1b[?6n", "\x1b[1;1R\x1b[?1;1;1R"},
    {"decrqm set", "\x1b[?2004h\x1b[?2004$p", "\x1b[?2004;1$y"},
    {"decrqm reset", "\x1b[?2004$p", "\x1b[?2004;2$y"},
    {"decrqm unknown", "\x1b[?4242$p", "\x1b[?4242;0$y"},
    {"decrqm ansi", "\x1b[4$p", "\x1b[4;2$y"},
    {"xtversion", "\x1b[>q", "\x1bP>|Korvel 0.1\x1b\\"},
    {"kitty query", "\x1b[>5u\x1b[?u", "\x1b[?5u"},
    {"text area size", "\x1b[18t", "\x1b[8;5;20t"},
    {"osc 4 query bel", "\x1b]4;1;?\x07", "\x1b]4;1;rgb:cdcd/0000/0000\x07"},
    {"osc 4 set then query st", "\x1b]4;1;#102030\x1b\\\x1b]4;1;?\x1b\\", "\x1b]4;1;rgb:1010/2020/3030\x1b\\"},
    {"osc 10 query", "\x1b]10;rgb:ff/80/00\x07\x1b]10;?\x07", "\x1b]10;rgb:ffff/8080/0000\x07"},
    {"osc 11 query default", "\x1b]11;?\x07", "\x1b]11;rgb:0000/0000/0000\x07"},
    {"osc 12 query", "\x1b]12;#abcdef\x07\x1b]12;?\x07", "\x1b]12;rgb:abab/cdcd/efef\x07"},
    {"decrqss sgr", "\x1b[1;31m\x1bP$qm\x1b\\", "\x1bP1$r0;1;31m\x1b\\"},
    {"decrqss margins", "\x1b[2;4r\x1bP$qr\x1b\\", "\x1bP1$r2;4r\x1b\\"},
    {"decrqss unknown", "\x1bP$qz\x1b\\", "\x1bP0$r\x1b\\"},
    {"in order", "\x1b[5n\x1b[c", "\x1b[0n\x1b[?62;22c"},
    {"xtgettcap name and colours", "\x1bP+q544E;636f6c6f7273\x1b\\",
        "\x1bP1+r544E=787465726D2D323536636F6C6F72\x1b\\\x1bP1+r636F6C6F7273=323536\x1b\\"},
    {"xtgettcap unknown name ends the request", "\x1bP+q6B637575;544E\x1b\\", "\x1bP0+r\x1b\\"},
    // Nothing of the request goes back: a file that is printed must not type into the shell.
    {"xtgettcap commands are not echoed", "\x1bP+q\rtouch ~/PWNED\r\x1b\\", "\x1bP0+r\x1b\\"},
    {"xtgettcap flow control is not echoed", "\x1bP+q544E\x13\x1b\\", "\x1bP0+r\x1b\\"},
    {"xtgettcap odd hex", "\x1bP+q544\x1b\\", "\x1bP0+r\x1b\\"},
    {"decrqss with control bytes", "\x1bP$q\rm\x1b\\", "\x1bP0$r\x1b\\"},
};
INSTANTIATE_TEST_SUITE_P(Replies, ReplyTable, testing::ValuesIn(replies));

TEST(Osc, TitleWorkingDirectoryBellAndNotificationsInByteOrder)
{
    Recorder r;
    // The BEL that ends an OSC string is no bell: only the \a gives a "bell" event. OSC 9 has no
    // title, so its event has nothing before the bar. The last string, 9;4, is a progress report
    // and not a notification, and must add no event.
    r << "\x1b]0;first\x07\a\x1b]2;second\x1b\\\x1b]7;file://host/tmp/x\x07"
         "\x1b]9;hello\x07\x1b]777;notify;Title;Body\x07\x1b]9;4;1;50\x07";
    const std::vector<std::string> expected = {"title:first", "bell", "title:second", "pwd:file://host/tmp/x",
        "notify:|hello", "notify:Title|Body"};
    EXPECT_EQ(r.events, expected);
    EXPECT_EQ(std::get<std::string>(r.terminal.get(vt::Data::title)), "second");
    EXPECT_EQ(std::get<std::string>(r.terminal.get(vt::Data::workingDirectory)), "file://host/tmp/x");
}

TEST(EraseInDisplay, TellsWhichCellsOfThePrimaryScreenWentBlank)
{
    Recorder r(10, 4);
    std::vector<std::string> erased;
    r.terminal.callbacks.displayErased = [&](vt::Terminal&, vt::Point first, vt::Point last) {
        erased.push_back(std::to_string(first.column) + "," + std::to_string(first.row) + "-"
            + std::to_string(last.column) + "," + std::to_string(last.row));
    };
    // Below, above and all of the screen, a selective erase; not the scrollback nor the alternate screen.
    r << "\x1b[2;3H\x1b[J" << "\x1b[1J" << "\x1b[2J" << "\x1b[?J" << "\x1b[3J" << "\x1b[?1049h\x1b[2J\x1b[?1049l";
    // Both ends are included and count from 0. The cursor stays at column 2, row 1 throughout:
    // erasing below gives 2,1-9,3, above 0,0-2,1 and all 0,0-9,3, and the selective erase covers
    // the same cells as the plain one below. Four entries for six erases show that the last two
    // made no call.
    EXPECT_EQ(erased, (std::vector<std::string>{"2,1-9,3", "0,0-2,1", "0,0-9,3", "2,1-9,3"}));
}

TEST(Osc, SemanticPrompts)
{
    Recorder r(30, 5);
    r << "out\x1b]133;A\x07$ \x1b]133;B\x07ls -l\x1b]133;C;cmdline_url=ls%20-l\x07\r\nfiles\r\n"
         "\x1b]133;D;2\x07\x1b]133;A;k=c\x07\x1b]133;D\x07\x1b]133;C;cmdline=echo hi\x07";
    // The first number follows the letters A to D as 1 to 4, and the second is 1 for the prompt
    // marked k=c. The exit status appears only if D carried one. cmdline_url is percent-decoded,
    // so ls%20-l becomes "ls -l", while cmdline is taken as it stands.
    const std::vector<std::string> expected = {"prompt:1/0", "prompt:2/0", "prompt:3/0/cmd=ls -l", "prompt:4/0/exit=2",
        "prompt:1/1", "prompt:4/0", "prompt:3/0/cmd=echo hi"};
    EXPECT_EQ(r.events, expected);
    // The prompt started on a fresh line.
    EXPECT_EQ(r.row(0), "out");
    EXPECT_EQ(r.row(1), "$ ls -l");
    EXPECT_EQ(vt::cell::semantic(r.word(0, 1)), vt::SemanticContent::prompt);
    EXPECT_EQ(vt::cell::semantic(r.word(3, 1)), vt::SemanticContent::input);
    EXPECT_EQ(vt::cell::semantic(r.word(0, 2)), vt::SemanticContent::output);
}

TEST(Osc, Hyperlinks)
{
    Recorder r(30, 3);
    // This puts a in column 0, the first link in 1 to 4, b in 5 and Y in 6. An empty address
    // closes a link, and the id before the second semicolon is not part of the address.
    r << "a\x1b]8;;https://example.com/\x1b\\link\x1b]8;;\x1b\\b\x1b]8;id=x;file:///tmp\x07Y";
    auto uri = [&](std::uint16_t x) { return r.terminal.hyperlinkUri(*r.terminal.gridRef({vt::PointSpace::active, vt::Column(x), vt::Row(0)})); };
    EXPECT_FALSE(uri(0));
    EXPECT_EQ(uri(1), "https://example.com/");
    EXPECT_EQ(uri(4), "https://example.com/");
    EXPECT_FALSE(uri(5));
    EXPECT_EQ(uri(6), "file:///tmp");
    // Overwriting a linked cell removes its link.
    r << "\x1b]8;;\x07\x1b[1;2HZ";
    // The link opened before Y was still on, so it had to be closed before Z was written, or Z
    // would have carried that one. Columns 2 to 4 keep the link they shared with the overwritten
    // cell.
    EXPECT_FALSE(uri(1));
    EXPECT_EQ(uri(2), "https://example.com/");
}

TEST(Osc, LinkedTextKeepsItsStyleWhenTheLinksFillAPage)
{
    // Other styles first, so the pen's style has a different id in the page the row moves to
    // when the page runs out of room for links.
    Recorder r(80, 24);
    r << "\x1b[31mx\x1b[32mx\x1b[33mx\x1b[34mx\r\n\x1b[35m";
    std::string links;
    for (int i = 0; i < 2000; ++i)
        links += "\x1b]8;;http://example.org/" + std::to_string(i) + "\x1b\\L\x1b]8;;\x1b\\" + (i % 7 == 6 ? "\r\n" : "");
    r << links;
    int wrong = 0;
    for (std::uint32_t y = 1; y < r.terminal.scrollbar().total; ++y) {
        for (std::uint16_t x = 0; x < 7; ++x) {
            const auto ref = r.terminal.gridRef({vt::PointSpace::screen, vt::Column(x), vt::Row(y)});
            ASSERT_TRUE(ref);
            // Blank cells, such as the two after the last link, have no text and are skipped. A
            // cell whose style can't be read counts as wrong, because the default style has no
            // palette colour 5. Row 0 is left out, as it holds the other colours.
            if (!r.terminal.graphemes(*ref).empty())
                wrong += r.terminal.cellStyle(*ref).value_or(vt::Style{}).foreground != vt::Color::fromPalette(5);
        }
    }
    EXPECT_EQ(wrong, 0);
}

TEST(Osc, LinkedTextOverTheLinksOnlyCellKeepsTheLink)
{
    // The cell written over holds the last reference to the pen's own link: it must not be freed
    // between the old cell giving it up and the new cell taking it. ASCII, a wide character and
    // a narrow non-ASCII one each take their own path.
    for (const char* text : {"b", "\xe4\xb8\xad", "\xc3\xa8"}) {
        Recorder r(10, 2);
        // The link is never closed, so the pen still carries it when the carriage return takes the
        // cursor back over the a.
        r << "\x1b]8;;http://x.example\x1b\\a\r" << text;
        const auto uri = r.terminal.hyperlinkUri(*r.terminal.gridRef({vt::PointSpace::active, vt::Column(0), vt::Row(0)}));
        EXPECT_EQ(uri, "http://x.example") << text;
    }
}

TEST(Osc, PaletteColoursAndReset)
{
    Recorder r;
    // One OSC 4 may set several entries, as pairs of index and colour. Resetting 5 by number must
    // leave 6 alone; 104 without a number resets the whole palette.
    r << "\x1b]4;5;rgb:12/34/56;6;#ffffff\x07";
    EXPECT_EQ(r.terminal.palette()[5], (vt::Rgb{0x12, 0x34, 0x56}));
    EXPECT_EQ(r.terminal.palette()[6], (vt::Rgb{0xFF, 0xFF, 0xFF}));
    r << "\x1b]104;5\x07";
    EXPECT_EQ(r.terminal.palette()[5], vt::defaultPalette()[5]);
    EXPECT_EQ(r.terminal.palette()[6], (vt::Rgb{0xFF, 0xFF, 0xFF}));
    r << "\x1b]104\x07";
    EXPECT_EQ(r.terminal.palette()[6], vt::defaultPalette()[6]);
}

TEST(Options, ColoursAndPaletteFromTheApplication)
{
    vt::Terminal t(10, 2);
    vt::Palette p = vt::defaultPalette();
    p[1] = {1, 2, 3};
    EXPECT_EQ(t.set(vt::Option::colorPalette, p), 0);
    EXPECT_EQ(t.set(vt::Option::foregroundColor, vt::Rgb{9, 9, 9}), 0);
    // The option is known but a colour is the wrong type of value for it, so the call must answer
    // with an error.
    EXPECT_EQ(t.set(vt::Option::scrollbackLimit, vt::Rgb{}), vt::result::invalidValue);
    EXPECT_EQ(std::get<vt::Palette>(t.get(vt::Data::colorPalette))[1], (vt::Rgb{1, 2, 3}));
    EXPECT_EQ(t.foregroundColor(), (vt::Rgb{9, 9, 9}));
    t.write("\x1b]10;#000001\x07");
    EXPECT_EQ(t.foregroundColor(), (vt::Rgb{0, 0, 1}));
    // The application's colour and the program's are kept apart: 110 drops only the program's,
    // which uncovers the 9, 9, 9 set above and not a built-in default.
    t.write("\x1b]110\x07");
    EXPECT_EQ(t.foregroundColor(), (vt::Rgb{9, 9, 9}));
    // A program's palette change survives the application's new palette.
    t.write("\x1b]4;2;#020202\x07");
    EXPECT_EQ(t.set(vt::Option::colorPalette, vt::defaultPalette()), 0);
    EXPECT_EQ(t.palette()[2], (vt::Rgb{2, 2, 2}));
    // Entry 1 came from the application's earlier palette and not from a program, so it follows
    // the new one.
    EXPECT_EQ(t.palette()[1], vt::defaultPalette()[1]);
}

TEST(CursorStyle, Decscusr)
{
    Recorder r;
    EXPECT_EQ(r.terminal.cursorShape(), vt::CursorShape::block);
    // Odd numbers blink and even ones are steady: 5 is a blinking bar and 4 a steady underline. 0
    // goes back to the default, which the first check found to be a block.
    r << "\x1b[5 q";
    EXPECT_EQ(r.terminal.cursorShape(), vt::CursorShape::bar);
    EXPECT_TRUE(r.terminal.cursorBlinking());
    r << "\x1b[4 q";
    EXPECT_EQ(r.terminal.cursorShape(), vt::CursorShape::underline);
    EXPECT_FALSE(r.terminal.cursorBlinking());
    r << "\x1b[0 q";
    EXPECT_EQ(r.terminal.cursorShape(), vt::CursorShape::block);
}

} // namespace
