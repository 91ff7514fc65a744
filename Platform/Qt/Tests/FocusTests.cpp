// Keyboard focus between text fields and an embedded view, on a real display: focus events need an
// active window, so these tests run alone.
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>

#include "Platform/Qt/Tests/QtTestSupport.h"
#include "Platform/Qt/ViewHostWidget.h"

using namespace korvel::ui;

namespace korvel::qt {
namespace {

using testing::waitFor;

// A change of look that builds the views around a field another way makes its line edit anew:
// the keyboard stays with the field, and typing goes on into it.
TEST(Input, aFieldRebuiltByAChangeOfLookKeepsTheKeyboard) {
    auto& app = testing::application(true);
    if (QGuiApplication::platformName() == "offscreen") GTEST_SKIP() << "needs a display (run under Xvfb)";
    bool otherLook = false;
    bool focused = true;
    std::string host = "ann@desk";
    ViewHostWidget w([&](BuildContext&) {
        View field = TextField("user@host", Binding<std::string>([&] { return host; }, [&](std::string s) { host = s; }))
                         .focused(Binding<bool>([&] { return focused; }, [&](bool on) { focused = on; }))
                         .frame(160, std::nullopt);
        return otherLook ? VStack({Text("Host"), field.padding(4)}) : VStack({field});
    });
    w.resize(200, 100);
    w.show();
    w.activateWindow();
    ASSERT_TRUE(waitFor([&] { return w.isActiveWindow(); }));
    w.refresh();
    QLineEdit* before = w.lineEditFor(w.host().textField(w.host().find("user@host")));
    ASSERT_NE(before, nullptr);
    ASSERT_TRUE(waitFor([&] { return QApplication::focusWidget() == before; }));

    otherLook = true;
    w.host().invalidate();
    w.refresh();
    QLineEdit* after = w.lineEditFor(w.host().textField(w.host().find("user@host")));
    ASSERT_NE(after, nullptr);
    ASSERT_TRUE(waitFor([&] { return QApplication::focusWidget() == after; }));
    QKeyEvent press(QEvent::KeyPress, Qt::Key_X, Qt::NoModifier, "X");
    QCoreApplication::sendEvent(QApplication::focusWidget(), &press);
    EXPECT_TRUE(waitFor([&] { return host == "ann@deskX"; })) << host;
    EXPECT_TRUE(focused);
    (void)app;
}

TEST(Input, aFieldOffersReturnArrowsAndShortcutsToItsViewsAndKeepsTyping) {
    auto& app = testing::application(true);
    if (QGuiApplication::platformName() == "offscreen") GTEST_SKIP() << "needs a display (run under Xvfb)";
    enum class Target { field, terminal };
    std::optional<Target> focus = Target::field;
    std::string query;
    std::vector<std::string> log;
    bool asking = false;
    auto* terminal = new QLabel("terminal");
    terminal->setFocusPolicy(Qt::StrongFocus);
    auto handle = std::make_shared<QtWidgetHandle>(terminal);
    Binding<std::optional<Target>> binding([&] { return focus; }, [&](std::optional<Target> t) { focus = t; });
    ViewHostWidget w([&](BuildContext&) {
        return VStack({TextField("Search", Binding<std::string>([&] { return query; }, [&](std::string s) { query = s; }))
                           .focused(binding, Target::field)
                           .onSubmit([&] { log.push_back("submit"); })
                           .onKeyPress([&](KeyCombo k) {
                               if (k == KeyCombo::of(Key::returnKey, Modifier::shift)) log.push_back("shift-return");
                               else if (k == KeyCombo::of(Key::down)) log.push_back("down");
                               else if (k == KeyCombo::of(Key::returnKey, Modifier::control | Modifier::shift)) log.push_back("ctrl-shift-return");
                               else return false;
                               return true;
                           })
                           .frame(160, std::nullopt),
                       PlatformView(handle).focused(binding, Target::terminal).frame(160, 40)})
            .overlay(asking ? Button("OK", [] {}).modal() : View());
    });
    w.resize(200, 100);
    w.show();
    w.activateWindow();
    ASSERT_TRUE(waitFor([&] { return w.isActiveWindow(); }));
    w.refresh();
    QLineEdit* edit = w.lineEditFor(w.host().textField(w.host().find("Search")));
    ASSERT_NE(edit, nullptr);
    ASSERT_TRUE(waitFor([&] { return w.focusWidget() == edit; }));
    auto key = [&](int k, Qt::KeyboardModifiers m = Qt::NoModifier, QString text = {}) {
        QKeyEvent press(QEvent::KeyPress, k, m, text);
        QCoreApplication::sendEvent(QApplication::focusWidget() ? QApplication::focusWidget() : edit, &press);
    };
    key(Qt::Key_A, Qt::NoModifier, "a");
    key(Qt::Key_Return, Qt::ShiftModifier);
    key(Qt::Key_Down);
    key(Qt::Key_Up);  // nobody takes it: the field keeps it
    key(Qt::Key_Return, Qt::ControlModifier | Qt::ShiftModifier);
    key(Qt::Key_Return);
    EXPECT_EQ(query, "a");
    EXPECT_EQ(log, (std::vector<std::string>{"shift-return", "down", "ctrl-shift-return", "submit"}));

    // The same binding puts the keyboard into the embedded view, and a click there moves it back.
    focus = Target::terminal;
    w.host().invalidate();
    w.refresh();
    EXPECT_TRUE(waitFor([&] { return w.focusWidget() == terminal; }));
    edit->setFocus(Qt::MouseFocusReason);
    EXPECT_TRUE(waitFor([&] { return focus == Target::field; }));
    terminal->setFocus(Qt::MouseFocusReason);
    EXPECT_TRUE(waitFor([&] { return focus == Target::terminal; }));

    // A modal view over them: the bound view behind it gives up the keyboard and is not handed it
    // again on every refresh.
    struct FocusCounter : QObject {
        int focusIns = 0;
        bool eventFilter(QObject*, QEvent* e) override {
            if (e->type() == QEvent::FocusIn) ++focusIns;
            return false;
        }
    } counter;
    terminal->installEventFilter(&counter);
    asking = true;
    w.host().invalidate();
    w.refresh();
    EXPECT_TRUE(waitFor([&] { return w.focusWidget() != terminal; }));
    int before = counter.focusIns;
    for (int i = 0; i < 5; ++i) w.refresh();
    app.processEvents();
    EXPECT_EQ(counter.focusIns, before);
    EXPECT_NE(w.focusWidget(), terminal);
    terminal->removeEventFilter(&counter);
    w.close();
    app.processEvents();
}

}  // namespace
}  // namespace korvel::qt
