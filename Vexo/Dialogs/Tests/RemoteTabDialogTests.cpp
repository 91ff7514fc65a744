// The remote-tab form and the hidden-session picker as plain views: which destinations may be
// opened, what the status line says while connecting and after a failure, the recent hosts, and
// the picker's buttons while a tab is being opened.
#include "Vexo/Dialogs/RemoteTabDialog.h"
#include "Platform/Testing/Await.h"

#include "Vexo/Configuration/ThemeEnvironment.h"
#include "Vexo/Controls/Tests/ControlsTestSupport.h"
#include "Vexo/Controls/ThemeStyle.h"
#include "Vexo/Dialogs/HistorySearchHints.h"
#include "Vexo/Dialogs/HistorySearchRow.h"

#include "Platform/Qt/QtTextMeasurer.h"
#include "Platform/UI/ViewHost.h"
#include "Resources/Localized.h"

#include <gtest/gtest.h>

namespace korvel {
namespace {

// Drives the form and the picker as plain values: a test changes the fields of form or picker, and
// show() rebuilds the view from them. On each build the fixtures copy that value and attach
// callbacks that record what was asked for, so tests compare recorded calls and drawn texts and no
// connection is made. Typed text lives in the host's field rather than in the form value, and
// survives later calls of show(). The last two tests need no callbacks: they draw the views in
// every look and measure the colours and sizes of the texts.
struct FormFixture {
    RemoteTabDialog form;
    std::vector<std::string> opened;
    int cancels = 0;
    Theme theme = Theme::minimal(Theme::Appearance::dark);
    // Declared last because its builder reads the members above; they exist before it and outlive
    // it.
    ui::ViewHost host{korvel::test::idleExecutor(), [this](ui::BuildContext&) { return current().view().environment<ThemeKey>(theme); }};

    // Works on a copy, so the callbacks never end up in form, and a test may replace any field
    // between two builds.
    RemoteTabDialog current()
    {
        RemoteTabDialog shown = form;
        shown.onOpen = [this](std::string text) { opened.push_back(text); };
        shown.onCancel = [this] { ++cancels; };
        return shown;
    }
    // Nothing observes form or theme, so a change to them becomes visible only through the
    // invalidate here.
    void show()
    {
        host.setSize({800, 600});
        host.invalidate();
        host.update();
        host.update();
    }
    ui::Element* field() { return host.textField(host.root()); }
    void type(const std::string& text)
    {
        host.typeText(field(), text);
        host.update();
    }
    // The Open button must be drawn, because the result of the lookup is used unchecked.
    bool openEnabled() { return host.find(localized("remoteTab.open"))->environment.get<ui::IsEnabledKey>(); }
    bool shows(const std::string& text) { return host.find(text) != nullptr; }
};

TEST(RemoteTabDialog, OnlyAValidDestinationCanBeOpenedAndItIsPassedAsTyped)
{
    FormFixture f;
    f.show();
    // Refused are an empty text, blanks alone, a leading dash, which ssh would take for an option,
    // and a blank inside the name. Return is tried as well, since it could bypass the disabled
    // button.
    for (const char* text : {"", "   ", "-oProxyCommand=sh", "two words"}) {
        f.type(text);
        EXPECT_FALSE(f.openEnabled()) << text;
        f.host.keyPressIn(f.field(), ui::KeyCombo::of(ui::Key::returnKey));
        EXPECT_TRUE(f.opened.empty()) << text;
    }
    // The outer blanks do not make the text invalid, and onOpen receives them unchanged. For the
    // status the text is trimmed to "me@x@mini", and the machine is what follows the last @,
    // "mini".
    f.type("  me@x@mini ");
    EXPECT_TRUE(f.openEnabled());
    f.host.keyPressIn(f.field(), ui::KeyCombo::of(ui::Key::returnKey));
    EXPECT_EQ(f.opened, std::vector<std::string>{"  me@x@mini "});

    // While connecting, the status names the trimmed destination's machine.
    f.form.isOpening = true;
    f.show();
    EXPECT_TRUE(f.shows(localizedFormat("remoteTab.connecting ", "mini")));
    // The typed destination is still valid; it is isOpening that disables the button.
    EXPECT_FALSE(f.openEnabled());
    EXPECT_TRUE(f.host.keyPress(ui::KeyCombo::of(ui::Key::escape)));
    EXPECT_EQ(f.cancels, 1) << "Cancel works while opening";
}

// The host field prompts with the form of a destination and is named "Host" for assistive
// technologies.
TEST(RemoteTabDialog, TheHostFieldPromptsWithTheDestinationsForm)
{
    FormFixture f;
    f.show();
    std::vector<std::string> prompts;
    // Collects the label of each platform view that is a text field and skips other handles. The
    // comparison below thus also proves that the form has exactly one field.
    for (const auto& placement : f.host.platformViews())
        if (auto field = std::dynamic_pointer_cast<ui::TextFieldHandle>(placement.handle)) prompts.push_back(field->label);
    EXPECT_EQ(prompts, std::vector<std::string>{localized("remoteTab.host.prompt")});
    EXPECT_NE(f.host.findByLabel(localized("remoteTab.host")), nullptr);
}

TEST(RemoteTabDialog, StatusPairingCodeAndSshMessageFollowTheAttempt)
{
    FormFixture f;
    f.form.recentHosts = {"me@mini", "old"};
    f.form.sshMessage = "ssh: Could not resolve hostname";
    f.form.pairingCode = "123 456";
    f.show();
    EXPECT_TRUE(f.shows("ssh: Could not resolve hostname"));
    // Its frame, not its element: the host builds its views afresh as the pointer goes down.
    const ui::Rect message = f.host.find("ssh: Could not resolve hostname")->frame;
    // Drags from one point inside the left edge to five points past the right edge, so the
    // selection covers the whole line whatever the width of its letters.
    f.host.pointerDown({message.x + 1, message.midY()});
    f.host.pointerMove({message.maxX() + 5, message.midY()}, true);
    f.host.pointerUp({message.maxX() + 5, message.midY()});
    EXPECT_EQ(f.host.selectedText(), "ssh: Could not resolve hostname") << "the ssh message can be selected";
    EXPECT_TRUE(f.shows("old"));
    EXPECT_FALSE(f.shows("123 456")) << "the code shows only while opening";

    // Typed before isOpening is set, because the status line takes the destination's name from the
    // field.
    f.type("host.example");
    f.form.isOpening = true;
    f.show();
    EXPECT_TRUE(f.shows(localizedFormat("remoteTab.pairing ", "host.example", "123 456")));
    EXPECT_TRUE(f.shows("123 456"));
    // The code can be selected and copied (a triple click takes all of it).
    std::vector<std::string> copied;
    f.host.setClipboardWriter([&](const std::string& text, ui::ViewHost::Clipboard which) {
        // Copies to another clipboard, such as one filled by merely selecting text, are left out,
        // so the list holds just what Ctrl+C wrote.
        if (which == ui::ViewHost::Clipboard::standard) copied.push_back(text);
    });
    ui::Rect codeFrame = f.host.find("123 456")->frame;
    ui::Point code{codeFrame.midX(), codeFrame.midY()};
    // The last argument is the click count; 3 selects the whole text without a drag.
    f.host.pointerDown(code, ui::PointerButton::primary, 3);
    f.host.pointerUp(code);
    EXPECT_TRUE(f.host.keyPress(ui::KeyCombo::of(U'c', ui::Modifier::control)));
    EXPECT_EQ(copied, std::vector<std::string>{"123 456"});
    // sshMessage is still set in the form; it is isOpening that hides it, just as it hides the
    // recent hosts.
    EXPECT_FALSE(f.shows("ssh: Could not resolve hostname"));
    EXPECT_FALSE(f.shows("old")) << "recent hosts are hidden while opening";
    EXPECT_EQ(f.field()->dataAs<ui::TextFieldHandle>()->text, "host.example") << "the field keeps its text";

    f.form.isOpening = false;
    f.form.failure = "Could not reach host.example.";
    f.show();
    EXPECT_TRUE(f.shows("Could not reach host.example."));
    EXPECT_FALSE(f.shows("123 456"));
    // The mark depends on the look alone: the failure stays the same while the theme changes to
    // CRT below.
    EXPECT_EQ(f.host.findByLabel(localized("remoteTab.failed.mark")), nullptr) << "no mark outside CRT";
    f.theme = Theme::crt(Theme::Appearance::dark, Configuration::Phosphor::green);
    f.show();
    EXPECT_NE(f.host.findByLabel(localized("remoteTab.failed.mark")), nullptr);
}

TEST(RemoteTabDialog, ARecentHostFillsTheFieldAndOpensUnlessItIsNoLongerValid)
{
    FormFixture f;
    f.form.recentHosts = {"-bad", "me@mini"};
    f.show();
    f.type("typed");
    // "-bad" is listed like any other host, but a tap on it neither opens it nor replaces the text
    // already typed.
    f.host.tap(f.host.find("-bad"));
    EXPECT_TRUE(f.opened.empty());
    EXPECT_EQ(f.field()->dataAs<ui::TextFieldHandle>()->text, "typed");
    // Found by its spoken label, which names the action and the host. One tap does both things
    // checked below: it opens the host and puts its name in the field.
    f.host.tap(f.host.findByLabel(localizedFormat("remoteTab.recent.open ", "me@mini")));
    EXPECT_EQ(f.opened, std::vector<std::string>{"me@mini"});
    EXPECT_EQ(f.field()->dataAs<ui::TextFieldHandle>()->text, "me@mini");
}

// Writes all four callbacks into one list, so a test checks their order as well as which of them
// ran. Session callbacks add the id, which tells two rows apart even when one has no name.
struct PickerFixture {
    HiddenSessionPicker picker;
    std::vector<std::string> calls;
    ui::ViewHost host{korvel::test::idleExecutor(), [this](ui::BuildContext&) {
        HiddenSessionPicker shown = picker;
        shown.onAttach = [this](UUID id) { calls.push_back("attach " + id.text()); };
        shown.onEnd = [this](UUID id) { calls.push_back("end " + id.text()); };
        shown.onNewSession = [this] { calls.push_back("new"); };
        shown.onCancel = [this] { calls.push_back("cancel"); };
        return shown.view();
    }};
    void show()
    {
        host.setSize({800, 600});
        host.invalidate();
        host.update();
    }
    // ASSERT_NE leaves this helper only: when the element is missing the failure is recorded, and
    // the calling test goes on without the click.
    void click(ui::Element* e)
    {
        ASSERT_NE(e, nullptr);
        ui::Point p{e->frame.midX(), e->frame.midY()};
        host.pointerDown(p);
        host.pointerUp(p);
    }
};

TEST(HiddenSessionPicker, RowsAttachOrEndAndReturnStartsANewSession)
{
    PickerFixture f;
    // The second entry has an empty name, so its row and the label of its End button fall back to
    // the localized text for an unnamed Mac.
    HiddenSessionEntry named{UUID::make(), "studio", "vim", 1.7e9}, unnamed{UUID::make(), "", "htop", 1.7e9};
    f.picker.hostName = "mini";
    f.picker.entries = {named, unnamed};
    f.show();
    EXPECT_NE(f.host.find(localizedFormat("remoteTab.sessions.message ", "mini")), nullptr);
    const std::string nobody = localized("remoteTab.sessions.unnamedMac");
    EXPECT_NE(f.host.find(nobody), nullptr);
    EXPECT_NE(f.host.findByLabel(localizedFormat("remoteTab.sessions.end.label ", nobody)), nullptr);

    // The click on the name attaches to the first session and the next one ends the second, so a
    // mix-up of rows would show in the ids.
    f.click(f.host.find("studio"));
    f.click(f.host.findByLabel(localizedFormat("remoteTab.sessions.end.label ", nobody)));
    EXPECT_TRUE(f.host.keyPress(ui::KeyCombo::of(ui::Key::returnKey)));
    EXPECT_EQ(f.calls, (std::vector<std::string>{"attach " + named.id.text(), "end " + unnamed.id.text(), "new"}))
        << "Return never attaches to a listed session";

    // While a tab is being opened only Cancel works.
    f.calls.clear();
    f.picker.isOpening = true;
    f.show();
    // The controls are still drawn while opening, so the clicks hit real elements; click would
    // record a failure if one were missing.
    f.click(f.host.find("studio"));
    f.click(f.host.findByLabel(localizedFormat("remoteTab.sessions.end.label ", "studio")));
    f.click(f.host.find(localized("remoteTab.sessions.new")));
    // The result is not checked, because what matters is that no callback ran.
    f.host.keyPress(ui::KeyCombo::of(ui::Key::returnKey));
    EXPECT_TRUE(f.calls.empty());
    EXPECT_TRUE(f.host.keyPress(ui::KeyCombo::of(ui::Key::escape)));
    EXPECT_EQ(f.calls, std::vector<std::string>{"cancel"});

    // With no sessions left: the title, the message and the two buttons.
    f.picker.entries.clear();
    f.picker.isOpening = false;
    f.show();
    EXPECT_EQ(f.host.find("studio"), nullptr);
    EXPECT_NE(f.host.find(localized("remoteTab.sessions.new")), nullptr);
    EXPECT_NE(f.host.find(localized("remoteTab.cancel")), nullptr);
}


// Every text of the form, the picker and the history panel's hints and rows reads on what it lies
// on, in every look (the Win95 light look's terminal text is the colour of its window, its muted
// grey that of its grey panels).
TEST(DialogColours, TheirTextsReadInEveryLook)
{
    // Qt needs an application object before fonts can be used, so this comes before any view is
    // measured.
    controlstest::ensureApplication();
    RemoteTabDialog form;
    form.recentHosts = {"ann@studio", "build-box"};
    form.failure = "The connection was closed.";
    form.sshMessage = "Permission denied (publickey).";
    HiddenSessionPicker picker;
    picker.hostName = "studio";
    picker.entries = {{UUID::make(), "studio", "vim", 0}};
    HistorySearchHints hints;
    hints.hasRows = true;
    hints.target = HistorySearch::Target::prompt;
    const auto now = std::chrono::system_clock::now();
    // A command of three lines that ran 26 hours before now. The same now is handed to the row
    // through NowKey below, so the age it shows does not depend on how long the test takes.
    HistorySearchRow row{HistoryMatch{std::make_shared<const HistoryCommand>("for x in 1\ndo echo\ndone", now - std::chrono::hours(26)), {}}, false, [] {}, [] {}};
    const std::vector<std::pair<const char*, std::function<ui::View()>>> views{
        {"form", [&] { return form.view(); }},
        {"picker", [&] { return picker.view(); }},
        {"hints", [&] { return hints.view(); }},
        {"row", [&] { return row.view().environment<NowKey>(now).frame(500, 28); }}};
    for (const auto& [name, theme] : controlstest::allThemes()) {
        for (const auto& [what, make] : views) {
            ui::ViewHost host{korvel::test::idleExecutor(), [&](ui::BuildContext&) {
                ui::View view = make();
                // Hints and rows are drawn here without the panel that holds them, so the test
                // puts the matching background behind them; otherwise their colours would be
                // judged against the wrong surface.
                if (std::string_view(what) == "hints")
                    view = view.background(uiColor(isClassicNamed(theme) ? theme.windowBackground : theme.surfaceRaised));
                // Rows lie in the terminal's well (classic) or on the panel.
                if (std::string_view(what) == "row")
                    view = view.background(uiColor(isClassicNamed(theme) ? theme.terminalBackground : theme.surfaceRaised));
                return view.environment<ThemeKey>(theme);
            }};
            host.setSize({700, 500});
            host.update();
            auto unreadable = controlstest::unreadableTexts(host.displayList(), theme.windowBackground);
            // A disabled button (Open with no host typed) is dim on purpose.
            std::erase_if(unreadable, [](const std::string& text) { return text.starts_with(localized("remoteTab.open") + ":"); });
            EXPECT_EQ(unreadable, std::vector<std::string>{}) << name << ", " << what;
        }
    }
}

// The form's and the picker's texts are drawn large enough to read in every look: their small
// letters are about five pixels tall or more (a pixel font at an ordinary font's size draws them
// four pixels tall).
TEST(DialogTextSizes, NoTextIsTooSmallToReadInAnyLook)
{
    controlstest::ensureApplication();
    RemoteTabDialog form;
    form.recentHosts = {"ann@studio"};
    form.failure = "The connection was closed.";
    form.sshMessage = "Permission denied (publickey).";
    HiddenSessionPicker picker;
    picker.hostName = "studio";
    picker.entries = {{UUID::make(), "studio", "vim", 0}};
    for (const auto& [name, theme] : controlstest::allThemes()) {
        for (const auto& view : {form.view(), picker.view()}) {
            std::vector<std::string> small;
            const auto list = controlstest::drawn(view, theme, {700, 500});
            for (const auto& item : list.items()) {
                // Items with no text or just blanks have no letters to measure; shapes in the
                // display list drop out this way too.
                if (item.text.text.find_first_not_of(" \t\n") == std::string::npos) continue;
                // Measures the height of a small x in the font the item is drawn with, not the
                // nominal font size, because a pixel font can have much smaller letters at the
                // same size.
                double height = QFontMetricsF(qt::toQFont(item.text.font)).xHeight();
                // The limit lies a little under five, so a height of 4.8 passes while the four
                // pixels of a badly scaled pixel font are reported.
                if (height < 4.8) small.push_back(item.text.text + " (" + std::to_string(height) + " px)");
            }
            // Compared as a list, so a failure prints each text that is too small together with
            // its height.
            EXPECT_EQ(small, std::vector<std::string>{}) << name;
        }
    }
}

} // namespace
} // namespace korvel
