/*
 * Starts real shells on ptys and checks their environment, output, input, signals, end and spawn
 * errors. The tests share one pattern: options built over a temporary home, a ShellProcess that
 * spawns in its constructor, output taken from its stream, then a wait for that stream to finish.
 * Output arrives without the executor, but queued input moves on only while the test polls the
 * io_context, which is why the reading helper does both in turn. A home and an io_context are
 * declared before the shell that uses them, so they outlive it.
 */
#include "Vexo/Session/ShellProcess.h"

#include "Platform/Processes/Environment.h"
#include "Platform/Testing/TestSupport.h"
#include "Vexo/Session/SessionError.h"

#include <asio/executor_work_guard.hpp>
#include <asio/io_context.hpp>
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <thread>

#include <fcntl.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

using namespace korvel;
using namespace std::chrono_literals;

namespace {

std::filesystem::path integrationFolder()
{
    // The environment test expects this same path back as ZDOTDIR when the shell is integrated.
    return std::filesystem::path(KORVEL_SHARE_DIR) / "ShellIntegration" / "zsh";
}

// A home folder with a .zshrc, so zsh never shows its first-run menu.
struct TempHome : korvel::test::TempFolder {
    // The stream is a temporary, so the file is flushed and closed before the constructor ends and
    // a shell started afterwards reads it whole.
    TempHome() : TempFolder("korvel-shell") { std::ofstream(path / ".zshrc") << "PS1='%# '\n"; }
};

// The base environment is given in full, so nothing from the machine running the tests decides the
// result. It holds no LANG, and ZDOTDIR counts as the user's own because it stands in the base,
// not among the extra variables. Tests change the returned options before they make the shell.
ShellProcess::Options zshOptions(const TempHome& home)
{
    ShellProcess::Options options;
    options.executable = "/usr/bin/zsh";
    options.integrationWanted = true;
    options.integrationFolder = integrationFolder();
    options.baseEnvironment = std::map<std::string, std::string>{
        {"HOME", home.path.string()}, {"PATH", "/usr/bin:/bin"}, {"ZDOTDIR", home.path.string()}};
    return options;
}

// Collects output until it contains needle or the deadline passes; the io_context runs queued writes.
std::string readUntil(ShellProcess& shell, asio::io_context& io, std::string_view needle,
                      std::chrono::milliseconds limit = 10s)
{
    // On a deadline or an early end the text so far is returned, so callers search it again and
    // print it on failure. What follows the needle in the same chunk is returned too and will not
    // come again in a later call.
    std::string text;
    auto deadline = std::chrono::steady_clock::now() + limit;
    // The whole text is searched each time, so a needle cut across two chunks is still found.
    while (std::chrono::steady_clock::now() < deadline && text.find(needle) == std::string::npos) {
        io.poll();
        // A context that runs out of work stops, and a stopped one runs no handlers. Without the
        // restart, later polls would leave queued input where it is.
        io.restart();
        // The short wait bounds how long queued input can sit before the next poll.
        if (auto chunk = shell.output()->waitNext(20ms)) {
            text.append(chunk->bytes().begin(), chunk->bytes().end());
        } else if (shell.output()->isFinished()) {
            break;
        }
    }
    return text;
}

// Throws the output away while it waits, so call it only once the needed text has been read.
// Dropping the chunks matters: a reader held at its window would never reach the end. The
// io_context is not run here, so the stream has to finish without its help.
bool waitFinished(ShellProcess& shell, std::chrono::milliseconds limit)
{
    return korvel::test::waitUntil(
        [&] {
            while (shell.output()->tryNext()) {
            }
            return shell.output()->isFinished();
        },
        limit, 10ms);
}

} // namespace

TEST(ShellProcessEnvironment, FollowsTheIntegrationRules)
{
    TempHome home;
    asio::io_context io;
    struct Case {
        const char* name;
        std::string executable;
        bool wanted;
        bool folderPresent;
        std::map<std::string, std::string> extra;
        bool expectIntegrated;
    };
    const Case cases[] = {
        {"zsh with integration", "/usr/bin/zsh", true, true, {}, true},
        {"bash is never integrated", "/bin/bash", true, true, {}, false},
        {"missing scripts", "/usr/bin/zsh", true, false, {}, false},
        {"not wanted", "/usr/bin/zsh", false, true, {}, false},
        {"extra TERM and LANG", "/usr/bin/zsh", true, true, {{"TERM", "dumb"}, {"LANG", "de_DE.UTF-8"}}, true},
    };
    // Integration needs all three at once: zsh as the executable, the wish for it and a folder
    // that exists. The second, third and fourth cases each take one of these away; the last keeps
    // them and changes only the extra variables.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        auto options = zshOptions(home);
        options.executable = c.executable;
        options.integrationWanted = c.wanted;
        // The shell ends by itself, so each round can wait for its end without closing it.
        options.command = "exit 0";
        options.extraEnvironment = c.extra;
        // A flag is asked for in every case, yet it is kept only for an integrated shell.
        options.environmentFlag = "/run/flag";
        if (!c.folderPresent) {
            options.integrationFolder = home.path / "no-such-folder";
        }
        ShellProcess shell(io.get_executor(), options);
        const auto& env = shell.environment();
        EXPECT_EQ(shell.isIntegrated(), c.expectIntegrated);
        // The fixed value wins even over an extra TERM: the last case asks for dumb and still gets
        // this one.
        EXPECT_EQ(env.at("TERM"), "xterm-256color");
        // LC_CTYPE is filled in only when there is no LANG. The base has none, so just the last
        // case, with its de_DE.UTF-8, goes without.
        EXPECT_EQ(env.contains("LC_CTYPE"), !c.extra.contains("LANG"));
        EXPECT_FALSE(env.contains("KORVEL_NONCE"));
        // The environment carries the number of a descriptor to read the nonce from, not the nonce
        // itself.
        EXPECT_EQ(env.contains("KORVEL_NONCE_FD"), c.expectIntegrated);
        EXPECT_EQ(shell.integrationNonce().size(), c.expectIntegrated ? 32u : 0u);
        EXPECT_EQ(shell.environmentFlag().has_value(), c.expectIntegrated);
        if (c.expectIntegrated) {
            // ZDOTDIR leads zsh to the integration's scripts first, so the user's own value
            // travels in a second variable.
            EXPECT_EQ(env.at("ZDOTDIR"), integrationFolder().string());
            EXPECT_EQ(env.at("KORVEL_ZDOTDIR"), home.path.string());
            // As the shell keeps it once started: the user's ZDOTDIR, none of the integration's own.
            auto started = shell.startedEnvironment();
            EXPECT_EQ(started.at("ZDOTDIR"), home.path.string());
            EXPECT_TRUE(std::none_of(started.begin(), started.end(), [](const auto& v) { return v.first.starts_with("KORVEL_"); }));
        } else {
            EXPECT_FALSE(env.contains("KORVEL_ENVIRONMENT_FLAG"));
        }
        EXPECT_TRUE(waitFinished(shell, 10s));
    }
}

TEST(ShellProcessEnvironment, ZdotdirOfTheExtraVariablesIsNotTheUsersOwn)
{
    TempHome home;
    asio::io_context io;
    auto options = zshOptions(home);
    options.baseEnvironment->erase("ZDOTDIR");
    options.extraEnvironment = {{"ZDOTDIR", "/somewhere"}, {"B", "2"}, {"A", "1"}};
    options.command = "exit 0";
    ShellProcess shell(io.get_executor(), options);
    EXPECT_FALSE(shell.environment().contains("KORVEL_ZDOTDIR"));
    // The names are sorted and joined by spaces: given as ZDOTDIR, B, A, they come out as A B
    // ZDOTDIR.
    EXPECT_EQ(shell.environment().at("KORVEL_VARIABLE_NAMES"), "A B ZDOTDIR");
    // The user had no ZDOTDIR, so there is none to put back, and the extra /somewhere does not
    // take its place.
    EXPECT_FALSE(shell.startedEnvironment().contains("ZDOTDIR"));
    EXPECT_TRUE(shell.isIntegrated());
    EXPECT_TRUE(waitFinished(shell, 10s));
}

// What the application sets to tune itself (its renderer's threads) is not the shell's to inherit;
// what the user set is.
TEST(ShellProcessEnvironment, VariablesTheApplicationSetsForItselfStayOutOfTheShell)
{
    ::unsetenv("KORVEL_TEST_OWN");
    ::setenv("KORVEL_TEST_USERS", "7", 1);
    // The first name is unset and takes the 4; the second already holds the user's 7 and keeps it.
    setForThisProcess("KORVEL_TEST_OWN", "4");
    setForThisProcess("KORVEL_TEST_USERS", "4");
    EXPECT_STREQ(std::getenv("KORVEL_TEST_OWN"), "4");
    EXPECT_STREQ(std::getenv("KORVEL_TEST_USERS"), "7");

    TempHome home;
    asio::io_context io;
    auto options = zshOptions(home);
    // With no base given, the shell's environment is built from the application's own, which is
    // the path under test.
    options.baseEnvironment.reset();
    options.command = "exit 0";
    ShellProcess shell(io.get_executor(), options);
    EXPECT_FALSE(shell.environment().contains("KORVEL_TEST_OWN"));
    EXPECT_EQ(shell.environment().at("KORVEL_TEST_USERS"), "7");
    // Shows that the environment was really inherited: an empty one would pass the first check as
    // well.
    EXPECT_TRUE(shell.environment().contains("PATH"));
    EXPECT_TRUE(waitFinished(shell, 10s));
}

TEST(ShellProcessRun, RunsACommandAndReportsMarksWithTheNonce)
{
    TempHome home;
    asio::io_context io;
    auto options = zshOptions(home);
    ShellProcess shell(io.get_executor(), options);
    // The marks are matched with this shell's own nonce, so an unsigned mark or one with another
    // key does not count.
    std::string nonce(shell.integrationNonce());
    // The signed B mark says the prompt is ready for input; typing waits for it.
    auto text = readUntil(shell, io, "133;B;k=" + nonce);
    ASSERT_NE(text.find("\x1b]133;A;k=" + nonce), std::string::npos) << text;
    shell.write(std::string_view("echo $((6*7)); env | grep -c KORVEL_NONCE\r"));
    text = readUntil(shell, io, "133;D;");
    // The command text in the mark is percent-encoded, so the space after echo shows as %20.
    EXPECT_NE(text.find("cmdline_url=echo%20"), std::string::npos) << text;
    // The typed line holds only 6*7, so 42 can come from the command's output alone.
    EXPECT_NE(text.find("42\r\n"), std::string::npos) << text;
    // The secret stays out of the environment of the shell's programs.
    EXPECT_NE(text.find("\r\n0\r\n"), std::string::npos) << text;
    // An interactive shell waits for more input and has to be closed.
    shell.close();
    EXPECT_TRUE(waitFinished(shell, 10s));
}

// What the shell starts with: a session of its own whose controlling terminal is the pty, the
// folder it was given, every signal at its default and unblocked whatever the application does
// with them, and none of the application's descriptors.
TEST(ShellProcessRun, TheShellLeadsItsOwnSessionOnThePtyAndInheritsNothingElse)
{
    TempHome home;
    // The space in the name also checks that the folder is passed on unsplit.
    std::filesystem::create_directory(home.path / "work dir");
    asio::io_context io;
    auto options = zshOptions(home);
    options.integrationWanted = false;
    options.workingDirectory = (home.path / "work dir").string();
    // Fields of /proc/<pid>/stat after the name: state, parent, group, session, tty, foreground group.
    options.command = "read -r pid name state parent group session tty foreground rest < /proc/$$/stat; "
                      "[ $session = $$ ] && [ $foreground = $$ ] && echo session-ok; "
                      ": < /dev/tty && echo terminal-ok; pwd; "
                      "grep -E '^Sig(Blk|Ign)' /proc/$$/status; "
                      "[ -e /proc/$$/fd/$LEAK ] && echo leaked || echo closed; echo done";
    // Plain pipe leaves close-on-exec off, so these ends would reach the shell unless the spawn
    // itself keeps them out.
    int ends[2];
    ASSERT_EQ(::pipe(ends), 0) << "descriptors without close-on-exec";
    options.extraEnvironment = {{"LEAK", std::to_string(ends[0])}};
    // The application ignores one signal and blocks another.
    struct sigaction ignore {};
    struct sigaction previous {};
    ignore.sa_handler = SIG_IGN;
    ::sigaction(SIGUSR1, &ignore, &previous);
    // The signal state must be in force while the constructor spawns, as a child inherits it from
    // there. It is put back straight afterwards so that later tests do not run with it.
    sigset_t blocked, mask;
    sigemptyset(&blocked);
    sigaddset(&blocked, SIGUSR2);
    ::pthread_sigmask(SIG_BLOCK, &blocked, &mask);
    ShellProcess shell(io.get_executor(), options);
    ::pthread_sigmask(SIG_SETMASK, &mask, nullptr);
    ::sigaction(SIGUSR1, &previous, nullptr);
    ::close(ends[0]);
    ::close(ends[1]);
    auto text = readUntil(shell, io, "done");
    EXPECT_NE(text.find("session-ok"), std::string::npos) << text;
    EXPECT_NE(text.find("terminal-ok"), std::string::npos) << text;
    // The pty turns the newline of pwd into a carriage return and a newline.
    EXPECT_NE(text.find("work dir\r\n"), std::string::npos) << text;
    EXPECT_NE(text.find("closed"), std::string::npos) << text;
    // Reads the hexadecimal mask after the name. A missing line gives all ones, so the checks
    // below fail rather than pass on no data. Signal n is bit n - 1: were SIGUSR1 number 10, its
    // bit would be 0x200.
    auto mask64 = [&](const std::string& name) {
        auto at = text.find(name + ":");
        return at == std::string::npos ? ~0ULL : std::stoull(text.substr(at + name.size() + 1), nullptr, 16);
    };
    EXPECT_EQ(mask64("SigBlk") & (1ULL << (SIGUSR2 - 1)), 0u) << text;
    EXPECT_EQ(mask64("SigIgn") & (1ULL << (SIGUSR1 - 1)), 0u) << text;
    EXPECT_TRUE(waitFinished(shell, 10s));
}

// A folder the shell cannot enter (here a file) is no reason to fail the tab: the shell starts
// where the application is.
TEST(ShellProcessRun, AFolderTheShellCannotEnterLeavesItWhereTheApplicationIs)
{
    TempHome home;
    asio::io_context io;
    auto options = zshOptions(home);
    options.integrationWanted = false;
    // The file exists but is no directory, so entering it fails.
    options.workingDirectory = (home.path / ".zshrc").string();
    options.command = "pwd; echo done";
    ShellProcess shell(io.get_executor(), options);
    auto text = readUntil(shell, io, "done");
    EXPECT_NE(text.find(std::filesystem::current_path().string() + "\r\n"), std::string::npos) << text;
    EXPECT_TRUE(waitFinished(shell, 10s));
}

TEST(ShellProcessRun, ResizeReachesTheShell)
{
    TempHome home;
    asio::io_context io;
    auto options = zshOptions(home);
    options.integrationWanted = false;
    // The pause lets the resize arrive before stty asks for the size. stty prints rows first,
    // while resize takes columns first, hence 43 132.
    options.command = "sleep 0.3; stty size";
    ShellProcess shell(io.get_executor(), options);
    shell.resize(132, 43);
    auto text = readUntil(shell, io, "43 132");
    EXPECT_NE(text.find("43 132"), std::string::npos) << text;
}

TEST(ShellProcessRun, CloseEndsAShellThatIgnoresHangUps)
{
    TempHome home;
    asio::io_context io;
    auto options = zshOptions(home);
    options.integrationWanted = false;
    // exec keeps the process number, so the one read below belongs to the Python program that
    // ignores the signals.
    options.command = "exec python3 -c 'import signal, time\n"
                      "signal.signal(signal.SIGHUP, signal.SIG_IGN)\n"
                      "signal.signal(signal.SIGTERM, signal.SIG_IGN)\n"
                      "print(\"ready\", flush=True)\ntime.sleep(60)'";
    ShellProcess shell(io.get_executor(), options);
    // The word is printed after both signals are ignored; closing earlier could end the program by
    // a plain hang-up.
    readUntil(shell, io, "ready");
    pid_t pid = shell.processID();
    shell.close();
    // The limit is far below the program's 60 seconds of sleep, so an end in time is the work of
    // close.
    EXPECT_TRUE(waitFinished(shell, 15s));
    // Signal 0 only asks whether the process exists. An ended child that was not reaped would
    // still answer, so this checks the reaping too.
    EXPECT_NE(::kill(pid, 0), 0) << "the shell still runs";
}

TEST(ShellProcessRun, ClosingAfterTheShellEndedWritesIntoNoReusedDescriptor)
{
    TempHome home;
    asio::io_context io;
    auto options = zshOptions(home);
    options.integrationWanted = false;
    options.command = "exit 0";
    ShellProcess shell(io.get_executor(), options);
    ASSERT_TRUE(waitFinished(shell, 10s));
    // The descriptors the reader let go are the lowest free ones: pipes made now take them.
    std::vector<std::array<int, 2>> pipes(8);
    // Non-blocking ends make a read from an empty pipe return -1 at once, where a stray byte would
    // make it return 1.
    for (auto& ends : pipes)
        ASSERT_EQ(::pipe2(ends.data(), O_CLOEXEC | O_NONBLOCK), 0);
    shell.close();
    for (auto& ends : pipes) {
        char byte;
        EXPECT_EQ(::read(ends[0], &byte, 1), -1) << "a closed shell wrote into descriptor " << ends[1];
        ::close(ends[0]);
        ::close(ends[1]);
    }
}

TEST(ShellProcessRun, WritesToAShellThatDoesNotReadNeverBlock)
{
    TempHome home;
    asio::io_context io;
    auto options = zshOptions(home);
    options.integrationWanted = false;
    // Without line mode the terminal passes input on as it comes, and sleep reads none of it, so
    // the pty fills up.
    options.command = "stty -icanon -echo; echo ready; sleep 30";
    ShellProcess shell(io.get_executor(), options);
    readUntil(shell, io, "ready");
    std::string block(1024 * 1024, 'x');
    auto started = std::chrono::steady_clock::now();
    // The io_context is not run between the writes, so what the pty does not take stays queued.
    for (int i = 0; i < 12; ++i) {
        shell.write(block);
    }
    EXPECT_LT(std::chrono::steady_clock::now() - started, 5s);
    EXPECT_GT(shell.queuedInputBytes(), 0u);
    EXPECT_LE(shell.queuedInputBytes(), ShellProcess::writeQueueLimit);
    shell.close();
    EXPECT_TRUE(waitFinished(shell, 15s));
}

TEST(ShellProcessRun, QueuedInputReachesTheShellAndOutputLeavesTheExecutorAlone)
{
    TempHome home;
    asio::io_context io;
    auto options = zshOptions(home);
    options.integrationWanted = false;
    // The first head reads exactly the 1 MiB written and wc prints its count, proof that no input
    // was lost. The second then sends 8 MiB of output with no input waiting.
    options.command = "stty -icanon -echo -opost; echo ready; head -c 1048576 | wc -c; head -c 8388608 /dev/zero; echo done";
    ShellProcess shell(io.get_executor(), options);
    readUntil(shell, io, "ready");
    // More than the pty holds: the rest waits for the shell to read it.
    shell.write(std::string(1024 * 1024, 'x'));
    EXPECT_GT(shell.queuedInputBytes(), 0u);
    EXPECT_NE(readUntil(shell, io, "1048576").find("1048576"), std::string::npos);
    // Reading the count also polled the io_context, which drained the queue.
    EXPECT_EQ(shell.queuedInputBytes(), 0u);
    // With no input waiting, output is the reader thread's alone: the executor hears of none of it,
    // even kept running as the pool's threads are.
    auto running = asio::make_work_guard(io);
    size_t handlers = 0;
    std::string tail;
    auto deadline = std::chrono::steady_clock::now() + 20s;
    while (std::chrono::steady_clock::now() < deadline && tail.find("done") == std::string::npos) {
        handlers += io.poll();
        io.restart();
        if (auto chunk = shell.output()->waitNext(20ms)) {
            tail.append(chunk->bytes().begin(), chunk->bytes().end());
            // The last 8 bytes are enough to find done and its newline, even when a chunk ends in
            // the middle of the word.
            tail.erase(0, tail.size() > 8 ? tail.size() - 8 : 0);
        }
    }
    EXPECT_NE(tail.find("done"), std::string::npos);
    // A handler for each chunk of the 8 MiB would go far past this small allowance.
    EXPECT_LT(handlers, 10u);
}

TEST(ShellProcessRun, ReaderStaysWithinItsWindowAndLosesNothing)
{
    TempHome home;
    asio::io_context io;
    auto options = zshOptions(home);
    options.integrationWanted = false;
    constexpr size_t total = 24 * 1024 * 1024;
    options.command = "stty -opost; head -c " + std::to_string(total) + " /dev/zero";
    ShellProcess shell(io.get_executor(), options);
    // Hold every chunk without dropping it: the reader must stop at its window.
    std::vector<OutputChunk> held;
    size_t heldBytes = 0;
    // The loop runs its full time even when nothing more comes, which gives a reader that ignores
    // its window the time to overrun it.
    auto deadline = std::chrono::steady_clock::now() + 3s;
    while (std::chrono::steady_clock::now() < deadline) {
        if (auto chunk = shell.output()->waitNext(20ms)) {
            heldBytes += chunk->size();
            held.push_back(std::move(*chunk));
        }
    }
    // The reader may pass its window by up to 65536 bytes.
    EXPECT_LE(heldBytes, ShellProcess::readWindow + 65536);
    EXPECT_GT(heldBytes, 0u);
    size_t received = heldBytes;
    // Dropping the chunks gives their room back, and the reader goes on from where it stopped.
    held.clear();
    while (auto chunk = shell.output()->waitNext(5s)) {
        received += chunk->size();
    }
    EXPECT_TRUE(shell.output()->isFinished());
    // Held and later bytes together must make exactly 25165824: the pause neither loses nor
    // repeats any.
    EXPECT_EQ(received, total);
}

TEST(ShellProcessQueries, AnswerFromProc)
{
    // Linux keeps only 15 characters of a process name, so vexo_session_tests loses its last
    // three. The arguments below still hold the full name.
    EXPECT_EQ(ShellProcess::processName(::getpid()).value_or(""), "vexo_session_te");
    auto arguments = ShellProcess::processArguments(::getpid());
    ASSERT_TRUE(arguments.has_value());
    EXPECT_NE(arguments->front().find("vexo_session_tests"), std::string::npos);
    EXPECT_FALSE(ShellProcess::processName(-1).has_value());
    // The number is above the highest process number Linux gives out, so no process can have it.
    EXPECT_FALSE(ShellProcess::processArguments(0x7ffffff0).has_value());
}

// A shell that cannot be executed is an error of the spawn itself, told apart from a shell that
// started and exited, and it leaves no descriptor or child behind however often it is tried.
TEST(ShellProcessQueries, AShellThatCannotBeExecutedFailsTheSpawn)
{
    TempHome home;
    const auto script = home.path / "not-executable";
    std::ofstream(script) << "#!/bin/sh\n";
    // With no execute bit for anyone, the start is refused even to root.
    std::filesystem::permissions(script, std::filesystem::perms::owner_read | std::filesystem::perms::owner_write);
    struct Case {
        std::string executable;
        bool integration;
        int error;
    };
    const Case cases[] = {
        {"/no/such/shell", false, ENOENT},
        // Named zsh with the integration: the secret's pipe takes the descriptors the status uses.
        {"/no/such/zsh", true, ENOENT},
        {script.string(), false, EACCES},
        {home.path.string(), false, EACCES},
    };
    // Listing the folder opens a descriptor of its own, but it does so in both counts, so the
    // comparison holds.
    auto openDescriptors = [] {
        return std::distance(std::filesystem::directory_iterator("/proc/self/fd"), std::filesystem::directory_iterator());
    };
    asio::io_context io;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.executable);
        auto options = zshOptions(home);
        options.executable = c.executable;
        options.integrationWanted = c.integration;
        const auto before = openDescriptors();
        // Repeating makes even one descriptor left by a single attempt show in the count.
        for (int attempt = 0; attempt < 25; ++attempt) {
            try {
                ShellProcess shell(io.get_executor(), options);
                FAIL() << "the shell started";
            } catch (const SessionError& error) {
                ASSERT_EQ(error.code(), SessionErrorCode::spawning);
                ASSERT_EQ(error.value(), c.error);
            }
        }
        EXPECT_EQ(openDescriptors(), before);
        // Every child was reaped.
        EXPECT_EQ(::waitpid(-1, nullptr, WNOHANG), -1);
        // With a child still running the call would return 0, so this error means the test process
        // has no children at all, including those of earlier tests.
        EXPECT_EQ(errno, ECHILD);
    }
    // A shell that starts and exits at once is no spawn failure.
    auto options = zshOptions(home);
    // The program is executed and then exits with a failure; the constructor must not throw for
    // that, and the output just ends.
    options.executable = "/bin/false";
    ShellProcess shell(io.get_executor(), options);
    EXPECT_TRUE(waitFinished(shell, 10s));
}
