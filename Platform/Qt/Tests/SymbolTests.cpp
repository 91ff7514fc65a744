// Every symbol the interface names draws something of its own, in the foreground colour.
#include <QImage>
#include "Platform/Testing/Await.h"
#include <set>

#include "Platform/Qt/QtPainter.h"
#include "Platform/Qt/QtTextMeasurer.h"
#include "Platform/Qt/Tests/QtTestSupport.h"
#include "Platform/UI/Views.h"

using namespace korvel::ui;

namespace korvel::qt {
namespace {

// Renders each symbol at the same size and tint, counts its solid pixels and checks their colour,
// then keeps the raw image bytes in a set, so that two names with the same drawing leave the set
// smaller than the name list.
TEST(Symbols, everyNamedSymbolDrawsItsOwnPixelsInTheForeground) {
    testing::application();
    const char* names[] = {"plus", "xmark", "chevron.down", "chevron.up", "chevron.right", "magnifyingglass",
                           "exclamationmark.triangle", "arrow.clockwise", "doc.on.doc", "terminal", "apple.terminal",
                           "xmark.circle", "exclamationmark.circle", "folder", "info.circle", "curlybraces",
                           "arrow.up.forward.app", "text.insert", "arrow.turn.down.right", "circle.lefthalf.filled",
                           "rectangle.stack", "slider.horizontal.3"};
    const Color tint = Color::rgb(0x2080ff);
    std::set<QByteArray> drawings;
    for (const char* name : names) {
        // The checks below don't stop the loop, so a failure needs the symbol's name with it.
        SCOPED_TRACE(name);
        EXPECT_TRUE(Image::hasSymbol(name));
        ViewHost host(korvel::test::idleExecutor(), [&](BuildContext&) { return Image::symbol(name).font(Font::system(16)).foreground(tint); }, qtTextMeasurer());
        QImage image = renderToImage(host, {16, 16}, 2);
        int inked = 0, offColour = 0;
        for (int y = 0; y < image.height(); ++y)
            for (int x = 0; x < image.width(); ++x) {
                QColor c = image.pixelColor(x, y);
                // Faint edge pixels are left out: their colour is too imprecise to compare with
                // the tint.
                if (c.alpha() < 128) continue;
                ++inked;
                // Red may be 24 to 40 and blue 247 or more; green is not compared.
                offColour += std::abs(c.red() - 0x20) > 8 || std::abs(c.blue() - 0xff) > 8;
            }
        EXPECT_GT(inked, 20);
        EXPECT_EQ(offColour, 0);
        // The QByteArray copies the pixels, so the entry outlives this pass's image.
        drawings.insert(QByteArray(reinterpret_cast<const char*>(image.constBits()), int(image.sizeInBytes())));
    }
    EXPECT_EQ(drawings.size(), std::size(names));  // no two names share a drawing
    // Shows that hasSymbol can also answer no, which gives the check in the loop its meaning.
    EXPECT_FALSE(Image::hasSymbol("no.such.symbol"));
}

}  // namespace
}  // namespace korvel::qt
