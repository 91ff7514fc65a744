// A real zsh with the integration scripts on a real pty, through a session.

#include "Platform/Processes/ProcessTable.h"
#include "Platform/Testing/TestSupport.h"
#include "Vexo/Session/Tests/SessionTestSupport.h"

#include "Resources/Localized.h"
#include "Vexo/Session/SessionError.h"
#include "engine/Snapshot/Snapshot.h"

#include <algorithm>
#include <cctype>
#include <csignal>
#include <future>
#include <thread>

#include <termios.h>
#include <unistd.h>

using namespace korvel;
using namespace korvel::testing;

namespace {

using Prompt = ShellEvent::PromptStarted;
using Input = ShellEvent::InputStarted;
using Started = ShellEvent::CommandStarted;
using Ended = ShellEvent::CommandEnded;
using BlockEnded = ShellEvent::BlockEnded;
using Directory = ShellEvent::DirectoryChanged;

// The integration events of one command, from its start to the input mark of the next prompt
// (a prompt redrawn before the command ends marks its input again).
std::vector<ShellEvent> commandEvents(ZshSession& zsh, const std::string& line)
{
    zsh.type(line);
    auto events = zsh.until<Ended>();
    auto rest = zsh.until<Input>();
    events.insert(events.end(), rest.begin(), rest.end());
    return only<Prompt, Input, Started, Ended, BlockEnded>(events);
}

// Waits until the shell has handed the terminal to the command it runs.
bool waitForForegroundCommand(ZshSession& zsh)
{
    return korvel::test::waitUntil(
        [&] {
            auto group = ::tcgetpgrp(zsh.shell->controller());
            termios attributes{};
            return group > 0 && group != zsh.shell->processID() && ::tcgetattr(zsh.shell->controller(), &attributes) == 0
                && (attributes.c_lflag & ISIG);
        },
        10s, 10ms);
}

// Presses the key until the running command ends (a program may not have its signal handling in
// place yet): the ended events seen, none when it never ended.
std::vector<ShellEvent> pressUntilEnded(ZshSession& zsh, const KeyPress& press)
{
    std::vector<ShellEvent> ended;
    for (int attempt = 0; attempt < 20 && ended.empty(); ++attempt) {
        zsh.session->send(press);
        ended = only<Ended>(zsh.until<Ended>(500ms));
    }
    return ended;
}

KeyPress controlC()
{
    KeyPress press;
    press.key = uint16_t(vt::Key::keyC);
    press.modifiers = vt::mods::control;
    press.text = "c";
    press.unshiftedCodepoint = 'c';
    return press;
}

} // namespace

TEST(SessionShell, ReportsPromptInputCommandAndExitInOrder)
{
    ZshSession zsh;
    zsh.waitForPrompt();

    struct Case {
        std::string line;
        std::string command;
        std::optional<int> exitCode;
    };
    const Case cases[] = {
        {"echo hi", "echo hi", 0},
        {"false", "false", 1},
        {"for i in 1 2; do\necho n$i\ndone", "for i in 1 2; do\necho n$i\ndone", 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.line);
        auto events = commandEvents(zsh, c.line);
        ASSERT_EQ(events.size(), 5u);
        EXPECT_EQ(events[0], ShellEvent(Started{c.command}));
        EXPECT_EQ(events[1], ShellEvent(Ended{c.exitCode}));
        ASSERT_TRUE(events[2].is<BlockEnded>());
        const auto& block = events[2].as<BlockEnded>()->block;
        EXPECT_EQ(block.command, c.command);
        EXPECT_EQ(block.exitCode, c.exitCode);
        EXPECT_EQ(block.directory, zsh.home.path.string());
        EXPECT_EQ(events[3], ShellEvent(Prompt{}));
        EXPECT_EQ(events[4], ShellEvent(Input{}));
    }
    auto screen = zsh.screen();
    EXPECT_NE(screen.find("\nhi\n"), std::string::npos) << screen;
    EXPECT_NE(screen.find("n1\nn2\n"), std::string::npos) << screen;

    // Ctrl-C through the key encoder ends a running command with SIGINT's status.
    zsh.type("sleep 20");
    ASSERT_FALSE(zsh.until<Started>().empty());
    ASSERT_TRUE(waitForForegroundCommand(zsh));
    // The command may not have its signal handling in place yet: press again until it ends.
    std::vector<ShellEvent> interrupted;
    for (int attempt = 0; attempt < 20 && only<Ended>(interrupted).empty(); ++attempt) {
        zsh.session->send(controlC());
        auto seen = zsh.until<Ended>(500ms);
        interrupted.insert(interrupted.end(), seen.begin(), seen.end());
    }
    auto rest = zsh.until<Input>();
    interrupted.insert(interrupted.end(), rest.begin(), rest.end());
    interrupted = only<Ended, BlockEnded, Prompt>(interrupted);
    ASSERT_EQ(interrupted.size(), 3u);
    EXPECT_EQ(interrupted[0], ShellEvent(Ended{130}));
    EXPECT_EQ(interrupted[1].as<BlockEnded>()->block.exitCode, 130);
    EXPECT_EQ(interrupted[2], ShellEvent(Prompt{}));
}

TEST(SessionShell, KeepsBlocksWithExitCodesMarksAndOutput)
{
    ZshSession zsh;
    zsh.waitForPrompt();
    commandEvents(zsh, "echo first");
    commandEvents(zsh, "printf 'a\\nb\\n'; false");

    auto blocks = await(zsh.session->blocks());
    ASSERT_EQ(blocks.size(), 2u);
    EXPECT_EQ(blocks[0].command, "echo first");
    EXPECT_EQ(blocks[0].exitCode, 0);
    EXPECT_EQ(blocks[1].exitCode, 1);
    EXPECT_LT(blocks[0].id, blocks[1].id);
    EXPECT_FALSE(blocks[1].isRunning());

    auto first = await(zsh.session->outputText(blocks[0].id));
    ASSERT_TRUE(first);
    EXPECT_EQ(*first, "first");
    auto second = await(zsh.session->outputText(blocks[1].id));
    ASSERT_TRUE(second);
    EXPECT_EQ(*second, "a\nb");

    auto frame = await(zsh.session->frame(true));
    ASSERT_TRUE(frame);
    ASSERT_EQ(frame->blocks.size(), 2u);
    // Each block runs from its prompt row to its last output row; the next block starts below it.
    const auto& a = frame->blocks[0];
    const auto& b = frame->blocks[1];
    EXPECT_EQ(a.block, blocks[0]);
    EXPECT_LE(a.rows.first, a.commandRow);
    EXPECT_LT(a.rows.second, b.rows.first);
    EXPECT_EQ(b.rows.second - b.commandRow, 2); // the command row, then "a" and "b"
    EXPECT_FALSE(frame->isCommandRunning);
    ASSERT_TRUE(frame->prompt);
    EXPECT_EQ(frame->prompt->directory, zsh.home.path.string());
    EXPECT_EQ(frame->prompt->lastBlock, blocks[1]);
    EXPECT_EQ(frame->prompt->row, b.rows.second + 1); // the empty row above the input line
    EXPECT_FALSE(await(zsh.session->hasCommandLineText()));
    zsh.session->send(Session::Text{"echo typed"});
    EXPECT_TRUE(korvel::test::waitUntil([&] { return await(zsh.session->hasCommandLineText()); }, 5s, 20ms));

    // Jumping walks the blocks and back to the bottom.
    EXPECT_EQ(await(zsh.session->jump(Session::JumpDirection::previous)), blocks[1].id);
    EXPECT_EQ(await(zsh.session->jump(Session::JumpDirection::previous)), blocks[0].id);
    EXPECT_EQ(await(zsh.session->jump(Session::JumpDirection::next)), blocks[1].id);
    EXPECT_EQ(await(zsh.session->jump(Session::JumpDirection::next)), std::nullopt);
}

TEST(SessionShell, FreezesTheNativePromptIntoTheScrollback)
{
    ZshSession zsh;
    zsh.waitForPrompt();
    GitStatus status;
    status.branch = "main";
    status.hasModified = true;
    await(zsh.session->setNativePrompt(NativePrompt{zsh.home.path, GitWidget::of(status)}));
    commandEvents(zsh, "echo one");
    auto screen = zsh.screen();
    EXPECT_NE(screen.find("~ on main [!]\n❯ echo one\none\n"), std::string::npos) << screen;

    // A folder the native prompt does not show is frozen without a git part.
    auto sub = zsh.home.path / "sub dir";
    std::filesystem::create_directories(sub);
    auto events = commandEvents(zsh, "cd 'sub dir'");
    commandEvents(zsh, "echo two");
    screen = zsh.screen();
    EXPECT_NE(screen.find("~/sub dir\n❯ echo two\ntwo\n"), std::string::npos) << screen;
}

TEST(SessionShell, ReportsDirectoryChanges)
{
    ZshSession zsh;
    zsh.waitForPrompt();
    auto sub = zsh.home.path / "a b%c";
    std::filesystem::create_directories(sub);
    zsh.type("cd 'a b%c'");
    auto events = only<Directory>(zsh.until<Input>());
    ASSERT_FALSE(events.empty());
    EXPECT_EQ(events.back(), ShellEvent(Directory{sub.string()}));
    EXPECT_EQ(await(zsh.session->directoryAtRow(0)), zsh.home.path.string());
}

TEST(SessionShell, ReportsTheEnvironmentAndTheHistoryFile)
{
    ZshSession zsh("HISTFILE=$HOME/my\\ history\nexport FROM_RC=1\n");
    zsh.waitForPrompt();
    EXPECT_EQ(await(zsh.session->historyFile()), (zsh.home.path / "my history").string());

    zsh.type("export KORVEL_TEST_VALUE='a,b c'");
    zsh.until<Input>();
    zsh.session->send(Session::Text{"\x1b[99;98~"});
    auto events = zsh.until<ShellEvent::EnvironmentReported>();
    ASSERT_FALSE(events.empty());
    ASSERT_TRUE(events.back().is<ShellEvent::EnvironmentReported>());
    const auto& report = events.back().as<ShellEvent::EnvironmentReported>()->report;
    EXPECT_TRUE(report.starts_with("!,")) << report;
    EXPECT_NE(report.find(",tKORVEL_TEST_VALUE=a%2Cb%20c"), std::string::npos) << report;
    EXPECT_NE(report.find(",sHOME=" + zsh.home.path.string()), std::string::npos) << report;
    // The user's own ZDOTDIR, given back after start-up, came with the shell: it was not set here.
    EXPECT_NE(report.find(",sZDOTDIR=" + (zsh.home.path / "zdotdir").string()), std::string::npos) << report;
    // The secret never reaches the shell's environment.
    EXPECT_EQ(report.find("KORVEL_NONCE"), std::string::npos);

    // The workspace asks for a report by writing straight to the shell, from its own thread.
    zsh.shell->write(std::string_view("\x1b[99;98~"));
    EXPECT_FALSE(only<ShellEvent::EnvironmentReported>(zsh.until<ShellEvent::EnvironmentReported>()).empty());
}

// A lone Escape the user typed (closing something, say) leaves zsh waiting for the rest of a key:
// the requests Korvel sends next still act, and nothing of them lands on the command line.
TEST(SessionShell, RequestsActAfterALoneEscape)
{
    ZshSession zsh;
    zsh.waitForPrompt();
    zsh.session->send(Session::Text{"\x1b"});
    zsh.shell->write(std::string_view("\x1b[99;98~"));
    EXPECT_FALSE(only<ShellEvent::EnvironmentReported>(zsh.until<ShellEvent::EnvironmentReported>()).empty());

    zsh.session->send(Session::Text{"\x1b"});
    await(zsh.session->runCommand("echo ran"));
    auto ran = only<Started>(zsh.until<Input>());
    ASSERT_EQ(ran.size(), 1u);
    EXPECT_EQ(ran[0], ShellEvent(Started{"echo ran"}));
}

// The reports' encoding: unreserved URL characters as they are, every other byte as %XX.
std::string percentEncoded(std::string_view bytes)
{
    std::string text;
    for (unsigned char c : bytes) {
        if (std::isalnum(c) || std::string_view("._~/-").find(char(c)) != std::string_view::npos) {
            text += char(c);
        } else {
            text += '%';
            text += "0123456789ABCDEF"[c >> 4];
            text += "0123456789ABCDEF"[c & 15];
        }
    }
    return text;
}

// Any bytes as a zsh $'...' word.
std::string zshQuoted(std::string_view bytes)
{
    std::string word = "$'";
    for (unsigned char c : bytes) {
        word += "\\x";
        word += "0123456789abcdef"[c >> 4];
        word += "0123456789abcdef"[c & 15];
    }
    return word + "'";
}

// Values of every byte, short and long, reach the program whole through the shell's report, and
// so do long command lines.
TEST(SessionShell, ReportsAnyBytesInValuesAndCommandLines)
{
    std::string allBytes;
    for (int b = 0; b < 256; ++b) {
        allBytes += char(b);
    }
    std::string big;
    for (int i = 0; i < 10000; ++i) {
        big += "a b%";
    }
    struct Case {
        std::string name;
        std::string value;
    };
    const Case cases[] = {
        {"EMPTY", ""},
        {"ALL_BYTES", allBytes},
        {"UTF8", "héllo wörld ❯ 日本"},
        {"INVALID_UTF8", "\xff\xfe\x80" "abc\xc3"},
        {"PLAIN", "/usr/bin:~/x-y_z.1"},
        {"LONG_BYTES", allBytes + allBytes + allBytes + allBytes + allBytes},
        {"BIG", big},
        {"BIG_PLAIN", std::string(40000, 'x')},
    };
    std::string zshrc;
    for (const auto& c : cases) {
        zshrc += "export " + c.name + "=" + zshQuoted(c.value) + "\n";
    }
    ZshSession zsh(zshrc);
    zsh.waitForPrompt();
    zsh.type("export LATE=" + zshQuoted(big + allBytes));
    zsh.until<Input>();
    zsh.session->send(Session::Text{"\x1b[99;98~"});
    auto events = only<ShellEvent::EnvironmentReported>(zsh.until<ShellEvent::EnvironmentReported>());
    ASSERT_FALSE(events.empty());
    const auto& report = events.back().as<ShellEvent::EnvironmentReported>()->report;
    auto entry = [&](const std::string& name, char kind, std::string_view value) {
        auto text = std::string(",") + kind + name + "=" + percentEncoded(value);
        auto at = report.find(text + ",");
        return at != std::string::npos || report.ends_with(text);
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_TRUE(entry(c.name, 's', c.value) || entry(c.name, 't', c.value));
    }
    EXPECT_TRUE(entry("LATE", 't', big + allBytes));

    std::string line = ": '";
    while (line.size() < 3000) {
        line += "héllo ❯ %20 ";
    }
    line += "'";
    auto started = only<Started>(commandEvents(zsh, line));
    ASSERT_EQ(started.size(), 1u);
    EXPECT_EQ(started[0], ShellEvent(Started{line}));
}

TEST(SessionShell, ReportsTheEnvironmentAtEachPromptWhileTheFlagIsRaised)
{
    TempFolder flags;
    auto flag = flags.path / "tab-1";
    ZshSession zsh("", true, std::nullopt, 80, [&](ShellProcess::Options& options) {
        options.environmentFlag = flag.string();
        options.extraEnvironment = {{"FROM_APP", "1"}};
    });
    zsh.waitForPrompt();
    auto quiet = only<ShellEvent::EnvironmentReported>(commandEvents(zsh, "true"));
    EXPECT_TRUE(quiet.empty());
    std::ofstream(flag).close();
    zsh.type("export LATE=x");
    auto events = zsh.until<ShellEvent::EnvironmentReported>();
    ASSERT_FALSE(events.empty());
    const auto& report = events.back().as<ShellEvent::EnvironmentReported>()->report;
    EXPECT_NE(report.find(",tLATE=x"), std::string::npos) << report;
    EXPECT_NE(report.find(",sFROM_APP=1"), std::string::npos) << report;
    // The integration's own variables are gone from the shell's environment.
    EXPECT_EQ(report.find("KORVEL_"), std::string::npos) << report;
    std::filesystem::remove(flag);
    zsh.until<Input>();
    auto after = only<ShellEvent::EnvironmentReported>(commandEvents(zsh, "true"));
    EXPECT_TRUE(after.empty());
}

TEST(SessionShell, ResizeReachesTheShell)
{
    ZshSession zsh;
    zsh.waitForPrompt();
    await(zsh.session->resize(100, 30, 8, 16));
    commandEvents(zsh, "stty size");
    EXPECT_NE(zsh.screen().find("\n30 100\n"), std::string::npos) << zsh.screen();
}

// zsh redraws the line being typed after a width change by going back up as many rows as the
// line took at the old width: the rows above and below it must come out as they were drawn.
TEST(SessionShell, ALineTypedAtThePromptIsDrawnOnceAfterAWidthChange)
{
    ZshSession zsh("HISTFILE=$HOME/.zsh_history\nPS1='%% '\n");
    zsh.waitForPrompt();
    commandEvents(zsh, "echo above");
    const std::string typed = "echo " + std::string(100, 'x');
    std::vector<std::string> rows;
    std::string shown;
    // Waits until the screen shows the prompt and the whole typed line, wrapped as it may be.
    auto lineShown = [&] {
        return korvel::test::waitUntil(
            [&] {
                rows = await(zsh.session->withTerminal([](vt::Terminal& terminal) {
                    std::vector<std::string> active;
                    for (uint32_t y = 0; y < terminal.rows(); ++y) {
                        active.push_back(terminal.rowText(vt::PointSpace::active, vt::Row(y)));
                    }
                    return active;
                }));
                shown.clear();
                std::string joined;
                for (const auto& row : rows) {
                    shown += row + "\n";
                    joined += row;
                }
                return joined.find("% " + typed) != std::string::npos;
            },
            5s, 10ms);
    };
    zsh.session->send(Session::Paste{typed});
    ASSERT_TRUE(lineShown()) << shown;
    for (uint16_t columns : {50, 120, 30, 80}) {
        SCOPED_TRACE(columns);
        await(zsh.session->resize(columns, 24, 8, 16));
        zsh.until<Input>();
        ASSERT_TRUE(lineShown()) << shown;
        // The output row stays, the prompt follows it at once, and the typed line is there once.
        const auto above = std::find(rows.begin(), rows.end(), "above");
        ASSERT_NE(above, rows.end()) << shown;
        ASSERT_LT(above + 1, rows.end()) << shown;
        EXPECT_TRUE((above + 1)->starts_with("% echo x")) << shown;
        EXPECT_EQ(std::count_if(rows.begin(), rows.end(), [](const std::string& row) { return row.starts_with("% echo x"); }), 1) << shown;
        const auto lineRows = std::ptrdiff_t((typed.size() + 2 + columns - 1) / columns);
        const auto rowsWithText = std::count_if(rows.begin(), rows.end(), [](const std::string& row) { return !row.empty(); });
        EXPECT_EQ(rowsWithText, (above - rows.begin()) + 1 + lineRows) << shown;
    }
    // The shell runs the line it shows.
    auto started = only<Started>(commandEvents(zsh, ""));
    ASSERT_EQ(started.size(), 1u);
    EXPECT_EQ(started.front().as<Started>()->command, typed);
}

TEST(SessionShell, FirstPromptWaitsForTheShell)
{
    ZshSession zsh;
    await(zsh.session->firstPrompt());
    std::vector<ShellEvent> before;
    while (auto event = zsh.events().tryNext()) {
        before.push_back(*event);
    }
    EXPECT_EQ(only<Prompt>(before).size(), 1u);
    // Later callers return at once.
    await(zsh.session->firstPrompt());

    // A shell without integration never marks a prompt: the wait ends with its output. Whatever it
    // prints, it reports no history file, and marks give no command text.
    ZshSession plain("PS1='$ '\n", false,
                     R"(printf '\e]777;notify;korvel-history-file;%%2Ftmp%%2Fx\a\e]133;C;cmdline_url=evil\a')");
    await(plain.session->firstPrompt());
    auto events = collectUntil(plain.events(), [](const ShellEvent&) { return false; }, 5s);
    EXPECT_TRUE(plain.events().isFinished());
    EXPECT_EQ(only<Started>(events), std::vector<ShellEvent>{ShellEvent(Started{""})});
    EXPECT_EQ(await(plain.session->historyFile()), std::nullopt);
}

// The text of every row of a whole frame, one line each.
std::string frameText(const TerminalFrame& frame)
{
    std::string text;
    for (const auto& [row, cells] : frame.changedRows) {
        for (const auto& cell : cells) {
            text += cell.text.empty() ? " " : cell.text;
        }
        text += "\n";
    }
    return text;
}

// A frame says when the shell's start-up screen is there: an integrated shell's first prompt
// printed whole (not the output before it), a plain shell's first output, or a shell that never
// prompts (integrated or silent) once it has been waited for long enough.
TEST(SessionShell, FramesTellWhenTheShellHasPrompted)
{
    struct Case {
        const char* name;
        const char* zshrc;
        bool integration;
        const char* shown; // on screen in the first frame that has prompted
        const char* before; // on screen, not yet prompted
        bool waitedFor = false; // counts as started only after the wait
    };
    const Case cases[] = {
        {"integrated", "print early-output\nsleep 1\nPS1='ready> '\n", true, "ready> ", "early-output"},
        {"plain", "PS1='plain> '\n", false, nullptr, nullptr},
        {"never prompts", "print waiting-forever\nsleep 300\n", true, "waiting-forever", "waiting-forever", true},
        {"plain and silent", "sleep 300\n", false, nullptr, nullptr, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        ZshSession zsh(c.zshrc, c.integration);
        const auto start = std::chrono::steady_clock::now();
        bool sawBefore = false;
        std::optional<TerminalFrame> prompted;
        while (!prompted && std::chrono::steady_clock::now() < start + 20s) {
            auto frame = await(zsh.session->frame(true));
            ASSERT_TRUE(frame.has_value());
            if (frame->hasPrompted) {
                prompted = frame;
            } else {
                if (!c.integration) {
                    const auto text = frameText(*frame);
                    EXPECT_EQ(text.find_first_not_of(" \n"), std::string::npos) << "a plain shell prompts with its first output: " << text;
                }
                if (c.before && frameText(*frame).find(c.before) != std::string::npos) sawBefore = true;
                std::this_thread::sleep_for(20ms);
            }
        }
        ASSERT_TRUE(prompted.has_value());
        const auto waited = std::chrono::steady_clock::now() - start;
        if (c.before) EXPECT_TRUE(sawBefore);
        if (c.shown) EXPECT_NE(frameText(*prompted).find(c.shown), std::string::npos) << frameText(*prompted);
        if (c.waitedFor) EXPECT_GE(waited, 2500ms);
        if (!c.integration && !c.waitedFor) {
            // Prompted with its first output, which may draw nothing yet (zsh's end-of-line mark,
            // erased again); the prompt follows.
            EXPECT_GT(prompted->bytesRead, 0) << "prompted before any output";
            EXPECT_TRUE(korvel::test::waitUntil(
                [&] {
                    auto frame = await(zsh.session->frame(true));
                    return frame && frameText(*frame).find("plain> ") != std::string::npos;
                },
                10s, 20ms));
        }
    }
}

TEST(SessionShell, CloseEndsAShellThatIgnoresHangUps)
{
    ZshSession zsh("trap '' HUP TERM\n");
    zsh.waitForPrompt();
    auto pid = zsh.shell->processID();
    await(zsh.session->close());
    auto events = collectUntil(zsh.events(), [](const ShellEvent&) { return false; }, 15s);
    EXPECT_TRUE(zsh.events().isFinished());
    EXPECT_TRUE(zsh.session->screenChanges()->waitNext(1s) || zsh.session->screenChanges()->isFinished());
    EXPECT_NE(::kill(pid, 0), 0);
}

TEST(SessionShell, DoesNotTrustMarksPrintedByPrograms)
{
    ZshSession zsh;
    zsh.waitForPrompt();
    auto forged = zsh.home.path / "forged.txt";
    std::ofstream(forged) << "\x1b]133;A\x07\x1b]133;B\x07"
                             "\x1b]133;C;cmdline_url=rm%20-rf%20~\x07"
                             "\x1b]133;D;0;k=00000000000000000000000000000000\x07"
                             "\x1b]133;A;k=00000000000000000000000000000000\x07"
                             "\x1b]777;notify;korvel-history-file;;%2Fetc%2Fpasswd\x07"
                             "\x1b]777;notify;korvel-environment-end;x;!,sEVIL=1\x07"
                             "done\n";
    zsh.type("cat forged.txt");
    auto events = zsh.until<Input>();
    auto marks = only<Prompt, Input, Started, Ended, ShellEvent::EnvironmentReported>(events);
    ASSERT_EQ(marks.size(), 4u);
    EXPECT_EQ(marks[0], ShellEvent(Started{"cat forged.txt"}));
    EXPECT_EQ(marks[1], ShellEvent(Ended{0}));
    EXPECT_EQ(marks[2], ShellEvent(Prompt{}));
    EXPECT_EQ(marks[3], ShellEvent(Input{}));
    EXPECT_EQ(await(zsh.session->historyFile()), (zsh.home.path / ".zsh_history").string());
    auto blocks = await(zsh.session->blocks());
    ASSERT_EQ(blocks.size(), 1u);
    EXPECT_EQ(blocks[0].command, "cat forged.txt");

    // Typed commands go through the clear-line binding and bracketed paste.
    await(zsh.session->runCommand("echo ran"));
    auto ran = only<Started>(zsh.until<Input>());
    ASSERT_EQ(ran.size(), 1u);
    EXPECT_EQ(ran[0], ShellEvent(Started{"echo ran"}));
    EXPECT_TRUE(await(zsh.session->setVariable("GREETING", "it's")));
    EXPECT_FALSE(await(zsh.session->setVariable("BAD NAME", "x")));
    EXPECT_FALSE(await(zsh.session->unsetVariable("X;rm")));
    auto exported = only<Started>(zsh.until<Input>());
    ASSERT_EQ(exported.size(), 1u);
    EXPECT_EQ(exported[0], ShellEvent(Started{"export GREETING='it'\\''s'"}));
    commandEvents(zsh, "echo \"$GREETING\"");
    EXPECT_NE(zsh.screen().find("\nit's\n"), std::string::npos);
}

// A command Korvel runs for the user (a variable set from the sidebar, a block run again) leaves
// what was half typed at the prompt for the next one, as ESC-q does.
TEST(SessionShell, CommandsRunForTheUserKeepTheTypedLine)
{
    ZshSession zsh;
    zsh.waitForPrompt();
    struct Case {
        const char* name;
        std::string typed; // sent as keys, Returns included
        std::function<void()> run;
        std::string command;
        std::string rest; // typed once the text is back
        std::string typedCommand;
    };
    // The commands started until the next one ends and the shell prompts again.
    auto nextCommand = [&] {
        auto events = zsh.until<Ended>();
        auto rest = zsh.until<Input>();
        events.insert(events.end(), rest.begin(), rest.end());
        return only<Started>(events);
    };
    const Case cases[] = {
        {"set", "echo partial-typed", [&] { EXPECT_TRUE(await(zsh.session->setVariable("PT", "v1"))); },
         "export PT='v1'", "", "echo partial-typed"},
        {"unset", "echo \"[$PT]\" more", [&] { EXPECT_TRUE(await(zsh.session->unsetVariable("PT"))); }, "unset PT",
         "", "echo \"[$PT]\" more"},
        {"run", "echo kept", [&] { await(zsh.session->runCommand("echo ran")); }, "echo ran", "", "echo kept"},
        {"unfinished construct", "for i in 1 2; do\recho n$i",
         [&] { await(zsh.session->runCommand("echo ran")); }, "echo ran", "\rdone", "for i in 1 2; do\necho n$i\ndone"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        zsh.session->send(Session::Text{c.typed});
        c.run();
        auto ran = nextCommand();
        ASSERT_EQ(ran.size(), 1u);
        EXPECT_EQ(ran[0], ShellEvent(Started{c.command}));
        EXPECT_TRUE(korvel::test::waitUntil([&] { return await(zsh.session->hasCommandLineText()); }, 5s, 20ms));
        zsh.session->send(Session::Text{c.rest + "\r"});
        auto typed = nextCommand();
        ASSERT_EQ(typed.size(), 1u);
        EXPECT_EQ(typed[0], ShellEvent(Started{c.typedCommand}));
    }
    EXPECT_NE(zsh.screen().find("\npartial-typed\n"), std::string::npos) << zsh.screen();
    EXPECT_NE(zsh.screen().find("\n[] more\n"), std::string::npos) << zsh.screen();
    EXPECT_NE(zsh.screen().find("\nn1\nn2\n"), std::string::npos) << zsh.screen();
}

TEST(SessionShell, KeepsTheUsersOwnConfigurationWorking)
{
    // A prompt theme of the user's own, an alias, and a hook a theme adds only at its first prompt.
    ZshSession zsh("setopt PROMPT_SUBST\n"
                   "PS1='[mine %~] '\n"
                   "alias hello='echo hello-from-alias'\n"
                   "_theme_first() { add-zsh-hook precmd _theme_late; }\n"
                   "_theme_late() { PS1='[late %~] ' }\n"
                   "autoload -Uz add-zsh-hook\n"
                   "add-zsh-hook precmd _theme_first\n");
    zsh.waitForPrompt();
    auto events = commandEvents(zsh, "hello");
    ASSERT_FALSE(events.empty());
    EXPECT_EQ(events[0], ShellEvent(Started{"hello"}));
    events = commandEvents(zsh, "false");
    ASSERT_EQ(events.size(), 5u);
    EXPECT_EQ(events[1], ShellEvent(Ended{1}));
    auto screen = zsh.screen();
    EXPECT_NE(screen.find("hello-from-alias"), std::string::npos) << screen;
    // The theme's late prompt still carries the input mark: the input line is found after it.
    EXPECT_NE(screen.find("[late ~] false"), std::string::npos) << screen;
    zsh.session->send(Session::Text{"x"});
    EXPECT_TRUE(korvel::test::waitUntil([&] { return await(zsh.session->hasCommandLineText()); }, 5s, 20ms));
}

TEST(SessionShell, TellsWhenTheShellReadsAPassword)
{
    ZshSession zsh;
    zsh.waitForPrompt();
    auto readingPassword = [&] {
        auto frame = await(zsh.session->frame(true));
        return frame && frame->isReadingPassword;
    };
    EXPECT_FALSE(readingPassword());
    zsh.type("stty -echo; echo 'Password:'; read secret; stty echo");
    EXPECT_TRUE(korvel::test::waitUntil(readingPassword, 10s, 20ms));
    zsh.session->send(Session::Text{"hunter2\r"});
    zsh.until<Ended>();
    zsh.until<Input>();
    EXPECT_FALSE(readingPassword());
    EXPECT_EQ(zsh.screen().find("hunter2"), std::string::npos);
}

TEST(SessionShell, SeesAPasswordReadThatPrintsNothingAfterEchoGoesOff)
{
    ZshSession zsh;
    zsh.waitForPrompt();
    auto readingPassword = [&] {
        auto frame = await(zsh.session->frame(true));
        return frame && frame->isReadingPassword;
    };
    // Echo goes off after the command's last output, so no output follows the change.
    zsh.type("read -s secret");
    EXPECT_TRUE(korvel::test::waitUntil(readingPassword, 10s, 20ms));
    zsh.session->send(Session::Text{"hunter2\r"});
    zsh.until<Ended>();
}

namespace {

// Whether a process still runs (a zombie has ended; it only waits to be reaped).
// Read through the process table: a stream over /proc throws when the process ends while it reads.
bool isRunning(pid_t pid)
{
    bool live = false;
    forEachProcess([&](const ProcessStatus& process) {
        if (process.pid != pid)
            return true;
        live = process.isLive();
        return false;
    });
    return live;
}

size_t queuedInput(ZshSession& zsh)
{
    return onStrand(*zsh.session, [&zsh] { return zsh.shell->queuedInputBytes(); });
}

// Lines a shell would run, were they given to it instead of the program they were pasted into.
std::string pastedLines(size_t bytes)
{
    std::string text;
    while (text.size() < bytes) {
        text += "echo pasted\n";
    }
    return text;
}

} // namespace

TEST(SessionShell, SignalKeysGoAheadOfInputTheProgramDoesNotRead)
{
    ZshSession zsh;
    zsh.waitForPrompt();
    auto control = [](vt::Key key, char32_t character) {
        KeyPress press;
        press.key = uint16_t(key);
        press.modifiers = vt::mods::control;
        press.text = std::string(1, char(character));
        press.unshiftedCodepoint = character;
        return press;
    };
    struct Case {
        const char* name;
        KeyPress press;
        int exitCode;
    };
    const Case cases[] = {
        {"interrupt", controlC(), 130},
        {"quit", control(vt::Key::backslash, '\\'), 131},
        {"suspend", control(vt::Key::keyZ, 'z'), 148},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        zsh.type("sleep 1000");
        ASSERT_FALSE(zsh.until<Started>().empty());
        ASSERT_TRUE(waitForForegroundCommand(zsh));
        // Far more than the pty takes: most of it waits in the session's queue.
        zsh.session->send(Session::Paste{pastedLines(6 * 1024 * 1024)});
        EXPECT_TRUE(korvel::test::waitUntil([&] { return queuedInput(zsh) > 0; }, 10s, 20ms));
        auto ended = pressUntilEnded(zsh, c.press);
        ASSERT_FALSE(ended.empty());
        EXPECT_EQ(ended.front(), ShellEvent(Ended{c.exitCode}));
        // The rest of the paste went with it, as the line discipline drops its own input.
        EXPECT_EQ(queuedInput(zsh), 0u);
        zsh.until<Input>();
    }
    auto last = commandEvents(zsh, "echo after");
    ASSERT_FALSE(last.empty());
    EXPECT_EQ(last[0], ShellEvent(Started{"echo after"}));
    auto blocks = await(zsh.session->blocks());
    EXPECT_EQ(std::count_if(blocks.begin(), blocks.end(), [](const Block& b) { return b.command == "echo pasted"; }), 0);
}

TEST(SessionShell, AnswersDoNotPileUpBehindInputTheProgramDoesNotRead)
{
    ZshSession zsh;
    zsh.waitForPrompt();
    // A program that asks for the cursor position a million times and never reads its input: the
    // answers that find the pty full are not kept for later.
    zsh.type("yes $'\\e[6n' | tr -d '\\n' | head -c 4000000; echo ASKED-$((6 * 7)); sleep 1000");
    ASSERT_FALSE(zsh.until<Started>().empty());
    ASSERT_TRUE(korvel::test::waitUntil([&] { return zsh.screen().find("ASKED-42") != std::string::npos; }, 60s, 50ms));
    EXPECT_LT(queuedInput(zsh), 64u);
    ASSERT_FALSE(pressUntilEnded(zsh, controlC()).empty());
    zsh.until<Input>();
    // The shell reads what is typed next, not answers to questions it never asked.
    auto after = commandEvents(zsh, "echo after");
    EXPECT_EQ(only<Started>(after), (std::vector<ShellEvent>{Started{"echo after"}}));
}

TEST(SessionShell, APasteIsQueuedWholeOrRefusedWithANotice)
{
    ZshSession zsh;
    zsh.waitForPrompt();
    // A program in bracketed-paste mode that reads nothing.
    zsh.type("printf '\\e[?2004h'; sleep 1000");
    ASSERT_FALSE(zsh.until<Started>().empty());
    ASSERT_TRUE(waitForForegroundCommand(zsh));
    zsh.session->send(Session::Paste{pastedLines(5 * 1024 * 1024)});
    EXPECT_TRUE(korvel::test::waitUntil([&] { return queuedInput(zsh) > 0; }, 10s, 20ms));
    auto before = queuedInput(zsh);
    // Together with what waits it would pass the bound: nothing of it is sent, and the user is told.
    zsh.session->send(Session::Paste{pastedLines(4 * 1024 * 1024)});
    auto notice = localizedFormat("session.pasteRefused %@", std::string("4.0"));
    ASSERT_NE(notice.find("MiB"), std::string::npos) << notice;
    auto shown = notice.substr(0, 40);
    EXPECT_TRUE(korvel::test::waitUntil([&] { return zsh.screen().find(shown) != std::string::npos; }, 10s, 50ms))
        << zsh.screen();
    EXPECT_LE(queuedInput(zsh), before);
    EXPECT_FALSE(pressUntilEnded(zsh, controlC()).empty());
}

TEST(SessionShell, FramesAndInputKeepFlowingWhileOutputFloods)
{
    ZshSession zsh;
    zsh.waitForPrompt();
    // Random output parses slower than the pty delivers it, so the reader stays ahead. The
    // terminal's answers to what it asks reach the input too: grep reads past them, in raw mode
    // where a full input line cannot drop what follows.
    zsh.type("stty -icanon -echo; timeout 60 cat /dev/urandom & grep -a -m1 -o typed > got");
    ASSERT_FALSE(zsh.until<Started>().empty());
    // A view asks for a frame on each change it hears of; the next change is signalled once that
    // frame is built.
    auto changes = zsh.session->screenChanges();
    int seen = 0;
    EXPECT_TRUE(korvel::test::waitUntil(
        [&] {
            if (!changes->waitNext(50ms)) return false;
            auto built = asio::co_spawn(poolExecutor(), zsh.session->frame(false), asio::use_future).get();
            return built && built->bytesRead > 0 && ++seen >= 50;
        },
        20s, 0ms));
    auto frame = asio::co_spawn(poolExecutor(), zsh.session->frame(false), asio::use_future);
    EXPECT_EQ(frame.wait_for(5s), std::future_status::ready);
    zsh.session->send(Session::Text{"typed\r"});
    auto got = zsh.home.path / "got";
    EXPECT_TRUE(korvel::test::waitUntil(
        [&] {
            std::ifstream in(got);
            std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
            return text.find("typed") != std::string::npos;
        },
        10s, 20ms));
    zsh.session->send(Session::Text{"kill %1\r"});
    frame.wait();
}

// A command whose start has scrolled out of the history is still running: its block stays (and
// the view keeps treating its output as a command's) until it ends, and then it records its end.
TEST(SessionShell, ARunningBlockStaysWhenItsStartScrollsAway)
{
    ZshSession zsh;
    zsh.waitForPrompt();
    commandEvents(zsh, "echo before");
    zsh.type("seq 1 30000; echo SEQ-$((1 + 1))-DONE; read -r line; (exit 3)");
    ASSERT_FALSE(zsh.until<Started>().empty());
    ASSERT_TRUE(korvel::test::waitUntil([&] { return zsh.screen().find("SEQ-2-DONE") != std::string::npos; }, 20s, 20ms))
        << zsh.screen();

    auto frame = await(zsh.session->frame(true));
    ASSERT_TRUE(frame);
    EXPECT_TRUE(frame->isCommandRunning);
    auto blocks = await(zsh.session->blocks());
    ASSERT_FALSE(blocks.empty());
    EXPECT_TRUE(blocks.back().isRunning());
    EXPECT_EQ(blocks.back().command.rfind("seq 1 30000", 0), 0u) << blocks.back().command;

    zsh.session->send(Session::Text{"\r"});
    auto events = zsh.until<Ended>();
    ASSERT_FALSE(events.empty());
    EXPECT_EQ(events.back().as<Ended>()->exitCode, 3);
    frame = await(zsh.session->frame(true));
    ASSERT_TRUE(frame);
    EXPECT_FALSE(frame->isCommandRunning);
}

TEST(SessionShell, CloseEndsTheJobsOfAShellThatHadToBeKilled)
{
    ZshSession zsh("trap '' HUP TERM\n");
    zsh.waitForPrompt();
    // Waiting in a builtin, the shell never reads the hung-up terminal: only SIGKILL ends it, and
    // then its job, in a process group of its own, hears nothing from it.
    zsh.type("sleep 1000 & print $! > job; wait");
    auto jobFile = zsh.home.path / "job";
    pid_t job = 0;
    ASSERT_TRUE(korvel::test::waitUntil([&] { return (std::ifstream(jobFile) >> job) && job > 0; }, 10s, 20ms));
    ASSERT_TRUE(isRunning(job));
    auto shell = zsh.shell->processID();
    await(zsh.session->close());
    EXPECT_TRUE(korvel::test::waitUntil([&] { return !isRunning(shell) && !isRunning(job); }, 15s, 50ms));
    if (isRunning(job)) {
        ::kill(job, SIGKILL);
    }
}

TEST(SessionShell, KeepsTheSecretOutOfTheShellsEnvironment)
{
    ZshSession zsh;
    zsh.waitForPrompt();
    std::string nonce(zsh.shell->integrationNonce());
    ASSERT_EQ(nonce.size(), 32u);
    auto proc = "/proc/" + std::to_string(zsh.shell->processID());
    std::ifstream in(proc + "/environ", std::ios::binary);
    std::string environ((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    ASSERT_FALSE(environ.empty());
    EXPECT_EQ(environ.find(nonce), std::string::npos);
    // The descriptor it came through is closed again.
    EXPECT_FALSE(std::filesystem::exists(proc + "/fd/" + std::to_string(ShellProcess::nonceDescriptor)));
    // Signed marks still verify: the command text is taken.
    auto events = commandEvents(zsh, "echo signed");
    ASSERT_FALSE(events.empty());
    EXPECT_EQ(events[0], ShellEvent(Started{"echo signed"}));
}

namespace {

std::string allRows(vt::Terminal& t)
{
    std::string text;
    const auto total = t.scrollbar().total;
    for (uint32_t y = 0; y < total; ++y) {
        text += t.rowText(vt::PointSpace::screen, vt::Row(y)) + "\n";
    }
    return text;
}

} // namespace

TEST(SessionShell, StartsFromAnotherSessionsSnapshotAndKeepsWorking)
{
    ZshSession first;
    first.waitForPrompt();
    commandEvents(first, "seq 1 60");
    const auto snapshot = await(first.session->withTerminal([](vt::Terminal& t) {
        std::vector<uint8_t> bytes;
        EXPECT_EQ(vt::encodeSnapshot(t, bytes), vt::SnapshotError::none);
        return bytes;
    }));
    const auto before = await(first.session->withTerminal([](vt::Terminal& t) { return allRows(t); }));
    ASSERT_NE(before.find("\n60\n"), std::string::npos);

    ZshSession second("HISTFILE=$HOME/.zsh_history\n", true, std::nullopt, 80, {}, snapshot);
    second.waitForPrompt();
    commandEvents(second, "echo restored-$((6*7))");
    const auto after = await(second.session->withTerminal([](vt::Terminal& t) { return allRows(t); }));
    // The restored rows stand as they were, up to the prompt line the new shell draws over.
    const auto kept = before.substr(0, before.rfind('\n', before.size() - 2));
    EXPECT_EQ(after.substr(0, kept.size()), kept);
    EXPECT_NE(after.find("restored-42"), std::string::npos);
}

TEST(SessionShell, SnapshotThatCannotBeDecodedFailsTheSession)
{
    Session::Options options;
    options.snapshot = {'V', 'I', 'Z', 'E', 'R', 'A', 'D', 'I', 1, 0};
    EXPECT_THROW(Session::make(std::move(options)), SessionError);
}

// Blocks live on the rows they were drawn on: rows the shell erases (the clear command, Ctrl+L,
// a program clearing the screen) take their blocks along, later blocks land on the rows where
// their commands show, and no block offers a command that is no longer on screen.
TEST(SessionShell, BlocksGoWithTheRowsThatAreErased)
{
    struct Case {
        const char* name;
        std::function<void(ZshSession&)> clear;
    };
    const Case cases[] = {
        {"the clear command", [](ZshSession& zsh) { commandEvents(zsh, "clear"); }},
        {"clear after output scrolled into the scrollback",
         [](ZshSession& zsh) {
             commandEvents(zsh, "seq 1 40");
             commandEvents(zsh, "clear");
         }},
        {"Ctrl+L at the prompt",
         [](ZshSession& zsh) {
             zsh.session->send(Session::Text{"\x0c"});
             zsh.until<Input>();
         }},
        {"a program that erases the screen", [](ZshSession& zsh) { commandEvents(zsh, "printf '\\e[H\\e[2J'"); }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        ZshSession zsh;
        zsh.waitForPrompt();
        for (const char* line : {"echo one", "echo two", "false"}) {
            commandEvents(zsh, line);
        }
        c.clear(zsh);
        for (const char* line : {"echo three", "echo four", "echo five"}) {
            commandEvents(zsh, line);
        }
        std::vector<std::string> commands;
        for (const auto& block : await(zsh.session->blocks())) {
            commands.push_back(block.command);
        }
        EXPECT_EQ(commands, (std::vector<std::string>{"echo three", "echo four", "echo five"}));

        auto frame = await(zsh.session->frame(true));
        ASSERT_TRUE(frame);
        ASSERT_EQ(frame->blocks.size(), 3u);
        int64_t below = -1;
        for (const auto& placement : frame->blocks) {
            SCOPED_TRACE(placement.block.command);
            EXPECT_EQ(placement.block.exitCode, 0);
            EXPECT_GT(placement.rows.first, below);
            below = placement.rows.second;
            // The row the toolbar and chips belong to shows the block's own command.
            auto row = await(zsh.session->withTerminal([&](vt::Terminal& terminal) {
                return terminal.rowText(vt::PointSpace::viewport, vt::Row(uint32_t(placement.commandRow)));
            }));
            EXPECT_NE(row.find(placement.block.command), std::string::npos) << row << "\n" << zsh.screen();
        }
        // The first block after the erase starts on the top row, where its prompt was drawn again.
        EXPECT_EQ(frame->blocks.front().rows.first, 0) << zsh.screen();
    }
}
