// Focus bound to one value of several: fields of a form and an embedded platform view.
#include <gtest/gtest.h>
#include "Platform/Testing/Await.h"

#include "Platform/UI/ViewHost.h"

#include <algorithm>

using namespace korvel::ui;

namespace {

enum class Field { name, value, terminal };

TEST(Focus, aBindingOfSeveralValuesMovesTheFocusAndFollowsIt) {
    std::optional<Field> focus;
    std::string name, value;
    auto terminal = std::make_shared<PlatformViewHandle>();
    Binding<std::optional<Field>> binding([&] { return focus; }, [&](std::optional<Field> f) { focus = f; });
    auto text = [](std::string& s) { return Binding<std::string>([&s] { return s; }, [&s](std::string v) { s = v; }); };
    ViewHost host(korvel::test::idleExecutor(), [&](BuildContext&) {
        return VStack({TextField("Name", text(name)).focused(binding, Field::name),
                       TextField("Value", text(value)).focused(binding, Field::value),
                       PlatformView(terminal).focused(binding, Field::terminal).frame(100, 40)});
    });
    host.setSize({300, 200});
    host.update();
    auto terminalFocused = [&] {
        for (const auto& p : host.platformViews())
            if (p.handle == terminal) return p.isFocused;
        return false;
    };
    EXPECT_EQ(host.focusedElement(), nullptr);

    // The model asks for a field, then for the terminal.
    focus = Field::value;
    host.invalidate();
    host.update();
    EXPECT_EQ(host.focusedElement(), host.textField(host.find("Value")));
    focus = Field::terminal;
    host.invalidate();
    host.update();
    EXPECT_TRUE(terminalFocused());
    for (const auto& p : host.platformViews()) EXPECT_EQ(p.isFocused, p.handle == terminal);

    // The user moves the focus: the binding follows, and Tab walks the fields in order.
    host.typeText(host.find("Name"), "x");
    EXPECT_EQ(focus, Field::name);
    EXPECT_FALSE(terminalFocused());
    host.keyPress(KeyCombo::of(Key::tab));
    EXPECT_EQ(focus, Field::value);
    // Leaving every field empties the binding.
    host.clearFocus();
    EXPECT_EQ(focus, std::nullopt);
}

TEST(Focus, aFieldAskingOnAppearInsideADialogAskingTooGetsTheFocus) {
    // Which asks first depends on the views' identities; the field wins whatever they are.
    for (const char* name : {"a", "b", "dialog", "remote", "profile", "zz"}) {
        bool dialogFocused = false, fieldFocused = false;
        std::string host_;
        Binding<bool> dialog([&] { return dialogFocused; }, [&](bool v) { dialogFocused = v; });
        Binding<bool> field([&] { return fieldFocused; }, [&](bool v) { fieldFocused = v; });
        ViewHost host(korvel::test::idleExecutor(), [&](BuildContext&) {
            auto text = TextField("Host", Binding<std::string>([&] { return host_; }, [&](std::string v) { host_ = v; }))
                            .focused(field)
                            .onAppear([&] { fieldFocused = true; });
            return VStack({Text("Title"), text}).id(name).focusable().focused(dialog).onAppear([&] { dialogFocused = true; });
        });
        host.setSize({300, 200});
        for (int i = 0; i < 4; ++i) {
            host.invalidate();
            host.update();
        }
        EXPECT_EQ(host.focusedElement(), host.textField(host.find("Host"))) << name;
        EXPECT_TRUE(fieldFocused) << name;
        EXPECT_FALSE(dialogFocused) << name;
    }
}

TEST(Focus, platformViewsUnderAFullyTransparentViewAreHidden) {
    // A settings pane kept built under opacity 0 once left its text fields on screen.
    std::string text;
    auto terminal = std::make_shared<PlatformViewHandle>();
    for (double opacity : {0.0, 0.4, 1.0}) {
        ViewHost host(korvel::test::idleExecutor(), [&](BuildContext&) {
            return VStack({TextField("Shell", Binding<std::string>([&] { return text; }, [&](std::string v) { text = v; })),
                           PlatformView(terminal).frame(100, 40)})
                .opacity(opacity);
        });
        host.setSize({300, 200});
        host.update();
        auto placements = host.platformViews();
        ASSERT_EQ(placements.size(), 2u);
        for (const auto& p : placements) EXPECT_EQ(p.isHidden, opacity == 0) << opacity;
    }
}

TEST(Focus, aStyledFieldTakesPressesOnItsBoxAndFollowsTheFocusInAndOut) {
    // Fields drawn by a style (padding, frame, background, outline), with their focus bound outside
    // the style or on the field inside it; presses on the field and on the box around it.
    for (bool boundInside : {false, true}) {
        SCOPED_TRACE(boundInside ? "bound on the field" : "bound around the style");
        std::optional<Field> focus;
        std::string name, value;
        std::vector<std::optional<Field>> seen;
        int pressed = 0;
        Binding<std::optional<Field>> binding([&] { return focus; }, [&](std::optional<Field> f) {
            seen.push_back(f);
            focus = f;
        });
        auto text = [](std::string& s) { return Binding<std::string>([&s] { return s; }, [&s](std::string v) { s = v; }); };
        auto styled = [&](const char* label, std::string& s, Field field) {
            View plain = TextField(label, text(s));
            if (boundInside) plain = plain.focused(binding, field);
            View box = plain.padding(horizontalEdges, 6)
                           .frame(FlexFrame().minHeight(22))
                           .background(RoundedRectangle(4).fill(Color::white()))
                           .overlay(RoundedRectangle(4).stroke(Color::black()));
            return boundInside ? box : box.focused(binding, field);
        };
        ViewHost host(korvel::test::idleExecutor(), [&](BuildContext&) {
            return VStack({styled("Name", name, Field::name), styled("Value", value, Field::value),
                           Button(Text("Elsewhere").frame(200, 40), [&] { ++pressed; })});
        });
        host.setSize({300, 200});
        host.update();
        // The model's choice focuses the field itself, and stays there.
        focus = Field::value;
        host.invalidate();
        host.update();
        EXPECT_EQ(host.focusedElement(), host.textField(host.find("Value")));
        EXPECT_EQ(focus, Field::value);

        // A click in the other field moves the binding straight there; Tab moves it back.
        auto press = [&](Point p) {
            host.pointerDown(p);
            host.pointerUp(p);
            host.update();
        };
        seen.clear();
        auto* nameField = host.find("Name"); // elements are made anew by each update
        press(host.toWindow(nameField, {nameField->frame.midX(), nameField->frame.midY()}));
        EXPECT_EQ(focus, Field::name);
        EXPECT_EQ(host.focusedElement(), host.textField(host.find("Name")));
        host.keyPress(KeyCombo::of(Key::tab));
        EXPECT_EQ(focus, Field::value);
        // The box beside the field's text (its style's padding) is the field's too.
        nameField = host.find("Name");
        press(host.toWindow(nameField, {nameField->frame.x - 3, nameField->frame.midY()}));
        EXPECT_EQ(focus, Field::name);
        EXPECT_EQ(host.focusedElement(), host.textField(host.find("Name")));
        EXPECT_EQ(std::count(seen.begin(), seen.end(), std::nullopt), 0) << "the focus went through none";

        // A click elsewhere takes the focus out of both fields: the binding empties and stays empty.
        auto* elsewhere = host.find("Elsewhere");
        press(host.toWindow(elsewhere, {elsewhere->frame.midX(), elsewhere->frame.midY()}));
        EXPECT_EQ(pressed, 1);
        EXPECT_EQ(focus, std::nullopt);
        EXPECT_EQ(host.focusedElement(), nullptr);
    }
}

TEST(Focus, keysInAFieldReachTheHandlersAroundIt) {
    std::string query;
    std::vector<std::string> log;
    ViewHost host(korvel::test::idleExecutor(), [&](BuildContext&) {
        return TextField("Search", Binding<std::string>([&] { return query; }, [&](std::string s) { query = s; }))
            .onSubmit([&] { log.push_back("submit"); })
            .onKeyPress([&](KeyCombo k) {
                if (k == KeyCombo::of(Key::returnKey, Modifier::shift)) log.push_back("shift-return");
                else if (k == KeyCombo::of(Key::down)) log.push_back("down");
                else return false;
                return true;
            });
    });
    host.setSize({200, 40});
    host.update();
    // Elements are rebuilt after every handled key: the field is found by identity each time.
    Identity id = host.textField(host.root())->identity;
    auto press = [&](KeyCombo k) { return host.keyPressIn(host.findByIdentity(id), k); };
    EXPECT_TRUE(press(KeyCombo::of(Key::returnKey, Modifier::shift)));
    EXPECT_TRUE(host.isFocused(id));
    EXPECT_TRUE(press(KeyCombo::of(Key::down)));
    EXPECT_TRUE(press(KeyCombo::of(Key::returnKey)));
    EXPECT_FALSE(press(KeyCombo::of(Key::up)));  // left to the field
    EXPECT_EQ(log, (std::vector<std::string>{"shift-return", "down", "submit"}));
}

}  // namespace

// Which presses take the keyboard for the host's views: a field and its box, a focusable view, a
// text to select; not a button, nor empty space, nor anything outside a modal view.
TEST(Focus, onlyPressesOnViewsThatUseTheKeyboardTakeIt) {
    std::string text;
    bool modal = false;
    ViewHost host(korvel::test::idleExecutor(), [&](BuildContext&) {
        auto rows = VStack(HorizontalAlignment::leading(), 0,
                           {TextField("Find", Binding<std::string>([&] { return text; }, [&](std::string s) { text = s; }))
                                 .padding(8)
                                 .background(ColorView(Color::white()))
                                 .frame(200, 40),
                            Text("Picker").frame(200, 40).focusable(), Button(Text("Next").frame(200, 40), [] {}),
                            Text("selectable").textSelection().frame(200, 40), Spacer().frame(200, 40)});
        return ZStack({rows, Text("Dialog").frame(100, 40).focusable().modal(modal).padding(EdgeInsets{0, 200, 0, 0})}, Alignment::topLeading())
            .frame(300, 200, Alignment::topLeading());
    });
    host.setSize({300, 200});
    host.update();
    const std::pair<double, bool> cases[] = {{20, true}, {5, true}, {60, true}, {100, false}, {140, true}, {180, false}};
    for (auto [y, takes] : cases) EXPECT_EQ(host.takesKeyboardAt({100, y}), takes) << y;
    modal = true;
    host.invalidate();
    host.update();
    EXPECT_FALSE(host.takesKeyboardAt({100, 60}));
    EXPECT_TRUE(host.takesKeyboardAt({250, 20}));
}

namespace {

// The element of the control whose label reads `label`, or null.
Element* controlLabelled(const ViewHost& host, std::string_view label) {
    Element* e = host.find(label);
    while (e && !(host.focusedElement() == e) && e->parent) e = e->parent;
    return e == host.focusedElement() ? e : nullptr;
}

// Where the focus mark is drawn: the stroke in the mark's colour, if any.
std::optional<Rect> focusMarkIn(const DisplayList& list, Color mark) {
    for (const auto& item : list.items())
        if (item.kind == DisplayList::Kind::stroke && item.paint.color() && *item.paint.color() == mark) return item.path.boundingRect();
    return std::nullopt;
}

}  // namespace

// A question over the window: Tab and Shift+Tab walk its controls in order and never leave it,
// Space presses the control that has the keyboard and Return a focused button; the mark shows
// only after Tab, and a click neither shows it nor gives a button the keyboard.
// An alert over a dialog takes the keyboard; when it goes, the dialog's field has it again, with
// what was typed, so typing goes on where it was.
TEST(Focus, theKeyboardGoesBackToTheFieldAModalOverItTookItFrom) {
    std::string name;
    bool alert = false, alertFocused = false;
    ViewHost host(korvel::test::idleExecutor(), [&](BuildContext&) {
        View dialog = VStack({TextField("Name", Binding<std::string>([&] { return name; }, [&](std::string v) { name = v; }))}).padding(20).modal();
        View shown = alert ? VStack({Text("Not saved"), Button(Text("OK"), [&] { alert = false; })})
                                 .focusable()
                                 .focused(Binding<bool>([&] { return alertFocused; }, [&](bool on) { alertFocused = on; }))
                                 .modal()
                           : View();
        return ZStack({dialog, shown});
    });
    host.setSize({400, 300});
    host.update();
    host.typeText(host.find("Name"), "race");
    Element* field = host.textField(host.find("Name"));
    ASSERT_EQ(host.focusedElement(), field);

    alert = true;
    alertFocused = true;  // as the alert asks when it appears
    host.invalidate();
    host.update();
    ASSERT_NE(host.focusedElement(), nullptr);
    EXPECT_NE(host.focusedElement(), host.textField(host.find("Name")));
    alert = false;
    host.invalidate();
    host.update();
    EXPECT_EQ(host.focusedElement(), host.textField(host.find("Name")));
    EXPECT_EQ(name, "race");
}

// Outside a dialog Tab goes from field to field of the window and stays in a field that is alone;
// in a dialog, a press on its text or empty space leaves the keyboard in its field.
TEST(Focus, tabOutsideADialogKeepsToTheFieldsAndAPressInADialogKeepsItsField) {
    std::string find, name, value;
    bool dialog = false;
    auto text = [](std::string& s) { return Binding<std::string>([&s] { return s; }, [&s](std::string v) { s = v; }); };
    ViewHost host(korvel::test::idleExecutor(), [&](BuildContext&) {
        View window = VStack({HStack({TextField("Find", text(find)), Button(Text("Done"), [] {})}),
                              VStack({TextField("Name", text(name)), TextField("Value", text(value))})});
        // As the app's dialogs: a focusable frame, which a press on its text must not take the
        // keyboard to.
        View shown = dialog ? VStack({Text("New Remote Tab").frame(200, 60), TextField("Host", text(find))}).padding(20).focusable().modal()
                            : View();
        return ZStack({window, shown});
    });
    host.setSize({400, 300});
    host.update();
    host.typeText(host.find("Find"), "hel");
    Element* findField = host.textField(host.find("Find"));
    ASSERT_EQ(host.focusedElement(), findField);
    // The find field's neighbours are a button and the other fields: Tab goes to the next field.
    EXPECT_TRUE(host.tabAmongFields(false));
    EXPECT_EQ(host.focusedElement(), host.textField(host.find("Name")));
    EXPECT_TRUE(host.tabAmongFields(false));
    EXPECT_EQ(host.focusedElement(), host.textField(host.find("Value")));
    EXPECT_TRUE(host.tabAmongFields(true));
    EXPECT_EQ(host.focusedElement(), host.textField(host.find("Name")));
    host.clearFocus();
    EXPECT_FALSE(host.tabAmongFields(false)) << "no field has the keyboard";

    dialog = true;
    host.invalidate();
    host.update();
    host.typeText(host.find("Host"), "desk");
    Element* hostField = host.textField(host.find("Host"));
    ASSERT_EQ(host.focusedElement(), hostField);
    Element* title = host.find("New Remote Tab");
    const Point at = host.toWindow(title, {title->frame.midX(), title->frame.midY()});
    EXPECT_FALSE(host.takesKeyboardAt(at)) << "the window keeps the keyboard in the field";
    host.pointerDown(at);
    host.pointerUp(at);
    EXPECT_EQ(host.focusedElement(), host.textField(host.find("Host")));
}

TEST(Focus, tabWalksTheControlsOfAModalDialogAndSpaceOrReturnPressesTheFocusedOne) {
    const Color mark = Color::rgb(0xff00ff);
    std::vector<std::string> pressed;
    bool wraps = false, dialogFocused = false;
    ViewHost host(korvel::test::idleExecutor(), [&](BuildContext&) {
        auto button = [&](const char* title) { return Button(Text(title).frame(90, 28), [&pressed, title] { pressed.push_back(title); }); };
        View dialog = VStack({Toggle(Text("Wrap"), Binding<bool>([&] { return wraps; }, [&](bool on) { wraps = on; })),
                              HStack({button("Cancel"), button("Save as New"), button("Overwrite").keyboardShortcut(KeyCombo::of(Key::returnKey))}),
                              Button(Text("Disabled"), [] {}).disabled(true)})
                          .padding(20)
                          .focusable()
                          .focused(Binding<bool>([&] { return dialogFocused; }, [&](bool on) { dialogFocused = on; }))
                          .modal();
        return ZStack({VStack({button("Behind"), Spacer()}), dialog}).environment<FocusMarkKey>(FocusMark{mark, 2, 2, 4, {}});
    });
    host.setSize({400, 300});
    host.update();
    dialogFocused = true;  // as the dialog asks when it appears
    host.invalidate();
    host.update();
    ASSERT_NE(host.focusedElement(), nullptr);
    EXPECT_FALSE(focusMarkIn(host.displayList(), mark)) << "the dialog itself shows no mark";

    const KeyCombo tab = KeyCombo::of(Key::tab), backTab = KeyCombo::of(Key::tab, Modifier::shift);
    const std::pair<KeyCombo, const char*> walk[] = {{tab, "Wrap"},    {tab, "Cancel"},         {tab, "Save as New"}, {tab, "Overwrite"},
                                                     {tab, "Wrap"},    {backTab, "Overwrite"}, {backTab, "Save as New"}};
    for (const auto& [key, label] : walk) {
        EXPECT_TRUE(host.keyPress(key));
        Element* focused = controlLabelled(host, label);
        ASSERT_NE(focused, nullptr) << label;
        auto drawn = focusMarkIn(host.displayList(), mark);
        ASSERT_TRUE(drawn) << label;
        EXPECT_TRUE(drawn->contains(focused->frame.origin()) && drawn->width > focused->frame.width) << label;
    }
    // Space presses the focused button, not the default one; so does Return.
    EXPECT_TRUE(host.keyPress(KeyCombo::of(' ')));
    EXPECT_TRUE(host.keyPress(KeyCombo::of(Key::returnKey)));
    EXPECT_EQ(pressed, (std::vector<std::string>{"Save as New", "Save as New"}));
    // Space flips the focused toggle; Return there is the dialog's default button's.
    host.keyPress(tab);
    host.keyPress(tab);
    ASSERT_NE(controlLabelled(host, "Wrap"), nullptr);
    EXPECT_TRUE(host.keyPress(KeyCombo::of(' ')));
    EXPECT_TRUE(wraps);
    EXPECT_TRUE(host.keyPress(KeyCombo::of(Key::returnKey)));
    EXPECT_EQ(pressed.back(), "Overwrite");

    // A click on a button presses it, takes the mark away and gives it no keyboard.
    host.keyPress(tab);
    ASSERT_TRUE(focusMarkIn(host.displayList(), mark));
    Element* cancel = host.find("Cancel");
    const Point at = host.toWindow(cancel, {cancel->frame.midX(), cancel->frame.midY()});
    host.pointerDown(at);
    host.pointerUp(at);
    EXPECT_EQ(pressed.back(), "Cancel");
    EXPECT_FALSE(focusMarkIn(host.displayList(), mark));
    EXPECT_EQ(controlLabelled(host, "Cancel"), nullptr);
    // Shift+Tab from there starts at the last control.
    EXPECT_TRUE(host.keyPress(backTab));
    EXPECT_NE(controlLabelled(host, "Overwrite"), nullptr);
}
