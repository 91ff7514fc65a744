// What the real window costs the program for a new tab and for a resize: CPU time of all its
// threads (from /proc/<pid>/task/*/schedstat, in ns) and resident memory. Each benchmark starts the
// real program with a home of its own and, when KORVEL_BASELINE_PROGRAM names another build of it
// (with its resources in KORVEL_BASELINE_SHARE_DIR), the same measurements of that build run in the
// same process right after, so the two sets of figures come from one run on one machine.
//   newTab: Ctrl+Shift+T eight times, each time until the program is quiet again; per tab the
//     CPU time (cpu_ms) and the memory it added (pss_mib and rss_mib, over all eight); then the
//     eight closed again, the memory still held over the start (closed_pss_mib, in all).
//   resize: the window's size changed by a few pixels 24 times, as dragging an edge does, each time
//     until the program is quiet again; the CPU time of one resize (cpu_ms).
//   resizeCRT: the same in the CRT look, whose glow is painted on every repaint of the window.
// Needs a display (xvfb-run -a) and xdotool; LIBGL_ALWAYS_SOFTWARE=1 is set for the program.
#include "Platform/Testing/Program.h"
#include "CommandOutput.h"
#include "ProcessReadings.h"
#include "Platform/Testing/TestSupport.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <optional>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using korvel::test::readFile;

namespace {

struct Build {
    std::string program;
    std::string shareDir;
};

Build current() { return {KORVEL_BINARY_DIR "/bin/korvel", KORVEL_SHARE_DIR}; }

std::optional<Build> baseline()
{
    const char* program = std::getenv("KORVEL_BASELINE_PROGRAM");
    const char* share = std::getenv("KORVEL_BASELINE_SHARE_DIR");
    if (!program || !*program)
        return std::nullopt;
    return Build{program, share && *share ? share : KORVEL_SHARE_DIR};
}

// The program in a window of its own, with a home, a runtime folder and a prompt of its own.
struct Launched {
    korvel::test::TempFolder home{"korvel-window-bench"};
    std::optional<korvel::test::Program> program;
    std::string window;

    explicit Launched(const Build& build, const std::string& look = {})
    {
        fs::create_directories(home.path / "run");
        fs::permissions(home.path / "run", fs::perms::owner_all);
        korvel::test::writeFile(home.path / ".zshrc", "PS1='ready> '\n");
        korvel::test::writeFile(home.path / ".config/korvel/config",
                                "restore-tabs = false\n" + (look.empty() ? std::string() : "theme = " + look + "\n"));
        std::vector<std::string> environment{"HOME=" + home.path.string(), "XDG_RUNTIME_DIR=" + (home.path / "run").string(),
                                             "ZDOTDIR=" + home.path.string(), "SHELL=/usr/bin/zsh", "PATH=/usr/bin:/bin",
                                             "LIBGL_ALWAYS_SOFTWARE=1", "KORVEL_SHARE_DIR=" + build.shareDir};
        for (const char* name : {"DISPLAY", "XAUTHORITY"}) {
            if (const char* value = std::getenv(name))
                environment.push_back(std::string(name) + "=" + value);
        }
        program.emplace(build.program, std::vector<std::string>{}, environment, home.path / "output.log");
        korvel::test::waitUntil([&] {
            window = run("xdotool search --pid " + std::to_string(program->pid) + " --onlyvisible 2>/dev/null | head -1");
            return !window.empty();
        }, 30s, 50ms);
        if (!window.empty())
            window = std::to_string(std::stoul(window));
    }

    std::string log() const { return readFile(home.path / "output.log"); }

    std::chrono::nanoseconds cpu() const { return processCpu(program->pid); }
    double residentMiB() const { return procMebibytes(program->pid, "status", "VmRSS"); }
    double proportionalMiB() const { return procMebibytes(program->pid, "smaps_rollup", "Pss"); }

    // Does `action`, then waits until the program has used less than 1 ms of CPU time over 400 ms,
    // at least `least` after the action; returns the CPU time used from the action on, less the
    // quiet tail.
    template<class Action>
    std::chrono::nanoseconds measure(Action action, std::chrono::milliseconds least) const
    {
        const auto from = cpu();
        action();
        const auto start = std::chrono::steady_clock::now();
        std::vector<std::pair<std::chrono::steady_clock::time_point, std::chrono::nanoseconds>> samples;
        while (std::chrono::steady_clock::now() - start < 20s) {
            std::this_thread::sleep_for(20ms);
            const auto now = std::chrono::steady_clock::now();
            samples.emplace_back(now, cpu());
            if (now - start < least)
                continue;
            auto window = std::find_if(samples.begin(), samples.end(), [&](const auto& sample) { return now - sample.first <= 400ms; });
            if (window != samples.begin() && samples.back().second - std::prev(window)->second < 1ms)
                return std::prev(window)->second - from;
        }
        return samples.empty() ? 0ns : samples.back().second - from;
    }

    void quiet(std::chrono::milliseconds least) const { measure([] {}, least); }
    void keys(const std::string& combo) const { run("xdotool key --window " + window + " " + combo); }
};

double milliseconds(std::chrono::nanoseconds time) { return std::chrono::duration<double, std::milli>(time).count(); }

bool ready(benchmark::State& state, const std::optional<Build>& build)
{
    if (!std::getenv("DISPLAY") || run("command -v xdotool").empty()) {
        state.SkipWithError("needs a display (xvfb-run -a) and xdotool");
        return false;
    }
    if (!build) {
        state.SkipWithError("no baseline: set KORVEL_BASELINE_PROGRAM (and KORVEL_BASELINE_SHARE_DIR)");
        return false;
    }
    if (!fs::exists(build->program)) {
        state.SkipWithError(("no " + build->program).c_str());
        return false;
    }
    return true;
}

constexpr int tabs = 8;

// The CPU times of each step: their mean is the iteration's time; mean and median are reported.
void reportSteps(benchmark::State& state, std::vector<double> each)
{
    std::sort(each.begin(), each.end());
    double total = 0;
    for (double ms : each)
        total += ms;
    const size_t steps = each.size();
    state.SetIterationTime(total / 1000.0 / double(steps));
    state.counters["cpu_ms"] = total / double(steps);
    state.counters["cpu_ms_median"] = (each[steps / 2 - 1] + each[steps / 2]) / 2;
}

// Each iteration launches the build and hands the running program to body.
template<class Body>
void eachLaunch(benchmark::State& state, const std::optional<Build>& build, Body body, const std::string& look = {})
{
    if (!ready(state, build))
        return;
    for (auto _ : state) {
        Launched launched(*build, look);
        if (launched.window.empty()) {
            state.SkipWithError(("no window: " + launched.log()).c_str());
            return;
        }
        body(launched);
    }
}

void newTab(benchmark::State& state, std::optional<Build> build)
{
    eachLaunch(state, build, [&](Launched& launched) {
        // Memory is read once freed memory has gone back (the program gives it back 2 s after the
        // last release), so it counts what the tabs hold, not when the last give-back fell.
        launched.quiet(3s);
        const double before = launched.residentMiB();
        const double proportionalBefore = launched.proportionalMiB();
        std::vector<double> each;
        for (int i = 0; i < tabs; ++i) {
            // The new shell's prompt comes a moment later; it is part of the tab.
            each.push_back(milliseconds(launched.measure([&] { launched.keys("ctrl+shift+t"); }, 1s)));
        }
        launched.quiet(3s);
        state.counters["rss_mib"] = (launched.residentMiB() - before) / tabs;
        state.counters["pss_mib"] = (launched.proportionalMiB() - proportionalBefore) / tabs;
        // Closed again, what the program holds over the one tab it started with.
        for (int i = 0; i < tabs; ++i)
            launched.measure([&] { launched.keys("ctrl+shift+w"); }, 300ms);
        launched.quiet(3s);
        state.counters["closed_pss_mib"] = launched.proportionalMiB() - proportionalBefore;
        reportSteps(state, std::move(each));
    });
}

void resizeIn(benchmark::State& state, const std::optional<Build>& build, const std::string& look)
{
    eachLaunch(state, build, [&](Launched& launched) {
        run("xdotool windowsize " + launched.window + " 960 600");
        launched.quiet(2s);
        constexpr int steps = 24;
        std::vector<double> each;
        for (int i = 1; i <= steps; ++i) {
            // Out by 12 steps, back by 12: a few pixels each way, not always a whole cell.
            const int k = i <= steps / 2 ? i : steps - i;
            const std::string size = std::to_string(960 + 7 * k) + " " + std::to_string(600 + 5 * k);
            each.push_back(milliseconds(launched.measure([&] { run("xdotool windowsize " + launched.window + " " + size); }, 300ms)));
        }
        reportSteps(state, std::move(each));
    }, look);
}

void resize(benchmark::State& state, std::optional<Build> build) { resizeIn(state, build, {}); }
void resizeCRT(benchmark::State& state, std::optional<Build> build) { resizeIn(state, build, "crt"); }

} // namespace

// Rounds of this build and the baseline in turn ($KORVEL_WINDOW_BENCH_ROUNDS, 2 unless set), so a
// change in the machine's load falls on both.
int main(int argc, char** argv)
{
    const char* rounds = std::getenv("KORVEL_WINDOW_BENCH_ROUNDS");
    const int count = rounds && std::atoi(rounds) > 0 ? std::atoi(rounds) : 2;
    for (auto [name, measure] : {std::pair{"newTab", &newTab}, std::pair{"resize", &resize}, std::pair{"resizeCRT", &resizeCRT}}) {
        for (int round = 0; round < count; ++round) {
            for (auto [build, which] : {std::pair{"korvel", std::optional<Build>(current())}, std::pair{"baseline", baseline()}}) {
                benchmark::RegisterBenchmark((std::string(name) + "/" + build).c_str(), measure, which)
                    ->Iterations(1)
                    ->UseManualTime()
                    ->Unit(benchmark::kMillisecond);
            }
        }
    }
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
