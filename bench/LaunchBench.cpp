// Launch time and idle memory of the real program against the floor a bare OpenGL widget of the
// same size sets in the same run. Each iteration starts a fresh process with a home of its own and
// reports: first_frame_ms (the launch signpost: process start to the first tab's first frame; the
// widget's first frame for the floor) and rss_mb (resident memory after 2 s idle, one tab).
// korvelTabChurn opens and closes 40 tabs five times with xdotool and reports the resident memory
// with the tabs open (peak_mb) and a few seconds after they closed (rss_after_mb), and the open
// descriptors before and after (fds_before, fds_after). korvelNewTabs times the first new tab
// after the launch against the later ones.
// Needs a display (xvfb-run -a); LIBGL_ALWAYS_SOFTWARE=1 is set for both.
#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <optional>
#include <regex>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>

#include "Platform/Testing/Program.h"
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

namespace fs = std::filesystem;
using namespace std::chrono_literals;

namespace {

constexpr auto idle = 2s;
constexpr auto launchLimit = 30s;

std::string readFile(const fs::path& file)
{
    std::ifstream stream(file);
    std::stringstream text;
    text << stream.rdbuf();
    return text.str();
}

struct Home {
    fs::path path;
    Home()
    {
        std::string pattern = (fs::temp_directory_path() / "korvel-launch-bench-XXXXXX").string();
        path = ::mkdtemp(pattern.data());
        fs::create_directories(path / "run");
        fs::permissions(path / "run", fs::perms::owner_all);
        std::ofstream(path / ".zshrc") << "PS1='ready> '\n";
        fs::create_directories(path / ".config/korvel");
        std::ofstream(path / ".config/korvel/config") << "restore-tabs = false\n";
    }
    ~Home()
    {
        std::error_code ignored;
        fs::remove_all(path, ignored);
    }
};

// Output of a command whose arguments are numbers and fixed words: nothing from outside reaches it.
std::string run(const std::string& command)
{
    std::string text;
    if (FILE* pipe = ::popen(command.c_str(), "r")) {
        char buffer[256];
        size_t count;
        while ((count = std::fread(buffer, 1, sizeof buffer, pipe)) > 0)
            text.append(buffer, count);
        ::pclose(pipe);
    }
    return text;
}

struct Child {
    pid_t pid = -1;
    fs::path log;
    std::string home;
    Child(const std::string& program, const Home& home) : log(home.path / "output.log"), home("HOME=" + home.path.string())
    {
        std::vector<std::string> environment{"HOME=" + home.path.string(), "XDG_RUNTIME_DIR=" + (home.path / "run").string(),
                                             "ZDOTDIR=" + home.path.string(), "PATH=/usr/bin:/bin",
                                             "LIBGL_ALWAYS_SOFTWARE=1", "KORVEL_SHARE_DIR=" KORVEL_SHARE_DIR};
        if (const char* display = std::getenv("DISPLAY"))
            environment.push_back(std::string("DISPLAY=") + display);
        std::vector<char*> envp;
        for (auto& variable : environment)
            envp.push_back(variable.data());
        envp.push_back(nullptr);
        char* argv[] = {const_cast<char*>(program.c_str()), nullptr};
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_addopen(&actions, 1, log.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
        posix_spawn_file_actions_adddup2(&actions, 1, 2);
        if (posix_spawn(&pid, program.c_str(), &actions, nullptr, argv, envp.data()) != 0)
            pid = -1;
        posix_spawn_file_actions_destroy(&actions);
    }
    ~Child()
    {
        end();
        korvel::test::endIconHelpersOf(home);
    }
    void end()
    {
        if (pid <= 0)
            return;
        ::kill(pid, SIGTERM);
        for (int i = 0; i < 200; ++i) {
            if (::waitpid(pid, nullptr, WNOHANG) == pid)
                return;
            std::this_thread::sleep_for(10ms);
        }
        ::kill(pid, SIGKILL);
        ::waitpid(pid, nullptr, 0);
    }

    // The first "<what> took N ms" in the output, or in the journal when the program logs there.
    std::optional<double> waitForTiming(const std::string& what) const
    {
        const std::regex line(what + " took ([0-9]+) ms");
        const bool journal = fs::exists("/run/systemd/journal/socket");
        const auto deadline = std::chrono::steady_clock::now() + launchLimit;
        while (std::chrono::steady_clock::now() < deadline) {
            std::smatch match;
            std::string text = readFile(log);
            if (journal)
                text += journalText();
            if (std::regex_search(text, match, line))
                return std::stod(match[1]);
            std::this_thread::sleep_for(20ms);
        }
        return std::nullopt;
    }

    std::string journalText() const
    {
        return run("journalctl -q -o cat _PID=" + std::to_string(pid) + " 2>/dev/null");
    }

    int openDescriptors() const
    {
        int count = 0;
        std::error_code ignored;
        for (auto it = fs::directory_iterator("/proc/" + std::to_string(pid) + "/fd", ignored); it != fs::directory_iterator(); ++it)
            ++count;
        return count;
    }

    double residentMegabytes() const
    {
        std::smatch match;
        const std::string status = readFile("/proc/" + std::to_string(pid) + "/status");
        if (!std::regex_search(status, match, std::regex("VmRSS:\\s+([0-9]+) kB")))
            return 0;
        return std::stod(match[1]) / 1024.0;
    }
};

void launch(benchmark::State& state, const std::string& program, const std::string& signpost)
{
    if (!std::getenv("DISPLAY")) {
        state.SkipWithError("needs a display (xvfb-run -a)");
        return;
    }
    if (!fs::exists(program)) {
        state.SkipWithError(("no " + program).c_str());
        return;
    }
    double frames = 0, resident = 0;
    for (auto _ : state) {
        Home home;
        Child child(program, home);
        auto took = child.waitForTiming(signpost);
        if (!took) {
            state.SkipWithError((signpost + " was never logged: " + readFile(child.log)).c_str());
            return;
        }
        state.SetIterationTime(*took / 1000.0);
        std::this_thread::sleep_for(idle);
        frames += *took;
        resident += child.residentMegabytes();
    }
    state.counters["first_frame_ms"] = benchmark::Counter(frames, benchmark::Counter::kAvgIterations);
    state.counters["rss_mb"] = benchmark::Counter(resident, benchmark::Counter::kAvgIterations);
}

void korvelTabChurn(benchmark::State& state)
{
    if (!std::getenv("DISPLAY") || run("command -v xdotool").empty()) {
        state.SkipWithError("needs a display (xvfb-run -a) and xdotool");
        return;
    }
    for (auto _ : state) {
        Home home;
        Child child(KORVEL_BINARY_DIR "/bin/korvel", home);
        if (!child.waitForTiming("Launch")) {
            state.SkipWithError(("the launch was never logged: " + readFile(child.log)).c_str());
            return;
        }
        std::this_thread::sleep_for(idle);
        std::string window = run("xdotool search --pid " + std::to_string(child.pid) + " --onlyvisible 2>/dev/null | head -1");
        if (window.empty()) {
            state.SkipWithError("no window found");
            return;
        }
        window = std::to_string(std::stoul(window));
        // The key forty times over, into the window.
        auto press = [&window](const std::string& key) {
            std::string keys;
            for (int i = 0; i < 40; ++i) keys += key + " ";
            run("xdotool key --window " + window + " --delay 50 " + keys);
        };
        const int fdsBefore = child.openDescriptors();
        double peak = 0;
        for (int round = 0; round < 5; ++round) {
            press("ctrl+shift+t");
            std::this_thread::sleep_for(2s);
            peak = std::max(peak, child.residentMegabytes());
            press("ctrl+shift+w");
        }
        std::this_thread::sleep_for(4s);
        state.SetIterationTime(1);
        state.counters["peak_mb"] = peak;
        state.counters["rss_after_mb"] = child.residentMegabytes();
        state.counters["fds_before"] = fdsBefore;
        state.counters["fds_after"] = child.openDescriptors();
    }
}

// Every "<what> took N ms" in the output so far, in order.
std::vector<double> timings(const Child& child, const std::string& what)
{
    std::vector<double> found;
    std::string text = readFile(child.log);
    if (fs::exists("/run/systemd/journal/socket"))
        text += child.journalText();
    const std::regex line(what + " took ([0-9]+) ms");
    for (auto it = std::sregex_iterator(text.begin(), text.end(), line); it != std::sregex_iterator(); ++it)
        found.push_back(std::stod((*it)[1]));
    return found;
}

// New tabs opened with the keyboard a moment after the launch and then a few seconds apart, as a
// user opens them: the new-tab signpost (the key's command to the new tab's first frame) of the
// first one (first_tab_ms) and of the later ones (later_tab_ms).
void korvelNewTabs(benchmark::State& state)
{
    if (!std::getenv("DISPLAY") || run("command -v xdotool").empty()) {
        state.SkipWithError("needs a display (xvfb-run -a) and xdotool");
        return;
    }
    constexpr int tabs = 4;
    double first = 0, later = 0;
    for (auto _ : state) {
        Home home;
        Child child(KORVEL_BINARY_DIR "/bin/korvel", home);
        if (!child.waitForTiming("Launch")) {
            state.SkipWithError(("the launch was never logged: " + readFile(child.log)).c_str());
            return;
        }
        std::this_thread::sleep_for(idle);
        std::string window = run("xdotool search --pid " + std::to_string(child.pid) + " --onlyvisible 2>/dev/null | head -1");
        if (window.empty()) {
            state.SkipWithError("no window found");
            return;
        }
        window = std::to_string(std::stoul(window));
        std::vector<double> took;
        for (int tab = 1; tab <= tabs; ++tab) {
            run("xdotool key --window " + window + " ctrl+shift+t");
            const auto deadline = std::chrono::steady_clock::now() + launchLimit;
            while ((took = timings(child, "New tab")).size() < size_t(tab) && std::chrono::steady_clock::now() < deadline)
                std::this_thread::sleep_for(20ms);
            if (took.size() < size_t(tab)) {
                state.SkipWithError("a new tab was never logged");
                return;
            }
            std::this_thread::sleep_for(idle);
        }
        state.SetIterationTime(took[0] / 1000.0);
        first += took[0];
        for (int tab = 1; tab < tabs; ++tab)
            later += took[size_t(tab)] / (tabs - 1);
    }
    state.counters["first_tab_ms"] = benchmark::Counter(first, benchmark::Counter::kAvgIterations);
    state.counters["later_tab_ms"] = benchmark::Counter(later, benchmark::Counter::kAvgIterations);
}

void korvelLaunch(benchmark::State& state)
{
    launch(state, KORVEL_BINARY_DIR "/bin/korvel", "Launch");
}

void bareWidgetLaunch(benchmark::State& state)
{
    launch(state, KORVEL_BINARY_DIR "/bench/bare_gl_widget", "First frame");
}

} // namespace

BENCHMARK(bareWidgetLaunch)->Iterations(5)->UseManualTime()->Unit(benchmark::kMillisecond);
BENCHMARK(korvelLaunch)->Iterations(5)->UseManualTime()->Unit(benchmark::kMillisecond);
BENCHMARK(korvelNewTabs)->Iterations(5)->UseManualTime()->Unit(benchmark::kMillisecond);
BENCHMARK(korvelTabChurn)->Iterations(1)->UseManualTime()->Unit(benchmark::kMillisecond);
BENCHMARK_MAIN();
