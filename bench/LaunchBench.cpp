// Launch time and idle memory of the real program against the floor a bare OpenGL widget of the
// same size sets in the same run. Each iteration starts a fresh process with a home of its own and
// reports: first_frame_ms (the launch signpost: process start to the swap of the first frame that
// shows the first tab's prompt; the widget's first swap for the floor), rss_mb (resident memory
// after 2 s idle, one tab) and pss_mb (proportional set size 3 s after the shell's first prompt is
// out; 3 s after the first frame for the floor) with, at the same moment, anon_mb (the anonymous
// part of PSS: heap, stacks, buffers; the rest, the share of library pages, moves with whatever else
// on the machine maps the same libraries) and text_mb (the resident part of the program's own
// executable code, which the launch faults in). All are of the program's own process, not of its
// shells.
// korvelTabChurn opens and closes 40 tabs five times with xdotool and reports the resident memory
// with the tabs open (peak_mb) and a few seconds after they closed (rss_after_mb), and the open
// descriptors before and after (fds_before, fds_after).
// The others measure a program against an earlier build of it in the same run, when
// KORVEL_BENCH_BEFORE names that build's folder (its bin/korvel; both read this build's resources,
// so only the code differs): korvelLaunch/before is the earlier build's korvelLaunch, and three
// more report as <name>/after and <name>/before:
// - korvelNewTabs: the new-tab signpost of the first new tab after the launch (first_tab_ms) and
//   of the later ones (later_tab_ms);
// - korvelIdle/<look>/<focus>: the share of one core the program takes while its window rests
//   (cpu_pct), as the key window (the CRT look's cursor blinks there) or with the focus elsewhere;
// - korvelLookSwitch/<look>: the window is captured (xwd) over and over while its configuration
//   file switches it from the minimal look, with a screen of text in its terminal: from the write
//   to the first capture in the new look with the text (switch_ms), how long captures showed no
//   text on the way (blank_ms), and the time between captures (capture_ms), which bounds both.
// Needs a display (xvfb-run -a) and xdotool; LIBGL_ALWAYS_SOFTWARE=1 is set.
#include <benchmark/benchmark.h>

#include <algorithm>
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
#include "CommandOutput.h"
#include "ProcessReadings.h"
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

namespace fs = std::filesystem;
using namespace std::chrono_literals;

namespace {

constexpr auto idle = 2s;
constexpr auto settle = 3s;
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
    explicit Home(const std::string& configuration = "restore-tabs = false\n", const std::string& zshrc = "PS1='ready> '\n")
    {
        std::string pattern = (fs::temp_directory_path() / "korvel-launch-bench-XXXXXX").string();
        path = ::mkdtemp(pattern.data());
        fs::create_directories(path / "run");
        fs::permissions(path / "run", fs::perms::owner_all);
        std::ofstream(path / ".zshrc") << zshrc;
        fs::create_directories(path / ".config/korvel");
        std::ofstream(path / ".config/korvel/config") << configuration;
    }
    // Replaces the configuration file at once, as an editor saves it.
    void configure(const std::string& configuration) const
    {
        std::ofstream(path / ".config/korvel/config.new") << configuration;
        fs::rename(path / ".config/korvel/config.new", path / ".config/korvel/config");
    }
    ~Home()
    {
        std::error_code ignored;
        fs::remove_all(path, ignored);
    }
};

struct Child {
    pid_t pid = -1;
    fs::path log;
    std::string home;
    Child(const std::string& program, const Home& home, const std::string& share = KORVEL_SHARE_DIR)
        : log(home.path / "output.log"), home("HOME=" + home.path.string())
    {
        std::vector<std::string> environment{"HOME=" + home.path.string(), "XDG_RUNTIME_DIR=" + (home.path / "run").string(),
                                             "ZDOTDIR=" + home.path.string(), "PATH=/usr/bin:/bin",
                                             "LIBGL_ALWAYS_SOFTWARE=1", "KORVEL_SHARE_DIR=" + share};
        for (const char* name : {"DISPLAY", "XAUTHORITY"})
            if (const char* value = std::getenv(name))
                environment.push_back(std::string(name) + "=" + value);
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

    double residentMegabytes() const { return procMebibytes(pid, "status", "VmRSS"); }
    // Resident pages of the executable's own code mappings (not its libraries'), in MiB.
    double executableTextMegabytes() const
    {
        const std::string proc = "/proc/" + std::to_string(pid);
        std::error_code error;
        const std::string executable = fs::read_symlink(proc + "/exe", error).string();
        std::ifstream smaps(proc + "/smaps");
        bool inText = false;
        double kilobytes = 0;
        for (std::string line; std::getline(smaps, line);) {
            // A mapping's header: "start-end perms offset dev inode path"; its fields follow it.
            std::istringstream fields(line);
            std::string range, perms, offset, device, inode, path;
            if (fields >> range >> perms >> offset >> device >> inode && range.find('-') != std::string::npos) {
                std::getline(fields >> std::ws, path);
                inText = perms.size() > 2 && perms[2] == 'x' && path == executable;
            } else if (inText && line.starts_with("Rss:")) {
                kilobytes += std::stod(line.substr(4));
            }
        }
        return kilobytes / 1024.0;
    }
    // A line of smaps_rollup ("Pss", "Pss_Anon", ...), in MiB.
    double rollupMegabytes(const std::string& field) const { return procMebibytes(pid, "smaps_rollup", field); }
};

// A shell that leaves a mark just before it prints each prompt.
const std::string promptMarkingZshrc = "PS1='ready> '\nprecmd() { : >> \"$HOME/prompted\" }\n";

void launch(benchmark::State& state, const std::string& program, const std::string& signpost, bool shell)
{
    if (!std::getenv("DISPLAY")) {
        state.SkipWithError("needs a display (xvfb-run -a)");
        return;
    }
    if (!fs::exists(program)) {
        state.SkipWithError(("no " + program).c_str());
        return;
    }
    double frames = 0, resident = 0, proportional = 0, anonymous = 0, text = 0;
    for (auto _ : state) {
        Home home("restore-tabs = false\n", promptMarkingZshrc);
        Child child(program, home);
        auto took = child.waitForTiming(signpost);
        if (!took) {
            state.SkipWithError((signpost + " was never logged: " + readFile(child.log)).c_str());
            return;
        }
        const auto drawn = std::chrono::steady_clock::now();
        state.SetIterationTime(*took / 1000.0);
        auto settled = drawn;
        if (shell) {
            while (!fs::exists(home.path / "prompted") && std::chrono::steady_clock::now() < drawn + launchLimit)
                std::this_thread::sleep_for(20ms);
            if (!fs::exists(home.path / "prompted")) {
                state.SkipWithError("the shell never showed its prompt");
                return;
            }
            settled = std::chrono::steady_clock::now();
        }
        std::this_thread::sleep_until(drawn + idle);
        const double residentNow = child.residentMegabytes();
        std::this_thread::sleep_until(settled + settle);
        frames += *took;
        resident += residentNow;
        proportional += child.rollupMegabytes("Pss");
        anonymous += child.rollupMegabytes("Pss_Anon");
        text += child.executableTextMegabytes();
    }
    state.counters["first_frame_ms"] = benchmark::Counter(frames, benchmark::Counter::kAvgIterations);
    state.counters["rss_mb"] = benchmark::Counter(resident, benchmark::Counter::kAvgIterations);
    state.counters["pss_mb"] = benchmark::Counter(proportional, benchmark::Counter::kAvgIterations);
    state.counters["anon_mb"] = benchmark::Counter(anonymous, benchmark::Counter::kAvgIterations);
    state.counters["text_mb"] = benchmark::Counter(text, benchmark::Counter::kAvgIterations);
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

// A build of the program: this one, or the earlier one it is compared with.
struct Program {
    std::string binary;
    std::string share;
};

Program thisBuild()
{
    return {KORVEL_BINARY_DIR "/bin/korvel", KORVEL_SHARE_DIR};
}

// The program launched in a home of its own, with its window found.
struct Launched {
    Home home;
    Child child;
    std::string window;
    std::string error;

    Launched(const Program& program, const std::string& configuration, const std::string& zshrc = "PS1='ready> '\n")
        : home(configuration, zshrc), child(program.binary, home, program.share)
    {
        if (!std::getenv("DISPLAY") || run("command -v xdotool").empty()) {
            error = "needs a display (xvfb-run -a) and xdotool";
            return;
        }
        if (!child.waitForTiming("Launch")) {
            error = "the launch was never logged: " + readFile(child.log);
            return;
        }
        const auto deadline = std::chrono::steady_clock::now() + launchLimit;
        while (window.empty() && std::chrono::steady_clock::now() < deadline) {
            window = run("xdotool search --pid " + std::to_string(child.pid) + " --onlyvisible 2>/dev/null | head -1");
            if (window.empty()) std::this_thread::sleep_for(50ms);
        }
        if (window.empty())
            error = "no window found";
        else
            window = std::to_string(std::stoul(window));
    }
};

// New tabs opened with the keyboard a moment after the launch and then a few seconds apart, as a
// user opens them: the new-tab signpost (the key's command to the new tab's first frame) of the
// first one and of the later ones.
void korvelNewTabs(benchmark::State& state, Program program)
{
    constexpr int tabs = 4;
    double first = 0, later = 0;
    for (auto _ : state) {
        Launched app(program, "restore-tabs = false\n");
        if (!app.error.empty()) {
            state.SkipWithError(app.error.c_str());
            return;
        }
        std::this_thread::sleep_for(idle);
        std::vector<double> took;
        for (int tab = 1; tab <= tabs; ++tab) {
            run("xdotool key --window " + app.window + " ctrl+shift+t");
            const auto deadline = std::chrono::steady_clock::now() + launchLimit;
            while ((took = timings(app.child, "New tab")).size() < size_t(tab) && std::chrono::steady_clock::now() < deadline)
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

// The CPU time the process has used so far (all its threads), in seconds.
double cpuSeconds(pid_t pid)
{
    const std::string stat = readFile("/proc/" + std::to_string(pid) + "/stat");
    // The fields after the command's name, which ends at the last ")".
    std::istringstream fields(stat.substr(stat.rfind(')') + 2));
    std::string field;
    double user = 0, system = 0;
    for (int index = 3; fields >> field; ++index) {
        if (index == 14) user = std::stod(field);
        if (index == 15) {
            system = std::stod(field);
            break;
        }
    }
    return (user + system) / double(::sysconf(_SC_CLK_TCK));
}

// The window at rest in a look: no output, no input; the key window or not.
void korvelIdle(benchmark::State& state, Program program, std::string look, bool key)
{
    constexpr auto measured = 6s;
    double percent = 0;
    for (auto _ : state) {
        Launched app(program, "restore-tabs = false\ntheme = " + look + "\n");
        if (!app.error.empty()) {
            state.SkipWithError(app.error.c_str());
            return;
        }
        if (!key) {
            const std::string root = run("xwininfo -root 2>/dev/null | awk '/Window id/ {print $4}'");
            run("xdotool windowfocus " + std::to_string(std::stoul(root.empty() ? "0" : root, nullptr, 16)));
        }
        // Settled: the spare shell has started and the first frames are drawn.
        std::this_thread::sleep_for(3s);
        const double before = cpuSeconds(app.child.pid);
        const auto start = std::chrono::steady_clock::now();
        std::this_thread::sleep_for(measured);
        const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        const double used = cpuSeconds(app.child.pid) - before;
        state.SetIterationTime(used);
        percent += 100 * used / seconds;
    }
    state.counters["cpu_pct"] = benchmark::Counter(percent, benchmark::Counter::kAvgIterations);
}

// A capture of a window, reduced to what tells its looks apart: its pixels' colours on a coarse
// grid and the count of sharp changes along its rows (text has many, a plain surface few).
struct Capture {
    std::chrono::steady_clock::time_point at;
    std::vector<uint8_t> grid;
    long edges = 0;
    bool valid = false;

    double distance(const Capture& other) const
    {
        if (grid.size() != other.grid.size() || grid.empty()) return 1e9;
        double sum = 0;
        for (size_t i = 0; i < grid.size(); ++i) sum += std::abs(int(grid[i]) - int(other.grid[i]));
        return sum / double(grid.size());
    }
};

uint32_t bigEndian(const std::string& data, size_t offset)
{
    auto byte = [&](size_t i) { return uint32_t(uint8_t(data[offset + i])); };
    return byte(0) << 24 | byte(1) << 16 | byte(2) << 8 | byte(3);
}

// The window as xwd writes it: a header of big-endian words, the colour map, then the pixels.
Capture capture(const std::string& window)
{
    Capture result;
    result.at = std::chrono::steady_clock::now();
    const std::string data = run("xwd -silent -id " + window + " 2>/dev/null");
    if (data.size() < 100) return result;
    const uint32_t headerSize = bigEndian(data, 0), width = bigEndian(data, 16), height = bigEndian(data, 20);
    const uint32_t byteOrder = bigEndian(data, 28), bitsPerPixel = bigEndian(data, 44), bytesPerLine = bigEndian(data, 48);
    const uint32_t colours = bigEndian(data, 76);
    const size_t pixels = headerSize + size_t(colours) * 12;
    if (bitsPerPixel != 32 || data.size() < pixels + size_t(bytesPerLine) * height) return result;
    auto pixel = [&](uint32_t x, uint32_t y, int channel) {
        // Red, green and blue in the masks X servers use for depth 24.
        const size_t at = pixels + size_t(y) * bytesPerLine + size_t(x) * 4;
        const int shift = channel == 0 ? 16 : channel == 1 ? 8 : 0;
        const uint32_t value = byteOrder == 0 ? uint32_t(uint8_t(data[at])) | uint32_t(uint8_t(data[at + 1])) << 8 |
                                                    uint32_t(uint8_t(data[at + 2])) << 16 | uint32_t(uint8_t(data[at + 3])) << 24
                                              : bigEndian(data, at);
        return int((value >> shift) & 0xff);
    };
    for (uint32_t y = 0; y < height; y += 2)
        for (uint32_t x = 0; x + 1 < width; ++x) {
            int change = 0;
            for (int channel = 0; channel < 3; ++channel) change += std::abs(pixel(x + 1, y, channel) - pixel(x, y, channel));
            if (change > 120) ++result.edges;
        }
    for (uint32_t y = 0; y < height; y += 8)
        for (uint32_t x = 0; x < width; x += 8)
            for (int channel = 0; channel < 3; ++channel) result.grid.push_back(uint8_t(pixel(x, y, channel)));
    result.valid = true;
    return result;
}

// Captures until `count` in a row are alike: the window has settled.
std::optional<Capture> settled(const std::string& window, std::vector<Capture>* record = nullptr, int count = 8)
{
    const auto deadline = std::chrono::steady_clock::now() + launchLimit;
    std::optional<Capture> last;
    int alike = 0;
    while (std::chrono::steady_clock::now() < deadline) {
        Capture next = capture(window);
        if (!next.valid) continue;
        if (record) record->push_back(next);
        alike = last && next.distance(*last) < 1.5 ? alike + 1 : 0;
        last = next;
        if (alike >= count) return last;
    }
    return std::nullopt;
}

void korvelLookSwitch(benchmark::State& state, Program program, std::string look)
{
    if (run("command -v xwd").empty()) {
        state.SkipWithError("needs xwd");
        return;
    }
    const std::string base = "restore-tabs = false\ntheme = minimal\n";
    // Every shell shows a screen of text.
    const std::string zshrc = "PS1='ready> '\nfor i in {1..80}; do echo \"line $i: a screen full of text in the terminal, $i\"; done\n";
    double switches = 0, blanks = 0, captures = 0;
    for (auto _ : state) {
        Launched app(program, base, zshrc);
        if (!app.error.empty()) {
            state.SkipWithError(app.error.c_str());
            return;
        }
        auto old = settled(app.window);
        if (!old) {
            state.SkipWithError("the window never settled");
            return;
        }
        std::vector<Capture> record;
        const auto start = std::chrono::steady_clock::now();
        app.home.configure("restore-tabs = false\ntheme = " + look + "\n");
        // The new look once it has settled; the captures on the way there are kept.
        std::optional<Capture> last;
        while (std::chrono::steady_clock::now() - start < launchLimit) {
            last = settled(app.window, &record);
            if (last && last->distance(*old) > 3) break;
        }
        if (!last || last->distance(*old) <= 3) {
            state.SkipWithError("the look never changed");
            return;
        }
        const Capture& now = *last;
        // Text shows where a capture has at least half the sharp changes of both settled screens.
        const long textEdges = std::min(old->edges, now.edges) / 2;
        const double apart = old->distance(now);
        std::optional<std::chrono::steady_clock::time_point> shown;
        double blank = 0;
        for (size_t i = 0; i < record.size(); ++i) {
            const Capture& c = record[i];
            const bool text = c.edges >= textEdges;
            if (text && c.distance(now) < apart / 4) {
                shown = c.at;
                break;
            }
            if (!text && i + 1 < record.size()) blank += std::chrono::duration<double, std::milli>(record[i + 1].at - c.at).count();
        }
        if (!shown) {
            state.SkipWithError("the text never showed in the new look");
            return;
        }
        const double took = std::chrono::duration<double, std::milli>(*shown - start).count();
        state.SetIterationTime(took / 1000);
        switches += took;
        blanks += blank;
        captures += record.size() > 1 ? std::chrono::duration<double, std::milli>(record.back().at - record.front().at).count() /
                                            double(record.size() - 1)
                                      : 0;
    }
    state.counters["switch_ms"] = benchmark::Counter(switches, benchmark::Counter::kAvgIterations);
    state.counters["blank_ms"] = benchmark::Counter(blanks, benchmark::Counter::kAvgIterations);
    state.counters["capture_ms"] = benchmark::Counter(captures, benchmark::Counter::kAvgIterations);
}

void korvelLaunch(benchmark::State& state)
{
    launch(state, KORVEL_BINARY_DIR "/bin/korvel", "Launch", true);
}

void bareWidgetLaunch(benchmark::State& state)
{
    launch(state, KORVEL_BINARY_DIR "/bench/bare_gl_widget", "First frame", false);
}

} // namespace

int main(int argc, char** argv)
{
    benchmark::RegisterBenchmark("bareWidgetLaunch", bareWidgetLaunch)->Iterations(5)->UseManualTime()->Unit(benchmark::kMillisecond);
    benchmark::RegisterBenchmark("korvelLaunch", korvelLaunch)->Iterations(5)->UseManualTime()->Unit(benchmark::kMillisecond);
    // This build and the earlier one, in the same run.
    std::vector<std::pair<std::string, Program>> programs{{"after", thisBuild()}};
    if (const char* before = std::getenv("KORVEL_BENCH_BEFORE")) {
        programs.push_back({"before", {std::string(before) + "/bin/korvel", KORVEL_SHARE_DIR}});
        benchmark::RegisterBenchmark("korvelLaunch/before", [binary = programs.back().second.binary](benchmark::State& state) {
            launch(state, binary, "Launch", true);
        })->Iterations(5)->UseManualTime()->Unit(benchmark::kMillisecond);
    }
    benchmark::RegisterBenchmark("korvelTabChurn", korvelTabChurn)->Iterations(1)->UseManualTime()->Unit(benchmark::kMillisecond);
    for (const auto& [name, program] : programs)
        benchmark::RegisterBenchmark(("korvelNewTabs/" + name).c_str(), korvelNewTabs, program)
            ->Iterations(5)->UseManualTime()->Unit(benchmark::kMillisecond);
    for (const char* look : {"crt", "minimal", "win95"})
        for (bool key : {true, false})
            for (const auto& [name, program] : programs)
                benchmark::RegisterBenchmark(("korvelIdle/" + std::string(look) + (key ? "/key/" : "/elsewhere/") + name).c_str(),
                                             korvelIdle, program, std::string(look), key)
                    ->Iterations(2)->UseManualTime()->Unit(benchmark::kMillisecond);
    for (const char* look : {"crt", "win95", "minimal-zero", "classic"})
        for (const auto& [name, program] : programs)
            benchmark::RegisterBenchmark(("korvelLookSwitch/" + std::string(look) + "/" + name).c_str(), korvelLookSwitch, program,
                                         std::string(look))
                ->Iterations(3)->UseManualTime()->Unit(benchmark::kMillisecond);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
