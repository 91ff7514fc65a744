// Terminal renderer: a full redraw (every row built from the engine, applied and drawn) at 80x24
// and 200x50, without and with the CRT glow, at backing scale 1 and 2. Needs a display
// (xvfb-run -a) for OpenGL. Real time includes the GPU's work (glFinish); CPU time is the main
// thread's share (frame building, row quads, instance upload).
// firstFallbackGlyphs: a fresh glyph atlas in a look's font draws its first characters that the
// font lacks (a CJK ideograph in the four styles, then a Latin letter with a mark) — the stall
// the first frame of such text pays. firstEmoji: the same for four different emoji. Run one of
// them per process (--benchmark_filter): the toolkit keeps what it read of a face file, so only
// the first atlas of a process pays in full.
#include "Vexo/Session/FrameBuilder.h"
#include "Vexo/TerminalView/BundledFonts.h"
#include "Vexo/TerminalView/GlyphAtlas.h"
#include "Vexo/TerminalView/TerminalRenderer.h"
#include "engine/Terminal.h"

#include <QGuiApplication>
#include <QOffscreenSurface>
#include <QOpenGLContext>
#include <QOpenGLFramebufferObject>
#include <QOpenGLFunctions_3_3_Core>
#include <QOpenGLVersionFunctionsFactory>

#include <benchmark/benchmark.h>

#include <cstdlib>
#include <memory>
#include <string>

using namespace korvel;

namespace {

QGuiApplication& application()
{
    static int argc = 1;
    static char name[] = "renderer_bench";
    static char* argv[] = {name, nullptr};
    static auto* app = [] {
        if (!std::getenv("KORVEL_SHARE_DIR"))
            setenv("KORVEL_SHARE_DIR", KORVEL_BENCH_SHARE_DIR, 1);
        auto* made = new QGuiApplication(argc, argv);
        registerBundledFonts();
        return made;
    }();
    return *app;
}

// A screen of coloured, bold and underlined text like a build log or `ls --color`.
void fill(vt::Terminal& terminal, int columns, int rows)
{
    static const char* words[] = {"src/", "main.cpp", "\x1b[1;32mok\x1b[0m", "\x1b[31merror:\x1b[0m",
                                  "\x1b[4mlink\x1b[24m", "\x1b[38;5;208mwarning\x1b[0m", "value", "0x1F", "->",
                                  "\x1b[44m blue \x1b[0m"};
    std::string text;
    for (int row = 0; row < rows; ++row) {
        int column = 0;
        for (int word = row; column < columns - 12; ++word) {
            const char* piece = words[word % 10];
            text += piece;
            text += ' ';
            column += 8;
        }
        if (row + 1 < rows)
            text += "\r\n";
    }
    terminal.write(text);
}

void fullRedraw(benchmark::State& state)
{
    application();
    const int columns = static_cast<int>(state.range(0));
    const int rows = static_cast<int>(state.range(1));
    const bool crt = state.range(2) != 0;
    const double scale = static_cast<double>(state.range(3));
    Theme theme = crt ? Theme::crt(Theme::Appearance::dark, Configuration::Phosphor::green)
                      : Theme::minimal(Theme::Appearance::dark);
    TerminalRenderer renderer(theme.terminalFont.family, theme.terminalPalette(), theme.terminalFont.size,
                              theme.terminalFont.lineHeight, scale);
    renderer.effects = theme.effects;
    auto [cw, ch] = renderer.atlas().cellSize();
    const int width = static_cast<int>(columns * cw);
    const int height = static_cast<int>(rows * ch);

    QOffscreenSurface surface;
    surface.setFormat(TerminalRenderer::surfaceFormat());
    surface.create();
    QOpenGLContext context;
    context.setFormat(TerminalRenderer::surfaceFormat());
    if (!context.create() || !context.makeCurrent(&surface)) {
        state.SkipWithError("no OpenGL context (run under xvfb-run)");
        return;
    }
    auto* gl = QOpenGLVersionFunctionsFactory::get<QOpenGLFunctions_3_3_Core>(&context);
    {
        QOpenGLFramebufferObject target(width, height);
        vt::Terminal terminal(static_cast<std::uint16_t>(columns), static_cast<std::uint16_t>(rows));
        fill(terminal, columns, rows);
        FrameBuilder builder;
        // Warm-up: programs, atlas glyphs and glow textures are made once, not per frame.
        renderer.apply(*builder.build(terminal, true));
        renderer.draw(target.handle(), width, height, {0, 0});
        gl->glFinish();
        for (auto _ : state) {
            auto frame = builder.build(terminal, true);
            renderer.apply(*frame);
            if (!renderer.draw(target.handle(), width, height, {0, 0})) {
                state.SkipWithError("drawing failed (shaders missing?)");
                break;
            }
            gl->glFinish();
        }
        state.counters["fps"] = benchmark::Counter(static_cast<double>(state.iterations()), benchmark::Counter::kIsRate);
        renderer.release();
    }
    context.doneCurrent();
}

void firstFallbackGlyphs(benchmark::State& state)
{
    application();
    const Theme theme = state.range(0) == 0 ? Theme::minimal(Theme::Appearance::dark)
                                            : Theme::crt(Theme::Appearance::dark, Configuration::Phosphor::green);
    for (auto _ : state) {
        GlyphAtlas atlas(theme.terminalFont.family, theme.terminalFont.size, theme.terminalFont.lineHeight, 1);
        for (int style = 0; style < 4; ++style)
            benchmark::DoNotOptimize(atlas.glyph("\u4E2D", style & 1, style & 2, true));
        benchmark::DoNotOptimize(atlas.glyph("\u1EC7", false, false, false));
    }
}

void firstEmoji(benchmark::State& state)
{
    application();
    const Theme theme = Theme::minimal(Theme::Appearance::dark);
    for (auto _ : state) {
        GlyphAtlas atlas(theme.terminalFont.family, theme.terminalFont.size, theme.terminalFont.lineHeight, 1);
        for (const char* emoji : {"\U0001F600", "\U0001F680", "\U0001F44D", "\u2764\uFE0F"})
            benchmark::DoNotOptimize(atlas.glyph(emoji, false, false, true));
    }
}

} // namespace

BENCHMARK(firstEmoji)->Iterations(1)->Unit(benchmark::kMillisecond);
BENCHMARK(firstFallbackGlyphs)->ArgName("crt")->Arg(0)->Arg(1)->Iterations(1)->Unit(benchmark::kMillisecond);

BENCHMARK(fullRedraw)
    ->ArgNames({"columns", "rows", "crt", "scale"})
    ->Args({80, 24, 0, 1})
    ->Args({200, 50, 0, 1})
    ->Args({80, 24, 1, 1})
    ->Args({200, 50, 1, 1})
    ->Args({80, 24, 0, 2})
    ->Args({200, 50, 0, 2})
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime(); // the GPU work (llvmpipe under Xvfb) is on other threads

BENCHMARK_MAIN();
