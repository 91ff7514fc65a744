// The view layer's cost per update: a window of about 300 views (a tab bar, a sidebar list and
// overlays) rebuilt from its model, laid out, and drawn (into a display list, and with QPainter).
#include <benchmark/benchmark.h>
#include "Platform/Testing/Await.h"

#include "Platform/UI/LazyStack.h"
#include "Platform/UI/ViewHost.h"

#ifdef KORVEL_UI_BENCH_QT
#include <QGuiApplication>
#include <QImage>
#include <QPainter>
#include <cstdlib>

#include "Platform/Qt/QtPainter.h"
#include "Platform/Qt/QtTextMeasurer.h"
#endif

using namespace korvel::ui;

namespace {

struct Model {
    int generation = 0;
    int selected = 2;
};

View tab(const std::string& title, bool selected) {
    Shape shape = RoundedRectangle(7);
    return Button(HStack(VerticalAlignment::center(), 7, {Circle().fill(Color::rgb(0xff453a)).frame(6, 6), Text(title), Text("vim").foreground(Color::rgb(0x8e8e93))}),
                  [] {})
        .buttonStyle([selected, shape](const ButtonConfiguration& c) {
            return c.label.lineLimit(1)
                .padding(Edge::leading | Edge::trailing, 12)
                .frame(FlexFrame().minHeight(28))
                .background(shape.fill(selected ? Color::rgb(0x3a3a3c) : Color::rgb(0x2c2c2e)))
                .overlay(shape.strokeBorder(Color::rgb(0x48484a)));
        })
        .onTapGesture(2, [] {})
        .contextMenu({MenuItem("Close Tab", [] {})});
}

View window(const Model& m) {
    std::vector<View> tabs;
    for (int i = 0; i < 12; ++i) tabs.push_back(tab("tab " + std::to_string(i), i == m.selected).id(std::uint64_t(i)));
    View strip = ViewThatFits({HStack(VerticalAlignment::center(), 4, tabs), ScrollView(HStack(VerticalAlignment::center(), 4, tabs), ScrollView::horizontal)},
                              ViewThatFits::horizontal);
    View bar = HStack(VerticalAlignment::center(), 4, {strip.layoutPriority(1), Button(Image::symbol("plus"), [] {}), Spacer()})
                   .padding(EdgeInsets{0, 86, 0, 12})
                   .frame(std::nullopt, 40)
                   .background(ColorView(Color::rgb(0x1c1c1e)));
    std::vector<View> rows;
    for (int i = 0; i < 40; ++i)
        rows.push_back(HStack(VerticalAlignment::center(), 6,
                              {Image::symbol(i % 3 ? "chevron.right" : "doc.on.doc"), Text("file-" + std::to_string(i + m.generation % 7) + ".cpp").lineLimit(1),
                               Spacer(), Text(std::to_string(i * 13)).monospacedDigit().foreground(Color::rgb(0x8e8e93))})
                           .padding(Edge::leading | Edge::trailing, 8)
                           .frame(std::nullopt, 22)
                           .background(ColorView(i == 5 ? Color::rgb(0x0a84ff) : Color::clear()))
                           .contentShape(Rectangle())
                           .onTapGesture([] {}));
    View sidebar = ScrollView(VStack(HorizontalAlignment::leading(), 0, rows)).frame(240, std::nullopt).background(ColorView(Color::rgb(0x202022)));
    View terminal = ColorView(Color::black())
                        .overlay(VStack(HorizontalAlignment::trailing(), 8,
                                        {Text("exit 1 · 2.3s").padding(6).background(RoundedRectangle(6).fill(Color::rgb(0x3a3a3c))),
                                         Canvas([](GraphicsContext& g, Size s) {
                                             for (int i = 0; i < 30; ++i) g.fill(Rect{i * 8.0, s.height - i % 9 * 3.0, 6, i % 9 * 3.0}, Color::rgb(0x30d158));
                                         }).frame(240, 34)})
                                     .padding(12),
                                 Alignment::topTrailing());
    return VStack(HorizontalAlignment::center(), 0, {bar, HStack(VerticalAlignment::center(), 0, {sidebar, terminal})});
}

int countViews(const Element* e) {
    int n = 1;
    for (const auto& c : e->children) n += countViews(c.get());
    return n;
}

void updateWindow(benchmark::State& state, const TextMeasuring& measurer, bool paint) {
    Model model;
    ViewHost host(korvel::test::idleExecutor(), [&](BuildContext&) { return window(model); }, measurer);
    host.setSize({960, 600});
    host.update();
    state.counters["elements"] = countViews(host.root());
#ifdef KORVEL_UI_BENCH_QT
    QImage image(960, 600, QImage::Format_ARGB32_Premultiplied);
#endif
    for (auto _ : state) {
        ++model.generation;  // a model change: rebuild, layout and draw
        host.invalidate();
        host.update();
        benchmark::DoNotOptimize(host.displayList().size());
#ifdef KORVEL_UI_BENCH_QT
        if (paint) {
            QPainter painter(&image);
            korvel::qt::QtPainter p(painter);
            host.displayList().replay(p);
        }
#else
        (void)paint;
#endif
    }
}

void rebuildLayoutDraw(benchmark::State& state) { updateWindow(state, fixedTextMeasurer(), false); }
BENCHMARK(rebuildLayoutDraw)->Unit(benchmark::kMillisecond);

// A long list in a 960 × 600 window: commit-like rows of 22 points that highlight on hover.
View listRow(size_t i, bool hovered, const std::function<void(bool)>& hover) {
    return HStack(VerticalAlignment::center(), 6,
                  {Image::symbol("chevron.right"), Text("commit " + std::to_string(i)).lineLimit(1), Spacer(),
                   Text(std::to_string(i * 13)).monospacedDigit().foreground(Color::rgb(0x8e8e93))})
        .padding(Edge::leading | Edge::trailing, 8)
        .frame(std::nullopt, 22)
        .background(ColorView(hovered ? Color::rgb(0x3a3a3c) : Color::clear()))
        .contentShape(Rectangle())
        .onHover(hover)
        .id(std::uint64_t(i));
}

struct ListWindow {
    explicit ListWindow(size_t count, bool lazy) : host(korvel::test::idleExecutor(), [this, count, lazy](BuildContext&) { return body(count, lazy); }) {
        host.setSize({960, 600});
        host.update();
    }
    View body(size_t count, bool lazy) {
        auto row = [this](size_t i) {
            return listRow(i, hovered == i, [this, i](bool inside) {
                if (inside) hovered = i;
                host.invalidate();
            });
        };
        if (lazy) return ScrollView(LazyVStack(HorizontalAlignment::leading(), 0, count, row));
        std::vector<View> rows;
        for (size_t i = 0; i < count; ++i) rows.push_back(row(i));
        return ScrollView(VStack(HorizontalAlignment::leading(), 0, rows));
    }
    size_t hovered = size_t(-1);
    ViewHost host;
};

void lazyListFirstLayout(benchmark::State& state) {
    for (auto _ : state) {
        ListWindow window(100000, true);
        benchmark::DoNotOptimize(window.host.displayList().size());
    }
}
BENCHMARK(lazyListFirstLayout)->Unit(benchmark::kMillisecond);

void lazyListPageScroll(benchmark::State& state) {
    ListWindow window(100000, true);
    double direction = 600;
    for (auto _ : state) {
        if (!window.host.scroll({480, 300}, 0, direction)) direction = -direction;
        benchmark::DoNotOptimize(window.host.displayList().size());
    }
}
BENCHMARK(lazyListPageScroll)->Unit(benchmark::kMillisecond);

// The pointer moving from one row to the next: two rows change, the window updates.
void hoverUpdate(benchmark::State& state, bool lazy) {
    ListWindow window(5000, lazy);
    window.host.scroll({480, 300}, 0, 22 * 2000);
    bool second = false;
    for (auto _ : state) {
        window.host.pointerMove({480, second ? 111.0 : 133.0});
        second = !second;
        benchmark::DoNotOptimize(window.host.displayList().size());
    }
}
void hoverInLazyList5000(benchmark::State& state) { hoverUpdate(state, true); }
BENCHMARK(hoverInLazyList5000)->Unit(benchmark::kMillisecond);
void hoverInStack5000(benchmark::State& state) { hoverUpdate(state, false); }
BENCHMARK(hoverInStack5000)->Unit(benchmark::kMillisecond);

#ifdef KORVEL_UI_BENCH_QT
void ensureApplication() {
    if (QGuiApplication::instance()) return;
    setenv("QT_QPA_PLATFORM", "offscreen", 0);
    static int argc = 1;
    static char name[] = "ui_bench";
    static char* argv[] = {name, nullptr};
    new QGuiApplication(argc, argv);
}

void rebuildLayoutPaintWithQt(benchmark::State& state) {
    ensureApplication();
    updateWindow(state, korvel::qt::qtTextMeasurer(), true);
}
BENCHMARK(rebuildLayoutPaintWithQt)->Unit(benchmark::kMillisecond);

void rebuildLayoutDrawWithQtFonts(benchmark::State& state) {
    ensureApplication();
    updateWindow(state, korvel::qt::qtTextMeasurer(), false);
}
BENCHMARK(rebuildLayoutDrawWithQtFonts)->Unit(benchmark::kMillisecond);

// The CRT glow blurs a layer as large as a window on every paint of it (radius 8 points).
void blurWindowLayer(benchmark::State& state) {
    ensureApplication();
    QImage image(1200, 700, QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::transparent);
    QPainter painter(&image);
    painter.fillRect(100, 100, 400, 300, QColor(40, 255, 120));
    painter.end();
    for (auto _ : state) {
        QImage layer = image;
        korvel::qt::blurImage(layer, 8);
        benchmark::DoNotOptimize(layer.constBits());
    }
}
BENCHMARK(blurWindowLayer)->Unit(benchmark::kMillisecond);
#endif

}  // namespace

BENCHMARK_MAIN();
