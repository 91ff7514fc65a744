// A window hosting a view tree with an embedded platform view and a text field, on a real
// display (Xvfb under the test runner).
#include <QAccessible>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QWindow>

#include "Platform/Qt/QtTextMeasurer.h"
#include "Platform/Qt/Tests/QtTestSupport.h"
#include "Platform/Qt/ViewHostWidget.h"

using namespace korvel::ui;

namespace korvel::qt {
namespace {

using testing::waitFor;

TEST(Window, hostsAViewTreeWithAnEmbeddedPlatformViewAndAField) {
    auto& app = testing::application(true);
    if (QGuiApplication::platformName() == "offscreen") GTEST_SKIP() << "needs a display (run under Xvfb)";
    auto* label = new QLabel("embedded");
    auto handle = std::make_shared<QtWidgetHandle>(label);
    std::string name = "zsh";
    std::vector<std::string> commits;
    int presses = 0;
    ViewHostWidget* window = makeWindow(
        [&](BuildContext&) {
            return VStack(HorizontalAlignment::leading(), 8,
                          {Text("Tabs").font(Font::system(16, FontWeight::bold)),
                           PlatformView(handle).frame(160, 40).id("terminal"),
                           TextField("Name", Binding<std::string>([&] { return name; }, [&](std::string s) { name = s; }))
                               .onSubmit([&] { commits.push_back(name); })
                               .frame(160, std::nullopt),
                           Button("Press", [&] { ++presses; })})
                .padding(12)
                .background(ColorView(Color::white()));
        },
        {"Korvel test", true, std::nullopt});
    window->show();
    ASSERT_TRUE(waitFor([&] { return window->isVisible() && window->windowHandle() && window->windowHandle()->isExposed(); }));
    window->refresh();

    // The window takes its content's fitting size.
    Size fitting = window->host().fittingSize();
    EXPECT_EQ(window->size(), QSize(int(std::ceil(fitting.width)), int(std::ceil(fitting.height))));
    EXPECT_TRUE(window->windowFlags() & Qt::FramelessWindowHint);

    // The platform view sits at its laid-out frame.
    Rect frame = window->host().findById(std::string("terminal"))->frame;
    EXPECT_EQ(label->parentWidget(), window);
    EXPECT_EQ(label->geometry(), QRect(int(std::lround(frame.x)), int(std::lround(frame.y)), int(std::lround(frame.width)), int(std::lround(frame.height))));
    EXPECT_TRUE(label->isVisible());

    // Typing into the field's line edit writes the binding; Return submits.
    QLineEdit* edit = window->lineEditFor(window->host().textField(window->host().find("Name")));
    ASSERT_NE(edit, nullptr);
    EXPECT_EQ(edit->text(), "zsh");
    edit->setFocus();
    for (const char* key : {"!", "?"}) {
        QKeyEvent press(QEvent::KeyPress, 0, Qt::NoModifier, key);
        QCoreApplication::sendEvent(edit, &press);
    }
    QKeyEvent enter(QEvent::KeyPress, Qt::Key_Return, Qt::NoModifier);
    QCoreApplication::sendEvent(edit, &enter);
    EXPECT_TRUE(waitFor([&] { return !commits.empty(); }));
    EXPECT_EQ(commits, std::vector<std::string>{"zsh!?"});

    // A click on the button reaches its action through the widget's mouse events.
    Rect button = window->host().find("Press")->frame;
    QPointF centre(button.midX(), button.midY());
    QMouseEvent down(QEvent::MouseButtonPress, centre, window->mapToGlobal(centre), Qt::LeftButton, Qt::LeftButton, Qt::NoModifier);
    QMouseEvent up(QEvent::MouseButtonRelease, centre, window->mapToGlobal(centre), Qt::LeftButton, Qt::NoButton, Qt::NoModifier);
    QCoreApplication::sendEvent(window, &down);
    QCoreApplication::sendEvent(window, &up);
    EXPECT_EQ(presses, 1);

    // The accessibility bridge exposes the views to the desktop and can press the button.
    QAccessibleInterface* root = QAccessible::queryAccessibleInterface(window);
    ASSERT_NE(root, nullptr);
    QAccessibleInterface* pressButton = nullptr;
    for (int i = 0; i < root->childCount(); ++i)
        if (auto* c = root->child(i); c && c->text(QAccessible::Name) == "Press") pressButton = c;
    ASSERT_NE(pressButton, nullptr);
    EXPECT_EQ(pressButton->role(), QAccessible::Button);
    EXPECT_EQ(pressButton->parent(), root);
    ASSERT_NE(pressButton->actionInterface(), nullptr);
    pressButton->actionInterface()->doAction(QAccessibleActionInterface::pressAction());
    EXPECT_EQ(presses, 2);

    // What the window shows: the bold title is drawn.
    QImage shot = window->grab().toImage();
    Rect title = window->host().find("Tabs")->frame;
    int dark = 0;
    for (int x = int(title.x); x < int(title.maxX()); ++x)
        for (int y = int(title.y); y < int(title.maxY()); ++y) dark += shot.pixelColor(x, y).lightness() < 100;
    EXPECT_GT(dark, 20);
    window->close();
    app.processEvents();
}

}  // namespace
}  // namespace korvel::qt
