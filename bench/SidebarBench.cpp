// The sidebar's panes with real fonts: building and laying out (and drawing into a display list)
// the visible rows of the files pane over a folder of 10,000 entries, the environment pane over
// 2,000 variables and the inspector, then scrolling the lists by one page. Goal: under 8 ms each.
#include <benchmark/benchmark.h>
#include "Platform/Testing/Await.h"

#include "Vexo/Sidebar/EnvironmentPane.h"
#include "Vexo/Sidebar/FilesPane.h"
#include "Vexo/Sidebar/InspectorPane.h"

#include "Vexo/Configuration/ThemeEnvironment.h"

#include "Platform/Qt/QtTextMeasurer.h"
#include "Platform/UI/ViewHost.h"

#include <QGuiApplication>

#include <cstdlib>

using namespace korvel;

namespace {

void ensureApplication()
{
    if (QGuiApplication::instance()) return;
    setenv("QT_QPA_PLATFORM", "offscreen", 0);
    setenv("KORVEL_SHARE_DIR", KORVEL_BENCH_SHARE_DIR, 0);
    static int argc = 1;
    static char name[] = "sidebar_bench";
    static char* argv[] = {name, nullptr};
    new QGuiApplication(argc, argv);
}

const Theme& theme(int look)
{
    static const Theme looks[] = {Theme::minimal(Theme::Appearance::dark), Theme::classic(Theme::Appearance::dark),
                                  Theme::crt(Theme::Appearance::dark, Configuration::Phosphor::green)};
    return looks[look];
}

FilesPane::Content bigFolder()
{
    FileTree tree("/bench/project");
    std::vector<FileItem> items;
    for (int i = 0; i < 10000; ++i) {
        char name[48];
        std::snprintf(name, sizeof name, "/bench/project/entry-%05d%s", i, i % 10 == 0 ? "" : ".txt");
        items.push_back({name, i % 10 == 0});
    }
    tree.setItems(std::move(items), tree.root);
    tree.selectedPath = "/bench/project/entry-00003.txt";
    FilesPane::Content content;
    content.hasDirectory = true;
    content.tree = std::make_shared<const FileTree>(std::move(tree));
    content.onSelect = content.onOpen = content.onToggle = [](const FileItem&) {};
    content.menuItems = [](const FileItem&) { return std::vector<PathMenuItem>{{"Copy Path", false, true, [] {}}}; };
    return content;
}

EnvironmentPane::Content manyVariables()
{
    EnvironmentPane::Content content;
    content.environment.isLive = true;
    content.isAtPrompt = true;
    for (int i = 0; i < 2000; ++i)
        content.environment.entries["VARIABLE_" + std::to_string(i)] = {"/usr/local/share/value/" + std::to_string(i * 7), i % 5 == 0};
    return content;
}

std::unique_ptr<ui::ViewHost> makeHost(std::function<ui::View()> body, const Theme& look)
{
    ensureApplication();
    auto host = std::make_unique<ui::ViewHost>(korvel::test::idleExecutor(), [body](ui::BuildContext&) { return body(); }, qt::qtTextMeasurer());
    host->setEnvironmentValue<ThemeKey>(look);
    host->setSize({280, 800});
    return host;
}

// A whole update of a fresh pane: building, laying out and drawing the rows in view.
void build(benchmark::State& state, std::function<ui::View()> body)
{
    const Theme& look = theme(int(state.range(0)));
    for (auto _ : state) {
        auto host = makeHost(body, look);
        host->update();
        benchmark::DoNotOptimize(host->displayList().size());
    }
}

// One page down or up (alternating) and the update that follows.
void scroll(benchmark::State& state, std::function<ui::View()> body)
{
    auto host = makeHost(body, theme(int(state.range(0))));
    host->update();
    double direction = 1;
    int steps = 0;
    for (auto _ : state) {
        host->scroll({140, 400}, 0, direction * 760);
        host->update();
        if (++steps % 20 == 0) direction = -direction;
        benchmark::DoNotOptimize(host->displayList().size());
    }
}

void filesPaneVisibleRows(benchmark::State& state)
{
    auto content = bigFolder();
    build(state, [content] { return FilesPane{content}.view(); });
}
BENCHMARK(filesPaneVisibleRows)->DenseRange(0, 2)->Unit(benchmark::kMillisecond);

void filesPanePageScroll(benchmark::State& state)
{
    auto content = bigFolder();
    scroll(state, [content] { return FilesPane{content}.view(); });
}
BENCHMARK(filesPanePageScroll)->DenseRange(0, 2)->Unit(benchmark::kMillisecond);

void environmentPaneVisibleRows(benchmark::State& state)
{
    auto content = manyVariables();
    build(state, [content] { return EnvironmentPane{content}.view(); });
}
BENCHMARK(environmentPaneVisibleRows)->DenseRange(0, 2)->Unit(benchmark::kMillisecond);

void environmentPanePageScroll(benchmark::State& state)
{
    auto content = manyVariables();
    scroll(state, [content] { return EnvironmentPane{content}.view(); });
}
BENCHMARK(environmentPanePageScroll)->DenseRange(0, 2)->Unit(benchmark::kMillisecond);

void inspectorPane(benchmark::State& state)
{
    InspectedItem item;
    item.path = "/bench/project";
    item.isFolder = true;
    item.kind = "Folder";
    item.size = 52'000'000;
    item.itemCount = 10000;
    item.permissions = "rwxr-xr-x";
    item.owner = "bench";
    item.preview = InspectedItem::Preview::makeItems({"src", "docs", "README.md", "Makefile"});
    item.git = ItemGit{"main", ItemGit::Change::modified, 12, ItemGit::Commit{"Fix the build", "abc1234", std::chrono::system_clock::now()}};
    auto inspection = Inspection::found(item);
    build(state, [inspection] { return InspectorPane{inspection, "~/project", true}.view(); });
}
BENCHMARK(inspectorPane)->DenseRange(0, 2)->Unit(benchmark::kMillisecond);

} // namespace

BENCHMARK_MAIN();
