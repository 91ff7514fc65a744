// The application as its user meets it, on the real window, each figure beside its floor measured
// in the same run:
// - appCatThroughput/corpus/grid: cat of a 32 MiB file inside the window against the same command
//   on a bare pty of the same size drained by a read loop (mb_per_s, floor_mb_per_s, ratio).
//   Corpus 0 is plain text, 1 mixed (colours, accents, wide characters); grid 0 is 80x24, 1 200x50.
//   cpu_ms: the CPU of the whole program (every thread) from typing the command to its end.
// - appResize: CPU of the whole program (every thread) per resize of the window with 10,000 rows
//   of history: a step at a time, each left to settle (step_cpu_ms), and a drag of 60 small steps
//   8 ms apart (drag_cpu_ms per step), beside the bare widget resized the same way (floor_*).
// - appKeyToScreen: a key sent to the window until the frame that shows it is on screen, with the
//   terminal idle and while a program floods the rows above the one that echoes the key
//   (idle_median_ms, idle_p90_ms, output_median_ms, output_p90_ms), against the bare widget
//   redrawing on each key (floor_median_ms).
// "On screen" is read from the display itself: the harness polls the window's pixels for a colour
// the prompt (or the bare widget) draws. Needs a display (xvfb-run -a), zsh and python3; the
// programs run with LIBGL_ALWAYS_SOFTWARE=1 in homes of their own. $KORVEL_APP_BENCH_BUILD runs
// another build's korvel instead of this build's; $KORVEL_APP_BENCH_BASELINE runs another build's
// beside this one's, interleaved, for the cat, resize and key figures (base_* counters).
#include <benchmark/benchmark.h>

#include <xcb/xcb.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <optional>
#include <random>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include <fcntl.h>
#include <poll.h>
#include <pty.h>
#include <signal.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include "Platform/Testing/Program.h"
#include "ProcessReadings.h"

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

namespace {

constexpr int windowWidth = 960;
constexpr int windowHeight = 600;
constexpr auto waitLimit = 30s;
// The sentinel colour: the prompt's first cells and the bare widget's clear colour.
constexpr uint8_t sentinel[3] = {255, 0, 255};
constexpr size_t catBytes = 32u << 20;

double milliseconds(Clock::duration d) { return std::chrono::duration<double, std::milli>(d).count(); }

double median(std::vector<double> values)
{
    if (values.empty()) return 0;
    std::sort(values.begin(), values.end());
    const size_t n = values.size();
    return n % 2 ? values[n / 2] : (values[n / 2 - 1] + values[n / 2]) / 2;
}

double percentile(std::vector<double> values, double p)
{
    if (values.empty()) return 0;
    std::sort(values.begin(), values.end());
    return values[std::min(values.size() - 1, size_t(p * double(values.size() - 1) + 0.5))];
}

std::string readFile(const fs::path& file)
{
    std::ifstream stream(file);
    std::stringstream text;
    text << stream.rdbuf();
    return text.str();
}

// The zsh code of the workloads: `c` times a cat of the big file from inside the shell, `f` floods.
// The prompt starts with sentinel-coloured cells.
std::string workloads(const fs::path& home)
{
    return "zmodload zsh/datetime\n"
           "c() { local s=$EPOCHREALTIME; cat '" + (home / "big.txt").string() + "'; print -r -- $(( EPOCHREALTIME - s )) > '" +
           (home / "cat-time.new").string() + "'; mv '" + (home / "cat-time.new").string() + "' '" + (home / "cat-time").string() + "' }\n"
           "f() { python3 '" + (home / "flood.py").string() + "' }\n"
           "g() { print -r -- \"$COLUMNS $LINES\" > '" + (home / "grid.new").string() + "'; mv '" + (home / "grid.new").string() + "' '" +
           (home / "grid").string() + "' }\n"
           "h() { local i; for i in {1..12000}; do print -r -- \"$i ${(l:96::=:)}\"; done; print done > '" + (home / "history").string() + "' }\n";
}

// Fills the rows above the last one as fast as the terminal takes them; a key typed is written at
// the next place of the last row, behind the sentinel cells there. q ends it.
constexpr const char* floodScript = R"(import os, select, termios, tty
columns, rows = os.get_terminal_size(1)
saved = termios.tcgetattr(0)
tty.setraw(0)
out = lambda b: os.write(1, b)
out(b"\x1b[2J\x1b[1;%dr\x1b[%d;1H\x1b[48;2;255;0;255m        \x1b[0m\x1b[1;1H" % (rows - 1, rows))
chunk = b"yes flooding the rows above the echo row\r\n" * 100
column = 10
try:
    while True:
        if select.select([0], [], [], 0)[0]:
            typed = os.read(0, 64)
            if b"q" in typed:
                break
            out(b"\x1b7\x1b[%d;%dH%s\x1b8" % (rows, column, typed[-1:]))
            column = column + 1 if column < 60 else 10
        out(chunk)
finally:
    out(b"\x1b[r\x1b[2J\x1b[H")
    termios.tcsetattr(0, termios.TCSADRAIN, saved)
)";

// Coloured, accented and wide text, as compiler output, listings and logs in other scripts are.
void writeMixedFile(const fs::path& file)
{
    std::string text;
    text.reserve(catBytes + 256);
    std::mt19937 random(5);
    static const char* words[] = {"résumé", "naïve", "λx.x", "über", "→", "✓", "数据", "日本語", "┌──┐", "│", "café", "build", "error:",
                                  "src/main.cpp:12:3", "0x7f3a", "warning", "=>", "{", "}", "ok"};
    while (text.size() < catBytes) {
        const int count = 2 + int(random() % 12);
        for (int w = 0; w < count; ++w) {
            switch (random() % 6) {
            case 0: text += "\x1b[3" + std::to_string(1 + random() % 7) + "m"; break;
            case 1: text += "\x1b[1;38;5;" + std::to_string(random() % 256) + "m"; break;
            case 2: text += "\x1b[0m"; break;
            default: break;
            }
            text += words[random() % std::size(words)];
            text += ' ';
        }
        text += "\x1b[0m\n";
    }
    text.resize(catBytes);
    text.back() = '\n';
    std::ofstream(file, std::ios::binary) << text << "\x1b[0m";
}

void writeBigFile(const fs::path& file)
{
    // Lines of words of varied length, as logs and source text are.
    std::string text;
    text.reserve(catBytes + 256);
    std::mt19937 random(7);
    static const char* words[] = {"the", "terminal", "draws", "each", "row", "of", "output", "as", "it", "arrives", "0x7f3a", "error:",
                                  "warning", "build/src/main.cpp:120:7", "{", "}", "=>", "return", "value;", "42"};
    while (text.size() < catBytes) {
        const int count = 2 + int(random() % 14);
        for (int w = 0; w < count; ++w) {
            text += words[random() % std::size(words)];
            text += ' ';
        }
        text += '\n';
    }
    text.resize(catBytes);
    std::ofstream(file, std::ios::binary) << text;
}

struct Home {
    fs::path path;
    Home()
    {
        std::string pattern = (fs::temp_directory_path() / "korvel-app-bench-XXXXXX").string();
        path = ::mkdtemp(pattern.data());
        fs::create_directories(path / "run");
        fs::permissions(path / "run", fs::perms::owner_all);
        std::ofstream(path / ".zshrc") << "PS1=$'%{\\e[48;2;255;0;255m%}" << std::string(24, ' ') << "%{\\e[0m%} '\n" << workloads(path);
        std::ofstream(path / "flood.py") << floodScript;
        fs::create_directories(path / ".config/korvel");
        std::ofstream(path / ".config/korvel/config") << "restore-tabs = false\n";
    }
    ~Home()
    {
        std::error_code ignored;
        fs::remove_all(path, ignored);
    }
    std::vector<std::string> environment() const
    {
        std::vector<std::string> variables{"HOME=" + path.string(), "XDG_RUNTIME_DIR=" + (path / "run").string(), "ZDOTDIR=" + path.string(),
                                           "PATH=/usr/bin:/bin", "SHELL=/usr/bin/zsh", "LIBGL_ALWAYS_SOFTWARE=1",
                                           "KORVEL_SHARE_DIR=" KORVEL_SHARE_DIR};
        // xvfb-run's server asks for its cookie.
        for (const char* name : {"DISPLAY", "XAUTHORITY"})
            if (const char* value = std::getenv(name)) variables.push_back(std::string(name) + "=" + value);
        return variables;
    }
};

struct Child {
    pid_t pid = -1;
    std::string home;
    Child(const std::string& program, const std::vector<std::string>& arguments, const Home& where) : home("HOME=" + where.path.string())
    {
        auto environment = where.environment();
        std::vector<char*> envp;
        for (auto& variable : environment) envp.push_back(variable.data());
        envp.push_back(nullptr);
        std::vector<char*> argv{const_cast<char*>(program.c_str())};
        for (const auto& argument : arguments) argv.push_back(const_cast<char*>(argument.c_str()));
        argv.push_back(nullptr);
        const std::string log = (where.path / "output.log").string();
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_addopen(&actions, 1, log.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
        posix_spawn_file_actions_adddup2(&actions, 1, 2);
        if (posix_spawn(&pid, program.c_str(), &actions, nullptr, argv.data(), envp.data()) != 0) pid = -1;
        posix_spawn_file_actions_destroy(&actions);
    }
    ~Child()
    {
        if (pid > 0) {
            ::kill(pid, SIGTERM);
            bool ended = false;
            for (int i = 0; i < 300 && !ended; ++i) {
                ended = ::waitpid(pid, nullptr, WNOHANG) == pid;
                if (!ended) std::this_thread::sleep_for(10ms);
            }
            if (!ended) {
                ::kill(pid, SIGKILL);
                ::waitpid(pid, nullptr, 0);
            }
        }
        korvel::test::endIconHelpersOf(home);
    }
};

// The display: windows by process, their pixels, and keys typed into them.
class Display {
public:
    Display()
    {
        // xvfb-run's server resets when its last client leaves, as it does between two cases, and
        // refuses connections while it does: try again for a while.
        for (int attempt = 0;; ++attempt) {
            connection_ = xcb_connect(nullptr, nullptr);
            if (!xcb_connection_has_error(connection_)) break;
            xcb_disconnect(connection_);
            connection_ = nullptr;
            if (attempt == 100 || !std::getenv("DISPLAY")) return;
            std::this_thread::sleep_for(50ms);
        }
        screen_ = xcb_setup_roots_iterator(xcb_get_setup(connection_)).data;
        pidAtom_ = atom("_NET_WM_PID");
        loadKeymap();
    }
    ~Display()
    {
        if (connection_) xcb_disconnect(connection_);
    }
    bool isOpen() const { return screen_ != nullptr; }

    // The viewable top-level window of the process that is at least `minimum` wide.
    std::optional<xcb_window_t> windowOf(pid_t pid, int minimum = 200)
    {
        std::unique_ptr<xcb_query_tree_reply_t, decltype(&std::free)> tree(
            xcb_query_tree_reply(connection_, xcb_query_tree(connection_, screen_->root), nullptr), &std::free);
        if (!tree) return std::nullopt;
        const xcb_window_t* children = xcb_query_tree_children(tree.get());
        for (int i = 0; i < xcb_query_tree_children_length(tree.get()); ++i) {
            std::unique_ptr<xcb_get_window_attributes_reply_t, decltype(&std::free)> attributes(
                xcb_get_window_attributes_reply(connection_, xcb_get_window_attributes(connection_, children[i]), nullptr), &std::free);
            if (!attributes || attributes->map_state != XCB_MAP_STATE_VIEWABLE) continue;
            std::unique_ptr<xcb_get_property_reply_t, decltype(&std::free)> property(
                xcb_get_property_reply(connection_, xcb_get_property(connection_, 0, children[i], pidAtom_, XCB_ATOM_CARDINAL, 0, 1), nullptr),
                &std::free);
            if (!property || xcb_get_property_value_length(property.get()) != 4) continue;
            if (*static_cast<uint32_t*>(xcb_get_property_value(property.get())) != uint32_t(pid)) continue;
            std::unique_ptr<xcb_get_geometry_reply_t, decltype(&std::free)> geometry(
                xcb_get_geometry_reply(connection_, xcb_get_geometry(connection_, children[i]), nullptr), &std::free);
            if (geometry && geometry->width >= minimum) return children[i];
        }
        return std::nullopt;
    }

    struct Image {
        int width = 0, height = 0;
        std::vector<uint32_t> pixels;  // 0x00RRGGBB
        bool operator==(const Image&) const = default;
        bool hasSentinel() const
        {
            const uint32_t want = uint32_t(sentinel[0]) << 16 | uint32_t(sentinel[1]) << 8 | sentinel[2];
            return std::any_of(pixels.begin(), pixels.end(), [want](uint32_t p) { return (p & 0xffffff) == want; });
        }
        // The rows holding sentinel pixels.
        std::optional<std::pair<int, int>> sentinelRows() const
        {
            const uint32_t want = uint32_t(sentinel[0]) << 16 | uint32_t(sentinel[1]) << 8 | sentinel[2];
            int top = -1, bottom = -1;
            for (int y = 0; y < height; ++y)
                for (int x = 0; x < width; ++x)
                    if ((pixels[size_t(y * width + x)] & 0xffffff) == want) {
                        if (top < 0) top = y;
                        bottom = y;
                        break;
                    }
            if (top < 0) return std::nullopt;
            return std::pair{top, bottom};
        }
    };

    std::optional<Image> image(xcb_window_t window, int x, int y, int width, int height)
    {
        std::unique_ptr<xcb_get_image_reply_t, decltype(&std::free)> reply(
            xcb_get_image_reply(connection_, xcb_get_image(connection_, XCB_IMAGE_FORMAT_Z_PIXMAP, window, int16_t(x), int16_t(y), uint16_t(width),
                                                           uint16_t(height), ~0u),
                                nullptr),
            &std::free);
        if (!reply || reply->depth < 24) return std::nullopt;
        const int length = xcb_get_image_data_length(reply.get());
        if (length < width * height * 4) return std::nullopt;
        Image image{width, height, std::vector<uint32_t>(size_t(width) * size_t(height))};
        std::memcpy(image.pixels.data(), xcb_get_image_data(reply.get()), image.pixels.size() * 4);
        return image;
    }

    // Without a window manager the server applies the new size at once; the program then gets
    // its configure notification, as it does from a window manager during a drag.
    void resize(xcb_window_t window, int width, int height)
    {
        const uint32_t values[] = {uint32_t(width), uint32_t(height)};
        xcb_configure_window(connection_, window, XCB_CONFIG_WINDOW_WIDTH | XCB_CONFIG_WINDOW_HEIGHT, values);
        xcb_flush(connection_);
    }

    void focus(xcb_window_t window)
    {
        xcb_set_input_focus(connection_, XCB_INPUT_FOCUS_POINTER_ROOT, window, XCB_CURRENT_TIME);
        xcb_flush(connection_);
    }

    // A key press and release as the window gets them from the keyboard. The press is flushed to
    // the server before this returns.
    void key(xcb_window_t window, uint32_t keysym, uint16_t state = 0)
    {
        const xcb_keycode_t code = keycodeOf(keysym);
        for (uint8_t type : {uint8_t(XCB_KEY_PRESS), uint8_t(XCB_KEY_RELEASE)}) {
            xcb_key_press_event_t event{};
            event.response_type = type;
            event.detail = code;
            event.time = XCB_CURRENT_TIME;
            event.root = screen_->root;
            event.event = window;
            event.child = XCB_NONE;
            event.event_x = event.event_y = 10;
            event.state = state;
            event.same_screen = 1;
            xcb_send_event(connection_, 0, window, type == XCB_KEY_PRESS ? XCB_EVENT_MASK_KEY_PRESS : XCB_EVENT_MASK_KEY_RELEASE,
                           reinterpret_cast<const char*>(&event));
            xcb_flush(connection_);
        }
    }
    void type(xcb_window_t window, const std::string& text)
    {
        for (char c : text) {
            key(window, c == '\r' ? 0xff0d : uint32_t(uint8_t(c)));
            std::this_thread::sleep_for(5ms);
        }
    }

private:
    xcb_atom_t atom(const char* name)
    {
        std::unique_ptr<xcb_intern_atom_reply_t, decltype(&std::free)> reply(
            xcb_intern_atom_reply(connection_, xcb_intern_atom(connection_, 0, uint16_t(std::strlen(name)), name), nullptr), &std::free);
        return reply ? reply->atom : XCB_ATOM_NONE;
    }
    void loadKeymap()
    {
        const xcb_setup_t* setup = xcb_get_setup(connection_);
        minKeycode_ = setup->min_keycode;
        const int count = setup->max_keycode - setup->min_keycode + 1;
        std::unique_ptr<xcb_get_keyboard_mapping_reply_t, decltype(&std::free)> reply(
            xcb_get_keyboard_mapping_reply(connection_, xcb_get_keyboard_mapping(connection_, minKeycode_, uint8_t(count)), nullptr), &std::free);
        if (!reply) return;
        perCode_ = reply->keysyms_per_keycode;
        const xcb_keysym_t* symbols = xcb_get_keyboard_mapping_keysyms(reply.get());
        keysyms_.assign(symbols, symbols + xcb_get_keyboard_mapping_keysyms_length(reply.get()));
    }
    xcb_keycode_t keycodeOf(uint32_t keysym) const
    {
        for (size_t i = 0; perCode_ && i < keysyms_.size(); ++i)
            if (i % perCode_ == 0 && keysyms_[i] == keysym) return xcb_keycode_t(minKeycode_ + i / perCode_);
        return 0;
    }

    xcb_connection_t* connection_ = nullptr;
    xcb_screen_t* screen_ = nullptr;
    xcb_atom_t pidAtom_ = XCB_ATOM_NONE;
    xcb_keycode_t minKeycode_ = 8;
    uint8_t perCode_ = 0;
    std::vector<xcb_keysym_t> keysyms_;
};

bool waitUntil(const std::function<bool()>& condition, Clock::duration limit = waitLimit, Clock::duration step = 1ms)
{
    const auto deadline = Clock::now() + limit;
    while (Clock::now() < deadline) {
        if (condition()) return true;
        std::this_thread::sleep_for(step);
    }
    return condition();
}

// The build whose korvel runs: this one, or the one $KORVEL_APP_BENCH_BUILD names (another build's
// figures beside these, on the same machine). The floor is always this build's bare widget.
std::string buildDir()
{
    const char* other = std::getenv("KORVEL_APP_BENCH_BUILD");
    return other && *other ? other : KORVEL_BINARY_DIR;
}
const std::string korvelProgram = buildDir() + "/bin/korvel";
const std::string bareProgram = KORVEL_BINARY_DIR "/bench/bare_gl_widget";

// A started program whose window shows the sentinel colour.
struct Shown {
    std::unique_ptr<Child> child;
    xcb_window_t window = 0;
};

std::optional<Shown> startAndWaitForSentinel(Display& display, const std::string& program, const std::vector<std::string>& arguments, const Home& home)
{
    Shown shown;
    shown.child = std::make_unique<Child>(program, arguments, home);
    if (shown.child->pid <= 0) return std::nullopt;
    std::optional<xcb_window_t> window;
    // A one-pixel column through the left third of the window: it crosses the prompt's sentinel
    // cells and the bare widget's clear colour, and costs the display little to read each time.
    const bool seen = waitUntil([&] {
        if (!window) window = display.windowOf(shown.child->pid);
        if (!window) return false;
        auto column = display.image(*window, windowWidth / 8, 0, 1, windowHeight);
        return column && column->hasSentinel();
    }, waitLimit, 500us);
    if (!seen) return std::nullopt;
    shown.window = *window;
    return shown;
}

bool needsDisplay(benchmark::State& state, Display& display)
{
    if (!std::getenv("DISPLAY") || !display.isOpen()) {
        state.SkipWithError("needs a display (xvfb-run -a)");
        return false;
    }
    for (const auto& program : {korvelProgram, bareProgram})
        if (!fs::exists(program)) {
            state.SkipWithError(("no " + program).c_str());
            return false;
        }
    return true;
}

// Runs `c` of the workloads on a bare pty drained by a read loop; the seconds cat took.
std::optional<double> catOnBarePty(const Home& home, std::pair<int, int> grid)
{
    const fs::path result = home.path / "cat-time";
    fs::remove(result);
    winsize size{uint16_t(grid.second), uint16_t(grid.first), 0, 0};
    int controller = -1;
    const std::string script = readFile(home.path / ".zshrc") + "\nc\n";
    auto environment = home.environment();
    pid_t pid = ::forkpty(&controller, nullptr, nullptr, &size);
    if (pid == 0) {
        for (const auto& variable : environment) ::putenv(const_cast<char*>(variable.c_str()));
        ::execl("/usr/bin/zsh", "zsh", "-f", "-c", script.c_str(), static_cast<char*>(nullptr));
        ::_exit(127);
    }
    std::vector<char> buffer(65536);
    while (true) {
        ssize_t n = ::read(controller, buffer.data(), buffer.size());
        if (n > 0) continue;
        if (n < 0 && errno == EINTR) continue;
        break;
    }
    ::close(controller);
    ::waitpid(pid, nullptr, 0);
    const std::string text = readFile(result);
    if (text.empty()) return std::nullopt;
    return std::stod(text);
}

// CPU time of every thread of a process so far, in milliseconds (nanosecond counts of the
// scheduler, not clock ticks).
double processCpuMs(pid_t pid)
{
    return std::chrono::duration<double, std::milli>(processCpu(pid)).count();
}

// Waits until the process has used under 1 ms of CPU over 100 ms; its CPU use up to the start of
// that quiet period.
double settledCpuMs(pid_t pid)
{
    double last = processCpuMs(pid);
    const auto deadline = Clock::now() + 10s;
    while (Clock::now() < deadline) {
        std::this_thread::sleep_for(100ms);
        const double now = processCpuMs(pid);
        if (now - last < 1.0) return last;
        last = now;
    }
    return last;
}

// One korvel build, started in a home of its own.
struct Program {
    std::string name;
    std::string binary;
    std::unique_ptr<Home> home = std::make_unique<Home>();
    std::optional<Shown> shown;
    std::pair<int, int> windowSize{windowWidth, windowHeight};
    std::vector<double> figures, more;
};

std::vector<std::unique_ptr<Program>> programsToRun()
{
    std::vector<std::unique_ptr<Program>> programs;
    programs.push_back(std::make_unique<Program>(Program{"korvel", korvelProgram}));
    if (const char* base = std::getenv("KORVEL_APP_BENCH_BASELINE"); base && *base)
        programs.push_back(std::make_unique<Program>(Program{"base", std::string(base) + "/bin/korvel"}));
    return programs;
}

// Runs a function of the shell that writes `file` when done, typed into the window.
bool runInWindow(Display& display, Program& program, const std::string& command, const fs::path& file, Clock::duration limit)
{
    fs::remove(file);
    display.focus(program.shown->window);
    display.type(program.shown->window, command + "\r");
    return waitUntil([&] { return fs::exists(file); }, limit, 20ms);
}

std::optional<std::pair<int, int>> gridOf(Display& display, Program& program)
{
    if (!runInWindow(display, program, "g", program.home->path / "grid", 10s)) return std::nullopt;
    std::istringstream text(readFile(program.home->path / "grid"));
    std::pair<int, int> grid;
    if (!(text >> grid.first >> grid.second)) return std::nullopt;
    return grid;
}

// Sizes the window to show the grid, measuring the cell by the grid a larger window shows.
bool sizeToGrid(Display& display, Program& program, std::pair<int, int> want)
{
    auto [width, height] = program.windowSize;
    auto first = gridOf(display, program);
    if (!first) return false;
    display.resize(program.shown->window, width + 400, height + 200);
    std::this_thread::sleep_for(300ms);
    auto second = gridOf(display, program);
    if (!second || second->first == first->first || second->second == first->second) return false;
    const double cellWidth = 400.0 / (second->first - first->first), cellHeight = 200.0 / (second->second - first->second);
    auto grid = *first;
    for (int attempt = 0; attempt < 4 && grid != want; ++attempt) {
        width += int(std::lround((want.first - grid.first) * cellWidth));
        height += int(std::lround((want.second - grid.second) * cellHeight));
        display.resize(program.shown->window, width, height);
        std::this_thread::sleep_for(300ms);
        auto now = gridOf(display, program);
        if (!now) return false;
        grid = *now;
    }
    program.windowSize = {width, height};
    return grid == want;
}

bool startPrograms(benchmark::State& state, Display& display, std::vector<std::unique_ptr<Program>>& programs)
{
    for (auto& program : programs) {
        if (!fs::exists(program->binary)) {
            state.SkipWithError(("no " + program->binary).c_str());
            return false;
        }
        program->shown = startAndWaitForSentinel(display, program->binary, {}, *program->home);
        if (!program->shown) {
            state.SkipWithError((program->name + " never showed its prompt").c_str());
            return false;
        }
        display.focus(program->shown->window);
        std::this_thread::sleep_for(1s);
    }
    return true;
}

void appCatThroughput(benchmark::State& state)
{
    Display display;
    if (!needsDisplay(state, display)) return;
    const bool mixed = state.range(0) == 1;
    const std::pair<int, int> grid = state.range(1) == 1 ? std::pair{200, 50} : std::pair{80, 24};
    std::vector<double> floor;
    auto programs = programsToRun();
    for (auto _ : state) {
        if (!startPrograms(state, display, programs)) return;
        for (auto& program : programs) {
            if (mixed) writeMixedFile(program->home->path / "big.txt");
            else writeBigFile(program->home->path / "big.txt");
            if (!sizeToGrid(display, *program, grid)) {
                state.SkipWithError((program->name + "'s window could not be sized to the grid").c_str());
                return;
            }
        }
        // The turn right after the bare pty's run is slower by itself, so builds take it in turn.
        for (int round = 0; round < 4; ++round) {
            if (auto seconds = catOnBarePty(*programs[0]->home, grid)) floor.push_back(catBytes / 1048576.0 / *seconds);
            for (size_t turn = 0; turn < programs.size(); ++turn) {
                auto& program = programs[round % 2 ? programs.size() - 1 - turn : turn];
                const fs::path result = program->home->path / "cat-time";
                const double cpuBefore = processCpuMs(program->shown->child->pid);
                if (!runInWindow(display, *program, "c", result, 120s)) {
                    state.SkipWithError(("cat in " + program->name + "'s window never finished").c_str());
                    return;
                }
                program->more.push_back(processCpuMs(program->shown->child->pid) - cpuBefore);
                program->figures.push_back(catBytes / 1048576.0 / std::stod(readFile(result)));
                std::this_thread::sleep_for(1s);
            }
        }
        state.SetIterationTime(catBytes / 1048576.0 / median(programs[0]->figures));
    }
    state.counters["floor_mb_per_s"] = median(floor);
    for (auto& program : programs) {
        const std::string prefix = program->name == "korvel" ? "" : program->name + "_";
        state.counters[prefix + "mb_per_s"] = median(program->figures);
        state.counters[prefix + "ratio"] = median(program->figures) / median(floor);
        state.counters[prefix + "cpu_ms"] = median(program->more);
    }
}

// Resizes a shown window as appResize does, adding the CPU of each single step to `steps` and that
// of a drag step to `drags`.
void resizeRound(Display& display, pid_t pid, xcb_window_t window, std::vector<double>& steps, std::vector<double>& drags)
{
    constexpr int dragSteps = 60;
    // Single steps, each left to settle: widths and heights in turn.
    static const std::pair<int, int> single[] = {{40, 0}, {0, 30}, {-40, 0}, {0, -30}};
    for (auto [dx, dy] : single) {
        const double before = settledCpuMs(pid);
        display.resize(window, windowWidth + (dx > 0 ? dx : 0), windowHeight + (dy > 0 ? dy : 0));
        std::this_thread::sleep_for(50ms);
        steps.push_back(settledCpuMs(pid) - before);
    }
    // A drag: small steps as fast as a pointer moves, then back.
    const double before = settledCpuMs(pid);
    for (int step = 1; step <= dragSteps; ++step) {
        const int delta = step <= dragSteps / 2 ? step : dragSteps - step;
        display.resize(window, windowWidth + 4 * delta, windowHeight + 3 * delta);
        std::this_thread::sleep_for(8ms);
    }
    std::this_thread::sleep_for(50ms);
    drags.push_back((settledCpuMs(pid) - before) / dragSteps);
}

void appResize(benchmark::State& state)
{
    Display display;
    if (!needsDisplay(state, display)) return;
    auto programs = programsToRun();
    // The floor: the bare widget, a window that is one OpenGL widget drawing nothing but a clear,
    // resized the same way: what the toolkit and the renderer cost before any terminal.
    std::vector<double> floorSteps, floorDrags;
    for (auto _ : state) {
        Home bareHome;
        auto bare = startAndWaitForSentinel(display, bareProgram, {"--sentinel"}, bareHome);
        if (!bare) {
            state.SkipWithError("the bare widget never drew");
            return;
        }
        if (!startPrograms(state, display, programs)) return;
        for (auto& program : programs)
            if (!runInWindow(display, *program, "h", program->home->path / "history", 60s)) {
                state.SkipWithError("the history never filled");
                return;
            }
        for (int round = 0; round < 3; ++round) {
            resizeRound(display, bare->child->pid, bare->window, floorSteps, floorDrags);
            for (auto& program : programs)
                resizeRound(display, program->shown->child->pid, program->shown->window, program->figures, program->more);
        }
        state.SetIterationTime(median(programs[0]->figures) / 1000.0);
    }
    state.counters["floor_step_cpu_ms"] = median(floorSteps);
    state.counters["floor_drag_cpu_ms"] = median(floorDrags);
    for (auto& program : programs) {
        const std::string prefix = program->name == "korvel" ? "" : program->name + "_";
        state.counters[prefix + "step_cpu_ms"] = median(program->figures);
        state.counters[prefix + "drag_cpu_ms"] = median(program->more);
    }
}

// Sends keys into the window and times each until the watched band of the window changes. `gap`
// picks the pause before each key; `key` the key of the n-th sample; `between` runs every 30 keys.
std::vector<double> keyLatencies(Display& display, xcb_window_t window, std::pair<int, int> band, int samples,
                                 const std::function<Clock::duration()>& gap, const std::function<uint32_t(int)>& key,
                                 const std::function<void()>& between)
{
    std::vector<double> latencies;
    // Three pixel rows through the middle of the band cross every glyph and the cursor there; a
    // small read keeps the polling from loading the display server the window draws through.
    const int height = 3, top = std::max(0, (band.first + band.second) / 2 - 1);
    for (int n = 0; n < samples; ++n) {
        if (n > 0 && n % 30 == 0 && between) between();
        std::this_thread::sleep_for(gap());
        auto before = display.image(window, 0, top, windowWidth, height);
        if (!before) continue;
        const auto sent = Clock::now();
        display.key(window, key(n));
        std::optional<Clock::time_point> seen;
        waitUntil([&] {
            auto now = display.image(window, 0, top, windowWidth, height);
            if (now && !(*now == *before)) seen = Clock::now();
            return seen.has_value();
        }, 2s, 200us);
        if (seen) latencies.push_back(milliseconds(*seen - sent));
    }
    return latencies;
}

// One build's keys, idle at its prompt and then under the flood, in a window of its own: `samples`
// of each, added to `idle` and `output`.
bool keysInWindow(benchmark::State& state, Display& display, const Program& program, int samples, std::mt19937& random,
                  std::vector<double>& idle, std::vector<double>& output)
{
    auto quiet = [&] { return std::chrono::milliseconds(120 + random() % 80); };
    auto letter = [](int n) { return uint32_t(n % 2 ? 'o' : 'x'); };
    Home home;
    auto started = startAndWaitForSentinel(display, program.binary, {}, home);
    if (!started) {
        state.SkipWithError((program.name + " never showed its prompt").c_str());
        return false;
    }
    const xcb_window_t window = started->window;
    display.focus(window);
    std::this_thread::sleep_for(2s);
    auto full = display.image(window, 0, 0, windowWidth, windowHeight);
    auto promptRows = full ? full->sentinelRows() : std::nullopt;
    if (!promptRows) {
        state.SkipWithError("no prompt on screen");
        return false;
    }
    auto clearLine = [&] {
        display.key(window, 'u', 4 /* Control */);
        std::this_thread::sleep_for(300ms);
    };
    auto quietKeys = keyLatencies(display, window, *promptRows, samples, quiet, letter, clearLine);
    idle.insert(idle.end(), quietKeys.begin(), quietKeys.end());
    clearLine();
    // The flood: its echo row is the last one, marked by sentinel cells of its own.
    display.type(window, "f\r");
    std::optional<std::pair<int, int>> echoRow;
    waitUntil([&] {
        auto now = display.image(window, 0, 0, windowWidth, windowHeight);
        auto rows = now ? now->sentinelRows() : std::nullopt;
        if (rows && rows->first > windowHeight / 2) echoRow = rows;
        return echoRow.has_value();
    }, 10s, 20ms);
    if (!echoRow) {
        state.SkipWithError("the flood never started");
        return false;
    }
    std::this_thread::sleep_for(500ms);
    auto floodKeys = keyLatencies(display, window, *echoRow, samples, [&] { return std::chrono::milliseconds(30 + random() % 40); }, letter, {});
    output.insert(output.end(), floodKeys.begin(), floodKeys.end());
    display.key(window, 'q');
    return true;
}

void appKeyToScreen(benchmark::State& state)
{
    Display display;
    if (!needsDisplay(state, display)) return;
    std::mt19937 random(11);
    auto quiet = [&] { return std::chrono::milliseconds(120 + random() % 80); };
    auto letter = [](int n) { return uint32_t(n % 2 ? 'o' : 'x'); };
    std::vector<double> floor;
    auto programs = programsToRun();
    for (auto _ : state) {
        {
            Home home;
            auto bare = startAndWaitForSentinel(display, bareProgram, {"--sentinel"}, home);
            if (!bare) {
                state.SkipWithError("the bare widget never drew");
                return;
            }
            display.focus(bare->window);
            std::this_thread::sleep_for(1s);
            floor = keyLatencies(display, bare->window, {0, 8}, 60, quiet, letter, {});
        }
        // With a second build the two take turns, twice, with half the keys each time, so a change
        // in the machine's load falls on both.
        const int rounds = programs.size() > 1 ? 2 : 1;
        for (int round = 0; round < rounds; ++round)
            for (size_t turn = 0; turn < programs.size(); ++turn) {
                auto& program = *programs[round % 2 ? programs.size() - 1 - turn : turn];
                if (!keysInWindow(state, display, program, 90 / rounds, random, program.figures, program.more)) return;
            }
        state.SetIterationTime(median(programs[0]->figures) / 1000.0);
    }
    state.counters["floor_median_ms"] = median(floor);
    double samples = 0;
    for (auto& program : programs) {
        const std::string prefix = program->name == "korvel" ? "" : program->name + "_";
        state.counters[prefix + "idle_median_ms"] = median(program->figures);
        state.counters[prefix + "idle_p90_ms"] = percentile(program->figures, 0.9);
        state.counters[prefix + "output_median_ms"] = median(program->more);
        state.counters[prefix + "output_p90_ms"] = percentile(program->more, 0.9);
        samples += double(program->figures.size() + program->more.size());
    }
    state.counters["samples"] = samples;
}

} // namespace

BENCHMARK(appCatThroughput)
    ->ArgNames({"corpus", "grid"})
    ->Args({0, 0})
    ->Args({0, 1})
    ->Args({1, 0})
    ->Args({1, 1})
    ->Iterations(1)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond);
BENCHMARK(appResize)->Iterations(1)->UseManualTime()->Unit(benchmark::kMillisecond);
BENCHMARK(appKeyToScreen)->Iterations(1)->UseManualTime()->Unit(benchmark::kMillisecond);
BENCHMARK_MAIN();
