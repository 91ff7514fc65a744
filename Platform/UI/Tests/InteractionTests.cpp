// Driving views without a display: finding, pressing, tapping, menus, fields, controls, keys.
#include <gtest/gtest.h>
#include "Platform/Testing/Await.h"

#include "Platform/UI/ViewHost.h"

using namespace korvel::ui;

namespace {

// Drives view trees through a host without a display and compares what the actions did with an
// expected log. View actions append strings to a recorder held by reference, so a test declares
// the recorder and the other captured variables before the host, which then goes away first. The
// host needs a size and an update before elements can be found or hit, which is what the ready
// helper does. Events may rebuild the tree, so tests look elements up again by text, label or id
// after events rather than keep old pointers.
struct Recorder {
    std::vector<std::string> calls;
    void operator()(std::string s) { calls.push_back(std::move(s)); }
};

// A small tab strip in the manner of the window's tab bar.
View tabs(Recorder& r, const std::vector<std::string>& titles, std::string* pressedSeen = nullptr) {
    std::vector<View> items;
    for (const auto& t : titles) {
        items.push_back(Button(Text(t), [&r, t] { r("select " + t); })
                            .buttonStyle([pressedSeen, t](const ButtonConfiguration& c) {
                                // Written while the button is pressed and not reset on release, so
                                // after a tap it still holds the title of the last button pressed.
                                if (pressedSeen && c.isPressed) *pressedSeen = t;
                                return c.label.padding(6).background(ColorView(c.isPressed ? Color::black() : Color::white()));
                            })
                            .accessibilityValue(t == "vim" ? "failed" : "")
                            .onTapGesture(2, [&r, t] { r("rename " + t); })
                            .contextMenu({MenuItem{"Close Tab", [&r, t] { r("close " + t); }},
                                          MenuItem{"Disabled", [&r] { r("never"); }, false}}));
    }
    // The menu button carries two behaviours: its menu items, reached by a hold or as a context
    // menu, and a primary action for a plain tap. Its picture has no text to search for, so tests
    // find it by its accessibility label.
    items.push_back(MenuButton(Image::symbol("plus"), {MenuItem{"New Window", [&r] { r("new window"); }}}, [&r] { r("new tab"); })
                        .accessibilityLabel("New Tab"));
    return HStack(VerticalAlignment::center(), 4, items);
}

// The size is set before the update so that the first layout already has its bounds; frames read
// afterwards depend on it.
ViewHost& ready(ViewHost& host, Size size = {400, 100}) {
    host.setSize(size);
    host.update();
    return host;
}

TEST(Interaction, pressButtonsTapTwiceAndPickFromMenus) {
    Recorder r;
    std::string pressed;
    ViewHost host(korvel::test::idleExecutor(), [&](BuildContext&) { return tabs(r, {"zsh", "vim"}, &pressed); });
    ready(host);
    host.tap(host.find("zsh"));
    EXPECT_EQ(pressed, "zsh");  // the style saw the pressed state
    host.doubleTap(host.find("vim"));
    // A double tap is two complete taps for the button plus the count-two gesture around it, so
    // vim is selected twice before its rename is logged.
    EXPECT_EQ(r.calls, (std::vector<std::string>{"select zsh", "select vim", "select vim", "rename vim"}));
    r.calls.clear();
    auto menu = host.contextMenu(host.find("zsh"));
    ASSERT_EQ(menu.size(), 2u);
    EXPECT_TRUE(host.pick(menu, "Close Tab"));
    EXPECT_FALSE(host.pick(menu, "Disabled"));
    EXPECT_FALSE(host.pick(menu, "Missing"));
    host.tap(host.findByLabel("New Tab"));
    // The long press leaves nothing in the log: the expected calls hold a single "new tab", from
    // the tap before it, and "new window" comes from the pick that follows.
    host.longPress(host.findByLabel("New Tab"));
    EXPECT_TRUE(host.pick(host.contextMenu(host.findByLabel("New Tab")), "New Window"));
    EXPECT_EQ(r.calls, (std::vector<std::string>{"close zsh", "new tab", "new window"}));
}

TEST(Interaction, pointerEventsHitTheTopmostViewAndRespectPassThrough) {
    Recorder r;
    // Later children lie on top. The 50-high backdrop is centred in the 100-high stack and covers
    // y from 25 to 75, so a press at (100, 50) ends there while (10, 10) misses it. The red strip
    // covers x from 75 to 125 and is the topmost view at (100, 50), but it lets hits through.
    ViewHost host(korvel::test::idleExecutor(), [&](BuildContext&) {
        return ZStack({Button(Text("Behind").frame(200, 100).contentShape(Rectangle()), [&] { r("behind"); }),
                       // A dimmed backdrop that swallows taps, as a modal dialog's does.
                       ColorView(Color::black().withOpacity(0.4)).contentShape(Rectangle()).onTapGesture([] {}).frame(200, 50),
                       ColorView(Color::rgb(0xff0000)).allowsHitTesting(false).frame(50, 100)});
    });
    ready(host, {200, 100});
    host.pointerDown({100, 50});
    host.pointerUp({100, 50});
    EXPECT_TRUE(r.calls.empty());
    host.pointerDown({10, 10});  // outside the backdrop: reaches the button
    host.pointerUp({10, 10});
    EXPECT_EQ(r.calls, std::vector<std::string>{"behind"});
    // Releasing outside the pressed button cancels it.
    host.pointerDown({10, 10});
    // The press began on the button at (10, 10), but the release point belongs to the backdrop, so
    // the count stays at the one call logged earlier.
    host.pointerUp({100, 50});
    EXPECT_EQ(r.calls.size(), 1u);
}

TEST(Interaction, tapsReachAButtonWhoseStyleRebuildsItsLabelWhilePressed) {
    // A raised look drawn over the label only while not pressed (a bevel), with the label leading in
    // a wide frame so that the button's middle is its content shape alone.
    Recorder r;
    auto style = [](const ButtonConfiguration& c) {
        View body = c.label.frame(FlexFrame().maxWidth(infinity).alignment(Alignment::leading()));
        // The overlay exists in the released state alone, so pressing changes the structure of the
        // label's tree and not just its colours. The press and the release of one tap therefore
        // meet differently shaped trees, and the tap has to survive that.
        if (!c.isPressed) body = body.overlay(Rectangle().stroke(Color::black()).allowsHitTesting(false));
        return body.background(ColorView(c.isPressed ? Color::black() : Color::clear())).contentShape(Rectangle());
    };
    ViewHost host(korvel::test::idleExecutor(), [&](BuildContext&) {
        return VStack(HorizontalAlignment::leading(), 0,
                      {Button(HStack(VerticalAlignment::center(), 4, {Image::symbol("plus"), Text("Insert").onTapGesture(2, [&] { r("insert twice"); })}),
                              [&] { r("insert"); })
                           .buttonStyle(style)
                           .accessibilityLabel("Insert Path"),
                       Button(Text("Open"), [&] { r("open"); }).buttonStyle(style).onTapGesture(2, [&] { r("open twice"); })});
    });
    ready(host, {300, 60});
    host.tap(host.find("Insert"));
    host.tap(host.findByLabel("Insert Path"));
    // The double-tap gesture here is wrapped around the button, so both taps also run the button's
    // action: "open", "open", "open twice".
    host.doubleTap(host.find("Open"));
    // A gesture inside the rebuilt label still takes its own taps.
    host.doubleTap(host.find("Insert"));
    // On Insert the double-tap gesture sits inside the label, in front of the button. The first
    // tap still runs the button, but the second goes to the gesture, which gives "insert" once and
    // then "insert twice", unlike the three entries for Open.
    EXPECT_EQ(r.calls, (std::vector<std::string>{"insert", "insert", "open", "open", "open twice", "insert", "insert twice"}));
}

// The window's hosts update at once when an action resizes the window (a new tab shows the tab
// bar), so the tree that a click's release was walking is rebuilt under it. The click goes on
// through the new tree; the actions, and the views around them, run whole.
TEST(Interaction, actionsThatRebuildTheTreeAtOnceFinishTheirClick) {
    Recorder r;
    int tabs = 1;
    // The actions need the host, yet they are made before it exists, so they reach it through this
    // pointer. It is null until the assignment after the host's construction, and no action may
    // run before that; the first build merely creates the actions.
    ViewHost* self = nullptr;
    auto rebuildNow = [&] {
        // Changing the count before the update makes the new tree differ from the old one, with
        // one more tab in the row. Both steps are needed: invalidate marks the tree as out of date
        // and update rebuilds it before the action returns.
        ++tabs;
        self->invalidate();
        self->update();
    };
    ViewHost host(korvel::test::idleExecutor(), [&](BuildContext&) {
        std::vector<View> row;
        for (int i = 0; i < tabs; ++i) row.push_back(Text("tab " + std::to_string(i)));
        // What the actions say after the rebuild lives in their own captures.
        row.push_back(MenuButton(Image::symbol("plus"), {MenuItem{"New Window", [] {}}},
                                 [rebuildNow, &r, said = std::string("new tab")] { rebuildNow(); r(said); })
                          .accessibilityLabel("New Tab"));
        // The string is captured by value and read after rebuildNow has replaced the view that
        // owned this action. The log entry comes out right only if the host keeps the running
        // closure alive until it returns.
        row.push_back(Button(Text("Split"), [rebuildNow, &r, said = std::string("split")] { rebuildNow(); r(said); }));
        row.push_back(Text("Rename").onTapGesture([rebuildNow, &r, said = std::string("rename")] { rebuildNow(); r(said); }));
        return HStack(VerticalAlignment::center(), 4, row)
            .frame(FlexFrame().maxWidth(infinity).maxHeight(infinity))
            .contentShape(Rectangle())
            .onTapGesture(2, [&r] { r("bar twice"); })
            .focusable()
            .onKeyPress([rebuildNow, &r, said = std::string("key")](KeyCombo k) {
                // Other keys leave before the rebuild, so the count of tabs grows for 'n' alone.
                if (k.key != 'n') return false;
                rebuildNow();
                r(said);
                return false;  // passed on: the views around are found again
            });
    });
    self = &host;
    ready(host, {600, 60});
    // Works out the window position before the press, because the element pointer may no longer be
    // valid once the action has rebuilt the tree. The release uses the same point without touching
    // the element again. A failed assertion leaves this lambda, not the whole test.
    auto click = [&](Element* e, int count) {
        ASSERT_NE(e, nullptr);
        Point p = host.toWindow(e, {e->frame.midX(), e->frame.midY()});
        host.pointerDown(p, PointerButton::primary, count);
        host.pointerUp(p);
    };
    click(host.findByLabel("New Tab"), 1);
    click(host.find("Split"), 1);
    click(host.find("Rename"), 1);
    // The second click of a double click: the control's action, then the bar's own double tap.
    click(host.findByLabel("New Tab"), 2);
    // The text has no key handler of its own; the key is handled by the focusable bar around it.
    // That handler returns false after logging, so keyPress reports the key as unhandled although
    // "key" is in the log.
    host.focus(host.find("tab 0"));
    EXPECT_FALSE(host.keyPress(KeyCombo::of('n')));
    EXPECT_EQ(r.calls, (std::vector<std::string>{"new tab", "split", "rename", "new tab", "bar twice", "key"}));
    // One tab at the start, four clicks that each rebuild, and one key press make 6. The indexes
    // start at 0, so the newest is "tab 5".
    EXPECT_EQ(tabs, 6);
    EXPECT_NE(host.find("tab 5"), nullptr);
}

TEST(Interaction, disabledControlsDoNothing) {
    Recorder r;
    ViewHost host(korvel::test::idleExecutor(), [&](BuildContext&) { return Button("Go", [&] { r("go"); }).disabled(); });
    ready(host);
    // The button is still in the tree and can be found by its text; disabling it stops the action,
    // not the lookup.
    host.tap(host.find("Go"));
    EXPECT_TRUE(r.calls.empty());
}

// A field that hands its draft on only when it differs, on Return or when it loses the focus.
View committedField(BuildContext& cx, const std::string& value, Recorder& r) {
    // An empty draft means the field is unedited and shows the owner's value. That differs from a
    // draft holding an empty string, which is an edit and can be committed.
    auto draft = cx.state<std::optional<std::string>>(std::nullopt);
    auto focused = cx.state(false);
    auto commit = [draft, value, &r] {
        // Return and loss of focus both lead here. Whichever comes first clears the draft, so the
        // other finds nothing and the same edit is not reported twice.
        if (!*draft) return;
        // The text is copied out before the draft is cleared, since it is still needed for the
        // comparison and the report.
        std::string taken = **draft;
        draft.set(std::nullopt);
        if (taken != value) r("commit " + taken);
    };
    // Typing goes into the draft and not to the owner, so the owner hears of an edit through
    // commit alone.
    Binding<std::string> text([draft, value] { return draft->value_or(value); }, [draft](std::string s) { draft.set(s); });
    return TextField("Lines", text)
        .focused(focused.binding())
        .onSubmit(commit)
        .onChange<bool>(*focused, [commit](const bool&, const bool& now) {
            // Gaining the focus also triggers the change callback, but must not commit; only the
            // change to unfocused does.
            if (!now) commit();
        });
}

TEST(Interaction, textFieldsCommitOnReturnAndFocusLossAndCancel) {
    Recorder r;
    bool cancelled = false;
    // The dynamic view supplies the build context in which the field's draft and focus state live.
    // The value passed in is the constant "10000", so committed text is logged but not stored.
    ViewHost host(korvel::test::idleExecutor(), [&](BuildContext&) {
        return VStack({Dynamic([&](BuildContext& cx) { return committedField(cx, "10000", r); }),
                       TextField("Name", Binding<std::string>::constant("x")).onExitCommand([&] { cancelled = true; }),
                       Button("Elsewhere", [] {}).focusable()});
    });
    ready(host);
    Element* field = host.find("Lines");
    ASSERT_NE(host.textField(field), nullptr);
    host.typeText(field, "25000");
    EXPECT_EQ(host.focusedElement(), host.textField(host.find("Lines")));
    host.submit(host.find("Lines"));
    host.typeText(host.find("Lines"), "10000");  // the value shown: nothing to commit
    host.submit(host.find("Lines"));
    host.typeText(host.find("Lines"), "300");
    host.focus(host.find("Elsewhere"));  // losing the focus commits
    // Three texts were typed and two are reported: the typed "10000" equals the value, so its
    // draft is dropped silently.
    EXPECT_EQ(r.calls, (std::vector<std::string>{"commit 25000", "commit 300"}));
    host.cancel(host.find("Name"));
    EXPECT_TRUE(cancelled);
    // The field's handle shows what the toolkit's line edit must display.
    auto views = host.platformViews();
    ASSERT_EQ(views.size(), 2u);
    // After "300" is committed the draft is empty again, and the owner's value is still "10000",
    // so that is what the handle shows. The button is no platform view, which is why two handles
    // are listed.
    EXPECT_EQ(std::static_pointer_cast<TextFieldHandle>(views[0].handle)->text, "10000");
    EXPECT_EQ(std::static_pointer_cast<TextFieldHandle>(views[0].handle)->placeholderColor, std::nullopt);
}

TEST(Interaction, textFieldsTakeTheirPlaceholderColourFromTheEnvironment) {
    ViewHost host(korvel::test::idleExecutor(), [&](BuildContext&) {
        return TextField("Find", Binding<std::string>::constant("")).environment<PlaceholderColorKey>(Color::rgb(0x336699, 0.5));
    });
    ready(host);
    auto views = host.platformViews();
    ASSERT_EQ(views.size(), 1u);
    // The colour arrives complete with its 0.5 opacity. Without the environment value the handle
    // holds no colour at all, as the commit test above expects.
    EXPECT_EQ(std::static_pointer_cast<TextFieldHandle>(views[0].handle)->placeholderColor, Color::rgb(0x336699, 0.5));
}

TEST(Interaction, togglesPickersAndSteppersWriteTheirBindings) {
    bool on = false;
    std::string shell = "zsh";
    long long lines = 1000;
    ViewHost host(korvel::test::idleExecutor(), [&](BuildContext&) {
        return VStack({Toggle(Text("Restore tabs"), Binding<bool>([&] { return on; }, [&](bool v) { on = v; })),
                       Toggle(Text("Switch"), Binding<bool>([&] { return on; }, [&](bool v) { on = v; })).toggleStyle(switchToggleStyle()),
                       Picker("Shell", Binding<std::string>([&] { return shell; }, [&](std::string v) { shell = v; }),
                              {{"zsh", "Z shell"}, {"bash", "Bash"}}),
                       Stepper("Lines", Binding<long long>([&] { return lines; }, [&](long long v) { lines = v; }), 0, 1500, 1000)});
    });
    ready(host, {400, 300});
    // Both toggles are bound to the same variable, so the first tap turns it on and the second, on
    // the other toggle, turns it off again.
    host.tap(host.find("Restore tabs"));
    EXPECT_TRUE(on);
    host.tap(host.find("Switch"));
    EXPECT_FALSE(on);
    // The picker offers its choices as a context menu with the current selection checked. Choosing
    // an item by its title "Bash" writes the tag "bash" to the binding.
    auto menu = host.contextMenu(host.findByLabel("Shell"));
    ASSERT_EQ(menu.size(), 2u);
    EXPECT_TRUE(menu[0].isChecked);
    host.pick(menu, "Bash");
    EXPECT_EQ(shell, "bash");
    EXPECT_NE(host.find("Bash"), nullptr);  // the label follows the selection
    // The step is 1000 in a range from 0 to 1500. Going up, 1000 + 1000 = 2000 is cut to 1500;
    // going down gives 500, and then -500 is cut to 0.
    host.tap(host.findByLabel("Increment"));
    EXPECT_EQ(lines, 1500);  // clamped to the range
    host.tap(host.findByLabel("Decrement"));
    host.tap(host.findByLabel("Decrement"));
    EXPECT_EQ(lines, 0);
}

TEST(Interaction, hoverShortcutsFocusAndKeys) {
    Recorder r;
    bool hovering = false;
    ViewHost host(korvel::test::idleExecutor(), [&](BuildContext&) {
        return VStack({Text("Hover me").onHover([&](bool h) { hovering = h; }),
                       Button("New Tab", [&] { r("new tab"); }).keyboardShortcut(KeyCombo::of('t', Modifier::control | Modifier::shift)),
                       Text("Find").focusable().onKeyPress([&](KeyCombo k) {
                           // Returning false tells the host that the key was not used here, so it
                           // can be offered elsewhere.
                           if (k.key != 'g') return false;
                           r("next");
                           return true;
                       }).onExitCommand([&] { r("close find"); })});
    });
    ready(host);
    host.hover(host.find("Hover me"), true);
    EXPECT_TRUE(hovering);
    host.hover(host.find("Hover me"), false);
    EXPECT_FALSE(hovering);
    EXPECT_TRUE(host.keyPress(KeyCombo::of('t', Modifier::control | Modifier::shift)));
    EXPECT_FALSE(host.keyPress(KeyCombo::of('t', Modifier::control)));  // a bare Ctrl+letter belongs to the terminal
    host.focus(host.find("Find"));
    EXPECT_TRUE(host.keyPress(KeyCombo::of('g')));
    // Escape is not 'g', so the key handler declines it and the exit command around it runs, which
    // counts as handled.
    EXPECT_TRUE(host.keyPress(KeyCombo::of(Key::escape)));
    EXPECT_EQ(r.calls, (std::vector<std::string>{"new tab", "next", "close find"}));
    EXPECT_TRUE(host.keyPress(KeyCombo::of(Key::tab)));  // around the end to the button, the other stop
    // The lookup returns the element with the text, while the focus lies on the element enclosing
    // it, hence the parent.
    EXPECT_EQ(host.focusedElement(), host.find("New Tab")->parent);
    EXPECT_TRUE(host.keyPress(KeyCombo::of(Key::tab)));
    EXPECT_EQ(host.focusedElement(), host.find("Find")->parent);
}

TEST(Interaction, dragAndDropBetweenViewsAndWindowDragAreas) {
    Recorder r;
    bool targeted = false;
    ViewHost host(korvel::test::idleExecutor(), [&](BuildContext&) {
        return VStack(HorizontalAlignment::center(), 0,
                      {ColorView(Color::clear()).contentShape(Rectangle()).windowDragArea().frame(200, 20).id("drag"),
                       HStack({Text("one").draggable("tab-1"),
                               Text("two").dropDestination(
                                   [&](const std::string& payload, Point) {
                                       r("drop " + payload);
                                       return true;
                                   },
                                   [&](bool t) { targeted = t; })})});
    });
    ready(host, {200, 60});
    host.drag(host.find("one"), host.find("two"));
    EXPECT_EQ(r.calls, std::vector<std::string>{"drop tab-1"});
    // With the pointer: press on the source, move over the target, release.
    Rect from = host.find("one")->frame, to = host.find("two")->frame;
    // The text itself is the drag source, and its payload "tab-1" is what the target's closure
    // receives. The move has to come between press and release, since it is what starts the drag
    // and marks the target.
    host.pointerDown({from.midX(), from.midY()});
    host.pointerMove({to.midX(), to.midY()}, true);
    EXPECT_TRUE(targeted);
    host.pointerUp({to.midX(), to.midY()});
    EXPECT_FALSE(targeted);
    // One drop came from the drag helper and one from the pointer, both logged by the same
    // closure.
    EXPECT_EQ(r.calls.size(), 2u);
    Rect band = host.findById(std::string("drag"))->frame;
    EXPECT_TRUE(host.isWindowDragArea({band.midX(), band.midY()}));
    EXPECT_FALSE(host.isWindowDragArea({from.midX(), from.midY()}));
}

// Stands in for the toolkit's menus by noting the first item's title, which is enough to tell the
// menus apart. An empty item list would throw from at(0).
struct FakeMenus : MenuPresenting {
    std::vector<std::string> shown;
    void present(const std::vector<MenuItem>& items, Point) override { shown.push_back(items.at(0).title); }
};

TEST(Interaction, pressAndHoldOpensAMenuButtonsMenuInsteadOfItsAction) {
    Recorder r;
    // The host reads time from this variable, so the test decides how long a press lasts and needs
    // no waiting.
    double now = 0;
    FakeMenus menus;
    ViewHost host(korvel::test::idleExecutor(), [&](BuildContext&) { return tabs(r, {"zsh"}); });
    host.setClock([&] { return now; });
    host.setMenuPresenter(&menus);
    ready(host);
    Rect plus = host.findByLabel("New Tab")->frame;
    host.pointerDown({plus.midX(), plus.midY()});
    now = 0.3;
    // Moving the clock alone opens nothing; the host compares times when it is ticked. A hold of
    // 0.3 is still too short and one of 0.6 is long enough.
    host.tick();
    EXPECT_TRUE(menus.shown.empty());
    now = 0.6;
    host.tick();
    EXPECT_EQ(menus.shown, std::vector<std::string>{"New Window"});
    host.pointerUp({plus.midX(), plus.midY()});
    EXPECT_TRUE(r.calls.empty());  // the primary action did not run
    // The clock stands still between this press and its release, so it counts as a click and runs
    // the action.
    host.pointerDown({plus.midX(), plus.midY()});
    host.pointerUp({plus.midX(), plus.midY()});
    EXPECT_EQ(r.calls, std::vector<std::string>{"new tab"});
    // A right click opens the context menu.
    Rect tab = host.find("zsh")->frame;
    host.pointerDown({tab.midX(), tab.midY()}, PointerButton::secondary);
    // The menu opens on the secondary press itself; no release is sent. Its first item tells it
    // from the "New Window" menu shown before.
    EXPECT_EQ(menus.shown.back(), "Close Tab");
}

TEST(Accessibility, labelsValuesTraitsHiddenAndGrouping) {
    Recorder r;
    ViewHost host(korvel::test::idleExecutor(), [&](BuildContext&) {
        return VStack({tabs(r, {"zsh", "vim"}),
                       Text("Title").accessibilityAddTraits(Trait::header),
                       Text("\u25BE").accessibilityHidden(),
                       HStack({Text("a"), Text("b")}).accessibilityElement(AccessibilityChildren::combine).accessibilityLabel("Group")});
    });
    ready(host);
    auto tree = host.accessibilityTree();
    std::vector<std::string> labels;
    // Joins label, value and traits into one string per node so that a single comparison covers
    // content and order. The tab strip adds three nodes, the hidden arrow none, and the combined
    // stack one node in place of its two texts.
    for (const auto& n : tree.children) labels.push_back(n.label + "|" + n.value + "|" + std::to_string(n.traits));
    EXPECT_EQ(labels, (std::vector<std::string>{"zsh||1", "vim|failed|1", "New Tab||1", "Title||18", "Group||0"}));
}

}  // namespace

namespace {
// A window with its own default button and shortcut, and a dialog over it while `asking`.
View windowWithDialog(Recorder& r, bool asking, bool modal) {
    // Return is bound both here and in the dialog, so the log shows which of the two received the
    // key.
    View window = VStack({Button("Save", [&r] { r("window save"); }).keyboardShortcut(KeyCombo::of(Key::returnKey)),
                          Button("Find", [&r] { r("window find"); }).keyboardShortcut(KeyCombo::of('f', Modifier::control | Modifier::shift)),
                          Button("Behind", [&r] { r("window click"); }).frame(200, 40)})
                      .frame(300, 200);
    View dialog = VStack({Text("Close this tab?"),
                          HStack({Button("Cancel", [&r] { r("dialog cancel"); }).keyboardShortcut(KeyCombo::of(Key::escape)),
                                  Button("Close", [&r] { r("dialog close"); }).keyboardShortcut(KeyCombo::of(Key::returnKey))})})
                      .padding(10)
                      .background(Color::white())
                      .modal(modal, [&r] { r("outside"); });
    // The dialog comes last and therefore lies over the window. When nothing is asked an empty
    // view takes its place.
    return ZStack({window, asking ? dialog : View()});
}
}  // namespace

TEST(Interaction, aModalDialogTakesTheKeyboardAndThePointer) {
    Recorder r;
    bool asking = true;
    ViewHost host(korvel::test::idleExecutor(), [&](BuildContext&) { return windowWithDialog(r, asking, true); });
    ready(host, {300, 200});
    EXPECT_TRUE(host.keyPress(KeyCombo::of(Key::returnKey)));
    EXPECT_TRUE(host.keyPress(KeyCombo::of(Key::escape)));
    EXPECT_FALSE(host.keyPress(KeyCombo::of('f', Modifier::control | Modifier::shift)));  // the window's shortcut waits
    host.pointerDown({5, 195});  // behind the dialog, outside it
    host.pointerUp({5, 195});
    host.tap(host.find("Behind"));
    host.pointerMove({5, 195});
    // Return, Escape and the click beside the dialog account for the three entries. The tap on the
    // covered button and the plain pointer move add none.
    EXPECT_EQ(r.calls, (std::vector<std::string>{"dialog close", "dialog cancel", "outside"}));
    Element* close = host.find("Close");
    // The button is nested in the padded dialog, so its frame's middle is converted to window
    // coordinates before it is used as a pointer position.
    Point onClose = host.toWindow(close, {close->frame.midX(), close->frame.midY()});
    host.pointerDown(onClose);
    host.pointerUp(onClose);
    EXPECT_EQ(r.calls.back(), "dialog close");

    // Without the dialog, or with one that is not modal, the window has its keys and clicks again.
    for (bool modal : {false, true}) {
        r.calls.clear();
        // The loop variable selects the case and is not the dialog's setting: false shows a dialog
        // that is not modal, true shows no dialog. The builder passes false for modal in both
        // passes.
        asking = !modal;
        ViewHost other(korvel::test::idleExecutor(), [&, modal](BuildContext&) { return windowWithDialog(r, asking, false); });
        ready(other, {300, 200});
        other.keyPress(KeyCombo::of('f', Modifier::control | Modifier::shift));
        other.tap(other.find("Behind"));
        EXPECT_EQ(r.calls, (std::vector<std::string>{"window find", "window click"}));
    }
}
