// Switching the look of a launched window whose terminal holds a screen of text, as the settings
// do it (the window applies the new configuration). Per switch, from the minimal look to the one
// named by the benchmark:
// - switch_ms: from the switch until the terminal's first frame with its text in the new look;
// - gap_ms: from the terminal's last frame with its text before that one (in the old look) to
//   that frame, while the old frame stays on screen and the new look's renderer is made;
// - empty_frames: frames the terminal drew without its text in between.
// Needs a display (xvfb-run -a); LIBGL_ALWAYS_SOFTWARE=1 is set.
#include "Platform/Qt/QtMainExecutor.h"
#include "Platform/Runtime/Executors.h"
#include "Vexo/App/AppDelegate.h"
#include "Vexo/App/QtTerminalViewMaker.h"
#include "Vexo/TerminalView/BundledFonts.h"
#include "Vexo/TerminalView/TerminalRenderer.h"
#include "Vexo/TerminalView/TerminalView.h"

#include <QApplication>
#include <QSurfaceFormat>

#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <optional>

using namespace korvel;
namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

namespace {

bool pumpUntil(const std::function<bool()>& condition, std::chrono::seconds limit = std::chrono::seconds(30))
{
    const auto deadline = Clock::now() + limit;
    while (Clock::now() < deadline) {
        QApplication::processEvents(QEventLoop::AllEvents, 5);
        if (condition())
            return true;
    }
    return false;
}

// The launched program in a home of its own, with one window and its shell at a prompt.
struct Launched {
    fs::path home;
    std::shared_ptr<AppDelegate> delegate;

    Launched()
    {
        std::string pattern = (fs::temp_directory_path() / "korvel-look-bench-XXXXXX").string();
        home = ::mkdtemp(pattern.data());
        fs::create_directories(home / "run");
        fs::permissions(home / "run", fs::perms::owner_all);
        std::ofstream(home / ".zshrc") << "PS1='ready> '\n";
        fs::create_directories(home / ".config/korvel");
        std::ofstream(home / ".config/korvel/config") << "restore-tabs = false\n";
        for (auto [name, value] : std::initializer_list<std::pair<const char*, std::string>>{
                 {"HOME", home.string()},
                 {"ZDOTDIR", home.string()},
                 {"SHELL", "/usr/bin/zsh"},
                 {"XDG_RUNTIME_DIR", (home / "run").string()},
                 {"XDG_CONFIG_HOME", (home / ".config").string()},
                 {"XDG_DATA_HOME", (home / ".local/share").string()},
                 {"XDG_STATE_HOME", (home / ".local/state").string()},
                 {"LIBGL_ALWAYS_SOFTWARE", "1"}})
            ::setenv(name, value.c_str(), 1);
        if (!std::getenv("KORVEL_SHARE_DIR"))
            ::setenv("KORVEL_SHARE_DIR", KORVEL_BENCH_SHARE_DIR, 1);
        static int argc = 1;
        static char name[] = "look_switch_bench";
        static char* argv[] = {name, nullptr};
        static QApplication* application = [] {
            QSurfaceFormat::setDefaultFormat(TerminalRenderer::surfaceFormat());
            auto* made = new QApplication(argc, argv);
            QApplication::setQuitOnLastWindowClosed(false);
            registerBundledFonts();
            auto* context = new qt::QtMainContext;
            context->installAsMainExecutor();
            return made;
        }();
        (void)application;
        delegate = std::make_shared<AppDelegate>(FirstFrameTiming{"Launch", true}, nullptr);
        delegate->didFinishLaunching(false);
    }
    ~Launched()
    {
        if (delegate) {
            delegate->windows.clear();
            delegate.reset();
        }
        pumpUntil([] { return false; }, std::chrono::seconds(1));
        std::error_code ignored;
        fs::remove_all(home, ignored);
    }
    MainWindow& window() { return *delegate->windows.at(0); }
    TerminalView* terminal()
    {
        auto& w = window();
        auto id = w.navigation->selectedTabID();
        if (!id)
            return nullptr;
        auto viewing = std::dynamic_pointer_cast<QtTerminalViewAdapter>(w.workspace->terminalView(*id));
        return viewing ? viewing->widget() : nullptr;
    }
};

// Whether the frame the view draws now has text on it.
bool showsText(TerminalView& view)
{
    auto& drawn = view.drawnRenderer();
    for (int row = 0; row < drawn.rowCount(); ++row)
        if (drawn.lastNonBlankColumn(row))
            return true;
    return false;
}

// Every paint of the terminal view, with whether it draws the wanted look with text.
class FrameWatch : public QObject {
public:
    struct Frame {
        Clock::time_point at;
        bool inNewLook = false;
        bool withText = false;
    };
    FrameWatch(TerminalView* view, std::function<bool(const Theme&)> isNewLook) : view_(view), isNewLook_(std::move(isNewLook))
    {
        view_->installEventFilter(this);
    }
    ~FrameWatch() override
    {
        if (view_)
            view_->removeEventFilter(this);
    }
    std::vector<Frame> frames;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override
    {
        // The state now is what the paint about to run draws.
        if (watched == view_ && event->type() == QEvent::Paint)
            frames.push_back({Clock::now(), isNewLook_(view_->theme()) && &view_->drawnRenderer() == &view_->renderer(),
                              showsText(*view_)});
        return false;
    }

private:
    QPointer<TerminalView> view_;
    std::function<bool(const Theme&)> isNewLook_;
};

void lookSwitch(benchmark::State& state, const char* look)
{
    if (!std::getenv("DISPLAY")) {
        state.SkipWithError("needs a display (xvfb-run -a)");
        return;
    }
    Launched app;
    if (!pumpUntil([&] { return app.delegate->hasCompletedLaunch && app.terminal(); })) {
        state.SkipWithError("the window did not open");
        return;
    }
    app.window().window()->resize(1100, 700);
    auto session = app.terminal()->session();
    session->send(Session::Paste{"for i in {1..60}; do echo \"line $i of the screen full of text\"; done"});
    session->send(Session::Text{"\r"});
    if (!pumpUntil([&] { return app.terminal()->drawnRenderer().rowCount() > 20 && app.terminal()->drawnRenderer().lastNonBlankColumn(20); })) {
        state.SkipWithError("the terminal showed no text");
        return;
    }
    const std::string base = "restore-tabs = false\ntheme = minimal\n";
    const std::string target = std::string("restore-tabs = false\ntheme = ") + look + "\n";
    const Theme::Name targetName = std::string(look) == "win95" || std::string(look) == "classic" ? Theme::Name::classic : Theme::Name::minimal;
    const bool targetCRT = std::string(look) == "crt";
    const bool targetZero = std::string(look) == "minimal-zero";
    auto isTarget = [&](const Theme& theme) {
        return theme.name == targetName && theme.isCRT == targetCRT && theme.isMinimalZero == targetZero &&
               (std::string(look) != "win95" || theme.win95.has_value());
    };
    auto isBase = [](const Theme& theme) { return theme.name == Theme::Name::minimal && !theme.isCRT && !theme.isMinimalZero; };
    double switches = 0, gaps = 0, emptyFrames = 0;
    for (auto _ : state) {
        // Back to the minimal look, settled.
        app.window().workspace->applyConfigurationText(base);
        pumpUntil([&] { return isBase(app.terminal()->theme()) && showsText(*app.terminal()) && !app.terminal()->hasChanges; });
        pumpUntil([] { return false; }, std::chrono::seconds(1));

        TerminalView* view = app.terminal();
        FrameWatch watch(view, isTarget);
        // The old look's last frame: the terminal draws once more in it, then the switch.
        view->needsDraw = true;
        view->markChanged();
        pumpUntil([&] { return !watch.frames.empty(); });
        const auto lastOld = watch.frames.back().at;
        const auto start = Clock::now();
        app.window().workspace->applyConfigurationText(target);
        const bool shown = pumpUntil([&] {
            return !watch.frames.empty() && watch.frames.back().inNewLook && watch.frames.back().withText;
        });
        if (!shown) {
            state.SkipWithError("the terminal never showed its text in the new look");
            return;
        }
        const auto end = watch.frames.back().at;
        // The terminal's last frame with its text before that one (in the old look, or its
        // frame from before the switch), and the frames without text in between.
        auto lastShown = lastOld;
        int empty = 0;
        for (const auto& frame : watch.frames) {
            if (frame.at >= end)
                break;
            if (frame.withText)
                lastShown = frame.at;
            else if (frame.at > lastOld)
                ++empty;
        }
        const double seconds = std::chrono::duration<double>(end - start).count();
        state.SetIterationTime(seconds);
        switches += seconds * 1000;
        gaps += std::chrono::duration<double, std::milli>(end - lastShown).count();
        emptyFrames += empty;
    }
    state.counters["switch_ms"] = benchmark::Counter(switches, benchmark::Counter::kAvgIterations);
    state.counters["gap_ms"] = benchmark::Counter(gaps, benchmark::Counter::kAvgIterations);
    state.counters["empty_frames"] = benchmark::Counter(emptyFrames, benchmark::Counter::kAvgIterations);
}

} // namespace

BENCHMARK_CAPTURE(lookSwitch, crt, "crt")->Iterations(3)->UseManualTime()->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(lookSwitch, win95, "win95")->Iterations(3)->UseManualTime()->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(lookSwitch, minimalZero, "minimal-zero")->Iterations(3)->UseManualTime()->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(lookSwitch, classic, "classic")->Iterations(3)->UseManualTime()->Unit(benchmark::kMillisecond);

BENCHMARK_MAIN();
