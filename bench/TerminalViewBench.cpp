// Frames per second of a terminal view while `cat` of the plain-text corpus runs in its session:
// a real pty, the engine, frame building and OpenGL drawing in a window. Needs a display
// (xvfb-run -a) and the corpus ($KORVEL_VT_CORPUS or /tmp/vtcorpus, from gen_corpus.py).
#include "Platform/Qt/QtMainExecutor.h"
#include "Platform/Runtime/Executors.h"
#include "Vexo/Configuration/Theme.h"
#include "Vexo/Session/Session.h"
#include "Vexo/Session/ShellProcess.h"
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

using namespace korvel;

namespace {

QApplication* application()
{
    static int argc = 1;
    static char name[] = "terminalview_bench";
    static char* argv[] = {name, nullptr};
    static QApplication* app = [] {
        if (!std::getenv("DISPLAY")) {
            return static_cast<QApplication*>(nullptr);
        }
        if (!std::getenv("KORVEL_SHARE_DIR")) {
            setenv("KORVEL_SHARE_DIR", KORVEL_BENCH_SHARE_DIR, 1);
        }
        QSurfaceFormat::setDefaultFormat(TerminalRenderer::surfaceFormat());
        auto* made = new QApplication(argc, argv);
        registerBundledFonts();
        static auto* context = new qt::QtMainContext();
        context->installAsMainExecutor();
        return made;
    }();
    return app;
}

void framesWhileCatRuns(benchmark::State& state)
{
    const char* folder = std::getenv("KORVEL_VT_CORPUS");
    std::filesystem::path corpus = std::filesystem::path(folder ? folder : "/tmp/vtcorpus") / "a_ascii.txt";
    if (!application()) {
        state.SkipWithError("no display");
        return;
    }
    if (!std::filesystem::exists(corpus)) {
        state.SkipWithError("no corpus: run gen_corpus.py");
        return;
    }
    auto home = std::filesystem::temp_directory_path() / "korvel-view-bench";
    std::filesystem::create_directories(home);
    std::ofstream(home / ".zshrc") << "PS1='%# '\n";
    auto size = std::filesystem::file_size(corpus);

    for (auto _ : state) {
        ShellProcess::Options shellOptions;
        shellOptions.executable = "/usr/bin/zsh";
        // The output starts once the window has drawn its first frame and the bench says go.
        auto go = home / "go";
        std::filesystem::remove(go);
        shellOptions.command = "while [ ! -e '" + go.string() + "' ]; do sleep 0.02; done; cat '" + corpus.string() + "'";
        shellOptions.baseEnvironment = std::map<std::string, std::string>{
            {"HOME", home.string()}, {"PATH", "/usr/bin:/bin"}, {"ZDOTDIR", home.string()}, {"LANG", "C.UTF-8"}};
        auto shell = std::make_shared<ShellProcess>(poolExecutor(), shellOptions);
        Session::Options options;
        options.channel = shell;
        auto theme = Theme::minimal(Theme::Appearance::dark);
        options.palette = theme.terminalPalette();
        options.scrollbackLimit = 10000;
        options.home = home.string();
        auto session = Session::make(std::move(options));

        TerminalView view(theme);
        int frames = 0;
        view.onFrame = [&] { ++frames; };
        view.resize(900, 520);
        view.attachSession(session);
        view.show();
        auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(5);
        while (frames == 0 && std::chrono::steady_clock::now() < deadline) {
            QApplication::processEvents(QEventLoop::AllEvents, 5);
        }
        frames = 0;
        std::ofstream(go).put('\n');
        auto started = std::chrono::steady_clock::now();
        deadline = started + std::chrono::minutes(2);
        while (!shell->output()->isFinished() && std::chrono::steady_clock::now() < deadline) {
            QApplication::processEvents(QEventLoop::AllEvents, 5);
        }
        double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();
        state.SetIterationTime(seconds);
        state.counters["fps"] = frames / seconds;
        state.counters["frames"] = frames;
        state.counters["MiB/s"] = double(size) / (1024.0 * 1024.0) / seconds;
    }
}
BENCHMARK(framesWhileCatRuns)->UseManualTime()->Iterations(1)->Unit(benchmark::kSecond);

} // namespace

BENCHMARK_MAIN();
