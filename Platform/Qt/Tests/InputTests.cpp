// The widget's side of gestures: pointer shapes from the views, drags in and out of the window.
#include <QClipboard>
#include <QDragEnterEvent>
#include <QGuiApplication>
#include <QKeyEvent>
#include <QMimeData>
#include <QMouseEvent>

#include "Platform/Qt/Tests/QtTestSupport.h"
#include "Platform/Qt/ViewHostWidget.h"

using namespace korvel::ui;

namespace korvel::qt {
namespace {

// Builds the move by hand and delivers it with sendEvent, which returns after the widget has
// handled it, so callers can read the cursor on the next line. A move has no button of its own;
// the held ones go in `buttons`, and passing the left button turns the move into a drag.
void moveMouse(QWidget* w, QPointF at, Qt::MouseButtons buttons = Qt::NoButton) {
    QMouseEvent move(QEvent::MouseMove, at, w->mapToGlobal(at), Qt::NoButton, buttons, Qt::NoModifier);
    QCoreApplication::sendEvent(w, &move);
}

TEST(Input, thePointerTakesTheShapeOfTheViewUnderIt) {
    testing::application();
    ViewHostWidget w([](BuildContext&) {
        // With no spacing the link covers x 0 to 60, the resize strip 60 to 66 and the spacer the
        // rest of the 200, hence the probes at 30, 63 and 150. The strip draws nothing, so its
        // content shape is what gives the pointer something to hit.
        return HStack(VerticalAlignment::center(), 0,
                      {Text("link").pointerShape(PointerShape::pointingHand).frame(60, 20),
                       ColorView(Color::clear()).contentShape(Rectangle()).pointerShape(PointerShape::columnResize).frame(6, 20),
                       Spacer()});
    });
    w.resize(200, 20);
    w.refresh();
    moveMouse(&w, {30, 10});
    EXPECT_EQ(w.cursor().shape(), Qt::PointingHandCursor);
    moveMouse(&w, {63, 10});
    EXPECT_EQ(w.cursor().shape(), Qt::SplitHCursor);
    // Nothing here asks for a shape, so the cursor must fall back to the arrow instead of keeping
    // the last one set.
    moveMouse(&w, {150, 10});
    EXPECT_EQ(w.cursor().shape(), Qt::ArrowCursor);
}

TEST(Input, aDraggedOverTextIsThePrimarySelectionAndCtrlCPutsItOnTheClipboard) {
    testing::application();
    ViewHostWidget w([](BuildContext&) {
        return VStack(HorizontalAlignment::leading(), 0, {Text("pairing 123 456").textSelection(), Spacer()}).frame(FlexFrame().maxWidth(infinity).alignment(Alignment::topLeading()));
    });
    w.resize(300, 60);
    w.show();
    w.refresh();
    auto* clipboard = QGuiApplication::clipboard();
    // Emptied first, so that the check after Ctrl+C cannot pass on text that was there before.
    clipboard->clear(QClipboard::Clipboard);
    Element* text = w.host().find("pairing 123 456");
    ASSERT_NE(text, nullptr);
    // The drag starts 1 point inside the text and ends 10 points past it, so both the first and
    // the last character are taken in.
    QPointF from(text->frame.x + 1, text->frame.midY()), to(text->frame.maxX() + 10, text->frame.midY());
    QMouseEvent press(QEvent::MouseButtonPress, from, w.mapToGlobal(from), Qt::LeftButton, Qt::LeftButton, Qt::NoModifier);
    QCoreApplication::sendEvent(&w, &press);
    moveMouse(&w, to, Qt::LeftButton);
    QMouseEvent release(QEvent::MouseButtonRelease, to, w.mapToGlobal(to), Qt::LeftButton, Qt::NoButton, Qt::NoModifier);
    QCoreApplication::sendEvent(&w, &release);
    // Not every platform has a primary selection; where there is none, the Ctrl+C check below
    // still covers the selected text.
    if (clipboard->supportsSelection()) EXPECT_EQ(clipboard->text(QClipboard::Selection).toStdString(), "pairing 123 456");
    QKeyEvent copy(QEvent::KeyPress, Qt::Key_C, Qt::ControlModifier, "c");
    QCoreApplication::sendEvent(&w, &copy);
    EXPECT_EQ(clipboard->text(QClipboard::Clipboard).toStdString(), "pairing 123 456");
    moveMouse(&w, from);
    EXPECT_EQ(w.cursor().shape(), Qt::IBeamCursor) << "over selectable text";
}

TEST(Input, dropsFromOutsideReachOnlyDestinationsOfTheirType) {
    testing::application();
    std::vector<std::string> order{"a", "b"}, log;
    ViewHostWidget w([&](BuildContext&) {
        std::vector<View> tabs;
        for (const auto& t : order) {
            DropDelegate d;
            d.types = {"application/x-korvel-tab"};
            // Each callback holds its own copy of the tab's name, and `log` by reference because
            // it outlives the views. The payload is dereferenced unchecked, so the data sent to an
            // accepting tab must carry both types read here.
            d.entered = [&log, t](const DragPayload& p, Point) { log.push_back("enter " + t + " " + *p.data("application/x-korvel-tab")); };
            d.performDrop = [&log, t](const DragPayload& p, Point) {
                log.push_back("drop " + t + " " + *p.data(DragPayload::plainText));
                return true;
            };
            tabs.push_back(Text(t).frame(50, 20).dropDestination(d));
        }
        return HStack(VerticalAlignment::center(), 0, tabs);
    });
    w.resize(100, 20);
    w.refresh();

    // Plays the events in the order of a real drag: enter, move, then perhaps a drop. The result
    // is the move's answer, or the drop's if there was one. No leave event follows, so the next
    // call continues over the same destination.
    auto send = [&](QMimeData& data, QPointF at, bool drop) {
        QDragEnterEvent enter(at.toPoint(), Qt::MoveAction, &data, Qt::LeftButton, Qt::NoModifier);
        QCoreApplication::sendEvent(&w, &enter);
        QDragMoveEvent move(at.toPoint(), Qt::MoveAction, &data, Qt::LeftButton, Qt::NoModifier);
        QCoreApplication::sendEvent(&w, &move);
        bool accepted = move.isAccepted();
        if (drop) {
            QDropEvent dropped(at, Qt::MoveAction, &data, Qt::LeftButton, Qt::NoModifier);
            QCoreApplication::sendEvent(&w, &dropped);
            accepted = dropped.isAccepted();
        }
        return accepted;
    };
    std::unique_ptr<QMimeData> own(mimeDataOf(DragPayload::text("title a").adding("application/x-korvel-tab", "a")));
    EXPECT_TRUE(own->hasText());
    EXPECT_TRUE(send(*own, {75, 10}, false));
    EXPECT_TRUE(send(*own, {75, 10}, true));
    // Both calls hover over x 75, inside tab b (50 to 100), yet there is one "enter": staying on a
    // destination does not enter it again.
    EXPECT_EQ(log, (std::vector<std::string>{"enter b a", "drop b title a"}));

    QMimeData text;
    text.setText("from an editor");
    EXPECT_FALSE(send(text, {25, 10}, true));
    EXPECT_EQ(log.size(), 2u);
    // The text itself converts well, so the refusal above comes from the missing type and not from
    // an empty payload.
    EXPECT_EQ(*payloadOf(text).data(DragPayload::plainText), "from an editor");
}

}  // namespace
}  // namespace korvel::qt
