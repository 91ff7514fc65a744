// Selecting texts with the pointer and copying them (fixed-advance text: a 10-point character is
// 6 points wide, a line 10 points high).
#include <gtest/gtest.h>
#include "Platform/Testing/Await.h"

#include "Platform/UI/ViewHost.h"

using namespace korvel::ui;

namespace {

struct Clipboards {
    std::vector<std::string> standard, primary;
};

struct Menus : MenuPresenting {
    std::vector<MenuItem> shown;
    void present(const std::vector<MenuItem>& items, Point) override { shown = items; }
};

struct Fixture {
    Clipboards clipboards;
    Menus menus;
    std::unique_ptr<ViewHost> host;

    explicit Fixture(View content, Size size = {300, 200})
    {
        host = std::make_unique<ViewHost>(korvel::test::idleExecutor(), [content](BuildContext&) {
            return VStack(HorizontalAlignment::leading(), 0, {content, Spacer()}).frame(FlexFrame().maxWidth(infinity).alignment(Alignment::topLeading()));
        });
        host->setClipboardWriter([this](const std::string& text, ViewHost::Clipboard which) {
            (which == ViewHost::Clipboard::standard ? clipboards.standard : clipboards.primary).push_back(text);
        });
        host->setMenuPresenter(&menus);
        host->setSize(size);
        host->update();
    }
    // A point on line `line` of `text`, before its character `column`.
    Point at(const std::string& text, double column, int line = 0)
    {
        Element* e = host->find(text);
        EXPECT_NE(e, nullptr) << text;
        return e ? Point{e->frame.x + column * 6, e->frame.y + line * 10 + 5} : Point{};
    }
    void drag(Point from, Point to, int clicks = 1)
    {
        host->pointerDown(from, PointerButton::primary, clicks);
        host->pointerMove(to, true);
        host->pointerUp(to);
    }
    bool copy() { return host->keyPress(KeyCombo::of(U'c', Modifier::control)); }
};

View text(const std::string& s) { return Text(s).font(Font::system(10)); }

TEST(TextSelection, ADragSelectsBetweenCharactersAndCtrlCCopiesIt)
{
    const std::string code = "K7Q-2M4";
    Fixture f(text(code).textSelection());
    // Backwards as well as forwards; the pointer snaps to the nearest character edge.
    for (auto [from, to, want] : std::vector<std::tuple<double, double, std::string>>{{0, 7, code}, {6.9, 4.2, "2M4"}, {1.4, 3, "7Q"}}) {
        f.drag(f.at(code, from), f.at(code, to));
        EXPECT_EQ(f.host->selectedText(), want);
        EXPECT_EQ(f.clipboards.primary.back(), want) << "a finished selection is the primary selection";
        EXPECT_TRUE(f.copy());
        EXPECT_EQ(f.clipboards.standard.back(), want);
    }
    // The selection is drawn under the text.
    bool underlaid = false;
    for (const auto& item : f.host->displayList().items())
        underlaid = underlaid || (item.kind == DisplayList::Kind::fill && item.paint == Paint(Color::black().withOpacity(0.3)));
    EXPECT_TRUE(underlaid);
    // A click selects nothing and leaves Ctrl+C to others.
    f.host->pointerDown(f.at(code, 2));
    f.host->pointerUp(f.at(code, 2));
    EXPECT_EQ(f.host->selectedText(), "");
    EXPECT_FALSE(f.copy());
}

TEST(TextSelection, DoubleClickTakesAWordTripleClickTheWholeText)
{
    const std::string message = "ssh: connect to host studio port 22: refused";
    Fixture f(text(message).textSelection(), {400, 100});
    f.drag(f.at(message, 22), f.at(message, 22), 2);
    EXPECT_EQ(f.host->selectedText(), "studio");
    // Dragging on from a double click goes word by word.
    f.drag(f.at(message, 22), f.at(message, 29.5), 2);
    EXPECT_EQ(f.host->selectedText(), "studio port");
    f.drag(f.at(message, 3), f.at(message, 3), 3);
    EXPECT_EQ(f.host->selectedText(), message);
}

TEST(TextSelection, AcrossWrappedLinesAndInATruncatedLine)
{
    // Wrapped at 60 points: "alpha beta" / "gamma".
    Fixture wrapped(text("alpha beta gamma").textSelection().frame(60, 30), {300, 100});
    Element* e = wrapped.host->find("alpha beta gamma");
    ASSERT_NE(e, nullptr);
    Point start{e->frame.x + 6 * 6, e->frame.y + 5}, end{e->frame.x + 3 * 6, e->frame.y + 15};
    wrapped.drag(start, end);
    EXPECT_EQ(wrapped.host->selectedText(), "beta gam");
    // Below the last line reaches the end.
    e = wrapped.host->find("alpha beta gamma"); // a drag updates the host, which makes elements anew
    wrapped.drag(start, {e->frame.x, e->frame.maxY() + 40});
    EXPECT_EQ(wrapped.host->selectedText(), "beta gamma");

    // A line cut in the middle is selected whole, and copies what it stands for.
    const std::string path = "~/Library/Application Support/Korvel/Profiles";
    Fixture cut(text(path).lineLimit(1).truncationMode(TruncationMode::middle).textSelection().frame(120, 10), {300, 100});
    Element* c = cut.host->find(path);
    ASSERT_NE(c, nullptr);
    cut.drag({c->frame.x + 2, c->frame.y + 5}, {c->frame.maxX() - 2, c->frame.y + 5});
    EXPECT_EQ(cut.host->selectedText(), path);
}

TEST(TextSelection, OnlySelectableTextsOutsideControlsAndAMenuOffersCopy)
{
    int pressed = 0;
    Fixture f(VStack(HorizontalAlignment::leading(), 10,
                     {text("plain"), Button(text("Pair"), [&] { ++pressed; }), text("selectable").textSelection()})
                  .textSelection(false));
    f.drag(f.at("plain", 0), f.at("plain", 5));
    EXPECT_EQ(f.host->selectedText(), "");
    // Inside the button the text is the button's label: a press still presses it.
    f.host->pointerDown(f.at("Pair", 1));
    f.host->pointerUp(f.at("Pair", 1));
    EXPECT_EQ(pressed, 1);
    EXPECT_EQ(f.host->selectedText(), "");

    f.drag(f.at("selectable", 0), f.at("selectable", 6));
    EXPECT_EQ(f.host->selectedText(), "select");
    f.host->pointerDown(f.at("selectable", 2), PointerButton::secondary);
    ASSERT_EQ(f.menus.shown.size(), 2u);
    EXPECT_TRUE(f.menus.shown[0].isEnabled);
    f.menus.shown[0].action();
    EXPECT_EQ(f.clipboards.standard.back(), "select");
    f.menus.shown[1].action();
    EXPECT_EQ(f.host->selectedText(), "selectable");
    // A press elsewhere lets go of the selection.
    f.host->pointerDown(f.at("plain", 1));
    f.host->pointerUp(f.at("plain", 1));
    EXPECT_EQ(f.host->selectedText(), "");
    EXPECT_EQ(f.host->pointerShapeAt(f.at("selectable", 1)), PointerShape::iBeam);
    EXPECT_EQ(f.host->pointerShapeAt(f.at("plain", 1)), PointerShape::arrow);
}

} // namespace
