// Frameless windows resize from a band along their edges instead of passing the press to the views.
#include <QMouseEvent>

#include "Platform/Qt/FramelessWindow.h"
#include "Platform/Qt/Tests/QtTestSupport.h"
#include "Platform/Qt/ViewHostWidget.h"

using namespace korvel::ui;

namespace korvel::qt {
namespace {

TEST(Frameless, bandsAlongTheEdgesNameTheEdgesToResize) {
    const QSize size(200, 100);
    struct Case {
        QPoint at;
        Qt::Edges edges;
        Qt::CursorShape cursor;
    };
    const Case cases[] = {
        {{100, 50}, {}, Qt::ArrowCursor},
        {{0, 50}, Qt::LeftEdge, Qt::SizeHorCursor},
        {{4, 50}, Qt::LeftEdge, Qt::SizeHorCursor},
        {{5, 50}, {}, Qt::ArrowCursor},
        {{199, 50}, Qt::RightEdge, Qt::SizeHorCursor},
        {{100, 0}, Qt::TopEdge, Qt::SizeVerCursor},
        {{100, 99}, Qt::BottomEdge, Qt::SizeVerCursor},
        {{1, 1}, Qt::TopEdge | Qt::LeftEdge, Qt::SizeFDiagCursor},
        {{198, 98}, Qt::BottomEdge | Qt::RightEdge, Qt::SizeFDiagCursor},
        {{198, 1}, Qt::TopEdge | Qt::RightEdge, Qt::SizeBDiagCursor},
        {{1, 98}, Qt::BottomEdge | Qt::LeftEdge, Qt::SizeBDiagCursor},
        {{-1, 50}, {}, Qt::ArrowCursor},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(resizeEdgesAt(c.at, size), c.edges) << c.at.x() << "," << c.at.y();
        EXPECT_EQ(cursorForEdges(c.edges), c.cursor) << c.at.x() << "," << c.at.y();
    }
}

TEST(Frameless, pressesInTheBandResizeAndNeverReachTheViews) {
    testing::application();
    int presses = 0;
    for (bool frameless : {true, false}) {
        presses = 0;
        ViewHostWidget* w = makeWindow([&](BuildContext&) { return Button(ColorView(Color::white()), [&] { ++presses; }); },
                                       {"Frameless", frameless, Size{200, 100}});
        w->refresh();
        auto click = [&](QPointF at) {
            QMouseEvent move(QEvent::MouseMove, at, w->mapToGlobal(at), Qt::NoButton, Qt::NoButton, Qt::NoModifier);
            QCoreApplication::sendEvent(w, &move);
            QMouseEvent down(QEvent::MouseButtonPress, at, w->mapToGlobal(at), Qt::LeftButton, Qt::LeftButton, Qt::NoModifier);
            QMouseEvent up(QEvent::MouseButtonRelease, at, w->mapToGlobal(at), Qt::LeftButton, Qt::NoButton, Qt::NoModifier);
            QCoreApplication::sendEvent(w, &down);
            QCoreApplication::sendEvent(w, &up);
        };
        click({2, 2});
        EXPECT_EQ(w->cursor().shape(), frameless ? Qt::SizeFDiagCursor : Qt::ArrowCursor);
        EXPECT_EQ(presses, frameless ? 0 : 1);
        click({100, 50});
        EXPECT_EQ(w->cursor().shape(), Qt::ArrowCursor);
        EXPECT_EQ(presses, frameless ? 1 : 2);
        delete w;
    }
}

}  // namespace
}  // namespace korvel::qt
