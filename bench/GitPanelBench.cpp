// The git panel's panes at the size of a panel column (280 × 700) with the toolkit's fonts: the
// first build and layout of the rows in view, and scrolling them by one page, for a status of
// 10,000 changes and a history of 10,000 commits in each look's extremes (classic, crt).
#include <benchmark/benchmark.h>
#include "Platform/Testing/Await.h"

#include "Vexo/Configuration/ThemeEnvironment.h"
#include "Vexo/GitPanel/GitCommitsPane.h"
#include "Vexo/GitPanel/GitStatusPane.h"

#include "Platform/Qt/QtTextMeasurer.h"
#include "Platform/UI/ViewHost.h"

#include <QGuiApplication>

#include <cstdlib>
#include <memory>

using namespace korvel;
using namespace std::chrono_literals;

namespace {

const ui::Size panel{280, 700}; // the default panel width
// A fixed moment, 9,000 days after the reference date, keeps the commits' ages the same on every
// run.
const auto now = ThemeEnvironment::referenceDate() + 24h * 9000;

// Has to run before any host is made, since measuring text with Qt's fonts needs the application
// object. A second call returns at once.
void ensureApplication()
{
    if (QGuiApplication::instance()) return;
    // The final 0 keeps a platform already set in the environment. The plugin is chosen while the
    // application is constructed, so this must come first.
    setenv("QT_QPA_PLATFORM", "offscreen", 0);
    // QGuiApplication keeps references to argc and argv, so they must live as long as it does;
    // locals of this call would dangle.
    static int argc = 1;
    static char name[] = "gitpanel_bench";
    static char* argv[] = {name, nullptr};
    new QGuiApplication(argc, argv);
}

Theme look(int index)
{
    return index == 0 ? Theme::classic(Theme::Appearance::dark) : Theme::crt(Theme::Appearance::dark, Configuration::Phosphor::green);
}

std::shared_ptr<const GitStatusPane::Content> statusOf10000()
{
    auto content = std::make_shared<GitStatusPane::Content>();
    content->repository.root = "/home/ann/src/big";
    content->repository.branch = "main";
    content->repository.upstream = "origin/main";
    for (int i = 0; i < 10000; ++i) {
        // Every fifth change is marked "D", the others "M", and i % 3 picks the group: 3,334
        // staged, 3,333 unstaged and 3,333 untracked.
        GitChange change{"src/module" + std::to_string(i % 97) + "/file" + std::to_string(i) + ".cpp", i % 5 ? "M" : "D"};
        (i % 3 == 0 ? content->repository.staged : i % 3 == 1 ? content->repository.unstaged : content->repository.untracked).push_back(change);
    }
    // Replaces the marks given above: change 5 is untracked and arrives here as "D".
    for (auto& change : content->repository.untracked) change.mark = "?";
    content->onToggle = [](GitGroup) {};
    content->onOpen = [](const GitChange&) {};
    content->menuItems = [](const GitChange&) { return std::vector<PathMenuItem>{{"Copy Path", false, true, [] {}}}; };
    return content;
}

std::shared_ptr<const GitCommitsPane::Content> commitsOf10000()
{
    auto content = std::make_shared<GitCommitsPane::Content>();
    // Newest first, 37 minutes apart: commit 0 is dated now and commit 9,999 about 257 days
    // earlier. The identifiers all have seven digits.
    for (int i = 0; i < 10000; ++i)
        content->commits.push_back({std::to_string(1000000 + i), "Commit number " + std::to_string(i) + ": a subject of ordinary length", "Ann Lee",
                                    now - std::chrono::minutes(37 * i)});
    content->hasMore = false;
    return content;
}

// Theme, time and size are set before update(), so the first build already sees their final values
// and isn't repeated for them.
std::unique_ptr<ui::ViewHost> show(std::function<ui::View()> body, const Theme& theme)
{
    auto host = std::make_unique<ui::ViewHost>(korvel::test::idleExecutor(), [body](ui::BuildContext&) { return body(); }, qt::qtTextMeasurer());
    host->setEnvironmentValue<ThemeKey>(theme);
    host->setEnvironmentValue<NowKey>(now);
    host->setSize(panel);
    host->update();
    return host;
}

// Each iteration makes a new host, so nothing built earlier is reused. The host is destroyed at
// the end of the loop body, which puts its teardown in the measured time as well.
void firstLayout(benchmark::State& state, std::function<ui::View()> body)
{
    ensureApplication();
    auto theme = look(int(state.range(0)));
    for (auto _ : state) {
        auto host = show(body, theme);
        benchmark::DoNotOptimize(host->displayList().size());
    }
}

void pageScroll(benchmark::State& state, std::function<ui::View()> body)
{
    ensureApplication();
    auto host = show(body, look(int(state.range(0))));
    // One page is the panel's height, 700. When scroll() returns false the sign flips, so the next
    // iteration goes the other way and a long run travels back and forth.
    double direction = panel.height;
    for (auto _ : state) {
        if (!host->scroll({150, 350}, 0, direction)) direction = -direction;
        host->update();
        benchmark::DoNotOptimize(host->displayList().size());
    }
}

// The 10,000 changes are built here once, and the returned function shares them through the
// captured pointer, so each rebuild makes only the view.
std::function<ui::View()> statusPane()
{
    auto content = statusOf10000();
    return [content] { return GitStatusPane{content}.view(); };
}

std::function<ui::View()> commitsPane()
{
    auto content = commitsOf10000();
    return [content] { return GitCommitsPane{content}.view(); };
}

// The argument picks the look: 0 classic, 1 crt.
BENCHMARK_CAPTURE(firstLayout, status, statusPane())->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);
// The captured argument is evaluated each time the benchmark function is entered, so the content
// is made anew for each run but outside the timed loop.
BENCHMARK_CAPTURE(pageScroll, status, statusPane())->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(firstLayout, commits, commitsPane())->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(pageScroll, commits, commitsPane())->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);

} // namespace

BENCHMARK_MAIN();
