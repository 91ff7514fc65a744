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
