// A 10 MB file in the text viewer: only the lines on screen are laid out, whatever the scroll
// position; matches, the ruler, selection and copying work on that part.
#include <QClipboard>
#include <QDir>
#include <QGraphicsDropShadowEffect>
#include <QGuiApplication>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QScrollBar>

#include "Platform/Qt/Tests/QtTestSupport.h"
#include "Platform/Qt/TextViewerWidget.h"
#include "Platform/Qt/ViewHostWidget.h"

using namespace korvel::ui;

namespace korvel::qt {
namespace {

struct LargeFile {
    std::shared_ptr<std::string> text = std::make_shared<std::string>();
    std::vector<std::int64_t> lineStarts;
    LargeFile() {
        // About 200,000 lines of 52 bytes.
        text->reserve(10'500'000);
        for (int i = 0; text->size() < 10'000'000; ++i) {
            lineStarts.push_back(std::int64_t(text->size()));
            char line[64];
            std::snprintf(line, sizeof line, "line %07d: the quick brown fox jumps over it\n", i);
            *text += line;
        }
    }
    std::int64_t offsetOf(int line, int column) const { return lineStarts[size_t(line)] + column; }
};

const LargeFile& largeFile() {
    static LargeFile file;
    return file;
}

// The large file in a viewer's handle, 16 points a line.
std::shared_ptr<TextViewerHandle> largeFileHandle() {
    const auto& file = largeFile();
    auto handle = std::make_shared<TextViewerHandle>();
    TextViewerStyle style;
    style.lineHeight = 16;
    handle->update(file.text, file.lineStarts, style);
    return handle;
}

TEST(TextViewerWidget, aTenMegabyteFileLaysOutOnlyTheVisibleLines) {
    testing::application();
    const auto& file = largeFile();
    auto handle = largeFileHandle();
    TextViewerWidget viewer(handle);
    viewer.resize(500, 320);
    viewer.sync();
    const size_t screenful = 320 / 16 + 2;
    viewer.grab();
    EXPECT_GT(viewer.linesLaidOut(), 0u);
    EXPECT_LE(viewer.linesLaidOut(), screenful);
    // The ruler is wide enough for the largest number.
    EXPECT_GE(viewer.rulerWidth(), QFontMetricsF(QFont()).horizontalAdvance("100000") + 24 - 8);

    viewer.verticalScrollBar()->setValue(viewer.verticalScrollBar()->maximum() / 2);
    viewer.grab();
    viewer.verticalScrollBar()->setValue(viewer.verticalScrollBar()->maximum());
    viewer.grab();
    EXPECT_LE(viewer.linesLaidOut(), 3 * screenful);

    // Selecting a match far down scrolls it into view and paints it.
    std::int64_t match = file.offsetOf(150000, 5);
    handle->showMatches({file.offsetOf(10, 5), match, file.offsetOf(150001, 5)}, 7, match);
    viewer.sync();
    double top = viewer.verticalScrollBar()->value();
    EXPECT_LE(top, 150000 * 16.0 + 10);
    EXPECT_GE(top + viewer.viewport()->height(), 150001 * 16.0);
    QDir().mkpath(KORVEL_BINARY_DIR "/test-output/ui");
    viewer.grab().save(KORVEL_BINARY_DIR "/test-output/ui/text-viewer.png");
    EXPECT_EQ(viewer.matchesPainted(), 2u);
    EXPECT_LE(viewer.linesLaidOut(), 5 * screenful);
}

// Home and End reach the ends of a long file; its scroll bars take the palette's colours (the
// window's look), also after the palette changes.
TEST(TextViewerWidget, homeAndEndReachTheEndsAndTheScrollBarsFollowThePalette) {
    testing::application();
    auto handle = largeFileHandle();
    QWidget window;
    window.resize(500, 320);
    auto* viewer = new TextViewerWidget(handle, &window);
    viewer->resize(500, 320);
    window.show();
    viewer->sync();
    auto* bar = viewer->verticalScrollBar();
    for (auto modifiers : {Qt::NoModifier, Qt::ControlModifier}) {
        QKeyEvent end(QEvent::KeyPress, Qt::Key_End, modifiers);
        QCoreApplication::sendEvent(viewer, &end);
        EXPECT_EQ(bar->value(), bar->maximum());
        QKeyEvent home(QEvent::KeyPress, Qt::Key_Home, modifiers);
        QCoreApplication::sendEvent(viewer, &home);
        EXPECT_EQ(bar->value(), 0);
    }

    auto handleColourIsShown = [&](QColor colour) {
        QPalette palette = window.palette();
        palette.setColor(QPalette::Mid, colour);
        palette.setColor(QPalette::Window, QColor(20, 20, 20));
        window.setPalette(palette);
        QCoreApplication::processEvents();
        const QImage image = viewer->grab().toImage();
        int shown = 0;
        for (int y = 0; y < image.height(); ++y)
            for (int x = image.width() - 10; x < image.width(); ++x) shown += image.pixelColor(x, y) == colour;
        return shown > 20;
    };
    EXPECT_TRUE(handleColourIsShown(QColor(200, 30, 30)));
    EXPECT_TRUE(handleColourIsShown(QColor(30, 200, 30))) << "after a change of look";
}

TEST(TextViewerWidget, selectingWithThePointerCopiesThatText) {
    testing::application();
    auto handle = std::make_shared<TextViewerHandle>();
    std::string text = "alpha beta\ngamma delta\n" + std::string(300, 'w') + "\n";
    handle->update(std::make_shared<std::string>(text), {0, 11, 23}, {});
    TextViewerWidget viewer(handle);
    viewer.resize(300, 200);
    viewer.sync();
    // The long line is not wrapped: the view scrolls sideways to it.
    EXPECT_GT(viewer.horizontalScrollBar()->maximum(), 0);

    // The text starts 10 points down (no inset is needed beyond that) at the ruler's edge.
    auto lineMiddle = [&](int line) { return 10 + line * viewer.lineHeight() + viewer.lineHeight() / 2; };
    QPointF from(viewer.rulerWidth() + 0.5, lineMiddle(0));
    EXPECT_EQ(viewer.offsetAt(from), 0);
    // The point of "gamma d|elta", found by asking the widget.
    QPointF to;
    for (double x = viewer.rulerWidth(); x < 300 && to.isNull(); x += 0.5)
        if (viewer.offsetAt({x, lineMiddle(1)}) == 18) to = {x, lineMiddle(1)};
    ASSERT_FALSE(to.isNull());
    QMouseEvent press(QEvent::MouseButtonPress, from, viewer.mapToGlobal(from), Qt::LeftButton, Qt::LeftButton, Qt::NoModifier);
    QCoreApplication::sendEvent(viewer.viewport(), &press);
    QMouseEvent move(QEvent::MouseMove, to, viewer.mapToGlobal(to), Qt::NoButton, Qt::LeftButton, Qt::NoModifier);
    QCoreApplication::sendEvent(viewer.viewport(), &move);
    EXPECT_EQ(handle->selectedText(), "alpha beta\ngamma d");
    QKeyEvent copy(QEvent::KeyPress, Qt::Key_C, Qt::ControlModifier | Qt::ShiftModifier);
    QCoreApplication::sendEvent(&viewer, &copy);
    EXPECT_EQ(QGuiApplication::clipboard()->text(), "alpha beta\ngamma d");
}

TEST(TextViewerWidget, aViewerKeepsItsPlaceWhenItsViewComesBack) {
    testing::application();
    const auto& file = largeFile();
    auto handle = std::make_shared<TextViewerHandle>();
    handle->update(file.text, file.lineStarts, {});
    bool shown = true;
    ViewHostWidget w([&](BuildContext&) { return shown ? TextViewer(handle).frame(400, 300) : View(Text("elsewhere")); });
    w.resize(400, 300);
    w.refresh();
    auto* viewer = w.findChild<TextViewerWidget*>();
    ASSERT_NE(viewer, nullptr);
    viewer->verticalScrollBar()->setValue(5000);
    shown = false;
    w.host().invalidate();
    w.refresh();
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_EQ(w.findChild<TextViewerWidget*>(), nullptr);
    shown = true;
    w.host().invalidate();
    w.refresh();
    viewer = w.findChild<TextViewerWidget*>();
    ASSERT_NE(viewer, nullptr);
    EXPECT_EQ(viewer->verticalScrollBar()->value(), 5000);

    // In a look with a glow the text glows at the first radius and the viewer at the second.
    handle->applyGlow(GlowEffects{Color::rgb(0x33ff66, 0.5), {4, 10}});
    w.host().invalidate();
    w.refresh();
    auto* text = qobject_cast<QGraphicsDropShadowEffect*>(viewer->viewport()->graphicsEffect());
    auto* whole = qobject_cast<QGraphicsDropShadowEffect*>(viewer->graphicsEffect());
    ASSERT_TRUE(text && whole);
    EXPECT_EQ(text->blurRadius(), 4);
    EXPECT_EQ(whole->blurRadius(), 10);
    EXPECT_TRUE(text->isEnabled() && whole->isEnabled());
}

}  // namespace
}  // namespace korvel::qt
