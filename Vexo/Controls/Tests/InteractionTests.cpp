// Driving the controls through the view host: the search field's typing, clearing, keys and focus;
// the dialog's default and cancel buttons with Return and Escape, its backdrop and focus; the
// theme picker reporting the chosen look.
#include "Vexo/Controls/ButtonStyles.h"
#include "Platform/Testing/Await.h"
#include "Vexo/Configuration/ThemeEnvironment.h"
#include "Vexo/Controls/Tests/ControlsTestSupport.h"
#include "Vexo/Controls/PaneControls.h"
#include "Vexo/Controls/Dialog.h"
#include "Vexo/Controls/SearchField.h"
#include "Vexo/Controls/ThemePicker.h"
#include "Vexo/Controls/ThemeStyle.h"

#include <gtest/gtest.h>

namespace korvel {
namespace {

// Hosts one search field whose state lives in this struct. The host's closure calls `field()` on
// each build, so a changed member shows up only after `invalidate()` and `update()`. The host is
// declared last because its closure reads the other members: they are constructed before it and
// destroyed after it. The closures hold `this`, so a fixture must stay where it was created.
struct SearchFixture {
    std::string text;
    std::vector<std::string> calls;
    int focusRequest = 0;
    bool withCommandSubmit = true;
    bool withMoves = true;
    ui::ViewHost host{korvel::test::idleExecutor(), [this](ui::BuildContext&) { return field().view().frame(200, 24); }};

    // The first update builds the tree; until then there is no field for `input()` to find.
    SearchFixture()
    {
        host.setSize({300, 100});
        host.update();
    }
    SearchField field()
    {
        // The binding reads and writes `text` directly, so a test can check what typing stored or
        // change the string from outside.
        SearchField f{ui::Binding<std::string>([this] { return text; }, [this](std::string s) { text = std::move(s); }), "Find",
            ui::Font::system(13), focusRequest};
        // Each handler appends a word to `calls`, so one vector comparison checks which handlers
        // ran, how often and in what order.
        f.onSubmit = [this](bool shift) { calls.push_back(shift ? "submit shift" : "submit"); };
        f.onCancel = [this] { calls.push_back("cancel"); };
        // With the flag off the handler stays unset, which is how a test gets a field that leaves
        // the key alone.
        if (withCommandSubmit) {
            f.onCommandSubmit = [this] { calls.push_back("command submit"); };
        }
        if (withMoves) {
            f.onMoveUp = [this] { calls.push_back("up"); };
            f.onMoveDown = [this] { calls.push_back("down"); };
        }
        return f;
    }
    // Looked up afresh on each call, so no test keeps an element pointer across an update.
    ui::Element* input() { return host.textField(host.root()); }
    // Dereferences both the element and its data unchecked: call it only while the field is in the
    // tree.
    const ui::TextFieldHandle& handle() { return *input()->dataAs<ui::TextFieldHandle>(); }
    // Sends the key to the field itself and returns whether it was handled.
    bool key(ui::KeyCombo combo) { return host.keyPressIn(input(), combo); }
};

TEST(SearchField, TypingWritesTheBindingAndClearingItEmptiesTheField)
{
    SearchFixture f;
    f.host.typeText(f.input(), "git lo");
    // `typeText` gives the field's whole new content: after "git lo" this leaves "git log", not
    // the two strings joined.
    f.host.typeText(f.input(), "git log");
    EXPECT_EQ(f.text, "git log");
    f.text.clear();
    // Changing a plain string tells the host nothing, so the tree has to be marked stale before
    // the update can pick up the new text.
    f.host.invalidate();
    f.host.update();
    EXPECT_EQ(f.handle().text, "");
    // Text from outside is shown as it is.
    f.text = "<b>&amp;</b>";
    f.host.invalidate();
    f.host.update();
    EXPECT_EQ(f.handle().text, "<b>&amp;</b>");
}

TEST(SearchField, KeysReachTheirHandlers)
{
    SearchFixture f;
    using ui::Key;
    using ui::KeyCombo;
    EXPECT_TRUE(f.key(KeyCombo::of(Key::returnKey)));
    EXPECT_TRUE(f.key(KeyCombo::of(Key::returnKey, ui::Modifier::shift)));
    EXPECT_TRUE(f.key(KeyCombo::of(Key::returnKey, ui::Modifier::control)));
    EXPECT_TRUE(f.key(KeyCombo::of(Key::escape)));
    EXPECT_TRUE(f.key(KeyCombo::of(Key::up)));
    EXPECT_TRUE(f.key(KeyCombo::of(Key::down)));
    EXPECT_EQ(f.calls, (std::vector<std::string>{"submit", "submit shift", "command submit", "cancel", "up", "down"}));

    // Without their handlers, Ctrl-Return and the arrows stay with the field.
    SearchFixture bare;
    bare.withCommandSubmit = false;
    bare.withMoves = false;
    // The constructor has already built the field with all its handlers; this rebuild is what
    // drops the two that were just switched off.
    bare.host.invalidate();
    bare.host.update();
    EXPECT_FALSE(bare.key(KeyCombo::of(Key::returnKey, ui::Modifier::control)));
    EXPECT_FALSE(bare.key(KeyCombo::of(Key::up)));
    EXPECT_FALSE(bare.key(KeyCombo::of(Key::down)));
    EXPECT_TRUE(bare.calls.empty());
}

TEST(SearchField, TakesFocusWhenShownAndOnEachNewRequest)
{
    SearchFixture f;
    // A second pass after the constructor's, before the focus is checked.
    f.host.update();
    EXPECT_TRUE(f.handle().wantsFocus);
    // Takes the focus away and rebuilds with `focusRequest` still 0. If a rebuild alone asked for
    // focus, any redraw would pull the user back into the field.
    f.host.clearFocus();
    f.host.invalidate();
    f.host.update();
    EXPECT_FALSE(f.handle().wantsFocus) << "the same request does not refocus";
    // The change of number is the request: going from 0 to 1 asks once more. Two updates follow,
    // as in the first check.
    f.focusRequest = 1;
    f.host.invalidate();
    f.host.update();
    f.host.update();
    EXPECT_TRUE(f.handle().wantsFocus);
}

// A dialog over a window that has its own button. Both dialog buttons clear `showing`, so the next
// build returns the window alone, as a real caller would do. As in the search fixture, the host
// comes last because its closure uses the members above it.
struct DialogFixture {
    std::vector<std::string> calls;
    bool showing = true;
    // The return type is written out so that both returns yield the same type.
    ui::ViewHost host{korvel::test::idleExecutor(), [this](ui::BuildContext&) -> ui::View {
        ui::View behind = ui::VStack({ui::Button("Behind", [this] { calls.push_back("behind"); })
                                           .keyboardShortcut(ui::KeyCombo::of(ui::Key::returnKey)), ui::Spacer()})
                              .frame(ui::FlexFrame().maxWidth(ui::infinity).maxHeight(ui::infinity));
        if (!showing) {
            return behind;
        }
        // `themed` hands over the theme from the environment, which the button styles need as an
        // argument. The dialog is second in the stack and so lies over the window.
        return ui::ZStack({behind, themed([this](const Theme& theme) {
            auto content = ui::HStack({ui::Button("Cancel", [this] { calls.push_back("cancel"); showing = false; })
                                           .buttonStyle(DialogButtonStyle(theme, false, true))
                                           .keyboardShortcut(ui::KeyCombo::of(ui::Key::escape)),
                ui::Button("Open", [this] { calls.push_back("open"); showing = false; })
                    .buttonStyle(DialogButtonStyle(theme, true, true))
                    .keyboardShortcut(ui::KeyCombo::of(ui::Key::returnKey))});
            // The title and message hold markup characters on purpose, so that a test can find
            // them again unchanged.
            return Dialog("Open <i>tab</i>", std::string("A & B"), true, content);
        })});
    }};
    DialogFixture()
    {
        host.setSize({600, 400});
        host.update();
        host.update();
    }
};

// What is drawn over a platform field and takes the pointer there: it keeps a click from reaching
// the field (the window passes the pointer to the field only where nothing painted above takes it).
bool pointerTakenOverField(ui::ViewHost& host)
{
    ui::Element* field = host.textField(host.root());
    // A missing field counts as taken, so the callers' `EXPECT_FALSE` fails rather than passing
    // with nothing to test.
    if (!field) return true;
    ui::Point centre{field->frame.midX(), field->frame.midY()};
    auto segments = host.displayList().segments();
    // Starts at 1, so hit areas in the first segment do not count as lying over the field. With
    // one segment or none the loop does not run and the answer is false. Only the field's centre
    // is tested, not its whole area.
    for (size_t k = 1; k < segments.size(); ++k)
        for (const auto& area : segments[k].hitAreas)
            if (area.contains(centre)) return true;
    return false;
}

TEST(FieldStyles, AClickOnAStyledFieldReachesTheFieldInEveryLook)
{
    std::string text;
    auto binding = ui::Binding<std::string>([&] { return text; }, [&](std::string s) { text = std::move(s); });
    // Each theme gets two new hosts, so nothing carries over from one look to the next. Their
    // closures refer to `theme` and `binding`, which outlive them within the loop.
    for (const auto& named : controlstest::allThemes()) {
        const Theme& theme = named.theme;
        ui::ViewHost pane(korvel::test::idleExecutor(), [&](ui::BuildContext&) {
            // The theme is passed to the style and also set in the environment outside the frame,
            // where the views within can read it.
            return PaneFieldStyle(ui::TextField("Host", binding), theme, TextRole::paneCode, true, false).frame(200, 24).environment<ThemeKey>(theme);
        });
        pane.setSize({300, 100});
        pane.update();
        EXPECT_FALSE(pointerTakenOverField(pane)) << named.name << " pane field";
        int focusRequest = 0;
        ui::ViewHost search(korvel::test::idleExecutor(), [&](ui::BuildContext&) {
            return SearchField{binding, "Find", ui::Font::system(13), focusRequest}.view().frame(200, 24).environment<ThemeKey>(theme);
        });
        search.setSize({300, 100});
        search.update();
        EXPECT_FALSE(pointerTakenOverField(search)) << named.name << " search field";
    }
}

TEST(Dialog, DefaultAndCancelButtonsAnswerReturnEscapeAndClicks)
{
    // The window behind has its own Return button: while the dialog is shown, Return is the dialog's.
    DialogFixture returnKey;
    // The key goes to the host as a whole, not to one element, so the host has to choose between
    // two buttons with the same shortcut. The single entry "open" shows that the one behind did
    // not fire as well.
    EXPECT_TRUE(returnKey.host.keyPress(ui::KeyCombo::of(ui::Key::returnKey)));
    EXPECT_EQ(returnKey.calls, std::vector<std::string>{"open"});

    DialogFixture escape;
    EXPECT_TRUE(escape.host.keyPress(ui::KeyCombo::of(ui::Key::escape)));
    EXPECT_EQ(escape.calls, std::vector<std::string>{"cancel"});

    DialogFixture click;
    // The test calls no update after the tap, yet the button must be gone in the check below: the
    // host rebuilds by itself after an action.
    click.host.tap(click.host.find("Open"));
    EXPECT_EQ(click.calls, std::vector<std::string>{"open"});
    EXPECT_EQ(click.host.find("Open"), nullptr) << "the caller removed it";
    EXPECT_TRUE(click.host.keyPress(ui::KeyCombo::of(ui::Key::returnKey)));
    EXPECT_EQ(click.calls, (std::vector<std::string>{"open", "behind"})) << "the window has its keys back";
}

TEST(Dialog, BackdropSwallowsClicksAndTheDialogHasTheFocus)
{
    DialogFixture f;
    EXPECT_NE(f.host.focusedElement(), nullptr);
    // The button behind sits at the top, under the backdrop.
    f.host.pointerDown({300, 8});
    // Press and release at a bare position let hit testing decide what is clicked; 300 is the
    // middle of the 600-point width. The empty `calls` also shows that a click on the backdrop
    // does not cancel the dialog.
    f.host.pointerUp({300, 8});
    EXPECT_TRUE(f.calls.empty());
    EXPECT_NE(f.host.find("Open <i>tab</i>"), nullptr) << "the title is drawn as plain text";
    EXPECT_NE(f.host.find("A & B"), nullptr);
    // Assistive technologies see only the dialog.
    auto tree = f.host.accessibilityTree();
    // A `std::function` because the lambda calls itself, which it can do only through a variable
    // whose type is already known.
    std::function<bool(const ui::AccessibilityNode&)> mentionsBehind = [&](const ui::AccessibilityNode& n) {
        if (n.label == "Behind") return true;
        for (const auto& c : n.children)
            if (mentionsBehind(c)) return true;
        return false;
    };
    EXPECT_FALSE(mentionsBehind(tree));
}

TEST(Dialog, TitleIsUpperCasedOnlyInTheCrtLook)
{
    for (auto [theme, expected] : {std::pair{Theme::crt(Theme::Appearance::dark, Configuration::Phosphor::green), ui::TextCase::uppercase},
             {Theme::minimal(Theme::Appearance::dark), ui::TextCase::none}, {Theme::win95Theme(Theme::Appearance::light), ui::TextCase::none}}) {
        ui::ViewHost host(korvel::test::idleExecutor(), [](ui::BuildContext&) { return Dialog("Rename", std::nullopt, true, ui::Text("x")); });
        // Set before the first update, so the tree is built with this theme from the start.
        host.setEnvironmentValue<ThemeKey>(theme);
        host.setSize({600, 400});
        host.update();
        // The title is found by its original spelling even in the CRT look, because upper case is
        // a property of the text style and the string itself is unchanged.
        auto* title = host.find("Rename");
        ASSERT_NE(title, nullptr);
        EXPECT_EQ(title->environment.get<ui::TextStyleKey>().textCase, expected);
    }
}

// The callback records the look's configuration value but leaves `selection` as it is, so the mark
// can move only if the picker moves it by itself.
struct PickerFixture {
    std::vector<std::string> written;
    ThemePicker::Look selection = ThemePicker::Look::minimal;
    std::vector<ThemePicker::Entry> entries{{ThemePicker::Look::classic, "Classic", "Bevelled"}, {ThemePicker::Look::crt, "CRT", "Glow"},
        {ThemePicker::Look::minimal, "Minimal", "Flat"}, {ThemePicker::Look::minimalZero, "Minimal Zero", "Bare"},
        {ThemePicker::Look::win95, "Win95", "Grey"}};
    ui::ViewHost host{korvel::test::idleExecutor(), [this](ui::BuildContext&) {
        return ThemePicker{entries, selection, "Theme", [this](ThemePicker::Look look) {
                               written.push_back(ThemePicker::configurationValue(look));
                           }}
            .view();
    }};
    PickerFixture()
    {
        host.setSize({600, 320});
        host.update();
    }
};

TEST(ThemePicker, ChoosingALookWritesItsConfigurationValue)
{
    PickerFixture f;
    for (const char* title : {"Minimal Zero", "Win95", "CRT", "Classic", "Minimal"}) {
        // Rows are found by their accessibility label, the title and detail joined by a comma,
        // such as "CRT, Glow". The titles are compared as `std::string` because comparing two
        // character pointers would compare addresses. "Minimal", the row already selected, comes
        // last.
        f.host.tap(f.host.findByLabel(std::string(title) + ", " + (title == std::string("Minimal Zero") ? "Bare"
                                                                  : title == std::string("Win95")      ? "Grey"
                                                                  : title == std::string("CRT")        ? "Glow"
                                                                  : title == std::string("Classic")    ? "Bevelled"
                                                                                                       : "Flat")));
    }
    // The selected row reports again; the picker does not move its own mark.
    EXPECT_EQ(f.written, (std::vector<std::string>{"minimal-zero", "win95", "crt", "classic", "minimal"}));
}

TEST(ThemePicker, RowsReadAsTitleAndDetailWithTheSelectedOneMarked)
{
    PickerFixture f;
    std::vector<std::pair<std::string, bool>> rows;
    // Walks the tree from parent to children and keeps the nodes with the button trait, so `rows`
    // follows the order of the tree. The comparison with 0 turns the masked bit into a bool.
    std::function<void(const ui::AccessibilityNode&)> visit = [&](const ui::AccessibilityNode& n) {
        if (n.traits & ui::Trait::button) rows.emplace_back(n.label, (n.traits & ui::Trait::selected) != 0);
        for (const auto& c : n.children) visit(c);
    };
    visit(f.host.accessibilityTree());
    // An assertion that ends the test on failure, since the lines below index into `rows`. It also
    // shows that nothing besides the five entries is reported as a button.
    ASSERT_EQ(rows.size(), 5u);
    EXPECT_EQ(rows[2], (std::pair<std::string, bool>{"Minimal, Flat", true}));
    EXPECT_EQ(rows[0], (std::pair<std::string, bool>{"Classic, Bevelled", false}));

    // No entries: an empty list, and the preview is still there.
    f.entries.clear();
    // The host's closure reads `entries` on each build, so the emptied list takes effect here, and
    // the update has to cope with a selection that matches no entry.
    f.host.invalidate();
    f.host.update();
    EXPECT_EQ(f.host.findByLabel("Minimal, Flat"), nullptr);
}

} // namespace
} // namespace korvel
